#pragma once

#include <functional>

namespace orvane {

// The desktop's light or dark preference: the freedesktop portal's colour-scheme setting
// (org.freedesktop.appearance color-scheme), else GTK's own dark-theme setting.
class SystemAppearance {
public:
    static SystemAppearance& shared();
    bool prefersDark() const { return dark_; }
    // Starts reading the portal; fn runs on the main thread at every change.
    void start(std::function<void(bool)> fn);

private:
    bool dark_ = false;
    std::function<void(bool)> onChange_;
    void* proxy_ = nullptr;
};

} // namespace orvane
