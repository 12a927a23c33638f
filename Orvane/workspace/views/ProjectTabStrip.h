#pragma once

// The left sidebar of a main window: one panel per space (its header, pinned tiles and tab rows
// with their groups), the rail of space icons that switches between them, and the action
// buttons. It reads the window's tabs and the shared stores and changes only the stores, the
// tabs' space and group, and the window through its workspace.
#include "platform/OrvaneNotificationCenter.h"
#include "platform/ui/OrvaneGtk.h"
#include "shell/views/ShellViewHelpers.h"
#include "window/views/ContentView.h"
#include "workspace/SpaceSwitcher.h"
#include "workspace/TabGroupStore.h"

#include <chrono>
#include <map>
#include <memory>

namespace orvane {

// The colours every group, space and tab colour menu offers, "label" (the neutral colour) first.
struct TabGroupPalette {
    static const std::vector<std::pair<std::string, std::string>>& hexes(); // text, name
};

class ProjectTabStrip : public Gtk::Box {
public:
    ProjectTabStrip(Gtk::Window& window, ContentView& content);
    ~ProjectTabStrip() override;

    SpaceSwitcher& spaces() { return *switcher_; }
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
    struct Row {
        Gtk::ListBoxRow* row = nullptr;
        Gtk::Label* name = nullptr;
        Gtk::Label* mark = nullptr;
        std::string shownName, shownMark, shownDescription;
        bool shownActive = false;
    };
    struct Panel {
        Gtk::Box* box = nullptr;
        Gtk::FlowBox* pinned = nullptr;
        Gtk::ListBox* list = nullptr;
    };

    void buildRail();
    void buildPanel(const OrvaneSpace& space);
    void showCurrentSpace(bool animate);
    void updateHeader();
    Gtk::ListBoxRow* makeTabRow(const WindowWorkspace::TabRef& tab);
    Gtk::ListBoxRow* makeGroupRow(const TabGroup& group, std::size_t count);
    Gtk::Widget* makePinnedTile(const WindowWorkspace::TabRef& tab);
    std::vector<ClosureNSMenuItem> tabMenu(const WindowWorkspace::TabRef& tab);
    std::vector<ClosureNSMenuItem> groupMenu(const TabGroup& group);
    std::vector<ClosureNSMenuItem> spaceMenu(const UUID& space);
    void addDragSource(Gtk::Widget& widget, const UUID& tabID);
    void installListControllers(Gtk::ListBox& list, const UUID& space);
    // A dropped payload names a tab of this window, or nothing.
    WindowWorkspace::TabRef droppedTab(const Glib::ValueBase& value) const;
    void setGroup(const WindowWorkspace::TabRef& tab, std::optional<UUID> group);
    void pruneGroups();
    void installSwipe();
    void scheduleRebuild();

    Gtk::Window& window_;
    ContentView& content_;
    WindowWorkspace& workspace_;
    std::unique_ptr<SpaceSwitcher> switcher_;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label headerIcon_;
    Gtk::Label headerName_;
    Gtk::Stack panels_;
    Gtk::Box rail_{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Label notice_;
    std::map<UUID, Panel> panelBySpace_;
    std::map<UUID, Row> rows_;
    std::map<Gtk::ListBoxRow*, std::function<void()>> activations_;
    // What each row stands for: a tab or a group header.
    struct RowTarget {
        std::optional<UUID> tab, group;
    };
    std::map<Gtk::ListBoxRow*, RowTarget> rowTargets_;
    std::optional<UUID> shownSpace_;
    std::function<void()> previousTabsChanged_, previousActiveChanged_;
    std::function<void(const WindowWorkspace::TabRef&)> previousTabChanged_;
    std::vector<OrvaneObservation> observations_;
    double swipeDX_ = 0;
    sigc::connection swipeSettle_;
    sigc::connection rebuildIdle_;
    sigc::connection hidePanels_;
    bool swipeActive_ = false;
};

} // namespace orvane
