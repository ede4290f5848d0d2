// The shell as the executable runs it, plus what the window tests need to watch it: a recording
// opener, a log of window operations, and a script run in the page after each load.
//
//   probe [--script <function body>] [--every-load] [--stay]
// Prints "WINDOW <id>", "RESULT <json>" / "ERROR <text>", "OPENED <url>", "OP <operation>".
// Without --stay the probe closes its window after the first script result.
//
// Two bridge commands exist only here: `probe.click` {x, y} presses the left button at that
// point of the page through the web view's own input path (so the page sees a user gesture),
// and `probe.clipboard_image` answers the size of the picture on the clipboard, or null.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app.hpp"
#include "bridge.hpp"

#if TAMSA_PROBE_DIST
namespace tamsa::generated {
const asset_table& dist_assets();
}
#else
namespace tamsa::testing {
const asset_table& fixture_assets();
}
#endif

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct recording_launcher final : tamsa::url_launcher {
    std::optional<tamsa::error_info> open_url(std::string_view url, std::string_view with) override {
        say("OPENED " + std::string(url) + (with.empty() ? "" : " with " + std::string(with)));
        return std::nullopt;
    }
    std::optional<tamsa::error_info> reveal_item(std::string_view path) override {
        say("REVEAL " + std::string(path));
        return std::nullopt;
    }
};

struct recording_window final : tamsa::window_ops {
    explicit recording_window(tamsa::window_ops& real) : m_real(real) {}
    void minimize() override { say("OP minimize"), m_real.minimize(); }
    void close() override { say("OP close"), m_real.close(); }
    void hide() override { say("OP hide"), m_real.hide(); }
    void show() override { say("OP show"), m_real.show(); }
    void destroy() override { say("OP destroy"), m_real.destroy(); }
    // Recorded only: under a test display there is no pointer grab to move with.
    void start_dragging() override { say("OP start_dragging"); }
    void toggle_maximize() override { say("OP toggle_maximize"), m_real.toggle_maximize(); }
    tamsa::window_state state() const override { return m_real.state(); }
    tamsa::window_ops& m_real;
};

GtkWidget* find_web_view(GtkWidget* w) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(w), "WebKitWebView") == 0) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c && !found; c = c->next) found = find_web_view(GTK_WIDGET(c->data));
    g_list_free(children);
    return found;
}

GtkWidget* web_view() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* t = windows; t && !found; t = t->next) found = find_web_view(GTK_WIDGET(t->data));
    g_list_free(windows);
    return found;
}

// One button event handed to the web view as GTK hands it a real one.
void send_button(GtkWidget* view, GdkEventType type, double x, double y) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    e->button.send_event = FALSE;
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = x;
    e->button.y = y;
    e->button.button = 1;
    e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view))));
    gtk_widget_event(view, e);
    gdk_event_free(e);
}

bool probe_command(std::string_view cmd, const tamsa::json& args, tamsa::reply_fn& reply) {
    if (cmd == "probe.click") {
        GtkWidget* view = web_view();
        if (!view) return reply(tamsa::error_info{"no web view"}), true;
        const double x = args.value("x", 0.0), y = args.value("y", 0.0);
        send_button(view, GDK_BUTTON_PRESS, x, y);
        send_button(view, GDK_BUTTON_RELEASE, x, y);
        reply(tamsa::json(nullptr));
        return true;
    }
    if (cmd == "probe.clipboard_image") {
        auto* pending = new tamsa::reply_fn(reply);
        gtk_clipboard_request_image(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, GdkPixbuf* picture, gpointer data) {
                std::unique_ptr<tamsa::reply_fn> done(static_cast<tamsa::reply_fn*>(data));
                if (!picture) return (*done)(tamsa::json(nullptr));
                (*done)(tamsa::json{{"width", gdk_pixbuf_get_width(picture)}, {"height", gdk_pixbuf_get_height(picture)}});
            },
            pending);
        return true;
    }
    return tamsa::handle_app_command(cmd, args, reply);
}

} // namespace

int main(int argc, char** argv) {
    std::string script;
    bool every_load = false, stay = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--script") && i + 1 < argc) script = argv[++i];
        else if (!std::strcmp(argv[i], "--every-load")) every_load = true;
        else if (!std::strcmp(argv[i], "--stay")) stay = true;
    }
#if TAMSA_PROBE_DIST
    const auto& assets = tamsa::generated::dist_assets();
#else
    const auto& assets = tamsa::testing::fixture_assets();
#endif

    std::unique_ptr<recording_window> recorder;
    bool first_load = true;
    tamsa::platform::run_hooks hooks;
    hooks.on_created = [&](tamsa::platform::app_window& w, tamsa::bridge& b) {
        recorder = std::make_unique<recording_window>(w);
        tamsa::add_window_commands(b, *recorder);
        b.set_invoke_handler(probe_command);
    };
    hooks.on_load_finished = [&](tamsa::platform::app_window& w) {
        const bool first = first_load;
        first_load = false;
        if (first) say("WINDOW " + w.native_id());
        if (script.empty() || (!first && !every_load)) return;
#if TAMSA_PROBE_DIST
        // The product's pages define no helper to wait for; their scripts wait for what they need.
        const std::string ready;
#else
        // Newer WebKitGTK (Debian 13) can report the load finished before the fixture page's
        // module has defined its bridge helper; give it a moment.
        const std::string ready =
            "for (let i = 0; i < 100 && typeof window.shellInvoke !== 'function'; i++)"
            " await new Promise((r) => setTimeout(r, 50));\n";
#endif
        w.evaluate(ready + script, [&w, stay, every_load](tamsa::result<std::string> r) {
            say(r ? "RESULT " + r.value() : "ERROR " + r.error().message);
            if (!stay && !every_load) w.close();
        });
    };
    return tamsa::start(assets, std::make_unique<recording_launcher>(), hooks);
}
