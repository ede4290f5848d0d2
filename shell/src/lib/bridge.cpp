/*
 * Turns page messages into command calls and wraps every answer in one JSON envelope. call checks
 * the sending page's origin, parses the message and offers it to the application's invoke handler.
 * It then checks the permission table and dispatches to a command registered by
 * add_opener_commands, add_window_commands or add_app_info_commands. Each command gets the
 * arguments and a reply function that passes its result through envelope to the caller's done.
 */
#include "bridge.hpp"

#include "config.hpp"
#include "log.hpp"
#include "window.hpp"

namespace tamsa {
namespace {

std::string envelope(const result<json>& r) {
    json out;
    // Example: a value of 3 gives {"ok":true,"value":3} in compact form, and non-ASCII text stays
    // UTF-8 because ASCII escaping is off.
    if (r) {
        out = {{"ok", true}, {"value", r.value()}};
    } else {
        out = {{"ok", false}, {"error", r.error().message}};
    }
    // Replace rather than throw on invalid UTF-8 coming back from the system.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

error_info argument_error(std::string_view cmd, std::string_view key, std::string_view why) {
    return {"invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(why)};
}

// A required string argument.
result<std::string> string_arg(std::string_view cmd, const json& args, const char* key) {
    // A non-object args value, such as an array, is reported as a missing key. Example: {"name":
    // 5} for greet gives "invalid args `name` for command `greet`: expected a string, got number".
    if (!args.is_object() || !args.contains(key)) return argument_error(cmd, key, "missing required key");
    const auto& v = args.at(key);
    if (!v.is_string()) return argument_error(cmd, key, std::string("expected a string, got ") + v.type_name());
    return v.get<std::string>();
}

json to_json(point2 p) { return {{"x", p.x}, {"y", p.y}}; }
json to_json(size2 s) { return {{"width", s.width}, {"height", s.height}}; }
json to_json(const std::optional<monitor_info>& m) {
    // An absent monitor becomes JSON null rather than an object with empty fields.
    if (!m) return nullptr;
    return {{"name", m->name}, {"position", to_json(m->position)}, {"size", to_json(m->size)},
            {"scaleFactor", m->scale_factor}};
}

} // namespace

void bridge::call(std::string_view page_url, std::string_view message, std::function<void(std::string)> done) {
    auto reply = [done = std::move(done)](result<json> r) { done(envelope(r)); };
    // The origin check comes before parsing, so a foreign page gets the same refusal whatever it
    // sends, and each refusal is logged.
    if (!is_own_origin(page_url)) {
        log::error("refused a bridge call from " + std::string(page_url));
        return reply(error_info{"this page may not call the shell"});
    }
    // Parsing without exceptions yields a discarded value on bad JSON. A missing args key becomes
    // an empty object, so commands that take no arguments work without it.
    const json msg = json::parse(message, nullptr, false);
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string())
        return reply(error_info{"malformed bridge message"});
    const auto cmd = msg["cmd"].get<std::string>();
    const json args = msg.contains("args") ? msg["args"] : json::object();

    // invoke_fn takes the reply by non-const reference, so the wrapping lambda is first stored in
    // a reply_fn. Commands the handler accepts are answered here, before the permission table is
    // consulted.
    reply_fn r = reply;
    if (m_invoke && m_invoke(cmd, args, r)) return;
    if (!m_permissions.allows(cmd)) return reply(error_info{"command `" + cmd + "` is not allowed"});
    const auto it = m_commands.find(cmd);
    if (it == m_commands.end()) return reply(error_info{"command `" + cmd + "` is not available in this shell"});
    // A command that throws gets its exception message back as an error envelope instead of the
    // exception leaving call.
    try {
        it->second(args, reply);
    } catch (const std::exception& e) {
        reply(error_info{e.what()});
    }
}

result<json> greet(const json& args) {
    auto name = string_arg("greet", args, "name");
    if (!name) return name.error();
    // Example: {"name": "World"} returns "Hello, World! You've been greeted from the native side
    // of TamsaAI!".
    return json("Hello, " + name.value() + "! You've been greeted from the native side of TamsaAI!");
}

bool handle_app_command(std::string_view cmd, const json& args, reply_fn& reply) {
    if (cmd != "greet") return false;
    reply(greet(args));
    return true;
}

void add_opener_commands(bridge& b, url_launcher& launcher) {
    b.add_command("opener.open_url", [&launcher](const json& args, reply_fn reply) {
        auto url = string_arg("opener.open_url", args, "url");
        if (!url) return reply(url.error());
        std::string with;
        // An absent or null `with` leaves the string empty. Any other non-string value is rejected
        // before the URL is checked against opener_url_allowed.
        if (args.contains("with") && !args["with"].is_null()) {
            if (!args["with"].is_string()) return reply(argument_error("opener.open_url", "with", "expected a string"));
            with = args["with"].get<std::string>();
        }
        if (!opener_url_allowed(url.value())) return reply(error_info{"not allowed to open url " + url.value()});
        if (auto err = launcher.open_url(url.value(), with)) return reply(*err);
        reply(json(nullptr));
    });
    b.add_command("opener.reveal_item_in_dir", [&launcher](const json& args, reply_fn reply) {
        auto path = string_arg("opener.reveal_item_in_dir", args, "path");
        if (!path) return reply(path.error());
        if (auto err = launcher.reveal_item(path.value())) return reply(*err);
        reply(json(nullptr));
    });
}

void add_window_commands(bridge& b, window_ops& w) {
    // Each command captures the window by reference, so the window must outlive the bridge's use
    // of these commands.
    const auto action = [&b, &w](const char* name, void (window_ops::*op)()) {
        b.add_command(std::string("window.") + name, [&w, op](const json&, reply_fn reply) {
            (w.*op)();
            reply(json(nullptr));
        });
    };
    action("minimize", &window_ops::minimize);
    action("close", &window_ops::close);
    action("hide", &window_ops::hide);
    action("show", &window_ops::show);
    action("destroy", &window_ops::destroy);
    action("start_dragging", &window_ops::start_dragging);
    action("toggle_maximize", &window_ops::toggle_maximize);
    action("internal_toggle_maximize", &window_ops::toggle_maximize);

    const auto query = [&b, &w](const char* name, std::function<json(const window_state&)> pick) {
        b.add_command(std::string("window.") + name, [&w, pick = std::move(pick)](const json&, reply_fn reply) {
            // The window state is read afresh on every query, so answers follow the live window.
            reply(pick(w.state()));
        });
    };
    query("title", [](const window_state& s) { return json(s.title); });
    query("theme", [](const window_state& s) { return json(s.theme); });
    query("scale_factor", [](const window_state& s) { return json(s.scale_factor); });
    query("inner_position", [](const window_state& s) { return to_json(s.inner_position); });
    query("outer_position", [](const window_state& s) { return to_json(s.outer_position); });
    query("inner_size", [](const window_state& s) { return to_json(s.inner_size); });
    query("outer_size", [](const window_state& s) { return to_json(s.outer_size); });
    query("current_monitor", [](const window_state& s) { return to_json(s.monitor); });
    query("primary_monitor", [](const window_state& s) { return to_json(s.monitor); });
    // At most one monitor is known, so the list either holds it or is empty.
    query("available_monitors", [](const window_state& s) {
        return s.monitor ? json::array({to_json(s.monitor)}) : json::array();
    });
    query("cursor_position", [](const window_state& s) { return to_json(s.cursor); });
    query("is_visible", [](const window_state& s) { return json(s.visible); });
    query("is_focused", [](const window_state& s) { return json(s.focused); });
    query("is_decorated", [](const window_state& s) { return json(s.decorated); });
    query("is_resizable", [](const window_state& s) { return json(s.resizable); });
    query("is_maximized", [](const window_state& s) { return json(s.maximized); });
    query("is_minimized", [](const window_state& s) { return json(s.minimized); });
    query("is_fullscreen", [](const window_state& s) { return json(s.fullscreen); });
    query("is_always_on_top", [](const window_state& s) { return json(s.always_on_top); });
    // These three answer from the compiled window configuration, not the live window. The
    // reference stays valid because compiled_config returns a constant with static storage.
    const auto& cfg = compiled_config().main_window;
    query("is_maximizable", [&cfg](const window_state&) { return json(cfg.maximizable); });
    query("is_minimizable", [&cfg](const window_state&) { return json(cfg.minimizable); });
    query("is_closable", [&cfg](const window_state&) { return json(cfg.closable); });
    query("is_enabled", [](const window_state&) { return json(true); });
}

void add_app_info_commands(bridge& b, const shell_config& config) {
    const auto constant = [&b](const char* name, std::string_view value) {
        // Each value is copied into its command, so the config strings need not outlive the
        // registration.
        b.add_command(name, [v = std::string(value)](const json&, reply_fn reply) { reply(json(v)); });
    };
    constant("app.name", config.product_name);
    constant("app.version", config.version);
    constant("app.identifier", config.identifier);
    // shell_version reports the same version string as app.version.
    constant("app.shell_version", config.version);
}

} // namespace tamsa
