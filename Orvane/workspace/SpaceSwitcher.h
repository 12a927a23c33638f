#pragma once

// One main window's spaces: which space it shows, the tab last active in each space, where new
// tabs go, stepping between spaces, deleting a space and warming the landing tabs of the spaces
// not shown. Main thread only.
#include "window/WindowWorkspace.h"
#include "workspace/SpaceStore.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace orvane {

class SpaceSwitcher {
public:
    using TabRef = WindowWorkspace::TabRef;

    SpaceSwitcher(WindowWorkspace& workspace, OrvaneSpaceStore& store);
    ~SpaceSwitcher();

    // A project tab lives in its project's space; any other tab in its own, else the default.
    UUID spaceOf(const ProjectTab& tab) const;
    UUID currentSpaceID() const;
    // Where the next new tab goes: a pending choice that still exists, else the current space.
    UUID insertionSpaceID() const;
    std::optional<UUID> pendingSpaceID;

    std::vector<TabRef> tabsIn(const UUID& space) const;
    TabRef landingTab(const UUID& space) const;
    struct Contents {
        std::size_t tabs = 0, projects = 0;
    };
    Contents spaceContents(const UUID& space) const;

    void switchToSpace(const UUID& space);
    void cycleSpace(int step);
    // Closes the space's tabs, moves its projects to the first other space, removes it and
    // shows that space. False (and nothing changed) for the last space or an unknown one.
    bool deleteSpace(const UUID& space);

    // Mounts the landing tab of every space but the current one, a little later, so a switch
    // shows ready content.
    void schedulePrewarm(double firstDelay = 4.0, double step = 1.5);
    void prewarm(const UUID& space);
    // Builds a tab's content without showing it (the window's deck).
    std::function<void(const TabRef&)> mountTab;

    // What the window calls when its tab list or active tab changed.
    void tabsChanged();
    void activeTabChanged();
    // Called after every change of the shown space.
    std::function<void()> onActiveSpaceChange;

private:
    void setActiveSpace(const UUID& space);
    void discardAbandonedWelcome(const UUID& tabID);

    WindowWorkspace& workspace_;
    OrvaneSpaceStore& store_;
    std::optional<UUID> activeSpaceID_;
    std::map<UUID, UUID> activeTabBySpace_;
    std::optional<UUID> lastActiveTab_;
    std::vector<WorkItem> prewarmWork_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
