// The permission grant, the opener's URL patterns and the own-origin check.
#include <gtest/gtest.h>

#include "permissions.hpp"

namespace {

// The first list must each be granted and the second each refused. The refused list holds case and
// trailing-space variants of granted names, a bare prefix ("window") and the empty string, so
// allows has to match whole names exactly, with no prefix matching or case folding. Each failure
// prints the command it failed on.
TEST(Permissions, GrantsExactlyTheListedOperations) {
    const auto& grant = tamsa::compiled_permissions();
    for (const char* cmd : {"window.minimize", "window.close", "window.hide", "window.show", "window.destroy",
                            "window.start_dragging", "window.toggle_maximize", "window.internal_toggle_maximize",
                            "window.is_maximized", "window.inner_size", "window.title", "opener.open_url",
                            "opener.reveal_item_in_dir", "app.version", "event.listen", "path.join",
                            "webview.internal_toggle_devtools", "menu.new", "tray.new", "image.new", "resources.close"})
        EXPECT_TRUE(grant.allows(cmd)) << cmd;
    for (const char* cmd : {"window.set_title", "window.set_size", "window.set_fullscreen", "window.maximize",
                            "window.set_always_on_top", "webview.set_zoom", "shell.execute", "fs.read_file",
                            "greet", "Window.minimize", "window.minimize ", "window", "", "opener.open_path"})
        EXPECT_FALSE(grant.allows(cmd)) << cmd;
}

TEST(Permissions, OpenerAcceptsOnlyTheFourSchemes) {
    struct row {
        const char* url;
        bool allowed;
    };
    const row rows[] = {
        {"http://example.com", true},
        {"https://example.com/path?q=1#f", true},
        {"HTTPS://example.com", true},  // schemes are case-insensitive
        {"mailto:someone@example.com", true},
        {"tel:+8612345678", true},
        {"http://", true},
        {"http:/x", false},
        {"http:x", false},
        {"https:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"ftp://example.com", false},
        {" https://example.com", false},
        {"example.com", false},
        {"mailto", false},
        {"tamsa://localhost/", false},
        {"", false},
    };
    for (const auto& r : rows) EXPECT_EQ(tamsa::opener_url_allowed(r.url), r.allowed) << r.url;
}

// Per these rows, the scheme is compared case-sensitively, and the host must be exactly localhost,
// either ending there or going on with a path. A port ("localhost:8080") or a longer host starting
// with localhost is not own.
TEST(Permissions, OwnOriginIsTheShellSchemeOnLocalhostOnly) {
    struct row {
        const char* url;
        bool own;
    };
    const row rows[] = {
        {"tamsa://localhost", true},
        {"tamsa://localhost/", true},
        {"tamsa://localhost/m_user?x=1", true},
        {"tamsa://localhost.evil.com/", false},
        {"tamsa://localhost:8080/", false},
        {"tamsa://evil/", false},
        {"TAMSA://localhost/", false},
        {"http://localhost/", false},
        {"https://open.weixin.qq.com/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& r : rows) EXPECT_EQ(tamsa::is_own_origin(r.url), r.own) << r.url;
}

// Frames accept more than the opener does: the own origin, http and https in any case,
// about:blank, data: and blob: URLs. A lookalike host on the own scheme, file:, javascript:, ftp:,
// a scheme with an extra letter and the empty string are refused.
TEST(Permissions, FramesLoadWebPagesButNoLocalFiles) {
    struct row {
        const char* url;
        bool allowed;
    };
    const row rows[] = {
        {"tamsa://localhost/html/wx_bind.html", true},
        {"http://127.0.0.1:8787/dev/wechat/qrconnect?state=x", true},
        {"HTTPS://open.example/connect/qrconnect", true},
        {"about:blank", true},
        {"data:text/html,<p>x</p>", true},
        {"blob:tamsa://localhost/6c1e", true},
        {"file:///etc/passwd", false},
        {"tamsa://localhost.evil/", false},
        {"ftp://example.com/", false},
        {"javascript:alert(1)", false},
        {"httpx://example.com/", false},
        {"", false},
    };
    for (const auto& r : rows) EXPECT_EQ(tamsa::frame_load_allowed(r.url), r.allowed) << r.url;
}

} // namespace
