/*
 * Builds the menu of one pane as plain data. The enabled flags and the choice of entries are taken
 * from the tab when entries() runs, while the actions run later, on a click. An action therefore
 * carries a weak tab pointer and the pane's id instead of relying on what was true at build time.
 * Splits act on the tab's focused pane, so the action moves the focus here before it splits.
 */
#include "workspace/PaneMenu.h"

#include "workspace/ProjectTab.h"

namespace orvane {

// Both prompts stay empty until assigned, and an empty one turns its menu items into no-ops. A
// prompt answers through the callback it is given.
std::function<void(std::function<void(std::optional<std::filesystem::path>)>)> PaneMenuPrompts::newCanvasFile;
std::function<void(std::function<void(std::optional<std::filesystem::path>)>)>
    PaneMenuPrompts::existingCanvasFile;

std::vector<PaneMenuEntry> PaneContextMenuItems::entries() const {
    auto strong = tab.lock();
    if (!strong) return {};
    // The actions capture copies of this pointer and the id, not `this`, so they may outlive this
    // object and don't keep a closed tab alive.
    std::weak_ptr<ProjectTab> weak = tab;
    UUID leaf = leafData.id;
    bool split = strong->isSplit();
    bool terminal = leafData.content.session() != nullptr;
    // Each split first makes this pane the focused one.
    auto focusThen = [weak, leaf](std::function<void(ProjectTab&)> op) {
        return [weak, leaf, op] {
            if (auto t = weak.lock()) {
                t->setFocusedLeafID(leaf);
                op(*t);
            }
        };
    };
    // Capturing by reference is fine here because the helper is called only within entries(); the
    // action it returns holds its own copies.
    auto terminalSplit = [&](SplitDirection d) {
        return focusThen([d](ProjectTab& t) { t.splitFocused(d); });
    };
    auto webSplit = [&](SplitDirection d) {
        return focusThen([d](ProjectTab& t) { t.splitFocusedWithWebPane(d, ProjectTab::webHomepageURL()); });
    };
    // The file dialog comes first; focus moves only when it gave a file.
    auto canvasSplit = [weak, leaf](bool fresh, SplitDirection d) {
        return [weak, leaf, fresh, d] {
            // The prompt is looked up on the click, so one installed after the menu was built is
            // still used.
            auto& prompt = fresh ? PaneMenuPrompts::newCanvasFile : PaneMenuPrompts::existingCanvasFile;
            if (!prompt) return;
            prompt([weak, leaf, d](std::optional<std::filesystem::path> file) {
                auto t = weak.lock();
                if (!t || !file) return;
                t->setFocusedLeafID(leaf);
                t->splitFocusedWithCanvasPane(d, file->string());
            });
        };
    };
    // At a cap the items stay listed but disabled.
    bool webOK = !strong->isAtWebPaneCap(), canvasOK = !strong->isAtCanvasPaneCap();
    using H = SplitDirection;
    std::vector<PaneMenuEntry> out;
    if (split && terminal) {
        out.push_back(PaneMenuEntry::action("Rename Pane...", true, onRename));
        out.push_back(PaneMenuEntry::divider());
    }
    out.push_back(PaneMenuEntry::submenu(
        "Split with Terminal", {PaneMenuEntry::action("Pane Right", true, terminalSplit(H::horizontal)),
                                PaneMenuEntry::action("Pane Below", true, terminalSplit(H::vertical))}));
    out.push_back(PaneMenuEntry::submenu(
        "Split with Browser", {PaneMenuEntry::action("Pane Right", webOK, webSplit(H::horizontal)),
                               PaneMenuEntry::action("Pane Below", webOK, webSplit(H::vertical))}));
    out.push_back(PaneMenuEntry::submenu(
        "Split with Canvas",
        {PaneMenuEntry::action("New Drawing, Pane Right", canvasOK, canvasSplit(true, H::horizontal)),
         PaneMenuEntry::action("New Drawing, Pane Below", canvasOK, canvasSplit(true, H::vertical)),
         PaneMenuEntry::divider(),
         PaneMenuEntry::action("Open Drawing, Pane Right", canvasOK, canvasSplit(false, H::horizontal)),
         PaneMenuEntry::action("Open Drawing, Pane Below", canvasOK, canvasSplit(false, H::vertical))}));
    // A lone pane gets just the three submenus; a split terminal pane gets 2 + 3 + 2 = 7 entries.
    if (split) {
        out.push_back(PaneMenuEntry::divider());
        out.push_back(PaneMenuEntry::action("Close Pane", true, onClose));
    }
    return out;
}

} // namespace orvane
