/*
 * Opens, places and closes a window's session tabs in answer to direct calls and to application
 * notifications. The constructor registers the observers, which first decide whether a
 * notification concerns this window and then hand it to a handler. Tabs for tmux are made here,
 * while most multiplexer work goes through optional hooks on a shared builder, each tested before
 * it is called. Work put off to the main queue is kept in two members, so that a newer request
 * replaces the older one and the destructor can cancel both.
 */
#include "window/WindowSessionTabs.h"

#include "observability/OrvaneAnalytics.h"
#include "sessions/MulvoCore.h"
#include "sessions/MulvoWorkspaceBuilder.h"
#include "ssh/RemoteShell.h"
#include "ssh/SSHTabHooks.h"
#include "ssh/SSHBookmarkStore.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHConnectionManager.h"
#include "terminal/FreeTerminal.h"
#include "terminal/GhosttySession.h"
#include "workspace/TabGroupStore.h"

#include <algorithm>
#include <cstdlib>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// A value that is not a string counts as absent, so callers handle a missing key and a wrong type
// alike.
std::optional<std::string> text(const JSONValue& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<UUID> uuid(const JSONValue& info, const char* key) {
    auto t = text(info, key);
    return t ? UUID::parse(*t) : std::nullopt;
}

// An unset HOME and an empty one both give the root folder.
std::string homePath() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// Must match the text of a host row's connection key. User "me" on host "box" without a port gives
// "me@box:22".
std::string bookmarkKey(const SSHBookmark& b) {
    return (b.user ? *b.user + "@" : std::string()) + b.host + ":" + std::to_string(b.port.value_or(22));
}

// Reads the number after the last colon, so "me@box:2222" gives 2222. A key without a colon gives
// no port.
std::optional<std::int64_t> portOfKey(const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    auto colon = key->rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    return SSHBookmark::parseInteger(key->substr(colon + 1));
}

void touched(const WindowSessionTabs::TabRef& tab) {
    if (tab->onChange) tab->onChange();
}

} // namespace

// One instance for the whole process, made on first use. Its hooks are read anew at each call, so
// one that is installed later still takes effect.
MulvoWorkspaceBuilder& MulvoWorkspaceBuilder::shared() {
    static MulvoWorkspaceBuilder builder;
    return builder;
}

WindowSessionTabs::WindowSessionTabs(WindowWorkspace& workspace, std::function<bool()> isKeyWindow)
    : workspace_(workspace), isKeyWindow_(std::move(isKeyWindow)) {
    // Each observer is kept as a member beside its notification name, and captures this object.
    auto on = [this](const char* name, OrvaneNotificationCenter::Observer fn) {
        observations_.emplace_back(name, std::move(fn));
    };
    on("orvane.mulvo.openRequest", [this](const OrvaneNotification& n) {
        const auto* box = std::any_cast<MulvoOpenRequestBox>(&n.object);
        // A payload of any other type gives null from the cast, and the notification is ignored.
        if (!box) return;
        // A request for a named window is that window's alone; without a name, the key window's.
        if (auto window = uuid(n.userInfo, "windowID")) {
            if (*window != workspace_.windowID) return;
        } else if (!isKeyWindow_ || !isKeyWindow_()) {
            return;
        }
        openMulvoSession(box->request);
    });
    // A tmux session opened for a window by name (the phone's sessions list): only the window
    // named acts, key or not.
    on("orvane.tmux.openRequest", [this](const OrvaneNotification& n) {
        auto window = uuid(n.userInfo, "windowID");
        auto session = text(n.userInfo, "session"), command = text(n.userInfo, "command");
        if (!window || *window != workspace_.windowID || !session || !command) return;
        openLocalTmux(*command, *session, text(n.userInfo, "directory").value_or(homePath()));
        workspace_.save();
    });
    on("orvane.mulvoCore.terminalEnded", [this](const OrvaneNotification& n) { handleTerminalEnded(n); });
    on("orvane.mulvoCore.newTab", [this](const OrvaneNotification& n) { handleNewCoreTab(n); });
    on("orvane.mulvoApp.tabsChanged", [this](const OrvaneNotification& n) {
        // The oldest baseline wins while a follow is pending.
        if (mulvoAppBaseline_) return;
        const auto* previous = std::any_cast<MulvoCore::AppTabs>(&n.object);
        if (!previous) return;
        // The state before the change is copied, because the follow runs later and compares it
        // with the state at that time.
        mulvoAppBaseline_ = *previous;
        scheduleMulvoAppFollow(0);
    });
    on("orvane.paneLayoutDidChange", [this](const OrvaneNotification&) {
        // Cancelling the earlier pass turns a burst of layout changes into one pass over the tabs,
        // run from the main queue after the change.
        labelsWork_.cancel();
        labelsWork_ = MainQueue::after(0, [this] {
            auto& request = MulvoWorkspaceBuilder::shared().requestMulvoCoreLabels;
            if (!request) return;
            for (auto& t : workspace_.tabs()) {
                if (!t->splitRoot) continue;
                auto sessions = t->splitRoot->allSessions();
                // Only tabs in which some pane has a core terminal address are asked for labels.
                if (std::ranges::any_of(sessions, [](auto& s) { return s->coreTerminalAddress.has_value(); }))
                    request(*t);
            }
        });
    });
    on("orvane.mulvo.tabChangedGroup", [this](const OrvaneNotification& n) { handleTabChangedGroup(n); });
}

