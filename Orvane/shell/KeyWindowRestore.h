#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What the key-window guard decides once focus has gone somewhere: which invisible sheets
// to end, what to note, and which window gets key status back. Kept apart from the toolkit
// so that the rules can be checked without a display.
struct KeyWindowCandidate {
    const void* handle = nullptr;
    std::string title;
    bool visible = false;
    bool miniaturized = false;
    bool canBecomeKey = true;
    // Present when a sheet is attached: whether that sheet is visible.
    std::optional<bool> sheetVisible;
};

struct KeyWindowRestorePlan {
    // Windows whose attached sheet is not visible: the sheet is ended.
    std::vector<const void*> endSheetOn;
    std::vector<std::string> notes;
    const void* restoreTo = nullptr;
};

struct KeyWindowSituation {
    // The application's windows in its own order.
    std::vector<KeyWindowCandidate> windows;
    const void* preferred = nullptr;
    const void* mainWindow = nullptr;
    bool applicationActive = false;
    bool hasKeyWindow = false;
    bool hasModalWindow = false;
};

KeyWindowRestorePlan planKeyWindowRestore(const KeyWindowSituation& situation);

} // namespace orvane
