/*
 * Carries out the pane requests that arrive over the IPC socket: listing, splitting, focusing,
 * closing, moving and resizing panes. PaneHandler::handle rejects unknown actions and checks some
 * parameters on the server's queue, then posts the rest to the main queue, where one function per
 * action, or a shared tail for layout, resize and rotate, changes the tab and answers through
 * Reply. Most of them get their tab from activeTab, which prefers the tab holding the caller's
 * pane and has already replied when it returns null. Panes are addressed by leaf id or by position
 * in allLeaves().
 */
#include "ipc/PaneHandler.h"

#include "agents/AgentActivityState.h"
#include "agents/AgentCatalog.h"
#include "agents/AgentStateEvents.h"
#include "agents/AgentToolsSettings.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "AtomicFileWriter.h"
#include "browser/WebBrowserProfile.h"
#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "ipc/OrvaneIPCSocket.h"
#include "platform/MainQueue.h"
#include "shell/OrvaneAppStateCoordinator.h"
#include "terminal/GhosttySession.h"
#include "terminal/TerminalHandler.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/PaneNeighbors.h"
#include "workspace/PaneWritePolicy.h"
#include "workspace/ProjectTab.h"

#include <algorithm>
#include <cctype>
#include <sys/socket.h>

namespace orvane {
namespace {

namespace E = IPCErrorCode;
using TabRef = std::shared_ptr<ProjectTab>;

constexpr const char* kNoSuchPaneInTab =
    "No such pane in the active tab. `orvane pane list` prints the ones there are.";
// A resize delta is in points; the tree keeps ratios, so a point is taken as a thousandth.
constexpr double kPointsPerRatio = 1000.0;
// The content of a drawing that does not exist yet; splitCanvas writes it before opening the pane.
constexpr const char* kEmptyDrawing = "{\"type\":\"excalidraw\",\"version\":2,\"source\":\"orvane\",\"elements\":[],"
                                      "\"appState\":{\"viewBackgroundColor\":\"#ffffff\",\"gridSize\":null},"
                                      "\"files\":{}}";

// Bundles the request id with its connection so that it can be copied into the main-queue task and
// answer after handle has returned. A handler should call ok or fail once per request.
struct Reply {
    std::optional<std::int64_t> id;
    IPCConnectionRef connection;
    void ok(JSONValue result) const { connection->send(IPCResponse::success(id, std::move(result))); }
    void fail(std::int64_t code, std::string message, std::optional<JSONValue> data = std::nullopt) const {
        if (data)
            connection->send(IPCResponse::failure(id, code, std::move(message), std::move(*data)));
        else
            connection->send(IPCResponse::failure(id, code, std::move(message)));
    }
};

// A missing key and a value of another type both give nullopt. An empty string counts as present,
// which is why several callers also test for empty().
std::optional<std::string> str(const JSONValue& params, const std::string& key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
// Accepts JSON integers only: 2 is taken, while 2.0 and "2" give nullopt, as if the key were
// missing.
std::optional<long long> integer(const JSONValue& params, const std::string& key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
}
// Only a JSON true counts. The number 1 and the string "true" are treated as false, so a flag such
// as force cannot be set by a loosely typed value.
bool isTrue(const JSONValue& params, const std::string& key) {
    auto it = params.find(key);
    return it != params.end() && it->is_boolean() && it->get<bool>();
}

// Null when the leaf has no session or its session is of another class, so callers need a check
// even where content.session() is set.
std::shared_ptr<GhosttySession> sessionOf(const SplitNode::LeafData& leaf) {
    return std::dynamic_pointer_cast<GhosttySession>(leaf.content.sessionPtr());
}

// The tab a request acts on: the caller's tab, else the window's active tab. Replies on failure.
TabRef activeTab(const JSONValue& params, const Reply& reply) {
    // The provider is required even when the caller's own tab would be found, so a request without
    // one fails here first.
    auto provider = OrvaneIPCServer::shared().providerForRequest(params);
    if (!provider) {
        reply.fail(E::internalError, "App state not available");
        return nullptr;
    }
    if (auto t = PaneHandler::callerTab(params)) return t;
    if (auto t = provider->activeTab()) return t;
    reply.fail(E::invalidParams, "No active tab");
    return nullptr;
}

// The caller's (or the active) tab, which must hold terminal panes.
TabRef activeProjectTab(const JSONValue& params, const Reply& reply) {
    auto tab = activeTab(params, reply);
    // A null tab passes through untouched, because activeTab has already replied and a second
    // answer must not follow.
    if (tab && tab->tabKind != TabKind::project) {
        reply.fail(E::invalidParams, "This pane action requires a terminal (project) tab.");
        return nullptr;
    }
    return tab;
}


std::shared_ptr<OrvaneAppStateProvider> providerOfTab(const ProjectTab& tab) {
    for (auto& p : OrvaneIPCServer::shared().allProviders())
        for (auto& t : p->tabsGetter())
            if (t.get() == &tab) return p;
    return nullptr;
}

std::optional<std::string> initialPage(const JSONValue& params) {
    auto url = str(params, "url");
    // A missing or empty url opens the configured homepage.
    if (!url || url->empty()) return ProjectTab::webHomepageURL();
    // Text with a scheme is a URL as written; anything else is taken as a host.
    auto colon = url->find(':');
    // The part before the first colon must be non-empty, start with a letter and otherwise hold
    // only letters, digits, '+', '-' or '.'. "about:blank" has its colon at position 5 and passes,
    // so it is kept; "intranet" has no colon and gets the https prefix.
    bool scheme = colon != std::string::npos && colon > 0 &&
                  std::isalpha(static_cast<unsigned char>((*url)[0])) &&
                  std::all_of(url->begin(), url->begin() + static_cast<long>(colon), [](char c) {
                      return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                  });
    // A leading slash marks a local path, which is passed on without a prefix.
    if (scheme || url->starts_with("/")) return url;
    return "https://" + *url;
}

std::optional<UUID> requestedProfileID(const JSONValue& params) {
    // private wins over profile_id when both are given. Text that is not a UUID gives nullopt, the
    // same as naming no profile.
    if (isTrue(params, "private")) return WebBrowserProfile::privateProfileID();
    if (auto p = str(params, "profile_id")) return UUID::parse(*p);
    return std::nullopt;
}

// The folder a relative path from the socket means: the caller's pane's, else the tab's.
std::filesystem::path expandedPath(const std::string& path, const ProjectTab& tab, const JSONValue& params) {
    std::filesystem::path p = path;
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        // For "~/a" the first 2 characters go and "a" is appended; for "~" the min keeps substr
        // within the single character and leaves an empty rest. The slash has to go too, since
        // joining an absolute path would discard the home directory. A form like "~name" is not
        // expanded and counts as relative.
        p = std::filesystem::path(home ? home : "/") / path.substr(std::min<std::size_t>(2, path.size()));
    }
    if (p.is_relative()) {
        std::optional<std::string> base;
        // Only panes of this tab are searched, by leaf id or session id. If the pane is not found
        // or has no known working directory, the tab's root is used; without that the path stays
        // relative.
        auto caller = str(params, "paneId");
        if (!caller) caller = str(params, "fromPaneId");
        if (caller && tab.splitRoot)
            if (auto id = UUID::parse(*caller))
                for (auto& leaf : tab.splitRoot->allLeaves())
                    if (auto s = leaf.content.session(); s && (leaf.id == *id || s->id == *id))
                        base = s->workingDirectory;
        if (!base && tab.rootURL) base = tab.rootURL->string();
        if (base) p = std::filesystem::path(*base) / p;
    }
    // Works on the text alone, so "a/../b" becomes "b" without asking the disk about links.
    return p.lexically_normal();
}

// The result of a split before it becomes a reply. refusal matters only when opened is false; leaf
// may be empty even after success, and is then sent as null.
struct SplitOutcome {
    bool opened = false;
    std::optional<UUID> leaf;
    std::string refusal;
};

void send(const SplitOutcome& o, const Reply& reply) {
    if (!o.opened) return reply.fail(E::invalidParams, o.refusal);
    reply.ok({{"ok", true}, {"leaf", o.leaf ? JSONValue(o.leaf->uuidString()) : JSONValue(nullptr)}});
}

// Finds the pane a split has just made by relying on the split having focused it. The test on the
// leaf's kind keeps an older pane of another kind, still focused, from being reported as the new
// one.
std::optional<UUID> focusedOf(const ProjectTab& tab, bool (*is)(const SplitNode::LeafData&)) {
    if (!tab.splitRoot) return std::nullopt;
    auto leaf = tab.splitRoot->findLeaf(tab.focusedLeafID());
    if (leaf && is(*leaf)) return leaf->id;
    return std::nullopt;
}

SplitOutcome splitCanvas(ProjectTab& tab, SplitDirection direction, const JSONValue& params) {
    // The cap and the file name are checked before the disk is touched, so a refusal here leaves
    // no new file behind.
    if (tab.isAtCanvasPaneCap()) return {false, {}, "Tab is at the 4 canvas-pane cap; close one before splitting."};
    auto file = str(params, "file");
    if (!file || file->empty()) return {false, {}, "--kind canvas needs --file <path.excalidraw>."};
    auto path = expandedPath(*file, tab, params);
    std::error_code ec;
    bool created = false;
    // An error from exists counts as "not there", so the write is then tried and decides whether
    // the path can be used.
    if (!std::filesystem::exists(path, ec)) {
        if (!AtomicFileWriter::write(path, kEmptyDrawing)) return {false, {}, "Could not create " + path.string() + "."};
        created = true;
    }
    // The split's success is read from the leaf count: 2 before and 2 after means nothing opened,
    // 2 and then 3 means it did.
    int before = tab.splitRoot ? tab.splitRoot->leafCount() : 0;
    tab.splitFocusedWithCanvasPane(direction, path.string());
    if ((tab.splitRoot ? tab.splitRoot->leafCount() : 0) == before) {
        // Nothing opened: the empty drawing made for it goes again.
        if (created) std::filesystem::remove(path, ec);
        return {false, {}, "Could not open a canvas pane in this tab."};
    }
    return {true, focusedOf(tab, [](const SplitNode::LeafData& l) { return l.content.canvasModel() != nullptr; }),
            {}};
}

SplitOutcome splitWeb(ProjectTab& tab, SplitDirection direction, const JSONValue& params) {
    // Both callers check their pane cap before coming here, and a new caller has to do the same.
    tab.splitFocusedWithWebPane(direction, initialPage(params), requestedProfileID(params));
    return {true, focusedOf(tab, [](const SplitNode::LeafData& l) { return l.isWeb(); }), {}};
}

SplitOutcome splitBrowserTab(ProjectTab& tab, SplitDirection direction, const JSONValue& params) {
    // In a browser tab a split without a kind opens another web pane, whereas a project tab opens
    // a terminal. The web cap applies to the web kind only; canvas has its own check in
    // splitCanvas.
    auto kind = str(params, "kind").value_or("web");
    if (kind == "web") {
        if (tab.isAtWebPaneCap()) return {false, {}, "Tab is at the 4-pane cap; close a pane before splitting."};
        return splitWeb(tab, direction, params);
    }
    if (kind == "terminal") {
        auto leaf = tab.splitFocused(direction);
        if (!leaf) return {false, {}, "Could not open a terminal pane in this tab."};
        return {true, leaf, {}};
    }
    if (kind == "canvas") return splitCanvas(tab, direction, params);
    return {false, {}, "Unknown pane kind '" + kind + "'. Use web, terminal or canvas."};
}

// Agent panes alive anywhere: started by another pane and still running.
int liveAgentStartedPanes() {
    // Counts across all windows, not just the caller's, because the limit it is compared with
    // applies to the whole application. Panes whose process has ended no longer count, so finished
    // agents make room for new ones.
    int n = 0;
    for (auto& p : OrvaneIPCServer::shared().allProviders())
        for (auto& t : p->tabsGetter())
            if (t->tabKind == TabKind::project && t->splitRoot)
                for (auto& leaf : t->splitRoot->allLeaves())
                    if (auto* s = leaf.content.session(); s && s->spawnDepth >= 1 && !s->childExited()) ++n;
    return n;
}

int depthOf(const ProjectTab& tab, const std::optional<UUID>& leafID) {
    // Depth 0 stands for a pane no agent started, and also for a missing leaf or one without a
    // session; combined through max below, such a result never lowers a depth already found.
    if (!leafID || !tab.splitRoot) return 0;
    auto leaf = tab.splitRoot->findLeaf(*leafID);
    auto* s = leaf ? leaf.value().content.session() : nullptr;
    return s ? s->spawnDepth : 0;
}

// The leaf a parameter names, in any tab (by leaf or session id).
std::pair<TabRef, std::optional<UUID>> namedLeafAnywhere(const std::string& text) {
    // Accepts a leaf id or a session id but always returns the leaf id, which is what findLeaf
    // takes. Text that is not a UUID, or that matches no pane, gives a null tab.
    auto id = UUID::parse(text);
    if (!id) return {nullptr, std::nullopt};
    for (auto& p : OrvaneIPCServer::shared().allProviders())
        for (auto& t : p->tabsGetter())
            if (t->hostsPanes() && t->splitRoot)
                for (auto& leaf : t->splitRoot->allLeaves()) {
                    auto* s = leaf.content.session();
                    if (leaf.id == *id || (s && s->id == *id)) return {t, leaf.id};
                }
    return {nullptr, std::nullopt};
}

void splitWithAgent(const std::string& agentText, ProjectTab& tab, SplitDirection direction,
                    const JSONValue& params, std::optional<pid_t> peer, const Reply& reply) {
    auto found = AgentCatalog::agentWithID(agentText);
    // "shell" means an ordinary terminal, so it skips the spawn checks below and answers without a
    // leaf id.
    if (found && found->id == "shell") {
        tab.splitFocused(direction);
        return reply.ok({{"ok", true}});
    }
    // The lineage anchor: the pane the request names in this tab.
    std::optional<UUID> calling;
    if (auto p = str(params, "paneId"))
        if (auto id = UUID::parse(*p); id && tab.splitRoot && tab.splitRoot->findLeaf(*id)) calling = id;
    // The depth counts from the caller's real pane, whichever key names it, and from the pane the
    // requesting process runs in: a made-up id cannot make a chain shorter.
    int depth = depthOf(tab, calling);
    for (const char* key : {"paneId", "fromPaneId"})
        if (auto p = str(params, key)) {
            auto [t, leaf] = namedLeafAnywhere(*p);
            if (t) depth = std::max(depth, depthOf(*t, leaf));
        }
    if (peer)
        if (auto own = PaneHandler::peerLeaf(*peer)) {
            // peerLeaf yields only a leaf id, so it goes through the lookup again to learn which
            // tab holds it. That pane becomes the anchor only if none was named and it sits in
            // this tab, because calling must be a leaf of the tab being split.
            auto [t, leaf] = namedLeafAnywhere(own->uuidString());
            if (t) depth = std::max(depth, depthOf(*t, leaf));
            if (!calling && t.get() == &tab) calling = own;
        }
    bool launchable = found && found->isLaunchable;
    using V = AgentSpawnPolicy::Verdict;
    // The first failing check decides the message, so an unknown agent is reported as such even
    // when spawning is switched off. An empty verdict also guarantees that found is set, which the
    // code after it relies on.
    std::optional<V> verdict;
    if (!launchable)
        verdict = V::noSuchAgent;
    else if (!AgentToolsSettings::shared().allowAgentSpawn())
        verdict = V::disabled;
    else if (liveAgentStartedPanes() >= AgentSpawnPolicy::countLimit)
        verdict = V::tooMany;
    else if (depth >= AgentSpawnPolicy::depthLimit)
        verdict = V::tooDeep;
    // Only the switched-off setting is reported as notAllowed; the other refusals count as bad
    // parameters.
    auto refuse = [&](V v) {
        reply.fail(v == V::disabled ? E::notAllowed : E::invalidParams,
                   AgentSpawnPolicy::message(v, agentText, AgentCatalog::launchableIDs()));
    };
    if (verdict) return refuse(*verdict);
    // The catalog is asked again right before launching, and an entry without a launch command is
    // refused as well, so no pane opens with nothing to run.
    auto again = AgentCatalog::agentWithID(found->id);
    if (!again || !again->isLaunchable || again->launchCommand.empty()) return refuse(V::noSuchAgent);
    auto leaf = tab.splitFocused(direction, std::nullopt, calling, again->launchCommand, depth + 1, calling,
                                 isTrue(params, "focus"));
    if (!leaf) return reply.fail(E::internalError, "Could not open a pane.");
    // leaf and paneId carry the same id under two keys.
    JSONValue out = {{"ok", true},
                     {"leaf", leaf->uuidString()},
                     {"paneId", leaf->uuidString()},
                     {"agent", found->id},
                     {"depth", depth + 1}};
    // The name is optional and cannot fail the request: if it does not normalise, the pane stays
    // open and the reply simply lacks agentName. A caller that needs the name has to look for that
    // key.
    if (auto name = str(params, "name"))
        if (auto n = AgentName::normalise(*name))
            if (auto l = tab.splitRoot->findLeaf(*leaf))
                if (auto s = sessionOf(*l)) {
                    s->reservedName = *n;
                    out["agentName"] = *n;
                }
    reply.ok(std::move(out));
}

void handleSplit(const JSONValue& params, std::optional<pid_t> peer, const Reply& reply) {
    // "h" selects SplitDirection::vertical, and any other value, or none, selects horizontal. The
    // crossing is part of the request format, so swapping the two would turn every client's
    // splits.
    auto direction = str(params, "dir") == std::optional<std::string>("h") ? SplitDirection::vertical
                                                                          : SplitDirection::horizontal;
    auto tab = activeTab(params, reply);
    if (!tab) return;
    if (!tab->hostsPanes()) return reply.fail(E::invalidParams, "Active tab does not support splitting.");
    // Browser tabs have their own rules for kind and cap, so they branch off before kind is read
    // here; agent is not looked at for them.
    if (tab->tabKind == TabKind::webBrowser) return send(splitBrowserTab(*tab, direction, params), reply);
    auto kind = str(params, "kind");
    if (kind == std::optional<std::string>("canvas")) return send(splitCanvas(*tab, direction, params), reply);
    if (kind == std::optional<std::string>("web")) {
        // In a project tab only web leaves count towards this cap, so 4 terminals do not prevent a
        // web pane.
        if (tab->splitRoot && tab->splitRoot->webLeafCount() >= 4)
            return reply.fail(E::invalidParams, "Tab is at the 4 web-pane cap; close a web pane before splitting.");
        auto o = splitWeb(*tab, direction, params);
        return reply.ok({{"ok", true}, {"leaf", o.leaf ? JSONValue(o.leaf->uuidString()) : JSONValue(nullptr)}});
    }
    // Reached for a missing kind and for one that is neither canvas nor web. An empty agent string
    // falls through to the plain terminal split.
    if (auto agent = str(params, "agent"); agent && !agent->empty())
        return splitWithAgent(*agent, *tab, direction, params, peer, reply);
    tab->splitFocused(direction);
    reply.ok({{"ok", true}});
}

void handleList(const JSONValue& params, const Reply& reply) {
    // Without all, the answer covers one tab; a tab that is neither project nor web gives an empty
    // array rather than an error.
    if (!isTrue(params, "all")) {
        auto tab = activeTab(params, reply);
        if (!tab) return;
        if (tab->tabKind == TabKind::project) return reply.ok(PaneHandler::listTerminalPanes(*tab));
        if (tab->tabKind == TabKind::webBrowser) return reply.ok(PaneHandler::listWebPanes(*tab));
        return reply.ok(JSONValue::array());
    }
    auto provider = OrvaneIPCServer::shared().providerForRequest(params);
    if (!provider) return reply.fail(E::internalError, "App state not available");
    auto space = provider->activeSpaceIDHandler();
    bool everySpace = isTrue(params, "every_space");
    JSONValue out = JSONValue::array();
    for (auto& t : provider->tabsGetter()) {
        if (t->tabKind != TabKind::project) continue;
        // A tab without a space is listed whichever space is active; one with a space is listed
        // only if it matches or every_space is set.
        if (!everySpace && t->spaceID && *t->spaceID != space) continue;
        // The rows belong to a temporary array that lives as long as the loop, so they can be
        // extended in place and moved out.
        for (auto& row : PaneHandler::listTerminalPanes(*t)) {
            row["tabId"] = t->id.uuidString();
            row["tabName"] = t->name;
            if (t->spaceID) row["spaceId"] = t->spaceID->uuidString();
            out.push_back(std::move(row));
        }
    }
    reply.ok(std::move(out));
}

void focusFromOutside(const std::string& ref, bool fromPane, const Reply& reply) {
    std::optional<UUID> leafID;
    // Text that parses as a UUID is treated only as an id: if no pane has it, the answer is
    // notFound and no pane name is tried.
    if (auto id = UUID::parse(ref)) {
        auto [t, leaf] = namedLeafAnywhere(ref);
        if (t && leaf) {
            auto l = t->splitRoot->findLeaf(*leaf);
            // Only leaves with a session are accepted here, so the id of a web or canvas pane is
            // answered as not found.
            if (l && l->content.session()) leafID = leaf;
        }
        if (!leafID) return reply.fail(E::notFound, "No such pane: " + ref);
    } else {
        // Names are resolved over the tabs of all windows together. Two panes with the same name
        // are not decided between; the error carries their ids so that the client can repeat the
        // request with one of them.
        TerminalHandler finder;
        std::vector<PaneWindow> windows;
        for (auto& p : OrvaneIPCServer::shared().allProviders())
            windows.push_back({p->ipcWindowID(), p->tabsGetter(), p->activeTabIDGetter()});
        auto l = finder.lookup(ref, windows);
        if (l.kind == TerminalHandler::NameLookup::Kind::ambiguous) {
            JSONValue ids = JSONValue::array();
            for (auto& p : l.paneIDs) ids.push_back(p.uuidString());
            return reply.fail(E::ambiguous, "More than one pane is called '" + ref + "'. Name it by id instead.",
                              ids);
        }
        if (l.kind == TerminalHandler::NameLookup::Kind::none)
            return reply.fail(E::notFound, "No pane called '" + ref +
                                               "'. `orvane pane list --all --every-space` prints the names there are.");
        leafID = l.target->paneID;
    }
    std::shared_ptr<OrvaneAppStateProvider> provider;
    TabRef tab;
    // The lookups above do not say which window holds the pane, so it is searched for again
    // together with its provider. The inner break leaves only the tab loop, hence the second test
    // after it.
    for (auto& p : OrvaneIPCServer::shared().allProviders()) {
        for (auto& t : p->tabsGetter())
            if (t->hostsPanes() && t->splitRoot && t->splitRoot->findLeaf(*leafID)) {
                provider = p;
                tab = t;
                break;
            }
        if (tab) break;
    }
    if (!tab) return reply.fail(E::notFound, "No such pane: " + ref);
    auto& hooks = PaneHandler::hooks();
    // Without the hook the application is taken to be active.
    bool active = hooks.applicationIsActive ? hooks.applicationIsActive() : true;
    // False in one case only: the request came from a pane while the application is inactive. The
    // pane is then still selected, but its window is not raised over whatever the user is working
    // in.
    bool forward = !(fromPane && !active);
    if (forward && hooks.bringForward) hooks.bringForward(provider->ipcWindowID());
    // The tab is activated before its pane is focused, and the zoom is cleared so that a different
    // zoomed pane does not stay in front of the target.
    provider->activeTabIDSetter(tab->id);
    tab->zoomedLeafID.reset();
    tab->setFocusedLeafID(*leafID);
    auto leaf = *tab->splitRoot->findLeaf(*leafID);
    tab->requestFocusForLeaf(leaf);
    // Going to a pane counts as having seen it, so its unread mark, message, source and authority
    // are all reset together.
    if (auto s = sessionOf(leaf)) {
        s->hasUnreadNotification = false;
        s->notificationMessage.reset();
        s->notificationSource.reset();
        s->setNotificationAuthority(NotificationAuthority::none);
        s->noteSeen();
    }
    tab->announceChange();
    reply.ok({{"ok", true},
              {"broughtForward", forward},
              {"paneId", leafID->uuidString()},
              {"tabId", tab->id.uuidString()},
              {"windowId", provider->ipcWindowID().uuidString()}});
}

void handleFocus(const JSONValue& params, const Reply& reply) {
    // pane_id may point anywhere, in any window, by id or by name. Without it the request stays
    // inside the caller's or active tab and uses index or id.
    if (auto ref = str(params, "pane_id"); ref && !ref->empty()) {
        auto from = str(params, "fromPaneId");
        return focusFromOutside(*ref, from && !from->empty(), reply);
    }
    auto tab = activeTab(params, reply);
    if (!tab) return;
    if (!tab->hostsPanes()) return reply.fail(E::invalidParams, "Active tab has no panes to focus.");
    if (tab->tabKind == TabKind::project) {
        auto index = integer(params, "index");
        if (!index) return reply.fail(E::invalidParams, "Missing 'index'");
        tab->jumpToPane(static_cast<int>(*index));
        tab->announceChange();
        return reply.ok({{"ok", true}});
    }
    // Browser tabs accept an id as well as an index, while project tabs above take an index only.
    auto leaf = PaneHandler::resolveTerminalLeafID(*tab, params, "");
    if (!leaf) return reply.fail(E::invalidParams, "Missing or invalid 'index' / 'id'");
    tab->setFocusedLeafID(*leaf);
    tab->announceChange();
    reply.ok({{"ok", true}});
}

std::string agentNameOf(const GhosttySession& s) {
    // A claimed name holds only for the occupancy it was made in. With the claim at generation 3
    // and the pane now at 4, the name belongs to an earlier occupant, so the foreground job's name
    // is used instead.
    if (s.claimedName && s.claimedNameGeneration >= 0 && s.claimedNameGeneration == s.occupancyGeneration)
        return *s.claimedName;
    if (s.foregroundJobName) return *s.foregroundJobName;
    return "an agent";
}

void handleClose(const JSONValue& params, const Reply& reply) {
    auto tab = activeTab(params, reply);
    if (!tab) return;
    // Recorded separately because an empty result from the resolver can mean "none named" or "no
    // such pane". Only the first may fall back to the focused pane; otherwise a mistyped id would
    // close whatever has the focus.
    bool named = PaneHandler::namesAPane(params, "");
    if (!tab->hostsPanes()) return reply.fail(E::invalidParams, "Active tab has no panes to close.");
    auto resolved = PaneHandler::resolveTerminalLeafID(*tab, params, "");
    if (named && !resolved) return reply.fail(E::notFound, kNoSuchPaneInTab);
    auto target = resolved.value_or(tab->focusedLeafID());
    auto leaf = tab->splitRoot ? tab->splitRoot->findLeaf(target) : std::nullopt;
    auto session = leaf ? sessionOf(*leaf) : nullptr;
    // Applies to an agent in the middle of a turn. Idle agents, web panes and canvas panes close
    // without force.
    if (session && session->agentActivityState() == AgentActivityState::working && !isTrue(params, "force"))
        return reply.fail(E::invalidParams, agentNameOf(*session) +
                                                " is mid-turn in that pane, and closing it would kill the work. "
                                                "Wait for it, or pass force: true if you mean to interrupt it.");
    // closeLeaf's effect is judged by the leaf count: 3 to 2 is a close, 1 to 1 is a refusal to
    // remove the last pane.
    int before = tab->splitRoot ? tab->splitRoot->leafCount() : 0;
    tab->closeLeaf(target);
    int after = tab->splitRoot ? tab->splitRoot->leafCount() : 0;
    if (after >= before)
        return reply.fail(E::invalidParams, "The tab has a single pane and always keeps one. Close the tab instead.");
    tab->announceChange();
    reply.ok({{"ok", true}, {"closed", target.uuidString()}});
}

void handleMove(const JSONValue& params, const Reply& reply) {
    auto tab = activeTab(params, reply);
    if (!tab) return;
    if (!tab->hostsPanes()) return reply.fail(E::invalidParams, "Active tab has no panes to move.");
    auto zoneText = str(params, "zone");
    auto zone = zoneText ? PaneHandler::parseDropZone(*zoneText) : std::nullopt;
    if (!zone) return reply.fail(E::invalidParams, "Missing or invalid 'zone' (left|right|top|bottom)");
    // target is required, read from target_id or target_index, while source may be left out.
    auto target = PaneHandler::resolveTerminalLeafID(*tab, params, "target");
    if (!target) return reply.fail(E::invalidParams, "Missing or invalid 'target_index' / 'target_id'");
    auto source = PaneHandler::resolveTerminalLeafID(*tab, params, "source");
    if (!source) {
        // A source that was named but not found is an error; only a request naming none moves the
        // focused pane, and that pane must still be in the tree.
        if (PaneHandler::namesAPane(params, "source"))
            return reply.fail(E::notFound, "No such source pane in the active tab.");
        if (!tab->splitRoot || !tab->splitRoot->findLeaf(tab->focusedLeafID()))
            return reply.fail(E::invalidParams, "No source pane to move");
        source = tab->focusedLeafID();
    }
    tab->moveLeaf(*source, *target, *zone);
    tab->announceChange();
    reply.ok({{"ok", true}});
}

void handleZoom(const JSONValue& params, const Reply& reply) {
    auto tab = activeProjectTab(params, reply);
    if (!tab) return;
    // The reply gives the state after the toggle, so the client learns whether the pane is now
    // zoomed.
    tab->toggleZoom();
    tab->announceChange();
    reply.ok({{"zoomed", tab->zoomedLeafID.has_value()}});
}

// The accepted names are repeated in handle's error text for an unknown preset, so both places
// have to change together.
std::optional<LayoutPreset> parseLayoutPreset(const std::string& name) {
    if (name == "even-h") return LayoutPreset::evenHorizontal;
    if (name == "even-v") return LayoutPreset::evenVertical;
    if (name == "main-v") return LayoutPreset::mainVertical;
    if (name == "main-h") return LayoutPreset::mainHorizontal;
    if (name == "tiled") return LayoutPreset::tiled;
    return std::nullopt;
}

void handleSwap(const JSONValue& params, const Reply& reply) {
    auto tab = activeTab(params, reply);
    if (!tab) return;
    if (!tab->hostsPanes()) return reply.fail(E::invalidParams, "Active tab has no panes to swap.");
    // Tested before the other pane is resolved, so that a single-pane tab gets its own explanation
    // instead of "no such pane".
    if (!tab->splitRoot || tab->splitRoot->leafCount() < 2)
        return reply.fail(E::invalidParams, "The tab has a single pane: there is nothing to swap it with.");
    // The focused pane is always one of the two. Naming no other pane ends in the same notFound
    // answer as naming a wrong one.
    auto other = PaneHandler::resolveTerminalLeafID(*tab, params, "");
    if (!other) return reply.fail(E::notFound, kNoSuchPaneInTab);
    auto focused = tab->focusedLeafID();
    if (*other == focused)
        return reply.fail(E::invalidParams, "That is the focused pane. Name the one it should trade places with.");
    tab->swapLeaves(focused, *other);
    tab->announceChange();
    reply.ok({{"ok", true}, {"swapped", {focused.uuidString(), other->uuidString()}}});
}

void handleBreak(const JSONValue& params, const Reply& reply) {
    auto provider = OrvaneIPCServer::shared().providerForRequest(params);
    if (!provider) return reply.fail(E::internalError, "App state not available");
    // Breaks a pane out of the window's active tab; unlike most actions here, it does not prefer
    // the tab of the calling pane.
    auto tab = provider->activeTab();
    if (!tab || tab->tabKind != TabKind::project) return reply.fail(E::invalidParams, "No active project tab");
    if (!tab->isSplit()) return reply.fail(E::invalidParams, "Cannot break: only one pane");
    auto leaf = tab->splitRoot->findLeaf(tab->focusedLeafID());
    if (leaf && leaf->isWeb()) return reply.fail(E::invalidParams, "Cannot break a web pane into a tab");
    // The receiving window and its insertTab are checked before breakOutLeaf runs. In the reverse
    // order a pane could be taken out of its tab with nowhere to put it.
    auto window = std::dynamic_pointer_cast<OrvaneAppStateCoordinator>(provider);
    if (!leaf || !leaf->content.session() || !window || !window->insertTab)
        return reply.fail(E::internalError, "Failed to extract pane");
    auto broken = tab->breakOutLeaf(leaf->id);
    if (!broken) return reply.fail(E::internalError, "Failed to extract pane");
    window->insertTab(broken);
    tab->announceChange();
    reply.ok({{"ok", true}, {"newTabID", broken->id.uuidString()}});
}

void handleDetach(const JSONValue& params, const Reply& reply) {
    auto provider = OrvaneIPCServer::shared().providerForRequest(params);
    if (!provider) return reply.fail(E::internalError, "App state not available");
    auto tab = provider->activeTab();
    // Canvas tabs are accepted although they need not host panes; without an index, leafID stays
    // empty and the handler is given only the tab.
    if (!tab || !(tab->hostsPanes() || tab->tabKind == TabKind::canvas))
        return reply.fail(E::invalidParams, "Active tab has no pane to move");
    std::optional<UUID> leafID;
    if (auto index = integer(params, "index")) {
        std::vector<SplitNode::LeafData> leaves;
        if (tab->splitRoot) leaves = tab->splitRoot->allLeaves();
        // With 2 leaves the valid positions are 0 and 1. The comparison is made in long long,
        // before the cast, so a negative or huge number cannot turn into a valid position.
        if (*index < 0 || *index >= static_cast<long long>(leaves.size()))
            return reply.fail(E::invalidParams, "No pane at index " + std::to_string(*index));
        leafID = leaves[static_cast<std::size_t>(*index)].id;
    }
    if (!provider->detachPaneHandler(tab->id, leafID)) return reply.fail(E::invalidParams, "Nothing to move to a window");
    reply.ok({{"ok", true}});
}

} // namespace

PaneHandler::WindowHooks& PaneHandler::hooks() {
    // One set of hooks for the whole process, created on first use. Each may be left unset, so
    // every use tests it first and has a fallback.
    static WindowHooks h;
    return h;
}

void PaneHandler::install() {
    // Registers for the "pane" namespace; handle then receives the action without its prefix, and
    // adds "pane." back when reporting an unknown one.
    OrvaneIPCServer::shared().router().setHandler("pane", std::make_shared<PaneHandler>());
}

TabRef PaneHandler::callerTab(const JSONValue& params) {
    if (!params.is_object() || params.empty()) return nullptr;
    // fromPaneId is consulted only if paneId is missing or not a string; an empty paneId ends the
    // search. A null result is not an error, as activeTab then turns to the window's active tab.
    auto text = str(params, "paneId");
    if (!text) text = str(params, "fromPaneId");
    if (!text || text->empty()) return nullptr;
    auto id = UUID::parse(*text);
    if (!id) return nullptr;
    for (auto& p : OrvaneIPCServer::shared().allProviders())
        for (auto& t : p->tabsGetter()) {
            if (!t->hostsPanes() || !t->splitRoot) continue;
            for (auto& leaf : t->splitRoot->allLeaves()) {
                auto* s = leaf.content.session();
                if (leaf.id == *id || (s && s->id == *id)) return t;
            }
        }
    return nullptr;
}

std::optional<UUID> PaneHandler::resolveTerminalLeafID(const ProjectTab& tab, const JSONValue& params,
                                                       const std::string& key) {
    // The key becomes a prefix: "source" reads source_id and source_index, and an empty key reads
    // id and index.
    std::string prefix = key.empty() ? "" : key + "_";
    if (auto text = str(params, prefix + "id"))
        if (auto id = UUID::parse(*text)) {
            // A well-formed id that is not in this tab ends the search, even if an index was sent
            // too. Only text that is not a UUID lets the index decide.
            if (!tab.splitRoot || !tab.splitRoot->findLeaf(*id)) return std::nullopt;
            return id;
        }
    auto n = integer(params, prefix + "index");
    if (!n || !tab.splitRoot) return std::nullopt;
    auto leaves = tab.splitRoot->allLeaves();
    // With 3 leaves, 0 to 2 are valid. The positions are those printed by listTerminalPanes, so
    // they shift as soon as panes are added, closed or moved.
    if (*n < 0 || *n >= static_cast<long long>(leaves.size())) return std::nullopt;
    return leaves[static_cast<std::size_t>(*n)].id;
}

bool PaneHandler::namesAPane(const JSONValue& params, const std::string& key) {
    std::string prefix = key.empty() ? "" : key + "_";
    // Looks only at whether the keys exist, so a malformed id still counts as naming a pane and
    // keeps callers from falling back to the focused one.
    return params.contains(prefix + "id") || params.contains(prefix + "index");
}

std::optional<SplitNode::DropZone> PaneHandler::parseDropZone(const std::string& text) {
    std::string lower = text;
    // Case is ignored, so "Left" matches "left". The parameter is unsigned char because tolower is
    // undefined for negative char values.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "left") return SplitNode::DropZone::left;
    if (lower == "right") return SplitNode::DropZone::right;
    if (lower == "top") return SplitNode::DropZone::top;
    if (lower == "bottom") return SplitNode::DropZone::bottom;
    return std::nullopt;
}

JSONValue PaneHandler::listTerminalPanes(const ProjectTab& tab) {
    JSONValue out = JSONValue::array();
    if (!tab.splitRoot) return out;
    int i = 0;
    for (auto& leaf : tab.splitRoot->allLeaves()) {
        // The index follows the order of allLeaves(), the same order resolveTerminalLeafID uses,
        // so a client can send a listed index straight back.
        JSONValue row = {{"id", leaf.id.uuidString()}, {"index", i++}, {"focused", leaf.id == tab.focusedLeafID()}};
        if (leaf.paneName) row["name"] = *leaf.paneName;
        if (auto n = PaneNeighborFinder::neighborsJSON(leaf.id, *tab.splitRoot)) row["neighbors"] = *n;
        if (auto* pane = leaf.content.session()) {
            row["kind"] = "terminal";
            row["cwd"] = pane->workingDirectory.value_or("");
            if (pane->detectedSSHTarget) row["sshTarget"] = *pane->detectedSSHTarget;
            if (pane->spawnedByPaneID) row["spawnedBy"] = pane->spawnedByPaneID->uuidString();
            if (pane->spawnDepth >= 1) row["spawnDepth"] = pane->spawnDepth;
            if (pane->finishedUnseen) row["finishedUnseen"] = true;
            if (auto s = sessionOf(leaf)) {
                // Joins the leaf id and the generation, so the value changes when the pane gets a
                // new occupant: generation 2 ends in "#2", the next in "#3".
                row["occupancy"] = leaf.id.uuidString() + "#" + std::to_string(s->occupancyGeneration);
                if (s->foregroundJobName) row["foregroundJob"] = *s->foregroundJobName;
                row["agentState"] = std::string(toRaw(s->agentActivityState()));
                // The same test as in agentNameOf, but here a stale claim leaves the field out
                // instead of putting another name in it.
                if (s->claimedName && s->claimedNameGeneration >= 0 &&
                    s->claimedNameGeneration == s->occupancyGeneration)
                    row["agentName"] = *s->claimedName;
                if (auto& title = s->terminalTitle(); title && !title->empty()) row["terminalTitle"] = *title;
            } else {
                // Sessions of another class have no generation or agent state to read, so fixed
                // values keep both fields present for every terminal row.
                row["occupancy"] = leaf.id.uuidString() + "#0";
                row["agentState"] = "idle";
            }
        } else if (auto* canvas = leaf.content.canvasModel()) {
            row["kind"] = "canvas";
            if (canvas->filePath) row["file"] = *canvas->filePath;
            row["dirty"] = false;
        } else if (auto* web = leaf.content.webModel()) {
            row["kind"] = "web";
            row["profile_id"] = web->profileID().uuidString();
            if (web->currentURL && !web->currentURL->empty()) row["url"] = *web->currentURL;
            if (!web->pageTitle.empty()) row["title"] = web->pageTitle;
        }
        out.push_back(std::move(row));
    }
    return out;
}

JSONValue PaneHandler::listWebPanes(const ProjectTab& tab) {
    JSONValue out = listTerminalPanes(tab);
    // Browser tabs leave kind off their web rows, so there a row without kind is a web pane;
    // terminal and canvas rows keep theirs.
    for (auto& row : out)
        if (row.value("kind", "") == "web") row.erase("kind");
    return out;
}

std::optional<UUID> PaneHandler::peerLeaf(pid_t peer) {
    // Pairs the process id of each pane's shell with its leaf id, over all tabs and windows, and
    // lets PaneWritePolicy match the peer against them. Panes without a surface have no process
    // yet and are skipped. What comes back is a leaf id, despite the name of the function called.
    std::vector<std::pair<pid_t, UUID>> shells;
    for (auto& p : OrvaneIPCServer::shared().allProviders())
        for (auto& t : p->tabsGetter())
            if (t->splitRoot)
                for (auto& leaf : t->splitRoot->allLeaves())
                    if (auto s = sessionOf(leaf))
                        if (auto* surface = s->surface()) shells.emplace_back(surface->childPID(), leaf.id);
    return PaneWritePolicy::callerTab(peer, shells);
}

void PaneHandler::handle(const std::string& action, const JSONValue& rawParams, std::optional<std::int64_t> id,
                         const IPCConnectionRef& connection) {
    // The only filter for unknown actions. The task below ends in an else that rotates the panes,
    // so a name added here without its own branch there would rotate the tab.
    static const std::vector<std::string> known = {"list",   "split",  "close", "focus", "move",
                                                   "zoom",   "layout", "resize", "rotate", "swap",
                                                   "break",  "detach", "recall"};
    Reply reply{id, connection};
    if (std::ranges::find(known, action) == known.end())
        return reply.fail(E::methodNotFound, OrvaneIPCRouter::methodNotFound("pane." + action));
    // Parameters that are not an object are treated as an empty one, so the handlers see missing
    // fields rather than a different JSON type.
    JSONValue params = rawParams.is_object() ? rawParams : JSONValue::object();

    // Checks that need no window are answered here, on the server's queue.
    std::optional<LayoutPreset> preset;
    SplitDirection resizeAxis = SplitDirection::horizontal;
    double resizeBy = 0;
    if (action == "layout") {
        auto name = str(params, "preset");
        if (!name) return reply.fail(E::invalidParams, "Missing 'preset'");
        preset = parseLayoutPreset(*name);
        if (!preset)
            return reply.fail(E::invalidParams,
                              "Unknown preset: " + *name + ". Valid: even-h, even-v, main-v, main-h, tiled");
    } else if (action == "resize") {
        auto dir = str(params, "dir");
        if (!dir) return reply.fail(E::invalidParams, "Missing 'dir'");
        double sign;
        if (*dir == "left" || *dir == "right")
            resizeAxis = SplitDirection::horizontal;
        else if (*dir == "up" || *dir == "down")
            resizeAxis = SplitDirection::vertical;
        else
            return reply.fail(E::invalidParams, "Invalid dir: " + *dir + ". Use left/right/up/down");
        sign = (*dir == "left" || *dir == "up") ? -1.0 : 1.0;
        // delta defaults to 50 and is divided by 1000: "left" without a delta gives -0.05, and
        // "down" with 200 gives 0.2 on the vertical axis.
        resizeBy = sign * static_cast<double>(integer(params, "delta").value_or(50)) / kPointsPerRatio;
    }

    // Read here because the socket belongs to the server's queue. The process id comes from the
    // kernel, not from the parameters, which is what lets splitWithAgent check a claimed pane
    // against the real one. If the call fails, peer stays empty and only the named panes count.
    std::optional<pid_t> peer;
    if (action == "split") {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(connection->impl().socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
            cred.pid > 0)
            peer = cred.pid;
    }

    // Everything is captured by value, since handle returns before this runs. Tabs and panes are
    // changed only in here, on the main queue.
    MainQueue::async([action, params, reply, preset, resizeAxis, resizeBy, peer] {
        if (action == "list") return handleList(params, reply);
        if (action == "split") return handleSplit(params, peer, reply);
        if (action == "close") return handleClose(params, reply);
        if (action == "focus") return handleFocus(params, reply);
        if (action == "move") return handleMove(params, reply);
        if (action == "zoom") return handleZoom(params, reply);
        if (action == "swap") return handleSwap(params, reply);
        if (action == "break") return handleBreak(params, reply);
        if (action == "detach") return handleDetach(params, reply);
        if (action == "recall") {
            auto& hooks = PaneHandler::hooks();
            // Without the hook nothing is recalled and the count is 0, which still counts as
            // success.
            return reply.ok({{"ok", true}, {"recalled", hooks.recallAll ? hooks.recallAll() : 0}});
        }
        // layout, resize and rotate act on the caller's tab (else its window's active tab).
        auto tab = activeProjectTab(params, reply);
        if (!tab) return;
        // preset always has a value in this branch, because handle returned earlier for a missing
        // or unknown name.
        if (action == "layout")
            tab->applyLayout(*preset);
        else if (action == "resize")
            tab->resizeFocusedPane(resizeAxis, resizeBy);
        else
            tab->rotatePanes(!isTrue(params, "reverse"));
        tab->announceChange();
        reply.ok({{"ok", true}});
    });
}

} // namespace orvane
