/*
 * Runs the shell's single GTK window: run initialises GTK, create builds a web view whose own
 * scheme is served from the embedded assets and whose bridge messages go to the bridge, and
 * gtk_main runs until the window is destroyed. Navigation policy, the resize edges of a frameless
 * window and the window operations all act through m_window and m_view, which on_destroy clears
 * and most operations test before acting. Bridge replies, script results and served bodies are
 * freed in completion callbacks that may run after their handler has returned. Close and destroy
 * wait for an idle callback so a bridge call can answer first.
 */
#include "gtk_window_impl.hpp"

#include <gio/gdesktopappinfo.h>

#include <filesystem>
#include <memory>

#include "bridge.hpp"
#include "gtk_bridge_script.hpp"
#include "gtk_renderer.hpp"
#include "log.hpp"
#include "window_frame.hpp"

namespace tamsa::platform {
namespace {

// Frees a GError through GLib's own function, so the error is released on every return of the
// functions that wrap it.
struct gerror_deleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using gerror_ptr = std::unique_ptr<GError, gerror_deleter>;

// Website data lives in a directory named by the configured identifier under the user data
// directory; XDG_DATA_HOME=/d gives /d/<identifier>.
std::string data_directory(const shell_config& config) {
    // g_get_user_data_dir() honours XDG_DATA_HOME and falls back to ~/.local/share.
    return (std::filesystem::path(g_get_user_data_dir()) / std::string(config.identifier)).string();
}

// The cache sits under the user cache directory the same way; create does not create this one
// itself.
std::string cache_directory(const shell_config& config) {
    return (std::filesystem::path(g_get_user_cache_dir()) / std::string(config.identifier)).string();
}

// Opens URLs and reveals files through GIO's registered handlers.
class gio_launcher final : public url_launcher {
public:
    std::optional<error_info> open_url(std::string_view url, std::string_view with) override {
        GError* raw = nullptr;
        const std::string u(url);
        if (with.empty()) {
            g_app_info_launch_default_for_uri(u.c_str(), nullptr, &raw);
        } else {
            // `with` names an installed application (desktop id), never a command line.
            std::string id(with);
            // A slash is refused so `with` cannot point at a desktop file by path; a bare id such
            // as "viewer" is looked up as "viewer.desktop".
            if (id.find('/') != std::string::npos) return error_info{"`with` must name an installed application"};
            if (!g_str_has_suffix(id.c_str(), ".desktop")) id += ".desktop";
            GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
            if (!info) return error_info{"no installed application " + id};
            // A one-node list on the stack, valid for the duration of the launch call.
            GList uris{const_cast<char*>(u.c_str()), nullptr, nullptr};
            g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &raw);
            g_object_unref(info);
        }
        // Both branches leave any failure in raw; taking ownership here frees it on return.
        gerror_ptr err(raw);
        if (err) return error_info{err->message};
        return std::nullopt;
    }

    std::optional<error_info> reveal_item(std::string_view path) override {
        std::error_code ec;
        const std::filesystem::path p(path);
        if (!p.is_absolute() || !std::filesystem::exists(p, ec)) return error_info{"no such item: " + std::string(path)};
        gchar* uri = g_filename_to_uri(p.parent_path().c_str(), nullptr, nullptr);
        if (!uri) return error_info{"cannot reveal " + std::string(path)};
        GError* raw = nullptr;
        g_app_info_launch_default_for_uri(uri, nullptr, &raw);
        g_free(uri);
        gerror_ptr err(raw);
        if (err) return error_info{err->message};
        return std::nullopt;
    }
};

// The window shows its background colour in the margin left around the page: a thin border.
// The shadow is the compositor's: it shadows opaque frameless windows where it draws shadows at all.
void draw_frame_border(GtkWidget* window) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window.tamsa-frame { background-color: #c6cbd8; }", -1, nullptr);
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    // At application priority the colour overrides the theme's window background.
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(style, "tamsa-frame");
    g_object_unref(css);
    gtk_container_set_border_width(GTK_CONTAINER(window), frame_border_width);
}

} // namespace

