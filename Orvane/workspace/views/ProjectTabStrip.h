#pragma once

// The left sidebar of a main window: one panel per space (its header, pinned tiles and tab rows
// with their groups), the rail of space icons that switches between them, and the action
// buttons. It reads the window's tabs and the shared stores and changes only the stores, the
// tabs' space and group, and the window through its workspace.
#include "platform/OrvaneNotificationCenter.h"
#include "SwipingStrip.h"
#include "platform/ui/OrvaneGtk.h"
#include "shell/views/ShellViewHelpers.h"
#include "window/views/ContentView.h"
#include "workspace/ProjectTabStripDrop.h"
#include "workspace/ProjectTabStripOrdering.h"
#include "workspace/SpaceSwitcher.h"
#include "workspace/TabGroupStore.h"
#include "workspace/views/ProjectTabStripMarks.h"
#include "workspace/views/ProjectTabStripPinnedGrid.h"
#include "workspace/views/ProjectSidebarRows.h"

#include <chrono>
#include <map>
#include <memory>

namespace orvane {

class TabPickerPanel;

// The colours every group, space and tab colour menu offers, "label" (the neutral colour) first.
struct TabGroupPalette {
    static const std::vector<std::pair<std::string, std::string>>& hexes(); // text, name
};

class ProjectTabStrip : public Gtk::Box {
public:
    ProjectTabStrip(Gtk::Window& window, ContentView& content);
    ~ProjectTabStrip() override;

    SpaceSwitcher& spaces() { return *switcher_; }

protected:
    // Notices the window's size changing, which reshapes its plane.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

public:
    // Builds every panel again from the window's tabs and the stores.
    void rebuild();
    // One tab's row follows its tab (name, marks, sleep state).
    void refreshRow(const WindowWorkspace::TabRef& tab);

    // Asks to delete a space, with what it holds; deletes on confirmation.
    void confirmDeleteSpace(const UUID& space);
    void showRenameSpace(const UUID& space);
    void showNewSpace();
    void newTabInSpace();
    // The tab picker over the tabs of the space shown, pointing at the anchor.
    void showTabPicker(Gtk::Widget& anchor);

private:
    // A tab row's parts. The marks most rows never show (state mark, working bar, number badge,
    // branch icon) are made when first needed.
    struct Row {
        Gtk::ListBoxRow* row = nullptr;
        SidebarRowBody* body = nullptr;
        Gtk::Box* column = nullptr;
        Gtk::Box* line = nullptr;
        Gtk::Box* second = nullptr;
        Gtk::Label* name = nullptr;
        LeadingIconBox* iconBox = nullptr;
        Gtk::Button* close = nullptr;
        Gtk::Label* subtitle = nullptr;
        Gtk::Label* kind = nullptr;
        Gtk::Label* mark = nullptr;
        AgentWorkingScanner* scanner = nullptr;
        ShortcutNumberBadge* badge = nullptr;
        Gtk::Image* branchIcon = nullptr;
        std::string shownName, shownMark, shownDescription;
        std::string shownIcon, shownSubtitle, shownKind, shownTooltip, shownTag;
        bool shownActive = false, shownWorking = false, shownUnread = false, shownFrozen = false;
        std::optional<int> shownNumber;
        std::optional<UUID> shownProject;
    };
    // A worktree family's root row: how many members follow and whether they are hidden.
    struct FamilyMark {
        std::size_t count = 0;
        bool collapsed = false;
    };
    struct Panel {
        Gtk::Box* box = nullptr;
        PinnedTilesGrid* pinned = nullptr;
        Gtk::Label* pinHint = nullptr;
        Gtk::ListBox* list = nullptr;
        // The list's rows in order with the key of what each was made from.
        std::vector<std::pair<std::string, Gtk::ListBoxRow*>> keyed;
        std::string pinnedKey;
        // Tab and group rows taken out of the list (a folded group's members, a group's header
        // in its other state), held so that wanting their key again puts them back unmade.
        struct Spare {
            std::string key;
            Gtk::ListBoxRow* row = nullptr;
            std::optional<Row> parts;
        };
        std::vector<Spare> spare;
    };
    // Puts the rows a panel wants in order, keeping each row whose key it still wants.
    struct RowPlacer {
        ProjectTabStrip& strip;
        Panel& panel;
        std::size_t cursor = 0;
        // Rows taken out of the way during this placing (one tab moved far down), held for their key.
        std::vector<std::pair<std::string, Gtk::ListBoxRow*>> aside;
        void operator()(const std::string& key, const std::function<Gtk::ListBoxRow*()>& make);
        void finish();
        void retire(const std::string& key, Gtk::ListBoxRow* row);
    };
    void fillPanel(Panel& panel, const OrvaneSpace& space);
    void forgetRow(Gtk::ListBoxRow* row);
    void dropPanelRows(Panel& panel);
    std::string railKey() const;
    std::string railKey_;

