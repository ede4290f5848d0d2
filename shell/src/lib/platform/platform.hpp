#pragma once
// The one interface every toolkit backend implements. No toolkit types cross it.
#include <functional>
#include <memory>
#include <string>

#include "result.hpp"
#include "window.hpp"

namespace tamsa {
struct shell_context;
class bridge;
} // namespace tamsa

namespace tamsa::platform {

class app_window : public window_ops {
public:
    // Runs script in the page's main world; done gets the JSON text of the settled value.
    virtual void evaluate(std::string script, std::function<void(result<std::string>)> done) = 0;
    virtual void reload() = 0;
    // The toolkit's native handle as text (the X11 window id in hex), for tests.
    virtual std::string native_id() const = 0;
};

struct run_hooks {
    // Called once the window exists, before the start page loads. By default it binds the
    // window commands of the bridge to this window.
    std::function<void(app_window&, bridge&)> on_created;
    std::function<void(app_window&)> on_load_finished;
};

std::unique_ptr<url_launcher> system_launcher();

// Creates the window "main", serves the embedded assets on the page origin, routes bridge
// messages to b, loads the start page and runs the event loop until the window closes.
result<int> run(const shell_context& context, bridge& b, const run_hooks& hooks);

} // namespace tamsa::platform