// Each call returns a new launcher, owned by the caller.
std::unique_ptr<url_launcher> system_launcher() { return std::make_unique<gio_launcher>(); }

gtk_app_window::gtk_app_window(const shell_context& context, bridge& b, const run_hooks& hooks)
    : m_context(context), m_bridge(b), m_hooks(hooks) {}

gtk_app_window::~gtk_app_window() = default;

result<bool> gtk_app_window::create() {
    const auto& config = *m_context.config;
    const auto& wc = config.main_window;

    // Persistent website data: local storage must survive restarts.
    const auto data_dir = data_directory(config);
    const auto cache_dir = cache_directory(config);
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    // A failure here returns before any GTK or WebKit object exists, so nothing needs releasing.
    if (ec) return error_info{"cannot create data directory " + data_dir + ": " + ec.message()};
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    const std::string scheme(app_scheme);
    // Requests for the app scheme go to on_scheme_request with this window as data, so the window
    // must outlive the web context.
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Marking the scheme secure lets its pages count as secure contexts, and CORS-enabled lets
    // them take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The signal detail must equal bridge_handler; registering the handler in bridge_world exposes
    // it only to scripts of that world, where bridge_script runs.
    g_signal_connect(content, "script-message-with-reply-received::tamsa_bridge", G_CALLBACK(on_bridge_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler, bridge_world);
    // Injected at document start into the top frame only, so it is in place before page scripts
    // run.
    WebKitUserScript* script = webkit_user_script_new_for_world(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                bridge_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // The view holds the context and content manager from here, so the local references are
    // dropped next.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                          content, nullptr));
    g_object_unref(content);
    g_object_unref(web_context);

    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    // Developer tools only with the development server; page console output reaches stdout only if
    // debug logging is on when the window is created.
    webkit_settings_set_enable_developer_extras(settings, config.use_dev_server);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, log::debug_enabled());

    // The page never shows the web view's context menu.
    g_signal_connect(m_view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                             WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // Zoom stays at 100 %: WebKitGTK binds no zoom keys itself, and whatever else changes the
    // level (an accessibility tool, a future default) is undone.
    g_signal_connect(m_view, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                         if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
                     }),
                     nullptr);
    // Press and motion on the view serve the resize edges of a frameless window; the press also
    // records what start_dragging later needs.
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_view, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const std::string title(wc.title);
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), wc.width, wc.height);
    // Only a minimum size is hinted; the maximum is left free.
    GdkGeometry hints{};
    hints.min_width = wc.min_width;
    hints.min_height = wc.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (wc.center) gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(GTK_WINDOW(m_window), wc.decorations);
    gtk_window_set_resizable(GTK_WINDOW(m_window), wc.resizable);
    gtk_window_set_keep_above(GTK_WINDOW(m_window), wc.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), wc.skip_taskbar);
    if (wc.shadow && !wc.decorations) draw_frame_border(m_window);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    // A hidden window is still realized so its GdkWindow exists for state() and native_id().
    if (wc.visible) gtk_widget_show_all(m_window);
    else gtk_widget_realize(m_window);
    if (wc.focus) gtk_window_present(GTK_WINDOW(m_window));
    // Keyboard focus goes to the view so keys reach the page even when the window is not
    // presented.
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    return true;
}

void gtk_app_window::load_start_page() {
    const auto& config = *m_context.config;
    // The origin root answers the start page; loading "/index.html" itself would hand the
    // page's router a path that is no route.
    const std::string url = config.use_dev_server ? std::string(config.dev_url) + "/" : std::string(app_origin) + "/";
    webkit_web_view_load_uri(m_view, url.c_str());
}

