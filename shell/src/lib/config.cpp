/*
 * Holds the shell's whole configuration as one compile-time constant and returns it through
 * compiled_config. The TAMSA_DEV_BUILD switch decides whether the shell loads from the development
 * server and which address is recorded as the origin. Every other field is fixed.
 */
#include "config.hpp"

#include <array>

namespace tamsa {
namespace {

using namespace std::string_view_literals;

constexpr std::array bundle_icons{
    "icons/32x32.png"sv,           "icons/128x128.png"sv,          "icons/128x128@2x.png"sv,
    "icons/icon.icns"sv,           "icons/icon.ico"sv,             "icons/icon.png"sv,
    "icons/Square30x30Logo.png"sv, "icons/Square44x44Logo.png"sv,  "icons/Square71x71Logo.png"sv,
    "icons/Square89x89Logo.png"sv, "icons/Square107x107Logo.png"sv, "icons/Square142x142Logo.png"sv,
    "icons/Square150x150Logo.png"sv, "icons/Square284x284Logo.png"sv, "icons/Square310x310Logo.png"sv,
    "icons/StoreLogo.png"sv,
};

// Filled in when an updater is added; until then the section is data only.
constexpr std::array<std::string_view, 0> updater_endpoints{};

#ifdef TAMSA_DEV_BUILD
// The flag is constexpr so that the config which reads it can stay a constant expression.
constexpr bool dev_build = true;
#else
constexpr bool dev_build = false;
#endif

// The main window opens at 1400 by 800, centred and without system decorations, and cannot be
// resized below 1000 by 600.
constexpr shell_config config{
    .product_name = "TamsaAI",
    .version = "3.2.0",
    .identifier = "ai.tamsa.desktop",
    .main_window =
        {
            .label = "main",
            .start_page = "index.html",
            .title = "TamsaAI",
            .width = 1400,
            .height = 800,
            .min_width = 1000,
            .min_height = 600,
            .create = true,
            .center = true,
            .decorations = false,
            .shadow = true,
            .resizable = true,
            .maximizable = true,
            .minimizable = true,
            .closable = true,
            .visible = true,
            .focus = true,
            .maximized = false,
            .fullscreen = false,
            .always_on_top = false,
            .skip_taskbar = false,
            .transparent = false,
            .native_file_drop = false,
            .zoom_hotkeys = false,
            .incognito = false,
        },
    .frontend_dist = "../dist",
    .dev_url = "http://localhost:3010",
    .use_dev_server = dev_build,
    .origin = dev_build ? "http://localhost:3010"sv : app_origin,
    .bundle = {bundle_icons},
    .updater =
        {
            .active = true,
            .dialog = true,
            .endpoints = updater_endpoints,
            .pubkey = "",
            .windows_install_mode = "passive",
        },
};

} // namespace

// Returns a reference to a constant with static storage, so callers may keep it for the life of
// the process, as add_window_commands does.
const shell_config& compiled_config() noexcept { return config; }

} // namespace tamsa
