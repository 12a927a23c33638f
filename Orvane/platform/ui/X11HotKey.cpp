/*
 * Registers a global key on a private X connection and turns its presses into callbacks on the
 * GLib main loop. grab() drops an earlier grab, asks the server for the key, and only on success
 * stores the connection and watches its descriptor; ungrab() takes all of that down. Refusals are
 * noticed through Xlib's process-wide error handler and the shared grabFailed flag.
 */
#include "X11HotKey.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <glib-unix.h>
#include <glib.h>

#include <cstdlib>

namespace orvane {
namespace {
bool grabFailed = false;
int recordError(Display*, XErrorEvent*) {
    grabFailed = true;
    return 0;
}
// A grab matches its modifier state exactly, so each lock combination needs its own: for Control
// (4) these are 4, 6, 20 and 22.
const unsigned int kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
} // namespace

bool X11HotKey::isAvailable() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::string(type) == "wayland") return false;
    if (std::getenv("WAYLAND_DISPLAY") && !std::getenv("DISPLAY")) return false;
    return std::getenv("DISPLAY") != nullptr;
}

bool X11HotKey::grab(unsigned long keysym, unsigned int modifiers, std::function<void()> onPress) {
    ungrab();
    if (!isAvailable()) return false;
    // A connection of our own, so that the grab and its events never meet GDK's.
    auto* display = XOpenDisplay(nullptr);
    if (!display) return false;
    auto keycode = XKeysymToKeycode(display, keysym);
    if (!keycode) {
        XCloseDisplay(display);
        return false;
    }
    grabFailed = false;
    auto previous = XSetErrorHandler(recordError);
    for (auto lock : kLockVariants)
        XGrabKey(display, keycode, modifiers | lock, DefaultRootWindow(display), False, GrabModeAsync,
                 GrabModeAsync);
    // Errors from XGrabKey arrive asynchronously; the round trip brings them in while recordError
    // is still installed. Without it a refusal would reach the previous handler, and Xlib's
    // default one ends the process.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (grabFailed) {
        XCloseDisplay(display);
        return false;
    }
    display_ = display;
    keycode_ = keycode;
    modifiers_ = modifiers;
    onPress_ = std::move(onPress);
    source_ = g_unix_fd_add(
        ConnectionNumber(display), G_IO_IN,
        +[](gint, GIOCondition, gpointer self) -> gboolean {
            auto* me = static_cast<X11HotKey*>(self);
            auto* d = static_cast<Display*>(me->display_);
            while (XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == KeyPress && me->onPress_) {
                    // Runs a copy later from the idle queue, since a callback that calls ungrab()
                    // here would close the connection this loop is still reading.
                    auto fn = me->onPress_;
                    g_idle_add_once(
                        +[](gpointer p) {
                            (*static_cast<std::function<void()>*>(p))();
                            delete static_cast<std::function<void()>*>(p);
                        },
                        new std::function<void()>(fn));
                }
            }
            return G_SOURCE_CONTINUE;
        },
        this);
    return true;
}

bool X11HotKey::onlyShiftHeld() {
    if (!isAvailable()) return false;
    auto* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(display);
    // Drops lock and button bits: Shift with Caps Lock (3) becomes 1 and counts, Shift with
    // Control (5) does not.
    mask &= ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    return mask == ShiftMask;
}

void X11HotKey::ungrab() {
    if (!display_) return;
    auto* display = static_cast<Display*>(display_);
    // The watch goes before the connection closes, or the main loop would poll a dead descriptor.
    if (source_) g_source_remove(source_);
    source_ = 0;
    for (auto lock : kLockVariants)
        XUngrabKey(display, keycode_, modifiers_ | lock, DefaultRootWindow(display));
    XCloseDisplay(display);
    display_ = nullptr;
}

} // namespace orvane