void gtk_app_window::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<gtk_app_window*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const bool on_origin = uri.substr(0, app_origin.size()) == app_origin &&
                           (uri.size() == app_origin.size() || std::string_view("/?#").find(uri[app_origin.size()]) != std::string_view::npos);
    if (!on_origin) {
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    auto path = uri.substr(app_origin.size());
    auto served = serve(*self->m_context.assets, path);
    if (!served) {
        log::error(served.error().message);
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", served.error().message.c_str());
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    // The body moves to the heap and the GBytes owns it: the free function deletes the string once
    // the last reference to the bytes is dropped, which can be after this handler returns.
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const std::string type(served->content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The content type above decides how the page is parsed; scripts also read it from the header.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean gtk_app_window::on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer data) {
    auto* self = static_cast<gtk_app_window*>(data);
    // The handler lives in the isolated world of the top frame, so the top frame's address is
    // the address of the page that called.
    const char* uri = webkit_web_view_get_uri(self->m_view);
    std::string message;
    // A message that is not a string reaches the bridge as empty text.
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        message = text;
        g_free(text);
    }
    // The JS context and reply are referenced because the bridge may answer after this handler
    // returns; the completion callback replies and drops both, so it must run exactly once.
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    self->m_bridge.call(uri ? uri : "", message, [js, reply](std::string envelope) {
        JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    });
    // TRUE tells WebKit the reply has been taken and will be returned later.
    return TRUE;
}

gboolean gtk_app_window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // Asked for the top document and for frames alike, without saying which: frames may show
        // web pages (the WeChat QR frame), but a local file never loads anywhere, so a file
        // dropped on a page that does not take it cannot replace the application.
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // FALSE leaves the decision to WebKit's default handling, which lets the load go on.
        if (frame_load_allowed(uri)) return FALSE;
        log::debug("blocked navigation to " + std::string(uri));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Here the top document is known: it stays on the own origin. External links go
        // through the opener instead.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        const std::string_view uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        // An https page that a frame may show is refused here as the top document.
        if (is_own_origin(uri) || uri.substr(0, 6) == "about:") return FALSE;
        log::debug("blocked top-level navigation to " + std::string(uri));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Other decision types, such as new-window requests, are left to WebKit.
    return FALSE;
}

namespace {

std::optional<GdkWindowEdge> resize_edge(GtkWidget* view, GtkWindow* window, double x, double y) {
    // No edge while the window cannot be resized or is maximized; otherwise the point in view
    // coordinates and the view's allocated size decide through resize_edge_at.
    if (!gtk_window_get_resizable(window) || gtk_window_is_maximized(window)) return std::nullopt;
    const auto edge = resize_edge_at(x, y, gtk_widget_get_allocated_width(view), gtk_widget_get_allocated_height(view));
    if (!edge) return std::nullopt;
    switch (*edge) {
    case frame_edge::north_west: return GDK_WINDOW_EDGE_NORTH_WEST;
    case frame_edge::north: return GDK_WINDOW_EDGE_NORTH;
    case frame_edge::north_east: return GDK_WINDOW_EDGE_NORTH_EAST;
    case frame_edge::west: return GDK_WINDOW_EDGE_WEST;
    case frame_edge::east: return GDK_WINDOW_EDGE_EAST;
    case frame_edge::south_west: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case frame_edge::south: return GDK_WINDOW_EDGE_SOUTH;
    case frame_edge::south_east: return GDK_WINDOW_EDGE_SOUTH_EAST;
    }
    // Reached only for a value outside the eight listed edges.
    return std::nullopt;
}

const char* edge_cursor(GdkWindowEdge edge) {
    switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    // East, and any edge not listed, uses the east cursor.
    default: return "e-resize";
    }
}

} // namespace

gboolean gtk_app_window::on_button_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<gtk_app_window*>(data);
    // Every press is recorded, whatever its button or type, before the early returns, so
    // start_dragging uses the latest press's button, position and time.
    self->m_press = {event->button, event->x_root, event->y_root, event->time};
    // Double and triple clicks, other buttons and a destroyed window go on to the web view.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1 || !self->m_window) return FALSE;
    const auto edge = resize_edge(view, GTK_WINDOW(self->m_window), event->x, event->y);
    if (!edge) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(self->m_window), *edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    // TRUE keeps the press from the page once the resize drag has started.
    return TRUE;
}

