#pragma once
// The invoke bridge: a page message {"cmd": name, "args": {...}} in, one reply envelope out
// ({"ok": true, "value": ...} or {"ok": false, "error": "..."}).
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "permissions.hpp"
#include "result.hpp"

namespace tamsa {

struct shell_config;
class window_ops;
class url_launcher;

using json = nlohmann::json;
using reply_fn = std::function<void(result<json>)>;
using command_fn = std::function<void(const json& args, reply_fn)>;
// The application's own commands; returns false for names it does not handle.
using invoke_fn = std::function<bool(std::string_view cmd, const json& args, reply_fn& reply)>;

class bridge {
public:
    explicit bridge(const permission_table& permissions) : m_permissions(permissions) {}

    void set_invoke_handler(invoke_fn handler) { m_invoke = std::move(handler); }
    void add_command(std::string name, command_fn handler) { m_commands[std::move(name)] = std::move(handler); }

    // page_url: the address of the page that sent the message, as the web view reports it.
    // done receives the reply envelope as JSON text, possibly after call() returned.
    void call(std::string_view page_url, std::string_view message, std::function<void(std::string)> done);

private:
    const permission_table& m_permissions;
    invoke_fn m_invoke;
    std::map<std::string, command_fn, std::less<>> m_commands;
};

// The one command of the application: greet {name: string} -> "Hello, <name>! ..."
result<json> greet(const json& args);
bool handle_app_command(std::string_view cmd, const json& args, reply_fn& reply);

void add_opener_commands(bridge& b, url_launcher& launcher);
void add_window_commands(bridge& b, window_ops& window);
void add_app_info_commands(bridge& b, const shell_config& config);

} // namespace tamsa
