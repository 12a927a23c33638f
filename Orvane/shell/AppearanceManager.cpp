/*
 * Reads the appearance setting on the main thread, records it as applied and passes it to the
 * installed function. The mutex guards that function and the recorded mode, which other threads
 * may ask for.
 */
#include "shell/AppearanceManager.h"

#include "foundation/AppSettings.h"
#include "platform/MainQueue.h"

namespace orvane {

AppearanceManager& AppearanceManager::shared() {
    // Never deleted, so the pointer captured by a queued call stays valid until exit.
    static AppearanceManager* manager = new AppearanceManager();
    return *manager;
}

void AppearanceManager::setApplier(std::function<void(AppAppearanceMode)> applier) {
    // Installing a function does not run it; the next applyAppearance() does.
    std::lock_guard lock(mutex_);
    applier_ = std::move(applier);
}

std::optional<AppAppearanceMode> AppearanceManager::appliedMode() const {
    std::lock_guard lock(mutex_);
    return applied_;
}

void AppearanceManager::applyAppearance() {
    if (!MainQueue::isCurrent()) {
        MainQueue::async([this] { applyAppearance(); });
        return;
    }
    const AppAppearanceMode mode = AppSettings::shared().appearanceMode();
    std::function<void(AppAppearanceMode)> applier;
    {
        std::lock_guard lock(mutex_);
        applied_ = mode;
        // Copied so that it runs without the lock: an applier that calls appliedMode() would
        // otherwise deadlock.
        applier = applier_;
    }
    if (applier) applier(mode);
}

} // namespace orvane