gboolean gtk_app_window::on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<gtk_app_window*>(data);
    if (!self->m_window) return FALSE;
    const auto edge = resize_edge(view, GTK_WINDOW(self->m_window), event->x, event->y);
    GdkWindow* gdk = gtk_widget_get_window(view);
    if (edge) {
        GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(view), edge_cursor(*edge));
        gdk_window_set_cursor(gdk, cursor);
        if (cursor) g_object_unref(cursor);
        self->m_edge_cursor = true;
        // TRUE keeps the motion from the web view's own handler, which would otherwise set the
        // page's cursor over the edge cursor.
        return TRUE;
    }
    // m_edge_cursor records that the cursor was replaced, so the default is restored only once
    // after the pointer leaves the edge.
    if (self->m_edge_cursor) {
        // The web view sets its cursor only when it changes, so hand back the default one.
        gdk_window_set_cursor(gdk, nullptr);
        self->m_edge_cursor = false;
    }
    return FALSE;
}

// Fires the on_load_finished hook after each finished load, reloads included.
void gtk_app_window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<gtk_app_window*>(data);
    if (event == WEBKIT_LOAD_FINISHED && self->m_hooks.on_load_finished) self->m_hooks.on_load_finished(*self);
}

void gtk_app_window::on_destroy(GtkWidget*, gpointer data) {
    // Clearing both pointers turns the operations that test them into no-ops; quitting gtk_main
    // lets run return 0.
    auto* self = static_cast<gtk_app_window*>(data);
    self->m_window = nullptr;
    self->m_view = nullptr;
    gtk_main_quit();
}

void gtk_app_window::minimize() {
    if (m_window) gtk_window_iconify(GTK_WINDOW(m_window));
}

void gtk_app_window::close() {
    // Deferred, so that the bridge answers the call before the web view goes away.
    g_idle_add(+[](gpointer data) -> gboolean {
        auto* self = static_cast<gtk_app_window*>(data);
        // The window may be gone by the time the idle callback runs, hence the check again.
        if (self->m_window) gtk_window_close(GTK_WINDOW(self->m_window));
        return G_SOURCE_REMOVE;
    }, this);
}

void gtk_app_window::hide() {
    if (m_window) gtk_widget_hide(m_window);
}

