/*
 * Declares the GTK 3 / WebKitGTK window behind the app_window interface. Its public overrides
 * carry out the window and page commands, while its static member functions have C-style
 * signatures that GTK and WebKit signals can call, each taking a trailing gpointer. The object
 * holds references to its context, bridge and hooks, the toolkit window and web view pointers
 * (null until set), and the latest button press. create() returns a result instead of failing in
 * the constructor, and load_start_page() is a separate step.
 */
#pragma once
// GTK 3 / WebKitGTK 4.1 backend state. Included only by the backend's own sources.
#include "gtk_compat.hpp"

#include "app.hpp"
#include "platform/platform.hpp"

namespace tamsa::platform {

// Button, root coordinates and timestamp of the latest press, which are the arguments GTK's
// begin-drag calls take. Before any press they default to button 1 and GDK_CURRENT_TIME.
struct last_press {
    guint button = 1;
    gdouble x_root = 0, y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
};

class gtk_app_window final : public app_window {
public:
    gtk_app_window(const shell_context& context, bridge& b, const run_hooks& hooks);
    ~gtk_app_window() override;

    result<bool> create();
    void load_start_page();

    void minimize() override;
    void close() override;
    void hide() override;
    void show() override;
    void destroy() override;
    void start_dragging() override;
    void toggle_maximize() override;
    window_state state() const override;

    void evaluate(std::string script, std::function<void(result<std::string>)> done) override;
    void reload() override;
    std::string native_id() const override;

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    // These are held by reference, so the context, bridge and hooks passed to the constructor must
    // outlive this window.
    const shell_context& m_context;
    bridge& m_bridge;
    const run_hooks& m_hooks;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    last_press m_press;
    bool m_edge_cursor = false;
};

} // namespace tamsa::platform