WindowSessionTabs::~WindowSessionTabs() {
    // Both pieces of queued work capture this object, so neither may run after it is gone.
    followWork_.cancel();
    labelsWork_.cancel();
}

// ---- tmux

void WindowSessionTabs::attachTmux(const std::string& command, const std::string& session,
                                   const std::optional<std::string>& directory, bool inNewTab,
                                   const std::optional<HostEntry>& host) {
    // Without a new tab, the session goes into a split of the active tab, which must be a project
    // tab. Otherwise nothing happens.
    if (!inNewTab) {
        auto tab = workspace_.activeTab();
        if (!tab || tab->tabKind != TabKind::project) return;
        tab->splitFocused(SplitDirection::horizontal);
        if (auto pane = tab->focusedSession()) {
            pane->tmuxSessionName = session;
            auto* g = dynamic_cast<GhosttySession*>(pane.get());
            if (g) g->setTmuxSessionName(session);
            // A pane shown at once has started its shell already: the line goes to it as typed.
            if (g && g->isStarted()) {
                g->writeInput(command);
                // The carriage return is the Enter key and is sent apart from the command's text.
                g->sendInputRaw("\r");
            } else {
                // A pane that has not started has no shell to type into, so the command is left
                // with it as pending.
                pane->pendingCommand = command;
            }
        }
        touched(tab);
        return;
    }
    // The session's own folder comes first, then the window's project folder, then home. Only the
    // local branch uses the result.
    std::string folder = directory ? *directory : projectDirectory ? projectDirectory->string() : homePath();
    if (host && host->section != HostEntry::Section::local) {
        // The false lets a bookmark's remote folder win over the one the session reports.
        auto info = sshConnectionInfo(*host, directory, false);
        auto tab = ProjectTab::makeSSH(info, session);
        SSHTabHooks::attachTmuxOnHost(*tab, session);
        workspace_.insert(tab, true);
    } else {
        openLocalTmux(command, session, folder);
    }
    workspace_.save();
}

void WindowSessionTabs::openLocalTmux(const std::string& command, const std::string& session, const std::string& folder) {
    // The recent projects change only when a tab was really opened.
    if (!workspace_.openLocalTmuxTab(command, session, folder)) return;
    auto list = RecentStores::projects().items();
    // Erasing before inserting keeps the folder in the list once: opening b in a, b, c gives b, a,
    // c.
    std::erase(list, folder);
    list.insert(list.begin(), folder);
    RecentStores::projects().save(std::move(list));
}

