#pragma once

#include <functional>

namespace orvane {

// A system-wide key grabbed on the X11 root window. On Wayland, where no client may grab
// keys, `isAvailable()` is false and nothing is registered.
class X11HotKey {
public:
    static bool isAvailable();
    // Whether Shift, and no other modifier, is held right now (X11 only).
    static bool onlyShiftHeld();
    // Grabs the key (also with Caps Lock and Num Lock on); false when the server refused it.
    bool grab(unsigned long keysym, unsigned int modifiers, std::function<void()> onPress);
    void ungrab();
    ~X11HotKey() { ungrab(); }

private:
    void* display_ = nullptr;
    unsigned int keycode_ = 0, modifiers_ = 0;
    unsigned int source_ = 0;
    std::function<void()> onPress_;
};

} // namespace orvane
