/*
 * Holds the compiled grant of bridge commands and the URL checks for the opener and for page
 * loads. allows answers by an exact, case-sensitive search of the granted list. The opener and
 * frame checks compare scheme prefixes without regard to case, while the own-origin check compares
 * against the configured origin exactly.
 */
#include "permissions.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "config.hpp"

namespace tamsa {
namespace {

using namespace std::string_view_literals;

// Window queries, the title-bar double click, and the seven operations the product adds.
// Menus, tray, images and resources: the default sets, granted though this shell offers none.
constexpr std::array granted_commands{
    "window.title"sv, "window.theme"sv, "window.scale_factor"sv, "window.inner_position"sv,
    "window.outer_position"sv, "window.inner_size"sv, "window.outer_size"sv, "window.current_monitor"sv,
    "window.primary_monitor"sv, "window.monitor_from_point"sv, "window.available_monitors"sv,
    "window.cursor_position"sv, "window.is_visible"sv, "window.is_focused"sv, "window.is_decorated"sv,
    "window.is_resizable"sv, "window.is_maximizable"sv, "window.is_minimizable"sv, "window.is_closable"sv,
    "window.is_maximized"sv, "window.is_minimized"sv, "window.is_fullscreen"sv, "window.is_enabled"sv,
    "window.is_always_on_top"sv, "window.internal_toggle_maximize"sv,
    "window.minimize"sv, "window.close"sv, "window.hide"sv, "window.show"sv, "window.destroy"sv,
    "window.start_dragging"sv, "window.toggle_maximize"sv,
    "opener.open_url"sv, "opener.reveal_item_in_dir"sv,
    "app.name"sv, "app.version"sv, "app.identifier"sv, "app.shell_version"sv,
    "event.listen"sv, "event.unlisten"sv, "event.emit"sv, "event.emit_to"sv,
    "webview.get_all_webviews"sv, "webview.webview_position"sv, "webview.webview_size"sv,
    "webview.internal_toggle_devtools"sv,
    "path.resolve_directory"sv, "path.resolve"sv, "path.normalize"sv, "path.join"sv, "path.dirname"sv,
    "path.extname"sv, "path.basename"sv, "path.is_absolute"sv,
    "menu.new"sv, "menu.append"sv, "menu.prepend"sv, "menu.insert"sv, "menu.remove"sv, "menu.remove_at"sv,
    "menu.items"sv, "menu.get"sv, "menu.popup"sv, "menu.create_default"sv, "menu.set_as_app_menu"sv,
    "menu.set_as_window_menu"sv, "menu.text"sv, "menu.set_text"sv, "menu.is_enabled"sv, "menu.set_enabled"sv,
    "menu.set_accelerator"sv, "menu.is_checked"sv, "menu.set_checked"sv, "menu.set_icon"sv,
    "tray.new"sv, "tray.get_by_id"sv, "tray.remove_by_id"sv, "tray.set_icon"sv, "tray.set_menu"sv,
    "tray.set_tooltip"sv, "tray.set_title"sv, "tray.set_visible"sv, "tray.set_temp_dir_path"sv,
    "tray.set_icon_as_template"sv, "tray.set_show_menu_on_left_click"sv,
    "image.new"sv, "image.from_bytes"sv, "image.from_path"sv, "image.rgba"sv, "image.size"sv,
    "resources.close"sv,
};

// The size test comes first so equal never reads past the end of text; tolower gets unsigned char
// values so bytes above 127 stay defined.
bool starts_with_ci(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

// Linear search of the span; "Window.close" or "window.close " are not granted.
bool permission_table::allows(std::string_view command) const noexcept {
    return std::find(m_granted.begin(), m_granted.end(), command) != m_granted.end();
}

const permission_table& compiled_permissions() noexcept {
    // The span refers to granted_commands, which has static storage, so the table stays valid for
    // the whole process.
    static const permission_table table{granted_commands};
    return table;
}

bool opener_url_allowed(std::string_view url) noexcept {
    constexpr std::array patterns{"http://"sv, "https://"sv, "mailto:"sv, "tel:"sv};
    return std::any_of(patterns.begin(), patterns.end(), [&](auto p) { return starts_with_ci(url, p); });
}

bool is_own_origin(std::string_view url) noexcept {
    const auto origin = compiled_config().origin;
    // Compares against the configured origin exactly, case included, and then requires the URL to
    // end there or continue with a path.
    if (url.substr(0, origin.size()) != origin) return false;
    // "tamsa://localhost.evil/" or "tamsa://localhost:81/" are other origins.
    return url.size() == origin.size() || url[origin.size()] == '/';
}

// Schemes are matched without case, so "DATA:text/plain,hi" loads, while a "file:" URL finds no
// matching prefix.
bool frame_load_allowed(std::string_view url) noexcept {
    constexpr std::array schemes{"http://"sv, "https://"sv, "about:"sv, "data:"sv, "blob:"sv};
    return is_own_origin(url) ||
           std::any_of(schemes.begin(), schemes.end(), [&](auto s) { return starts_with_ci(url, s); });
}

} // namespace tamsa
