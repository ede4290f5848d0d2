#pragma once
// Start sequence of the shell: builder, opener, invoke handler, context (on its own thread),
// then the window and the event loop.
#include <functional>
#include <memory>
#include <vector>

#include "assets.hpp"
#include "bridge.hpp"
#include "config.hpp"
#include "permissions.hpp"
#include "platform/platform.hpp"

namespace tamsa {

// Immutable for the whole process once built.
struct shell_context {
    const shell_config* config;
    const permission_table* permissions;
    const asset_table* assets;
};

// Checks what the generated parts promise; throws std::runtime_error when they do not hold.
shell_context make_context(const asset_table& assets);

inline constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// Runs make on a thread with an 8 MiB stack and waits for it. When the thread cannot be
// created, or make throws, prints one line to standard error and exits with status 101.
shell_context build_context_on_thread(const std::function<shell_context()>& make);

// One line to standard error, then exit status 101.
[[noreturn]] void fatal_exit(const std::string& line);

class shell_builder {
public:
    shell_builder& plugin(std::function<void(bridge&)> registrar);
    shell_builder& invoke_handler(invoke_fn handler);
    // Returns the process exit status; a failure to start or run is fatal (status 101).
    int run(const shell_context& context, platform::run_hooks hooks = {});

private:
    std::vector<std::function<void(bridge&)>> m_plugins;
    invoke_fn m_invoke;
};

// The whole start: what main() calls.
int start(const asset_table& assets, std::unique_ptr<url_launcher> launcher = nullptr,
          platform::run_hooks hooks = {});

} // namespace tamsa
