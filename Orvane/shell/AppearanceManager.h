#pragma once

// Applies the appearance setting to the application. The look itself belongs to the
// toolkit, so the window layer installs the function that forces light, dark or the
// desktop's own scheme; until it does, applying only records the mode.
#include "foundation/SettingsEnums.h"

#include <functional>
#include <mutex>
#include <optional>

namespace orvane {

class AppearanceManager {
public:
    static AppearanceManager& shared();

    // Main thread (hops to it when called elsewhere): applies AppSettings' appearanceMode.
    void applyAppearance();

    void setApplier(std::function<void(AppAppearanceMode)> applier);
    // The mode last applied; none before the first application.
    std::optional<AppAppearanceMode> appliedMode() const;

private:
    mutable std::mutex mutex_;
    std::function<void(AppAppearanceMode)> applier_;
    std::optional<AppAppearanceMode> applied_;
};

} // namespace orvane
