/*
 * Turns a snapshot of the application's windows into a plan of sheets to end, notes to log and a
 * window to focus, without touching any window itself. Sheets are handled first and
 * unconditionally; focus is considered only when the application is active with neither a key nor
 * a modal window. The caller carries out the plan.
 */
#include "shell/KeyWindowRestore.h"

namespace orvane {
namespace {
std::string titleOf(const KeyWindowCandidate& w) {
    return w.title.empty() ? "untitled" : w.title;
}
bool suitable(const KeyWindowCandidate& w) {
    return w.visible && !w.miniaturized && w.canBecomeKey;
}
} // namespace

KeyWindowRestorePlan planKeyWindowRestore(const KeyWindowSituation& s) {
    KeyWindowRestorePlan plan;
    auto windows = s.windows;
    // Invisible sheets block their window whether or not the application is in front.
    for (auto& w : windows) {
        if (w.sheetVisible && !*w.sheetVisible) {
            plan.notes.push_back("orphan sheet ended on " + titleOf(w));
            plan.endSheetOn.push_back(w.handle);
            // Cleared in the local copy, so the listing below shows "-" for a sheet this plan
            // already ends.
            w.sheetVisible.reset();
        }
    }
    if (!s.applicationActive || s.hasKeyWindow || s.hasModalWindow) return plan;

    std::string listing = "no key window. windows: ";
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& w = windows[i];
        std::string sheet = w.sheetVisible ? (*w.sheetVisible ? "sheet(visible)" : "sheet(hidden)") : "-";
        listing += std::string(i ? " " : "") + "[" + titleOf(w) + " vis:" + (w.visible ? "true" : "false") +
                   " key:" + (w.canBecomeKey ? "true" : "false") + " " + sheet + "]";
    }
    // Noted before a window is chosen, so the log explains the cases where none is suitable.
    plan.notes.push_back(listing);

    const KeyWindowCandidate* chosen = nullptr;
    // Looks the handle up in the snapshot, so a null, unlisted, hidden or minimised window yields
    // null and the next choice gets its turn. The pointer refers to the local vector, which must
    // not change from here on.
    auto find = [&](const void* handle) -> const KeyWindowCandidate* {
        if (!handle) return nullptr;
        for (const auto& w : windows)
            if (w.handle == handle && suitable(w)) return &w;
        return nullptr;
    };
    chosen = find(s.preferred);
    if (!chosen) chosen = find(s.mainWindow);
    if (!chosen)
        for (const auto& w : windows)
            if (suitable(w)) {
                chosen = &w;
                break;
            }
    // restoreTo stays null, which tells the caller that there is nothing to focus.
    if (!chosen) return plan;
    plan.notes.push_back("key window restored to " + titleOf(*chosen));
    plan.restoreTo = chosen->handle;
    return plan;
}

} // namespace orvane
