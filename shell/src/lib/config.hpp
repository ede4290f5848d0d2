#pragma once
// The shell's configuration. Compiled in; nothing is read from disk and the page cannot change it.
#include <span>
#include <string_view>

namespace tamsa {

struct window_config {
    std::string_view label;
    std::string_view start_page;  // served from the embedded assets
    std::string_view title;
    int width, height;
    int min_width, min_height;
    bool create;
    bool center;
    bool decorations;
    bool shadow;
    bool resizable, maximizable, minimizable, closable;
    bool visible, focus;
    bool maximized, fullscreen, always_on_top, skip_taskbar, transparent;
    // Off: dropped files reach the page (the shell does not take them).
    bool native_file_drop;
    bool zoom_hotkeys;
    bool incognito;
};

struct bundle_config {
    std::span<const std::string_view> icons;
};

struct updater_config {
    // No updater is built in; these only travel with the configuration.
    bool active;
    bool dialog;
    std::span<const std::string_view> endpoints;
    std::string_view pubkey;
    std::string_view windows_install_mode;
};

struct shell_config {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    window_config main_window;
    std::string_view frontend_dist;   // relative to the shell's directory
    std::string_view dev_url;         // used instead of the embedded files in development builds
    bool use_dev_server;
    std::string_view origin;          // what the page's own origin is
    bundle_config bundle;
    updater_config updater;
};

const shell_config& compiled_config() noexcept;

// The page's own scheme and host: tamsa://localhost/.
inline constexpr std::string_view app_scheme = "tamsa";
inline constexpr std::string_view app_origin = "tamsa://localhost";

} // namespace tamsa
