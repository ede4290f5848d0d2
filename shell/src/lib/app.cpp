/*
 * Assembles the bridge and hands it to the platform event loop. start supplies the default opener
 * and the application command handler, builds the context on a separate thread, then calls
 * shell_builder::run, which registers every command before the window starts.
 */
#include "app.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace tamsa {
shell_builder& shell_builder::plugin(std::function<void(bridge&)> registrar) {
    m_plugins.push_back(std::move(registrar));
    return *this;
}

shell_builder& shell_builder::invoke_handler(invoke_fn handler) {
    m_invoke = std::move(handler);
    return *this;
}

int shell_builder::run(const shell_context& context, platform::run_hooks hooks) {
    bridge b{*context.permissions};
    b.set_invoke_handler(m_invoke);
    // Plugins run before the app info commands, and add_command overwrites by name, so a plugin
    // command named like app.name is replaced by the built-in one.
    for (const auto& registrar : m_plugins) registrar(b);
    add_app_info_commands(b, *context.config);
    if (!hooks.on_created) hooks.on_created = [](platform::app_window& w, bridge& br) { add_window_commands(br, w); };
    auto status = platform::run(context, b, hooks);
    if (!status) fatal_exit("error while running the TamsaAI application: " + status.error().message);
    return status.value();
}

int start(const asset_table& assets, std::unique_ptr<url_launcher> launcher, platform::run_hooks hooks) {
    shell_builder builder;
    if (!launcher) launcher = platform::system_launcher();
    builder.plugin([&launcher](bridge& b) { add_opener_commands(b, *launcher); });
    builder.invoke_handler(handle_app_command);
    const auto context = build_context_on_thread([&assets] { return make_context(assets); });
    return builder.run(context, std::move(hooks));
}

} // namespace tamsa
