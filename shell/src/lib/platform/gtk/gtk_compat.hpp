#pragma once
// Every toolkit version check of the GTK backend lives here.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>

// Replies to script messages (a promise on the page side) need WebKitGTK 2.40.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is required"
#endif

namespace tamsa::platform::gtk_compat {

inline std::string native_id(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
#ifdef GDK_WINDOWING_X11
    if (gdk && GDK_IS_X11_WINDOW(gdk)) {
        char buf[32];
        g_snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(GDK_WINDOW_XID(gdk)));
        return buf;
    }
#endif
    return {};
}

} // namespace tamsa::platform::gtk_compat
