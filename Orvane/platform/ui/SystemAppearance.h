#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace orvane {

// The desktop's light or dark preference: the freedesktop portal's colour-scheme setting
// (org.freedesktop.appearance color-scheme), else GTK's own dark-theme setting.
class SystemAppearance {
public:
    static SystemAppearance& shared();
    bool prefersDark() const { return dark_; }
    // Starts reading the portal; fn runs on the main thread at every change.
    void start(std::function<void(bool)> fn);
    // Views that draw the desktop's own scheme follow it too; main thread.
    std::uint64_t addObserver(std::function<void(bool)> fn);
    void removeObserver(std::uint64_t token) { observers_.erase(token); }

private:
    bool dark_ = false;
    std::function<void(bool)> onChange_;
    std::map<std::uint64_t, std::function<void(bool)>> observers_;
    std::uint64_t nextObserver_ = 1;
    void changed();
    void* proxy_ = nullptr;
};

} // namespace orvane