void gtk_app_window::show() {
    if (!m_window) return;
    gtk_widget_show(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

void gtk_app_window::destroy() {
    // Deferred like close; gtk_widget_destroy does not go through the delete-event that close
    // emits, and it leads to on_destroy.
    g_idle_add(+[](gpointer data) -> gboolean {
        auto* self = static_cast<gtk_app_window*>(data);
        if (self->m_window) gtk_widget_destroy(self->m_window);
        return G_SOURCE_REMOVE;
    }, this);
}

// Uses the press that on_button_press recorded last; the bridge script asks for this once the
// pointer moves with the left button held, so that press is normally the one on the drag region.
void gtk_app_window::start_dragging() {
    if (m_window)
        gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<gint>(m_press.button), static_cast<gint>(m_press.x_root),
                                   static_cast<gint>(m_press.y_root), m_press.time);
}

void gtk_app_window::toggle_maximize() {
    if (!m_window) return;
    if (gtk_window_is_maximized(GTK_WINDOW(m_window))) gtk_window_unmaximize(GTK_WINDOW(m_window));
    else gtk_window_maximize(GTK_WINDOW(m_window));
}

window_state gtk_app_window::state() const {
    window_state s;
    // A destroyed window reports a default window_state.
    if (!m_window) return s;
    GtkWindow* w = GTK_WINDOW(m_window);
    s.title = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    s.theme = dark ? "dark" : "light";
    s.scale_factor = gtk_widget_get_scale_factor(m_window);
    gtk_window_get_position(w, &s.outer_position.x, &s.outer_position.y);
    gtk_window_get_size(w, &s.inner_size.width, &s.inner_size.height);
    // Without a GdkWindow the outer size and position equal the inner ones; with one, the frame
    // extents replace them below.
    s.outer_size = s.inner_size;
    s.inner_position = s.outer_position;
    s.visible = gtk_widget_get_visible(m_window);
    s.focused = gtk_window_is_active(w);
    s.decorated = gtk_window_get_decorated(w);
    s.resizable = gtk_window_get_resizable(w);
    s.maximized = gtk_window_is_maximized(w);
    if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
        const auto st = gdk_window_get_state(gdk);
        s.minimized = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
        s.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        s.always_on_top = (st & GDK_WINDOW_STATE_ABOVE) != 0;
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        s.outer_size = {frame.width, frame.height};
        s.outer_position = {frame.x, frame.y};
        // Inner position is the window's origin on screen; the outer rectangle includes the window
        // manager's frame.
        gdk_window_get_origin(gdk, &s.inner_position.x, &s.inner_position.y);
        GdkDisplay* display = gdk_window_get_display(gdk);
        if (GdkMonitor* mon = gdk_display_get_monitor_at_window(display, gdk)) {
            GdkRectangle geo;
            gdk_monitor_get_geometry(mon, &geo);
            const char* model = gdk_monitor_get_model(mon);
            s.monitor = monitor_info{model ? model : "", {geo.x, geo.y}, {geo.width, geo.height},
                                     static_cast<double>(gdk_monitor_get_scale_factor(mon))};
        }
        // The cursor position comes in screen coordinates from the default seat's pointer and
        // keeps its default if there is none.
        if (GdkSeat* seat = gdk_display_get_default_seat(display))
            if (GdkDevice* pointer = gdk_seat_get_pointer(seat))
                gdk_device_get_position(pointer, nullptr, &s.cursor.x, &s.cursor.y);
    }
    return s;
}

void gtk_app_window::evaluate(std::string script, std::function<void(result<std::string>)> done) {
    using done_fn = std::function<void(result<std::string>)>;
    // The callback moves to the heap because it must outlive this call; the completion handler
    // takes it back into a unique_ptr so it is freed on either path.
    auto* cb = new done_fn(std::move(done));
    // script is passed as a function body, with no arguments, to the web view's asynchronous call.
    webkit_web_view_call_async_javascript_function(
        m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer data) {
            std::unique_ptr<done_fn> done(static_cast<done_fn*>(data));
            GError* raw = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &raw);
            gerror_ptr err(raw);
            // A failed call reports the engine's message, or "script failed" when none came with
            // it.
            if (!value) return (*done)(error_info{err ? err->message : "script failed"});
            // An undefined result becomes "null" and anything else compact JSON; a body of "return
            // 1+1" yields "2".
            gchar* text = jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
            std::string out = text ? text : "null";
            g_free(text);
            g_object_unref(value);
            (*done)(std::move(out));
        },
        cb);
}

void gtk_app_window::reload() {
    if (m_view) webkit_web_view_reload(m_view);
}

std::string gtk_app_window::native_id() const { return m_window ? gtk_compat::native_id(m_window) : std::string(); }

result<int> run(const shell_context& context, bridge& b, const run_hooks& hooks) {
    // Must run before GTK and the web engine start, since it works only by setting an environment
    // variable.
    choose_renderer();
    if (!gtk_init_check(nullptr, nullptr)) return error_info{"cannot open a display"};
    gtk_app_window window(context, b, hooks);
    auto created = window.create();
    // On failure the error returns before any hook runs or the main loop starts.
    if (!created) return created.error();
    // on_created runs before the start page is requested, so it completes before the page's first
    // bridge call can arrive.
    if (hooks.on_created) hooks.on_created(window, b);
    window.load_start_page();
    // Returns once on_destroy quits the loop; window lives on this stack until then, so the
    // handlers and idle callbacks holding its address see a live object.
    gtk_main();
    return 0;
}

} // namespace tamsa::platform
