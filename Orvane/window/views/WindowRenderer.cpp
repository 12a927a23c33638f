#include "window/views/WindowRenderer.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace orvane {
namespace {
bool setRenderer = false, setDebug = false;
// Held open until the toolkit has its own connection: an X server that was left with no client
// resets, and a connection made during the reset fails.
Display* probe = nullptr;
} // namespace

DisplayRendering displayRendering(bool x11, bool hasDRI, bool hasVendorGLX, bool hasRenderNode,
                                  bool softwareForced) {
    if (softwareForced) return DisplayRendering::software;
    if (x11) return hasDRI || hasVendorGLX ? DisplayRendering::hardware : DisplayRendering::software;
    return hasRenderNode ? DisplayRendering::hardware : DisplayRendering::software;
}

void chooseWindowRenderer(bool keepGL) {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("GSK_RENDERER") || set("GDK_DEBUG")) return;
    const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    bool softwareForced = forced && *forced && std::string_view(forced) != "0";
    std::error_code ec;
    bool renderNode = std::filesystem::exists("/dev/dri/renderD128", ec);
    // The backend GTK will take: the one asked for, else Wayland when there is one, else X11.
    std::string_view backend = set("GDK_BACKEND") ? std::getenv("GDK_BACKEND") : "";
    bool x11 = backend.starts_with("x11") || (backend.empty() && !set("WAYLAND_DISPLAY") && set("DISPLAY"));
    bool hasDRI = false, vendorGLX = false;
    if (x11) {
        if (!probe) probe = XOpenDisplay(nullptr);
        if (!probe) return; // the toolkit reports the display itself
        int op = 0, event = 0, error = 0;
        hasDRI = XQueryExtension(probe, "DRI3", &op, &event, &error) ||
                 XQueryExtension(probe, "DRI2", &op, &event, &error);
        vendorGLX = XQueryExtension(probe, "NV-GLX", &op, &event, &error);
    }
    if (displayRendering(x11, hasDRI, vendorGLX, renderNode, softwareForced) != DisplayRendering::software) return;
    setRenderer = setenv("GSK_RENDERER", "cairo", 0) == 0;
    if (!keepGL) setDebug = setenv("GDK_DEBUG", "gl-disable", 0) == 0;
}

void forgetWindowRendererEnvironment() {
    if (probe) XCloseDisplay(probe);
    probe = nullptr;
    if (setRenderer) unsetenv("GSK_RENDERER");
    if (setDebug) unsetenv("GDK_DEBUG");
    setRenderer = setDebug = false;
}

} // namespace orvane
