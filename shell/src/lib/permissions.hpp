#pragma once
// The permission grant: which bridge commands pages of the shell's own origin may call.
#include <span>
#include <string_view>

namespace tamsa {

class permission_table {
public:
    explicit permission_table(std::span<const std::string_view> granted) : m_granted(granted) {}

    bool allows(std::string_view command) const noexcept;
    std::span<const std::string_view> granted() const noexcept { return m_granted; }

private:
    std::span<const std::string_view> m_granted;
};

// The grant for the window "main".
const permission_table& compiled_permissions() noexcept;

// The opener may open only URLs matching "http://*", "https://*", "mailto:*" or "tel:*".
// The scheme is compared without regard to case, as URL schemes are.
bool opener_url_allowed(std::string_view url) noexcept;

// True for a URL of the page's own origin (the embedded files; in development builds the
// development server).
bool is_own_origin(std::string_view url) noexcept;

// What a frame of the page may load: the own origin, web pages ("http:", "https:") and the
// page's own in-memory documents ("about:", "data:", "blob:"). Local files and other schemes
// never load. The window's top document stays on the own origin; that is checked separately,
// once the load is known to be the top document's.
bool frame_load_allowed(std::string_view url) noexcept;

} // namespace tamsa