// Combines a host row with its matching bookmark, if there is one. The row gives the user and
// host, and the bookmark adds the port, identity file, jump host and folder. Without a bookmark
// the port is read from the row's key.
SSHConnectionInfo WindowSessionTabs::sshConnectionInfo(const HostEntry& host,
                                                       const std::optional<std::string>& sessionDirectory,
                                                       bool preferSessionDirectory) {
    const SSHBookmark* bookmark = nullptr;
    const auto& bookmarks = SSHBookmarkStore::shared().bookmarks();
    // With a key, only a bookmark of the same user, host and port matches. No looser match is
    // tried when that fails.
    if (host.connectionKey && !host.connectionKey->empty()) {
        for (auto& b : bookmarks)
            if (bookmarkKey(b) == *host.connectionKey) {
                bookmark = &b;
                break;
            }
    } else {
        // No key: a bookmark of that very host, written as the row writes it.
        for (auto& b : bookmarks)
            if (b.host == host.connectionString || (b.user && *b.user + "@" + b.host == host.connectionString)) {
                bookmark = &b;
                break;
            }
    }
    std::optional<std::string> bookmarkDirectory;
    if (bookmark && bookmark->remoteDirectory && !bookmark->remoteDirectory->empty())
        bookmarkDirectory = bookmark->remoteDirectory;
    // A bookmark without a port falls back to the number in the key.
    auto port = bookmark && bookmark->port ? bookmark->port : portOfKey(host.connectionKey);

    SSHConnectionInfo info;
    auto at = host.connectionString.find('@');
    auto user = at == std::string::npos ? "" : host.connectionString.substr(0, at);
    auto rest = at == std::string::npos ? "" : host.connectionString.substr(at + 1);
    // The text is split only when both sides of the first @ are filled: "me@box" gives user "me"
    // and host "box", while "box" or "@box" is kept whole as the host.
    if (!user.empty() && !rest.empty()) {
        info.user = user;
        info.host = rest;
    } else {
        info.host = host.connectionString;
    }
    // A number outside 1 to 65535 is dropped and the port keeps its default.
    if (port && *port >= 1 && *port <= 65535) info.port = static_cast<int>(*port);
    // The socket path is derived from host, user and port, so all three must be settled before
    // this line.
    info.controlSocketPath =
        SSHConnectionManager::uniqueSocketPath(SSHConnectionManager::connectionKey(info.host, info.user, info.port));
    // The flag only decides which folder wins when both are known. Either one fills in for the
    // other.
    if (preferSessionDirectory)
        info.remoteDirectory = sessionDirectory ? sessionDirectory : bookmarkDirectory;
    else
        info.remoteDirectory = bookmarkDirectory ? bookmarkDirectory : sessionDirectory;
    if (bookmark) {
        info.identityFile = bookmark->identityFile;
        info.jumpHost = bookmark->jumpHost;
    }
    return info;
}

// ---- Multiplexer

void WindowSessionTabs::retireWelcome(const std::optional<UUID>& welcome) {
    // The welcome tab is closed only once another tab is active, so a request that opened nothing
    // leaves it on screen. It may also be gone already, if the new tab replaced it.
    if (welcome && workspace_.activeTabID() != welcome && workspace_.tab(*welcome)) workspace_.closeTab(*welcome);
}

// The kinds of request are tried in a fixed order and the first that fits ends the call: core,
// task worktree, space, group, a tab already showing the session, a split of the active tab, and
// last a new tab. A request with several fields set is therefore handled by the earliest of these.
void WindowSessionTabs::openMulvoSession(const MulvoAttachRequest& request, std::optional<UUID> replacingWelcomeID) {
    auto& b = MulvoWorkspaceBuilder::shared();
    std::optional<UUID> welcome;
    if (auto active = workspace_.activeTab(); active && active->tabKind == TabKind::welcome) welcome = active->id;
    // The destructor runs on every return below, so each path retires the welcome tab without
    // having to say so.
    struct Retire {
        WindowSessionTabs* self;
        std::optional<UUID> id;
        ~Retire() { self->retireWelcome(id); }
    } retire{this, welcome};

    if (request.core) {
        if (b.openMulvoCore) b.openMulvoCore(workspace_, *request.core);
        return;
    }
    OrvaneAnalytics::shared().track("mulvo_session_opened", JSONValue{{"kind", "mulvo"}});
    if (request.taskWorktree) {
        if (b.openMulvoWorktreeAsTask) b.openMulvoWorktreeAsTask(workspace_, *request.taskWorktree);
        return;
    }
    if (request.spaceName) {
        if (b.openMulvoSpace) b.openMulvoSpace(workspace_, *request.spaceName, request.spaceGroups, request.spaceLooseTabs);
        return;
    }
    if (request.groupName) {
        if (b.openMulvoGroup)
            if (auto shown = b.openMulvoGroup(workspace_, *request.groupName, request.groupMembers, std::nullopt))
                workspace_.setActive(shown->id);
        workspace_.save();
        return;
    }
    // A session already on screen is brought forward with its pane focused, and no second tab is
    // made.
    if (b.tabShowingMulvo)
        if (auto shown = b.tabShowingMulvo(workspace_, request)) {
            workspace_.setActive(shown->first->id);
            shown->first->setFocusedLeafID(shown->second);
            return;
        }
    auto active = workspace_.activeTab();
    // Only a local project tab is split. A request for a host or for a new tab goes on to the code
    // below.
    if (!request.inNewTab && !request.host && active && active->tabKind == TabKind::project && !active->sshConnection) {
        // The split comes first because attaching needs a pane to attach to.
        auto leafID = active->splitFocused(SplitDirection::horizontal);
        if (!leafID || !active->splitRoot) return;
        auto leaf = active->splitRoot->findLeaf(*leafID);
        auto pane = leaf ? leaf->content.sessionPtr() : nullptr;
        if (!pane) return;
        std::optional<std::string> terminal = request.pane ? request.pane->terminalID : std::nullopt;
        if (b.attachMulvo && b.attachMulvo(*active, request.session, terminal, pane, request.requireRunning)) {
            touched(active);
            workspace_.save();
        } else {
            // The split is undone: nothing attached to it.
            active->closeLeaf(*leafID);
        }
        return;
    }
    // Without the hook, or when it makes no tab, the workspace is left as it was.
    auto tab = b.makeMulvoTab ? b.makeMulvoTab(request) : nullptr;
    if (!tab) return;
    const auto& tabs = workspace_.tabs();
    std::optional<std::size_t> after;
    // If the named tab is no longer here there is no index, and the choice falls through to the
    // welcome tab or a plain insert.
    if (request.placeAfterTabID) after = workspace_.indexOf(*request.placeAfterTabID);
    if (after) {
        // Space and group are copied before the insert, while the index still points at the
        // neighbour. With the neighbour at index 2, the new tab goes to 3.
        tab->spaceID = tabs[*after]->spaceID;
        tab->setGroupID(tabs[*after]->groupID());
        workspace_.insert(tab, true, *after + 1);
    } else if (auto old = replacingWelcomeID ? workspace_.tab(*replacingWelcomeID) : nullptr;
               old && old->tabKind == TabKind::welcome) {
        // The new tab inherits the space of the welcome tab, which must be read before the
        // replacement.
        tab->spaceID = old->spaceID;
        workspace_.replace(old->id, tab);
        workspace_.setActive(tab->id);
    } else {
        workspace_.insert(tab, true);
    }
    workspace_.save();
    if (request.narrowsToFirstPane && b.narrowNewMulvoSession) {
        // The answer may come after the tab was closed, so the callback holds it weakly and does
        // nothing if it is gone.
        std::weak_ptr<ProjectTab> weak = tab;
        b.narrowNewMulvoSession(tab, [this, weak, request](const std::vector<MulvoAttachRequest>& groups) {
            auto t = weak.lock();
            if (!t || !request.startedSpaceName) return;
            auto& builder = MulvoWorkspaceBuilder::shared();
            // The space is opened before the temporary tab is closed, and the tab is looked up
            // again because opening may already have removed it.
            if (builder.openMulvoSpace) builder.openMulvoSpace(workspace_, *request.startedSpaceName, groups, {});
            if (workspace_.tab(t->id)) workspace_.closeTab(t->id);
        });
    }
}

