// A bare WebKitGTK window: the desktop window's engine and toolkit without any of its code, to
// measure against. Loads `<url>` (or, with --html, a page made of that one line); once the load
// has finished it runs the script like the window probe and prints "RESULT <json>" or
// "ERROR <text>". Without --stay it closes after the result.
//   bare_window (<url> | --html <markup>) [--script <async function body>] [--stay]
// A benchmark tool, so it talks to the toolkit directly rather than through the platform layer.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct options {
    std::string url;
    std::string html;
    std::string script = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;";
    bool stay = false;
};

struct state {
    options opts;
    GtkWidget* window = nullptr;
    bool ran = false;
};

void on_result(GObject* view, GAsyncResult* res, gpointer data) {
    auto* s = static_cast<state*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
    if (value) {
        gchar* json = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
        std::printf("RESULT %s\n", json ? json : "null");
        g_free(json);
        g_object_unref(value);
    } else {
        std::printf("ERROR %s\n", error ? error->message : "script failed");
        g_clear_error(&error);
    }
    std::fflush(stdout);
    if (!s->opts.stay) gtk_widget_destroy(s->window);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* s = static_cast<state*>(data);
    if (event != WEBKIT_LOAD_FINISHED || s->ran) return;
    s->ran = true;
    const auto& script = s->opts.script;
    webkit_web_view_call_async_javascript_function(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                   nullptr, nullptr, nullptr, on_result, s);
}

} // namespace

int main(int argc, char** argv) {
    state s;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--script") && i + 1 < argc) s.opts.script = argv[++i];
        else if (!std::strcmp(argv[i], "--html") && i + 1 < argc) s.opts.html = argv[++i];
        else if (!std::strcmp(argv[i], "--stay")) s.opts.stay = true;
        else s.opts.url = argv[i];
    }
    if (s.opts.url.empty() && s.opts.html.empty()) {
        std::fprintf(stderr, "usage: bare_window (<url> | --html <markup>) [--script <body>] [--stay]\n");
        return 2;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open a display\n");
        return 1;
    }
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(s.window), 1200, 800);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &s);
    g_signal_connect(s.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (s.opts.html.empty()) webkit_web_view_load_uri(view, s.opts.url.c_str());
    else webkit_web_view_load_html(view, s.opts.html.c_str(), "http://localhost/");
    gtk_widget_show_all(s.window);
    gtk_main();
    return 0;
}
