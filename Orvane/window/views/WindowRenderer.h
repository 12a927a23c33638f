#pragma once

namespace orvane {

// Picks how windows are drawn, before the first one is realized: on a display without
// hardware rendering (a virtual X server, a remote desktop, LIBGL_ALWAYS_SOFTWARE) GTK's
// GL renderer runs on the software rasterizer, which is several times slower per frame than
// the cairo renderer and loads a compiler at start. A GSK_RENDERER the user set is kept.
void chooseWindowRenderer();

enum class DisplayRendering { hardware, software, unknown };
// The verdict from what the display tells: the X server's extensions (DRI2, DRI3, NV-GLX), or
// for Wayland whether a render node exists.
DisplayRendering displayRendering(bool x11, bool hasDRI, bool hasVendorGLX, bool hasRenderNode,
                                  bool softwareForced);

} // namespace orvane
