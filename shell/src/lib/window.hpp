#pragma once
// What the bridge needs from a window and from the system, free of toolkit types. Each backend
// (platform/gtk/, later WebView2) implements these.
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tamsa {

struct point2 {
    int x = 0, y = 0;
};
struct size2 {
    int width = 0, height = 0;
};

struct monitor_info {
    std::string name;
    point2 position;
    size2 size;
    double scale_factor = 1.0;
};

struct window_state {
    std::string title;
    std::string theme;  // "light" or "dark"
    double scale_factor = 1.0;
    point2 inner_position, outer_position;
    size2 inner_size, outer_size;
    bool visible = false, focused = false, decorated = false, resizable = false;
    bool maximized = false, minimized = false, fullscreen = false, always_on_top = false;
    std::optional<monitor_info> monitor;
    point2 cursor;
};

class window_ops {
public:
    virtual ~window_ops() = default;
    virtual void minimize() = 0;
    virtual void close() = 0;
    virtual void hide() = 0;
    virtual void show() = 0;
    virtual void destroy() = 0;
    virtual void start_dragging() = 0;
    virtual void toggle_maximize() = 0;
    virtual window_state state() const = 0;
};

class url_launcher {
public:
    virtual ~url_launcher() = default;
    // `with` names an installed application; empty means the system default.
    virtual std::optional<error_info> open_url(std::string_view url, std::string_view with) = 0;
    virtual std::optional<error_info> reveal_item(std::string_view path) = 0;
};

} // namespace tamsa
