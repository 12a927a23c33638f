/*
 * Keeps a window's shown space in step with its active tab. Switching picks a landing tab, or
 * makes a welcome tab, and hands it to the workspace; activeTabChanged then records that tab for
 * its space and clears away a welcome tab left alone in the space just left. The active tab
 * decides the current space, and the stored ID only fills in while no tab is active. Work put off
 * to the main queue holds a weak pointer to alive_ and does nothing once the switcher is gone.
 */
#include "workspace/SpaceSwitcher.h"

#include "platform/OrvaneNotificationCenter.h"
#include "projects/OrvaneProjectStore.h"

namespace orvane {

SpaceSwitcher::SpaceSwitcher(WindowWorkspace& workspace, OrvaneSpaceStore& store)
    : workspace_(workspace), store_(store) {}

SpaceSwitcher::~SpaceSwitcher() {
    *alive_ = false;
    for (auto& w : prewarmWork_) w.cancel();
}

UUID SpaceSwitcher::spaceOf(const ProjectTab& tab) const { return store_.spaceID(tab.projectID, tab.spaceID); }

// The active tab wins over activeSpaceID_, so the two can differ briefly during a switch. A
// remembered space that the store no longer has falls through to the default space.
UUID SpaceSwitcher::currentSpaceID() const {
    if (auto tab = workspace_.activeTab()) return spaceOf(*tab);
    if (auto s = store_.space(activeSpaceID_)) return s->id;
    return store_.defaultSpace().id;
}

UUID SpaceSwitcher::insertionSpaceID() const {
    if (auto s = store_.space(pendingSpaceID)) return s->id;
    return currentSpaceID();
}

std::vector<SpaceSwitcher::TabRef> SpaceSwitcher::tabsIn(const UUID& space) const {
    std::vector<TabRef> list;
    for (const auto& t : workspace_.tabs())
        if (spaceOf(*t) == space) list.push_back(t);
    return list;
}

// The remembered tab counts only if it is still open and still in this space. Otherwise the first
// unpinned tab in workspace order is taken, so a pinned tab is reached only by having been
// remembered. Null makes switchToSpace open a welcome tab.
SpaceSwitcher::TabRef SpaceSwitcher::landingTab(const UUID& space) const {
    if (auto it = activeTabBySpace_.find(space); it != activeTabBySpace_.end())
        if (auto t = workspace_.tab(it->second); t && spaceOf(*t) == space) return t;
    for (const auto& t : workspace_.tabs())
        if (spaceOf(*t) == space && !t->isPinned()) return t;
    return nullptr;
}

SpaceSwitcher::Contents SpaceSwitcher::spaceContents(const UUID& space) const {
    Contents c;
    c.tabs = tabsIn(space).size();
    auto& store = const_cast<OrvaneSpaceStore&>(store_);
    for (const auto& p : OrvaneProjectStore::shared().projects()) {
        auto s = store.space(p.spaceID);
        // A project with no space, or one the store does not know, counts towards the default
        // space.
        if ((s ? s->id : store.defaultSpace().id) == space) ++c.projects;
    }
    return c;
}

void SpaceSwitcher::setActiveSpace(const UUID& space) {
    // Activating a tab during a switch leads back here through activeTabChanged; the check keeps
    // listeners from hearing of the same space twice.
    if (activeSpaceID_ == space) return;
    activeSpaceID_ = space;
    OrvaneNotificationCenter::shared().post(OrvaneSpaceStore::activeDidChange);
    if (onActiveSpaceChange) onActiveSpaceChange();
}

void SpaceSwitcher::switchToSpace(const UUID& space) {
    if (!store_.contains(space)) return;
    // Remembers the tab being left, so that coming back lands on it.
    if (auto active = workspace_.activeTab()) activeTabBySpace_[spaceOf(*active)] = active->id;
    pendingSpaceID.reset();
    if (auto landing = landingTab(space)) {
        setActiveSpace(space);
        workspace_.setActive(landing->id);
        return;
    }
    // An empty space shows a welcome tab of its own.
    setActiveSpace(space);
    auto welcome = ProjectTab::makeWelcome();
    // Set before inserting: tabsChanged gives a tab without a space the insertion space, which
    // still follows the old active tab at that point.
    welcome->spaceID = space;
    workspace_.insert(welcome, true);
}

void SpaceSwitcher::cycleSpace(int step) {
    auto list = store_.ordered();
    if (list.size() < 2) return;
    auto current = currentSpaceID();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == current) {
            long target = static_cast<long>(i) + step;
            // Stepping stops at the ends instead of wrapping: with three spaces, one step on from
            // index 2 gives 3 and nothing happens.
            if (target < 0 || target >= static_cast<long>(list.size())) return;
            return switchToSpace(list[static_cast<std::size_t>(target)].id);
        }
}

