#include "window/views/WindowRenderer.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace orvane {

DisplayRendering displayRendering(bool x11, bool hasDRI, bool hasVendorGLX, bool hasRenderNode,
                                  bool softwareForced) {
    if (softwareForced) return DisplayRendering::software;
    if (x11) return hasDRI || hasVendorGLX ? DisplayRendering::hardware : DisplayRendering::software;
    return hasRenderNode ? DisplayRendering::hardware : DisplayRendering::software;
}

void chooseWindowRenderer() {
    static bool chosen = false;
    if (chosen) return;
    chosen = true;
    if (const char* set = std::getenv("GSK_RENDERER"); set && *set) return;
    auto* display = gdk_display_get_default();
    if (!display) return;
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    bool softwareForced = forced && *forced && std::string_view(forced) != "0";
    std::error_code ec;
    bool renderNode = std::filesystem::exists("/dev/dri/renderD128", ec);
    auto verdict = DisplayRendering::unknown;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        Display* x = gdk_x11_display_get_xdisplay(display);
        G_GNUC_END_IGNORE_DEPRECATIONS
        int op = 0, event = 0, error = 0;
        bool dri = XQueryExtension(x, "DRI3", &op, &event, &error) || XQueryExtension(x, "DRI2", &op, &event, &error);
        bool vendor = XQueryExtension(x, "NV-GLX", &op, &event, &error);
        verdict = displayRendering(true, dri, vendor, renderNode, softwareForced);
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) verdict = displayRendering(false, false, false, renderNode, softwareForced);
#endif
    if (verdict == DisplayRendering::software) setenv("GSK_RENDERER", "cairo", 0);
}

} // namespace orvane