WindowSessionTabs::TabRef WindowSessionTabs::mulvoCoreSSHTab(const std::string& machine,
                                                             const std::optional<std::string>& directory,
                                                             const std::string& name) {
    const auto& machines = MulvoCoreMonitor::shared().machines;
    auto it = std::ranges::find_if(machines, [&](const MulvoCore::Machine& m) { return m.name == machine; });
    // A machine that is unknown or marked as reached via another gives no tab, and the caller has
    // to choose something else.
    if (it == machines.end() || it->via.value_or(false)) return nullptr;
    HostEntry row{"mvk_" + it->name, it->name, it->target, "network", it->target, std::nullopt,
                  HostEntry::Section::sshConfig};
    // A folder named by the caller beats the bookmark's. Without one, the bookmark's folder is
    // used if it has one.
    auto info = sshConnectionInfo(row, directory, directory.has_value());
    // When the hook is installed, the path it returns replaces the socket path just built.
    if (auto& claim = MulvoWorkspaceBuilder::shared().claimMulvoCoreChannel) info.controlSocketPath = claim(info);
    return ProjectTab::makeSSH(info, name);
}

// A terminal counts as pending by the flag on any pane or by a pending id, which only Ghostty
// sessions carry.
bool WindowSessionTabs::hasPendingCoreTerminal() const {
    for (auto& t : workspace_.tabs()) {
        if (!t->splitRoot) continue;
        for (auto& s : t->splitRoot->allSessions()) {
            if (s->coreTerminalPending) return true;
            if (auto* g = dynamic_cast<GhosttySession*>(s.get()); g && g->corePendingID) return true;
        }
    }
    return false;
}

