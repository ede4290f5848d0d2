/*
 * Decides, before the web engine starts, whether to turn its DMA-BUF renderer off: the variable is
 * set only when it is unset and no /dev/dri/renderD* node exists.
 */
#include "gtk_renderer.hpp"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace tamsa::platform {
namespace {

bool has_render_node() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
}

} // namespace

void choose_renderer() {
    if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") || has_render_node()) return;
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

} // namespace tamsa::platform
