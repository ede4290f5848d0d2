// The invoke bridge: origin check, the app's own command, the grant, and the commands behind it.
#include <gtest/gtest.h>

#include <vector>

#include "bridge.hpp"
#include "config.hpp"
#include "window.hpp"

namespace {

using tamsa::json;

// Stub window that records each window_ops call by name and reports a fixed state (title TamsaAI,
// inner size 1400 × 800, maximized), so tests can check which commands reached it and what queries
// return.
struct recording_window final : tamsa::window_ops {
    std::vector<std::string> calls;
    void minimize() override { calls.push_back("minimize"); }
    void close() override { calls.push_back("close"); }
    void hide() override { calls.push_back("hide"); }
    void show() override { calls.push_back("show"); }
    void destroy() override { calls.push_back("destroy"); }
    void start_dragging() override { calls.push_back("start_dragging"); }
    void toggle_maximize() override { calls.push_back("toggle_maximize"); }
    tamsa::window_state state() const override {
        tamsa::window_state s;
        s.title = "TamsaAI";
        s.inner_size = {1400, 800};
        s.maximized = true;
        return s;
    }
};

// Stub launcher: open_url records the URL, adding ' with <app>' when an application is named, and
// always succeeds, while reveal_item always fails.
struct recording_launcher final : tamsa::url_launcher {
    std::vector<std::string> opened;
    std::optional<tamsa::error_info> open_url(std::string_view url, std::string_view with) override {
        opened.push_back(std::string(url) + (with.empty() ? "" : " with " + std::string(with)));
        return std::nullopt;
    }
    std::optional<tamsa::error_info> reveal_item(std::string_view) override { return tamsa::error_info{"no"}; }
};

class Bridge : public ::testing::Test {
protected:
    // Installs the app's own command handler, then the opener, window and app-info command groups,
    // on a bridge built with the compiled permissions.
    Bridge() {
        b.set_invoke_handler(tamsa::handle_app_command);
        tamsa::add_opener_commands(b, launcher);
        tamsa::add_window_commands(b, window);
        tamsa::add_app_info_commands(b, tamsa::compiled_config());
    }

    // Sends a raw message as if it came from page and returns the parsed reply. If the callback
    // has not run by the time b.call returns, the result is a null json.
    json call(const std::string& message, const std::string& page = "tamsa://localhost/") {
        json reply;
        b.call(page, message, [&](std::string text) { reply = json::parse(text); });
        return reply;
    }
    json invoke(const std::string& cmd, json args = json::object(), const std::string& page = "tamsa://localhost/") {
        return call(json{{"cmd", cmd}, {"args", args}}.dump(), page);
    }

    recording_window window;
    recording_launcher launcher;
    // Declared after window and launcher, so it is built after them and destroyed before them,
    // while the objects its commands were given are still alive.
    tamsa::bridge b{tamsa::compiled_permissions()};
};

TEST_F(Bridge, GreetAnswersTheNameAndRejectsBadArguments) {
    const auto ok = invoke("greet", {{"name", "abc"}});
    ASSERT_TRUE(ok["ok"]);
    EXPECT_TRUE(ok["value"].get<std::string>().starts_with("Hello, abc!")) << ok;

    // Each case lacks a string 'name': missing, wrong type, null, a differently cased key, or args
    // that are not an object. Each error text must mention name.
    const json bad[] = {json::object(), {{"name", 42}}, {{"name", nullptr}}, {{"Name", "abc"}}, json::array(), json("abc")};
    for (const auto& args : bad) {
        const auto r = invoke("greet", args);
        EXPECT_FALSE(r["ok"]) << args;
        EXPECT_NE(r["error"].get<std::string>().find("name"), std::string::npos) << r;
    }
    // Nothing stays broken after a rejected call.
    EXPECT_EQ(invoke("greet", {{"name", ""}})["value"].get<std::string>().substr(0, 8), "Hello, !");
}

TEST_F(Bridge, RefusesCommandsThatAreUnknownOrNotGranted) {
    // Unknown names, a case variant of greet and commands outside the grant all fail. The title
    // argument never reaches the window, which records no call.
    for (const char* cmd : {"window.set_title", "nope", "Greet", "shell.execute"}) {
        const auto r = invoke(cmd, {{"title", "x"}});
        EXPECT_FALSE(r["ok"]) << cmd;
    }
    // Granted in the table, but this shell has no handler: still a rejection, not a crash.
    EXPECT_FALSE(invoke("menu.new")["ok"]);
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(Bridge, RefusesPagesOfOtherOrigins) {
    for (const char* page : {"https://evil.example/", "tamsa://localhost.evil/", "file:///x.html", "about:blank", ""}) {
        EXPECT_FALSE(invoke("greet", {{"name", "abc"}}, page)["ok"]) << page;
        EXPECT_FALSE(invoke("window.minimize", json::object(), page)["ok"]) << page;
        EXPECT_FALSE(invoke("opener.open_url", {{"url", "https://x.example"}}, page)["ok"]) << page;
    }
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(launcher.opened.empty());
}

TEST_F(Bridge, RejectsMalformedMessages) {
    // Empty text, invalid or truncated JSON, a non-object, and objects without a string cmd all
    // fail.
    for (const char* msg : {"", "not json", "[]", "{}", R"({"cmd": 5})", R"({"args": {}})", "{\"cmd\":\"greet\""})
        EXPECT_FALSE(call(msg)["ok"]) << msg;
}

TEST_F(Bridge, OpenerHandsOnlyAllowedUrlsToTheSystem) {
    EXPECT_TRUE(invoke("opener.open_url", {{"url", "https://example.com"}})["ok"]);
    EXPECT_TRUE(invoke("opener.open_url", {{"url", "mailto:a@example.com"}, {"with", nullptr}})["ok"]);
    EXPECT_TRUE(invoke("opener.open_url", {{"url", "tel:123"}, {"with", "firefox"}})["ok"]);
    // file: and javascript: URLs, a non-string url, a missing url and a non-string with are
    // refused. A null with counts as no application named.
    for (const json& args : {json{{"url", "file:///etc/passwd"}}, json{{"url", "javascript:alert(1)"}},
                             json{{"url", 5}}, json::object(), json{{"url", "https://x"}, {"with", 3}}})
        EXPECT_FALSE(invoke("opener.open_url", args)["ok"]) << args;
    // Only the three accepted calls reach the launcher, in the order they were made.
    EXPECT_EQ(launcher.opened, (std::vector<std::string>{"https://example.com", "mailto:a@example.com", "tel:123 with firefox"}));
}

TEST_F(Bridge, WindowCommandsReachTheWindow) {
    for (const char* cmd : {"window.minimize", "window.toggle_maximize", "window.internal_toggle_maximize",
                            "window.start_dragging", "window.close"})
        EXPECT_TRUE(invoke(cmd)["ok"]) << cmd;
    // Both toggle_maximize command names map to the same window call.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"minimize", "toggle_maximize", "toggle_maximize",
                                                      "start_dragging", "close"}));
    // Queries answer from the window's state(): the title, the inner size as a width/height
    // object, and the maximized flag.
    EXPECT_EQ(invoke("window.title")["value"], "TamsaAI");
    EXPECT_EQ(invoke("window.inner_size")["value"], (json{{"width", 1400}, {"height", 800}}));
    EXPECT_EQ(invoke("window.is_maximized")["value"], true);
    // The version comes from the compiled configuration given to the app-info commands, not from
    // the window.
    EXPECT_EQ(invoke("app.version")["value"], "3.2.0");
}

} // namespace