// Waits for pending terminals before following, but not forever. Attempts 0 to 4 each put the work
// off again, and attempt 5 goes ahead whatever is pending, so there are at most six delays.
void WindowSessionTabs::scheduleMulvoAppFollow(int attempt) {
    followWork_.cancel();
    followWork_ = MainQueue::after(followCheckDelay, [this, attempt] {
        if (!mulvoAppBaseline_) return;
        if (hasPendingCoreTerminal() && attempt < 5) return scheduleMulvoAppFollow(attempt + 1);
        // The baseline is moved out and cleared before the hook runs, so a change reported from
        // then on starts a new follow with its own baseline.
        auto baseline = std::move(*mulvoAppBaseline_);
        mulvoAppBaseline_.reset();
        if (auto& follow = MulvoWorkspaceBuilder::shared().followMulvoApp)
            follow(workspace_, baseline, MulvoCoreMonitor::shared().appTabs);
    });
}

void WindowSessionTabs::handleTerminalEnded(const OrvaneNotification& n) {
    const TerminalPane* ended = nullptr;
    // The cast needs the exact type, so a shared pointer and a raw pointer are tried separately.
    if (auto* p = std::any_cast<std::shared_ptr<TerminalPane>>(&n.object))
        ended = p->get();
    else if (auto* raw = std::any_cast<TerminalPane*>(&n.object))
        ended = *raw;
    if (!ended) return;
    for (auto& t : workspace_.tabs()) {
        if (!t->splitRoot) continue;
        auto leaves = t->splitRoot->allLeaves();
        // Only the address is compared. The ended pane itself is never read.
        auto leaf = std::ranges::find_if(leaves, [&](auto& l) { return l.content.session() == ended; });
        if (leaf == leaves.end()) continue;
        // A tab keeps its only pane.
        if (leaves.size() == 1) return;
        t->closeLeaf(leaf->id);
        touched(t);
        workspace_.save();
        // A pane sits in one tab, so the search stops here and does not go on over tabs that the
        // close may have changed.
        return;
    }
}

void WindowSessionTabs::handleNewCoreTab(const OrvaneNotification& n) {
    auto* sourceID = std::any_cast<UUID>(&n.object);
    if (!sourceID) return;
    // The window that holds the source tab is the one that acts. Other windows find no index and
    // return.
    auto k = workspace_.indexOf(*sourceID);
    if (!k) return;
    auto source = workspace_.tabs()[*k];
    auto directory = text(n.userInfo, "directory");
    auto machine = text(n.userInfo, "machine");
    TabRef tab;
    if (machine) tab = mulvoCoreSSHTab(*machine, directory, source->name);
    if (!tab) {
        // The folder is used locally only when no machine was named. If a named machine gave no
        // SSH tab, a plain local terminal takes its place.
        auto target = !machine && directory ? FreeTerminalTarget::folder(*directory) : FreeTerminalTarget::local();
        tab = ProjectTab::makeFreeTerminal(FreeTerminal::existing(target));
    }
    // The new tab joins the space and group of its source before the terminal is made.
    tab->spaceID = source->spaceID;
    tab->setGroupID(source->groupID());
    MulvoAppPlace place{text(n.userInfo, "appSpace"), std::nullopt, std::nullopt};
    auto pane = tab->terminal();
    auto& make = MulvoWorkspaceBuilder::shared().makeMulvoCoreTerminal;
    if (!pane || !make || !make(*tab, pane, directory, std::nullopt, machine, place)) {
        // The tab was never inserted, so the workspace will not close it, and it has to be wound
        // down here.
        tab->prepareForClose();
        return;
    }
    // Adopting the folder is for local tabs only, since a machine's folder is on that machine.
    if (!machine)
        if (auto& adopt = MulvoWorkspaceBuilder::shared().adoptMulvoCoreFolder) adopt(*tab, directory);
    workspace_.insert(tab, true, *k + 1);
    workspace_.save();
}

void WindowSessionTabs::handleTabChangedGroup(const OrvaneNotification& n) {
    auto tabID = uuid(n.userInfo, "tabID"), groupID = uuid(n.userInfo, "groupID");
    // Both ids must be present and the group must be known before the tab is changed.
    if (!tabID || !groupID || !TabGroupStore::shared().group(groupID)) return;
    auto i = workspace_.indexOf(*tabID);
    if (!i) return;
    auto tab = workspace_.tabs()[*i];
    tab->setGroupID(groupID);
    // Beside the group's last member; a group with no other member here leaves the tab in place.
    const auto& tabs = workspace_.tabs();
    std::optional<std::size_t> last;
    // Counts down from the last tab, as 2, 1, 0 for three tabs, and the test before the decrement
    // keeps the unsigned index from going below zero.
    for (std::size_t j = tabs.size(); j-- > 0;)
        if (j != *i && tabs[j]->groupID() == groupID) {
            last = j;
            break;
        }
    if (last) workspace_.move(*tabID, *last + 1);
    workspace_.save();
}

} // namespace orvane
