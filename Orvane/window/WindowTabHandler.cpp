/*
 * Answers the "tab" requests of the IPC server. The action name is checked on the caller's thread,
 * then the rest runs on the main queue, where a provider chosen from the request gives access to
 * one window's tabs through getters and handlers. Opening a tab and hibernating have functions of
 * their own, while the shorter actions are handled in place. A request gets one answer, so a path
 * returns as soon as it has sent one. The static methods turn a tab into JSON or judge whether it
 * may hibernate, without changing it.
 */
#include "window/WindowTabHandler.h"

#include "browser/WebBrowserProfile.h"
#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "projects/RecentProjectsStore.h"
#include "ssh/SSHConnectionManager.h"
#include "terminal/FreeTerminal.h"
#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

#include <algorithm>
#include <charconv>
#include <cwctype>

namespace orvane {
namespace {

namespace E = IPCErrorCode;
using TabRef = std::shared_ptr<ProjectTab>;

// A value of another type counts as missing. Callers that must tell the two apart ask
// params.contains as well.
std::optional<std::string> str(const JSONValue& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
// Gives nothing both for a missing id and for text that is no UUID. Closing and pinning therefore
// check separately whether "id" was present before they fall back to another tab.
std::optional<UUID> idParam(const JSONValue& params, const char* key = "id") {
    auto s = str(params, key);
    return s ? UUID::parse(*s) : std::nullopt;
}
// The value stays signed, so callers can see and refuse a negative index before they cast it to
// size_t, where -1 would become a huge number.
std::optional<long long> indexParam(const JSONValue& params) {
    auto it = params.find("index");
    if (it == params.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
}

// These words are part of the protocol: they go out as "type", and the list action compares its
// type filter with them. They are kept apart from toRaw, which describe uses for "kind".
std::string typeText(TabKind kind) {
    switch (kind) {
    case TabKind::project: return "project";
    case TabKind::webBrowser: return "browser";
    case TabKind::canvas: return "canvas";
    case TabKind::welcome: return "welcome";
    case TabKind::projectHub: return "projectHub";
    default: return "unknown";
    }
}

// Expands only a lone ~ or a leading ~/. With HOME=/home/dev, "~/src" loses its first character
// and becomes "/home/dev/src", while "~bob/src" is returned as it came.
std::string expandedHome(const std::string& path) {
    if (path != "~" && !path.starts_with("~/")) return path;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + path.substr(1);
}

// Judges a user or host that will end up on an ssh command line. A leading dash would be read
// there as an option, and a blank or control character can't be part of a name. Taking unsigned
// char keeps UTF-8 bytes from 0x80 up from counting as negative and so as control characters.
bool safePart(const std::string& s) {
    if (s.empty() || s.front() == '-') return false;
    return std::ranges::none_of(s, [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// Small enough to be copied into queued work. Both methods are const because a refusal is noted
// through the pointer and not in the object, so the flag behind it must outlive each copy that can
// still call fail.
struct Reply {
    std::optional<std::int64_t> id;
    IPCConnectionRef connection;
    bool* failed = nullptr; // set when a refusal went out
    void ok(JSONValue r) const { connection->send(IPCResponse::success(id, std::move(r))); }
    void fail(std::int64_t code, std::string message) const {
        if (failed) *failed = true;
        connection->send(IPCResponse::failure(id, code, std::move(message)));
    }
};

// Works in four steps: choose candidates, split them into targets and refusals, run the window's
// handler, then read the tabs again and report what really happened. The handlers' promises are
// not enough for the report, so the states in the answer come from the second reading.
void hibernate(const std::string& action, const JSONValue& params, OrvaneAppStateProvider& window,
               const Reply& reply) {
    auto tabs = window.tabsGetter();
    auto find = [&](const UUID& id) -> TabRef {
        for (auto& t : tabs)
            if (t->id == id) return t;
        return nullptr;
    };
    auto idText = str(params, "id");
    auto group = str(params, "group");
    if (idText && group) return reply.fail(E::invalidParams, "Pass either id or group, not both");
    std::vector<TabRef> candidates;
    if (idText) {
        auto id = UUID::parse(*idText);
        auto t = id ? find(*id) : nullptr;
        if (!t) return reply.fail(E::notFound, "Tab not found");
        candidates.push_back(t);
    } else if (group) {
        // Tab groups are kept by the sidebar's group store; a window without one has no groups.
        return reply.fail(E::notFound, "Group not found: " + *group);
    } else {
        auto active = window.activeTabIDGetter();
        auto t = active ? find(*active) : nullptr;
        if (!t) return reply.fail(E::notFound, "Tab not found");
        candidates.push_back(t);
    }
    std::vector<TabRef> targets;
    std::vector<std::pair<TabRef, std::string>> skipped;
    for (auto& t : candidates) {
        // Waking skips the check, since the refusals concern only putting a tab aside.
        auto refusal = action == "wake" ? std::nullopt : WindowTabHandler::hibernationRefusal(action, *t);
        if (refusal)
            skipped.emplace_back(t, *refusal);
        else
            targets.push_back(t);
    }
    // There is at least one candidate by now, so an empty target list means that skipped has an
    // entry and front() is valid.
    if (targets.empty()) return reply.fail(E::invalidParams, skipped.front().second);

    std::vector<UUID> ids;
    // Has to be collected before the handler runs. Afterwards a tab that was just woken and one
    // that was live all along look the same, and the "already live" note could not be given.
    std::set<UUID> liveBefore;
    for (auto& t : targets) {
        ids.push_back(t->id);
        if (WindowTabHandler::stateName(*t) == "live") liveBefore.insert(t->id);
    }
    std::map<UUID, std::string> errors;
    if (action == "freeze") {
        // A force that is missing or not a boolean counts as false.
        auto f = params.find("force");
        bool force = f != params.end() && f->is_boolean() && f->get<bool>();
        auto stops = window.freezeTabsHandler(ids, force);
        // The handler returns what freezing would stop. Anything in that list turns the whole
        // request into a refusal, so no entry per tab is reported.
        if (!stops.empty()) {
            std::string joined;
            for (auto& s : stops) joined += (joined.empty() ? "" : ", ") + s;
            return reply.fail(E::invalidParams, "Would stop: " + joined + ". Pass --force to freeze anyway.");
        }
    } else if (action == "pause") {
        window.pauseTabsHandler(ids);
    } else {
        // The handler gives a flag for each id. A false one becomes an error on that tab's entry,
        // and the request as a whole still succeeds.
        for (auto& [id, live] : window.wakeTabsHandler(ids))
            if (!live) errors[id] = "could not be rebuilt";
    }
    // Read again because the handler may have put other objects in place of the planned tabs. They
    // are matched by id, and a tab no longer in the window is reported from the object held since
    // planning.
    auto now = window.tabsGetter();
    auto current = [&](const TabRef& planned) {
        for (auto& t : now)
            if (t->id == planned->id) return t;
        return planned;
    };
    JSONValue entries = JSONValue::array();
    for (auto& planned : targets) {
        auto t = current(planned);
        auto state = WindowTabHandler::stateName(*t);
        JSONValue e = {{"id", t->id.uuidString()}, {"name", t->name}, {"state", state}};
        // Such a tab is frozen by its flag alone, so stateName still says "frozen" although
        // hibernation is live. This must run before the lookup below, and it replaces a "could not
        // be rebuilt" noted earlier for the same tab.
        if (action == "wake" && t->isFrozen && t->hibernation == TabHibernation::live)
            errors[t->id] = "is a frozen web tab: open it to wake it";
        if (auto it = errors.find(t->id); it != errors.end()) e["error"] = it->second;
        if (action == "wake" && liveBefore.contains(t->id)) e["note"] = "already live";
        // Success is judged by the state found afterwards: a tab that is not "frozen" now was not
        // frozen, whatever the handler did. The pause check below works the same way, with "live"
        // as the sign of failure.
        if (action == "freeze" && state != "frozen") e["error"] = "could not freeze";
        if (action == "pause" && state == "live") e["error"] = "no process found to pause";
        entries.push_back(std::move(e));
    }
    for (auto& [planned, why] : skipped) {
        auto t = current(planned);
        entries.push_back({{"id", t->id.uuidString()},
                           {"name", t->name},
                           {"state", WindowTabHandler::stateName(*t)},
                           {"skipped", why}});
    }
    reply.ok({{"tabs", std::move(entries)}});
}

// The saved bookmark on the same connection (host, user and port), else the one bookmark
// of that host when only one has it and it agrees with the user and port given.
std::optional<FreeTerminal::Bookmark> savedBookmarkFor(const std::string& host, const std::optional<std::string>& user,
                                                       std::optional<int> port) {
    // The source of bookmarks is a function that can be unset, which counts as having none saved.
    auto all = FreeTerminal::savedBookmarks ? FreeTerminal::savedBookmarks() : std::vector<FreeTerminal::Bookmark>{};
    auto key = SSHConnectionManager::connectionKey(host, user, port);
    for (auto& b : all)
        if (SSHConnectionManager::connectionKey(b.host, b.user, b.port) == key) return b;
    std::optional<FreeTerminal::Bookmark> only;
    // By host alone only where what the caller named agrees, so "bob@host" never opens as alice.
    for (auto& b : all)
        if (b.host == host && (!user || user == b.user) && (!port || port == b.port)) {
            // A second match makes the host ambiguous, so no bookmark is used. With alice@box and
            // bob@box:2222 saved, plain "box" fits both and gives nothing, while "bob@box" rules
            // out alice and finds the second one.
            if (only) return std::nullopt;
            only = b;
        }
    return only;
}

// Null has two meanings: a refusal already sent here, or a window handler that opened nothing and
// sent no answer. The caller tells them apart by the failed flag in reply, so each refusal in here
// has to go through reply.fail.
TabRef openNew(const JSONValue& params, OrvaneAppStateProvider& window, const Reply& reply) {
    auto kind = str(params, "kind");
    auto ssh = str(params, "ssh");
    // An empty ssh counts as not given, so the request goes on as an ordinary one.
    if (ssh && ssh->empty()) ssh.reset();
    // A missing kind is refused too, because an empty optional differs from "terminal".
    if (ssh && kind != std::optional<std::string>("terminal")) {
        reply.fail(E::invalidParams, "ssh requires kind 'terminal'");
        return nullptr;
    }
    std::optional<UUID> profile;
    // A true "private" wins, and profile_id is then not read at all.
    if (auto p = params.find("private"); p != params.end() && p->is_boolean() && p->get<bool>())
        profile = WebBrowserProfile::privateProfileID();
    else
        profile = idParam(params, "profile_id");
    if (kind == std::optional<std::string>("terminal")) {
        if (ssh) {
            // Asks for the key and not for a string, so even an empty path or one of another type
            // conflicts with ssh.
            if (params.contains("path")) {
                reply.fail(E::invalidParams, "a terminal takes either 'ssh' or 'path', not both");
                return nullptr;
            }
            auto target = WindowTabHandler::parseSSHTarget(*ssh);
            if (!target) {
                reply.fail(E::invalidParams, "ssh must be [user@]host[:port] (got: " + *ssh + ")");
                return nullptr;
            }
            // A saved host opens with its own settings (identity, jump host, folder, name).
            if (auto saved = savedBookmarkFor(target->host, target->user, target->port))
                return window.addFreeTerminalHandler(FreeTerminal::target(*saved));
            // Without a bookmark the connection is built from the target alone. The socket path is
            // derived from the same host, user and port, and the label leaves out the port:
            // dev@box:2222 is shown as "dev@box".
            SSHConnectionInfo info;
            info.host = target->host;
            info.user = target->user;
            info.port = target->port;
            info.controlSocketPath = SSHConnectionManager::uniqueSocketPath(
                SSHConnectionManager::connectionKey(target->host, target->user, target->port));
            return window.addFreeTerminalHandler(
                FreeTerminalTarget::ssh(info, target->user ? *target->user + "@" + target->host : target->host));
        }
        // An empty path counts as none and leads to the plain local terminal below.
        if (auto path = str(params, "path"); path && !path->empty()) {
            std::error_code ec;
            auto expanded = expandedHome(*path);
            // With the error_code form, a path that can't be examined gives false and ends in the
            // refusal instead of an exception. The message quotes the path as the caller wrote it,
            // before ~ was expanded.
            if (!std::filesystem::is_directory(expanded, ec)) {
                reply.fail(E::notFound, "Folder not found: " + *path);
                return nullptr;
            }
            return window.addFreeTerminalHandler(FreeTerminalTarget::folder(expanded));
        }
        return window.addFreeTerminalHandler(FreeTerminalTarget::local());
    }
    if (kind == std::optional<std::string>("canvas")) {
        // "file" wins when both keys are given.
        auto path = str(params, "file");
        if (!path) path = str(params, "path");
        if (!path) {
            reply.fail(E::invalidParams, "canvas tab requires 'path' (.excalidraw file)");
            return nullptr;
        }
        std::error_code ec;
        if (!std::filesystem::exists(*path, ec)) {
            reply.fail(E::notFound, "File not found: " + *path);
            return nullptr;
        }
        auto ext = std::filesystem::path(*path).extension().string();
        // Lowercased so that "Plan.EXCALIDRAW" passes too. The character goes in as unsigned
        // because tolower is undefined for negative values. The existence check comes earlier, so
        // a missing file is reported as missing whatever its extension.
        std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".excalidraw") {
            reply.fail(E::invalidParams, "canvas tab path must be a .excalidraw file (got: " + *path + ")");
            return nullptr;
        }
        return window.addCanvasTabHandler(*path);
    }
    // A colon anywhere is the whole test, so "about:blank" and "localhost:3000" both count as
    // addresses. Text without one falls through to the path check.
    if (auto url = str(params, "url"); url && url->find(':') != std::string::npos)
        return window.addWebTabHandler(*url, profile);
    // Reached for any kind other than terminal and canvas, so a path decides for a project tab
    // even when no kind was named.
    if (auto path = str(params, "path")) {
        std::error_code ec;
        if (!std::filesystem::exists(*path, ec)) {
            reply.fail(E::notFound, "Path not found: " + *path);
            return nullptr;
        }
        return window.addProjectTabHandler(*path);
    }
    // With no usable url and no path, the result is a web tab without a page.
    return window.addWebTabHandler(std::nullopt, profile);
}

} // namespace

// Two fields can mark a tab as frozen, and either is enough. Frozen is tested first, so it wins
// over paused when isFrozen is set on a paused tab.
std::string WindowTabHandler::stateName(const ProjectTab& tab) {
    if (tab.isFrozen || tab.hibernation == TabHibernation::frozen) return "frozen";
    if (tab.hibernation == TabHibernation::paused) return "paused";
    return "live";
}

// Returns the reason for refusing, or nothing when the action may go ahead. The first test holds
// for freezing and pausing alike. The later ones apply to pausing only, so an SSH project tab can
// be frozen but not paused.
std::optional<std::string> WindowTabHandler::hibernationRefusal(const std::string& action, const ProjectTab& tab) {
    if (tab.tabKind != TabKind::project || tab.taskID)
        return tab.name + (tab.taskID ? " is a task: close it to put it aside" : " is not a terminal tab");
    if (action != "pause") return std::nullopt;
    if (tab.sshConnection) return tab.name + " is an SSH tab and can't be paused";
    if (tab.hibernation == TabHibernation::frozen) return tab.name + " is frozen: wake it first";
    // One pane running tmux is enough to refuse the whole tab, since pausing acts on the tab and
    // not on single panes.
    if (tab.splitRoot)
        for (auto& s : tab.splitRoot->allSessions())
            if (s->tmuxSessionName) return tab.name + " runs tmux and can't be paused";
    return std::nullopt;
}

// Takes the text apart from both ends: trim, cut the user off at the last @, cut the port off at
// the last colon, and what is left is the host. " dev@box:2222 " gives user dev, port 2222 and
// host box. Any part that fails its check makes the whole text invalid.
std::optional<WindowTabHandler::SSHTarget> WindowTabHandler::parseSSHTarget(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return std::nullopt;
    auto last = text.find_last_not_of(" \t\r\n\v\f");
    std::string rest = text.substr(first, last - first + 1);
    SSHTarget target;
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        target.user = rest.substr(0, at);
        // Also refuses "@box": the user is present but empty, which is not the same as leaving it
        // out.
        if (!safePart(*target.user)) return std::nullopt;
        rest = rest.substr(at + 1);
    }
    if (auto colon = rest.rfind(':'); colon != std::string::npos) {
        auto digits = rest.substr(colon + 1);
        int port = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // from_chars stops at the first character that is no digit, so "22x" is caught by
        // comparing the end pointer. "box:" fails as empty, 0 and 70000 by range, and a number too
        // big for int through ec.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535)
            return std::nullopt;
        target.port = port;
        rest = rest.substr(0, colon);
    }
    // Checked only after user and port are cut off, so ":22" is refused here for its empty host.
    if (!safePart(rest)) return std::nullopt;
    target.host = rest;
    return target;
}

JSONValue WindowTabHandler::describe(const ProjectTab& tab, bool active) {
    JSONValue t = {{"id", tab.id.uuidString()},
                   {"name", tab.name},
                   {"kind", std::string(toRaw(tab.tabKind))},
                   {"active", active},
                   {"pinned", tab.isPinned()},
                   {"hibernation", stateName(tab)}};
    // The path is given for project tabs only, whereas entry gives it for every tab that has a
    // root.
    if (tab.rootURL && tab.tabKind == TabKind::project) t["path"] = tab.rootURL->string();
    if (tab.sshConnection) t["sshHost"] = tab.sshConnection->host;
    // The page shown wins. Until there is one, the address that was asked for stands in, and if
    // neither exists the key is left out.
    if (auto& web = tab.webBrowser) {
        if (web->currentURL && !web->currentURL->empty())
            t["url"] = *web->currentURL;
        else if (web->requestedURL())
            t["url"] = *web->requestedURL();
    }
    if (auto s = tab.terminal(); s && s->tmuxSessionName) t["tmuxSession"] = *s->tmuxSessionName;
    return t;
}

// Returns an empty array for a tab without panes, which entry takes as the sign to leave out
// "panes" altogether.
JSONValue WindowTabHandler::panesPayload(const ProjectTab& tab) {
    JSONValue out = JSONValue::array();
    if (!tab.hostsPanes() || !tab.splitRoot) return out;
    bool browser = tab.tabKind == TabKind::webBrowser;
    int i = 0;
    for (auto& leaf : tab.splitRoot->allLeaves()) {
        // The index counts from 0 in the order allLeaves gives, so it changes when panes are split
        // or closed. The id is what names a pane across requests.
        JSONValue p = {{"id", leaf.id.uuidString()}, {"index", i++}, {"focused", leaf.id == tab.focusedLeafID()}};
        if (auto* web = leaf.content.webModel()) {
            // In a browser tab each web pane goes without kind and name. In other tabs a web pane
            // stands among terminals and canvases, so it needs both to be told apart.
            if (!browser) p["kind"] = "web";
            p["profile_id"] = web->profileID().uuidString();
            if (web->currentURL && !web->currentURL->empty()) p["url"] = *web->currentURL;
            if (!web->pageTitle.empty()) p["title"] = web->pageTitle;
            if (!browser && leaf.paneName) p["name"] = *leaf.paneName;
        } else {
            if (auto* s = leaf.content.session()) {
                p["kind"] = "terminal";
                // An unknown folder is sent as an empty string, so a terminal pane has a "cwd" in
                // every answer.
                p["cwd"] = s->workingDirectory.value_or("");
            } else if (auto* c = leaf.content.canvasModel()) {
                p["kind"] = "canvas";
                if (c->filePath) p["file"] = *c->filePath;
            }
            if (leaf.paneName) p["name"] = *leaf.paneName;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Optional facts appear only when they hold, so a client must read a missing "scratch", "pinned"
// or "url" as no. The list action asks for the state flags, the active action does not.
JSONValue WindowTabHandler::entry(const ProjectTab& tab, int index, bool active, bool withStates) {
    JSONValue t = {{"id", tab.id.uuidString()},
                   {"index", index},
                   {"name", tab.name},
                   {"type", typeText(tab.tabKind)},
                   {"active", active}};
    if (tab.rootURL) t["path"] = tab.rootURL->string();
    if (tab.isScratch) t["scratch"] = true;
    if (tab.tabKind == TabKind::webBrowser && tab.webBrowser && tab.webBrowser->currentURL &&
        !tab.webBrowser->currentURL->empty())
        t["url"] = *tab.webBrowser->currentURL;
    if (tab.groupID()) t["group_id"] = tab.groupID()->uuidString();
    if (withStates) {
        if (tab.isPinned()) t["pinned"] = true;
        // Goes through stateName so that a tab frozen only by its isFrozen flag is reported too.
        if (stateName(tab) == "frozen") t["frozen"] = true;
        if (tab.hibernation == TabHibernation::paused) t["paused"] = true;
    }
    if (auto panes = panesPayload(tab); !panes.empty()) t["panes"] = std::move(panes);
    return t;
}

// The router strips nothing back on: handle receives the bare action, such as "close", and puts
// "tab." in front again when it names an unknown method.
void WindowTabHandler::install() {
    OrvaneIPCServer::shared().router().setHandler("tab", std::make_shared<WindowTabHandler>());
}

// Checks that need no window state are answered at once. Everything that touches tabs waits for
// the main queue, so the answer goes out after this method has returned.
void WindowTabHandler::handle(const std::string& action, const JSONValue& rawParams, std::optional<std::int64_t> id,
                              const IPCConnectionRef& connection) {
    // Each name needs its own branch below. What no branch takes ends in hibernate, which treats
    // any action other than freeze and pause as a wake, so a name added only here would wake tabs.
    static const std::set<std::string> known = {"list", "active", "new",    "close", "activate", "rename",
                                                "recent", "pin", "unpin", "freeze", "pause", "wake"};
    Reply reply{id, connection};
    if (!known.contains(action))
        return reply.fail(E::methodNotFound, OrvaneIPCRouter::methodNotFound("tab." + action));
    // Anything but an object becomes an empty one, so the lookups below can rely on having an
    // object.
    JSONValue params = rawParams.is_object() ? rawParams : JSONValue::object();
    // The rename branch dereferences the name without asking again and relies on this check. An
    // empty string passes.
    if (action == "rename" && !str(params, "name")) return reply.fail(E::invalidParams, "Missing 'name'");
    // Captured by value, because the references passed to handle may be gone by the time the queue
    // runs this.
    MainQueue::async([action, params, reply] {
        // Answered before a provider is looked up, so it works even with no window to ask.
        if (action == "recent") {
            JSONValue list = JSONValue::array();
            for (auto& p : RecentProjectsStore::shared().projects()) list.push_back(p);
            return reply.ok(std::move(list));
        }
        auto provider = OrvaneIPCServer::shared().providerForRequest(params);
        if (!provider) return reply.fail(E::internalError, "App state not available");
        // One snapshot serves the whole request. It holds shared pointers, so a tab found here
        // stays valid even after a handler has removed it from the window.
        auto tabs = provider->tabsGetter();
        auto active = provider->activeTabIDGetter();
        auto find = [&](const UUID& tabID) -> TabRef {
            for (auto& t : tabs)
                if (t->id == tabID) return t;
            return nullptr;
        };
        auto indexOf = [&](const ProjectTab& t) {
            for (std::size_t i = 0; i < tabs.size(); ++i)
                if (tabs[i].get() == &t) return static_cast<int>(i);
            return -1;
        };

        if (action == "list") {
            auto type = str(params, "type");
            JSONValue list = JSONValue::array();
            // The index sent is the place in the window, not in the filtered result. With browser
            // tabs at 0 and 3, a list of type "browser" carries 0 and 3, which activate accepts as
            // they are.
            for (std::size_t i = 0; i < tabs.size(); ++i)
                if (!type || typeText(tabs[i]->tabKind) == *type)
                    list.push_back(entry(*tabs[i], static_cast<int>(i), active == tabs[i]->id, true));
            return reply.ok(std::move(list));
        }
        if (action == "active") {
            auto t = active ? find(*active) : nullptr;
            // No active tab is a normal answer, null, and not an error.
            return reply.ok(t ? entry(*t, indexOf(*t), true, false) : JSONValue(nullptr));
        }
        if (action == "new") {
            bool refused = false;
            Reply watched{reply.id, reply.connection};
            // The flag lives on this stack frame, which is enough because openNew has finished
            // with it when it returns.
            auto t = openNew(params, *provider, Reply{reply.id, reply.connection, &refused});
            // openNew answers its own refusals; a window that opened nothing is a failure too.
            if (!t) {
                if (!refused) watched.fail(E::internalError, "The tab could not be opened");
                return;
            }
            JSONValue r = {{"id", t->id.uuidString()}, {"name", t->name}, {"type", typeText(t->tabKind)}};
            if (t->rootURL) r["path"] = t->rootURL->string();
            if (t->isScratch) r["scratch"] = true;
            return reply.ok(std::move(r));
        }
        if (action == "close") {
            auto target = idParam(params);
            // An id that is no tab id names no tab: it never falls back to the active tab.
            if (!target && params.contains("id"))
                return reply.fail(E::notFound, "Tab not found: " +
                                                   (params["id"].is_string() ? params["id"].get<std::string>()
                                                                             : params["id"].dump()));
            if (!target) target = active;
            if (!target) return reply.fail(E::invalidParams, "No tab to close");
            // Checked before the handler is called, so a project is refused with the command that
            // does remove it.
            if (auto t = find(*target); t && t->tabKind == TabKind::projectHub)
                return reply.fail(E::invalidParams,
                                  t->name + " is a project and does not close. Use `orvane project rm` to remove it.");
            // Read before the handler runs, because its false can mean either a pinned tab or an
            // unknown one, and this decides which of the two is reported.
            bool pinned = find(*target) && find(*target)->isPinned();
            if (!provider->closeTabHandler(*target)) {
                if (pinned) return reply.fail(E::notAllowed, "The tab is pinned: it was deactivated and stays open");
                return reply.fail(E::notFound, "Tab not found: " + target->uuidString());
            }
            return reply.ok({{"closed", target->uuidString()}});
        }
        if (action == "activate") {
            TabRef t;
            // An id that parses wins over an index, and if it names no tab the request fails
            // without trying the index.
            if (auto tabID = idParam(params)) {
                t = find(*tabID);
                if (!t) return reply.fail(E::notFound, "Tab not found");
            } else if (auto index = indexParam(params)) {
                if (*index < 0 || *index >= static_cast<long long>(tabs.size()))
                    return reply.fail(E::invalidParams, "Index out of range");
                t = tabs[static_cast<std::size_t>(*index)];
            } else {
                return reply.fail(E::invalidParams, "Provide 'id' or 'index'");
            }
            provider->activeTabIDSetter(t->id);
            return reply.ok({{"ok", true}});
        }
        if (action == "rename") {
            auto target = idParam(params);
            if (!target) target = active;
            if (!target) return reply.fail(E::invalidParams, "No tab to rename");
            // Renaming a tab the window does not have is a failure, not a quiet success.
            if (!find(*target)) return reply.fail(E::notFound, "Tab not found: " + target->uuidString());
            provider->renameTabHandler(*target, *str(params, "name"));
            return reply.ok({{"ok", true}});
        }
        // The tab is looked for by id, then by index, then as the active one. Only the last step
        // covers a request that names no tab.
        if (action == "pin" || action == "unpin") {
            bool pinned = action == "pin";
            TabRef t;
            if (auto tabID = idParam(params)) {
                t = find(*tabID);
            } else if (params.contains("id")) {
                // An id that is no tab id names no tab; it never falls back to the active tab.
                return reply.fail(E::notFound, "Tab not found");
            } else if (auto index = indexParam(params)) {
                if (*index < 0 || *index >= static_cast<long long>(tabs.size()))
                    return reply.fail(E::notFound, "Tab not found");
                t = tabs[static_cast<std::size_t>(*index)];
            } else if (active) {
                t = find(*active);
            }
            if (!t) return reply.fail(E::notFound, "Tab not found");
            if (t->tabKind != TabKind::webBrowser)
                return reply.fail(E::invalidParams, t->name + " is not a browser tab: only browser tabs are pinned");
            provider->setTabPinnedHandler(t->id, pinned);
            // Success is read back from the tab itself, so a window that declined the change leads
            // to an error and not to a false "pinned" in the answer.
            if (t->isPinned() != pinned) return reply.fail(E::notAllowed, "The tab's pin could not be changed");
            return reply.ok({{"id", t->id.uuidString()}, {"name", t->name}, {"pinned", pinned}});
        }
        // Freeze, pause and wake are what remains here.
        hibernate(action, params, *provider, reply);
    });
}

} // namespace orvane