bool SpaceSwitcher::deleteSpace(const UUID& doomed) {
    if (store_.spaces().size() < 2 || !store_.contains(doomed)) return false;
    std::optional<UUID> fallback;
    for (const auto& s : store_.ordered())
        if (s.id != doomed) {
            fallback = s.id;
            break;
        }
    // Listed before the projects move. A project tab follows its project's space, so asking
    // afterwards would miss it and leave it open.
    auto doomedTabs = tabsIn(doomed);
    auto& projects = OrvaneProjectStore::shared();
    // The IDs are gathered first so that the project list is not being walked while setSpace
    // changes it.
    std::vector<UUID> moving;
    for (const auto& p : projects.projects()) {
        auto s = store_.space(p.spaceID);
        if ((s ? s->id : store_.defaultSpace().id) == doomed) moving.push_back(p.id);
    }
    for (const auto& p : moving) projects.setSpace(p, fallback);
    activeTabBySpace_.erase(doomed);
    // Leave the space first, so closing its tabs never brings up a welcome tab inside it.
    switchToSpace(*fallback);
    for (const auto& t : doomedTabs) workspace_.closeTab(t->id);
    store_.remove(doomed);
    // Closing the tabs can leave the window without an active one; switching again lands on a tab
    // or opens a welcome tab.
    if (!workspace_.activeTab()) switchToSpace(*fallback);
    workspace_.save();
    return true;
}

void SpaceSwitcher::schedulePrewarm(double firstDelay, double step) {
    for (auto& w : prewarmWork_) w.cancel();
    prewarmWork_.clear();
    std::weak_ptr<bool> weak = alive_;
    double delay = firstDelay;
    for (const auto& s : store_.ordered()) {
        // The current space uses up no delay. With the defaults, the other spaces are warmed after
        // 4, 5.5 and 7 seconds, and so on.
        if (s.id == currentSpaceID()) continue;
        prewarmWork_.push_back(MainQueue::after(delay, [this, weak, id = s.id] {
            if (!weak.expired()) prewarm(id);
        }));
        delay += step;
    }
}

void SpaceSwitcher::prewarm(const UUID& space) {
    // Checked again because the user may have switched here since the work was scheduled.
    if (space == currentSpaceID()) return;
    auto tab = landingTab(space);
    if (!tab || workspace_.renderedTabIDs.contains(tab->id)) return;
    if (tab->hibernation != TabHibernation::live || tab->isFrozen) return;
    workspace_.renderedTabIDs.insert(tab->id);
    if (mountTab) mountTab(tab);
}

void SpaceSwitcher::tabsChanged() {
    // A new tab joins the space it was opened in.
    for (const auto& t : workspace_.tabs())
        if (!t->spaceID && !t->projectID) t->spaceID = insertionSpaceID();
}

void SpaceSwitcher::activeTabChanged() {
    auto active = workspace_.activeTab();
    auto old = lastActiveTab_;
    lastActiveTab_ = active ? std::optional(active->id) : std::nullopt;
    if (active) {
        setActiveSpace(spaceOf(*active));
        activeTabBySpace_[spaceOf(*active)] = active->id;
    }
    // A repeated call for the same tab discards nothing; only a tab that has lost its active place
    // is considered.
    if (old && old != lastActiveTab_) discardAbandonedWelcome(*old);
}

void SpaceSwitcher::discardAbandonedWelcome(const UUID& tabID) {
    auto tab = workspace_.tab(tabID);
    if (!tab || tab->tabKind != TabKind::welcome) return;
    auto space = spaceOf(*tab);
    auto active = workspace_.activeTab();
    // The welcome tab stays while its own space is still shown, and also when no tab is active.
    if (!active || spaceOf(*active) == space) return;
    for (const auto& t : workspace_.tabs())
        if (t->id != tabID && spaceOf(*t) == space) return;
    activeTabBySpace_.erase(space);
    std::weak_ptr<bool> weak = alive_;
    // Queued so that the tab is not closed while the workspace is still reporting the change of
    // active tab.
    MainQueue::async([this, weak, tabID] {
        if (!weak.expired()) workspace_.closeTab(tabID);
    });
}

} // namespace orvane