    void buildRail();
    void buildPanel(const OrvaneSpace& space);
    void showCurrentSpace(bool animate);
    void updateHeader();
    Gtk::ListBoxRow* makeTabRow(const WindowWorkspace::TabRef& tab, bool slim = false,
                                std::optional<FamilyMark> family = std::nullopt, bool familyMember = false,
                                bool lastMember = false);
    void appendProjectContainer(RowPlacer& place, const OrvaneProject& project, const TabRefs& members);
    Gtk::ListBoxRow* makeProjectHeaderRow(const OrvaneProject& project, bool expanded,
                                          const ProjectContainerContents& contents);
    Gtk::ListBoxRow* makeDisclosureRow(const std::string& title, const std::string& symbol,
                                       std::function<void()> action);
    Gtk::ListBoxRow* makeTaskRecordRow(const OrvaneProject& project, const OrvaneTask& task, bool archived);
    std::vector<ClosureNSMenuItem> projectMenu(const OrvaneProject& project);
    // The tabs the window's keys step through, in the order the sidebar shows them.
    TabRefs navigationOrder() const;
    void updateShortcutNumbers();
    void showInsertionLine(Gtk::ListBox& list, const UUID& space, std::optional<std::size_t> index);
    bool dropTabAt(const WindowWorkspace::TabRef& dragged, std::size_t index, const UUID& space);
    Gtk::ListBoxRow* makeGroupRow(const TabGroup& group, std::size_t count);
    Gtk::Widget* makePinnedTile(const WindowWorkspace::TabRef& tab);
    std::vector<ClosureNSMenuItem> tabMenu(const WindowWorkspace::TabRef& tab);
    std::vector<ClosureNSMenuItem> groupMenu(const TabGroup& group);
    std::vector<ClosureNSMenuItem> spaceMenu(const UUID& space);
    void installListControllers(Gtk::ListBox& list, const UUID& space);
    // A dropped payload names a tab of this window, or nothing.
    WindowWorkspace::TabRef droppedTab(const Glib::ValueBase& value) const;
    void setGroup(const WindowWorkspace::TabRef& tab, std::optional<UUID> group);
    void pruneGroups();
    void installSwipe();
    void layDeck();
    void dropHiddenPanels();
    long spaceIndex(const std::optional<UUID>& id) const;
    void scheduleRebuild();
    void schedulePlane();
    void updatePlane();
    Glib::RefPtr<Gtk::CssProvider> planeProvider_;
    std::string planeCSS_;
    std::pair<int, int> planeSize_{0, 0};
    sigc::connection planeIdle_;

    Gtk::Window& window_;
    ContentView& content_;
    WindowWorkspace& workspace_;
    std::unique_ptr<SpaceSwitcher> switcher_;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label headerIcon_;
    Gtk::Label headerName_;
    // One slot per space in display order; only the panel in view (and its neighbours while a
    // swipe drags them in) is built.
    spacesrail::RailSwipeModel railModel_;
    spacesrail::SwipingStrip deck_{railModel_};
    spacesrail::RailSwipeCatcher catcher_;
    std::optional<std::size_t> swipeBase_;
    Gtk::Box rail_{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Label notice_;
    std::map<UUID, Panel> panelBySpace_;
    std::map<UUID, Row> rows_;
    std::map<Gtk::ListBoxRow*, std::function<void()>> activations_;
    // What each row stands for: a tab or a group header.
    struct RowTarget {
        std::optional<UUID> tab, group, project;
    };
    std::map<Gtk::ListBoxRow*, RowTarget> rowTargets_;
    std::optional<UUID> shownSpace_;
    std::function<void()> previousTabsChanged_, previousActiveChanged_;
    std::function<void(const WindowWorkspace::TabRef&)> previousTabChanged_;
    std::vector<OrvaneObservation> observations_;
    sigc::connection rebuildIdle_;

    // View state, never saved: lists showing all their tasks, idle projects unfolded here,
    // worktree families folded to their root.
    std::set<UUID> expandedTaskLists_, unfoldedIdleProjects_, collapsedFamilies_;
    Gtk::ListBoxRow* lineRow_ = nullptr;
    bool isAltHeld_ = false;
    // The number badges of project headers, by the project's hub tab.
    std::map<UUID, ShortcutNumberBadge*> hubBadges_;

    TabPickerPanel* picker_ = nullptr;
    sigc::connection pickerClosed_;
    std::chrono::steady_clock::time_point pickerClosedAt_{};

    // ---- Drags and drops (ProjectTabStripDrag.cpp)
    SidebarDragState drag_;
    // The rows' frames when the drag began: the line is placed by where rows were, not by
    // where the line itself has pushed them.
    RowFrames dragStartFrames_;
    Gtk::ListBoxRow* mergeRow_ = nullptr;
    // The group whose header a dragged tab is over: dropped there, the tab joins it.
    std::optional<UUID> dropGroup_;
    sigc::connection abandonCheck_, dragEndCheck_;
    Gtk::Widget* pinZone_ = nullptr;
    RowFrames rowFrames(Gtk::ListBox& list) const;
    void beginDrag(Gtk::ListBox& list, const RowTarget& target);
    void updateDropState(Gtk::ListBox& list, const UUID& space, double y);
    bool performDrop(const UUID& space);
    bool performGroupDrop(const UUID& group);
    void showMergeTarget(Gtk::ListBox& list, const std::optional<UUID>& tab);
    void clearDrag();
    void endDragIfAbandoned(unsigned delayMs);
    void observeMerges();
    void mergeWebTab(const UUID& dragged, const UUID& target);
    void installSpaceIconDrag(Gtk::Widget& icon, const UUID& space);
    void installPinZone(Gtk::Widget& zone);
    void addPinnedTileDrag(Gtk::Widget& tile, const UUID& tabID);
    void fillPinned(Panel& panel, const UUID& space, const TabRefs& tabs);
    void arrangePinned(Panel& panel, const std::vector<std::pair<WindowWorkspace::TabRef, bool>>& cells);
    Gtk::Widget* makePinnedPreview(const WindowWorkspace::TabRef& tab);
    // The cells of a space's pinned grid: its pinned tabs (the dragged one where it would land)
    // and, true beside it, the web tab a drag would pin.
    std::vector<std::pair<WindowWorkspace::TabRef, bool>> pinnedSlots(const UUID& space, const TabRefs& tabs) const;
    std::vector<UUID> pinnedIn(const UUID& space) const;
    void movePinnedDragTarget(double x, double y);
    bool dropInPinnedBlock(const UUID& tabID);
    void refreshPinned();
};

} // namespace orvane
