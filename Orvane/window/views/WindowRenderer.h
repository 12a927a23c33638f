#pragma once

namespace orvane {

// Picks how windows are drawn, before the toolkit opens the display: on a display without
// hardware rendering (a virtual X server, a remote desktop, LIBGL_ALWAYS_SOFTWARE) GTK's GL
// renderer runs on the software rasterizer, several times slower per frame than the cairo
// renderer, and opening GL at all loads a compiler that costs the start-up a quarter of a
// second. There windows draw with cairo, and GL is not opened unless keepGL (the canvas
// terminal panes draw with GL). A GSK_RENDERER or GDK_DEBUG the user set is kept.
void chooseWindowRenderer(bool keepGL);
// Takes the choice out of the environment once the first window is realized (the toolkit has
// read it by then), so programs started from terminals do not inherit it, and closes the
// display connection the choice was made on.
void forgetWindowRendererEnvironment();

enum class DisplayRendering { hardware, software };
// The verdict from what the display tells: the X server's extensions (DRI2, DRI3, NV-GLX), or
// for Wayland whether a render node exists.
DisplayRendering displayRendering(bool x11, bool hasDRI, bool hasVendorGLX, bool hasRenderNode,
                                  bool softwareForced);

} // namespace orvane
