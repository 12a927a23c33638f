#include "window/WindowTabHandler.h"

#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "browser/WebBrowserViewModel.h"
#include "platform/MainQueue.h"
#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

namespace orvane {
namespace {

std::string_view hibernationName(TabHibernation h) {
    switch (h) {
    case TabHibernation::live:
        return "live";
    case TabHibernation::frozen:
        return "frozen";
    case TabHibernation::paused:
        return "paused";
    }
    return "live";
}

std::optional<UUID> idParam(const JSONValue& params, const char* key = "id") {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return UUID::parse(it->get<std::string>());
}

std::vector<UUID> idsParam(const JSONValue& params) {
    std::vector<UUID> ids;
    if (auto it = params.find("ids"); it != params.end() && it->is_array())
        for (auto& v : *it)
            if (v.is_string())
                if (auto id = UUID::parse(v.get<std::string>())) ids.push_back(*id);
    if (auto id = idParam(params)) ids.push_back(*id);
    return ids;
}

} // namespace

JSONValue WindowTabHandler::describe(const ProjectTab& tab, bool active) {
    JSONValue t = {{"id", tab.id.uuidString()},
                   {"name", tab.name},
                   {"kind", std::string(toRaw(tab.tabKind))},
                   {"active", active},
                   {"pinned", tab.isPinned()},
                   {"hibernation", std::string(hibernationName(tab.isFrozen ? TabHibernation::frozen
                                                                             : tab.hibernation))}};
    if (tab.rootURL && tab.tabKind == TabKind::project) t["path"] = tab.rootURL->string();
    if (tab.sshConnection) t["sshHost"] = tab.sshConnection->host;
    if (auto& web = tab.webBrowser) {
        if (web->currentURL && !web->currentURL->empty())
            t["url"] = *web->currentURL;
        else if (web->requestedURL())
            t["url"] = *web->requestedURL();
    }
    if (auto s = tab.terminal(); s && s->tmuxSessionName) t["tmuxSession"] = *s->tmuxSessionName;
    return t;
}

void WindowTabHandler::install() {
    OrvaneIPCServer::shared().router().setHandler("tab", std::make_shared<WindowTabHandler>());
}

void WindowTabHandler::handle(const std::string& action, const JSONValue& params,
                              std::optional<std::int64_t> id, const IPCConnectionRef& connection) {
    static const std::set<std::string> known = {"list",  "new",    "activate", "close", "rename",
                                                "pin",   "freeze", "pause",    "wake"};
    if (!known.contains(action))
        return connection->send(
            IPCResponse::failure(id, IPCErrorCode::methodNotFound, OrvaneIPCRouter::methodNotFound("tab." + action)));
    MainQueue::async([action, params, id, connection] {
        auto fail = [&](std::int64_t code, std::string message) {
            connection->send(IPCResponse::failure(id, code, std::move(message)));
        };
        auto provider = OrvaneIPCServer::shared().providerForRequest(params);
        if (!provider) return fail(IPCErrorCode::notFound, "No window");
        auto tabs = provider->tabsGetter();
        auto active = provider->activeTabIDGetter();
        auto find = [&](const UUID& tabID) -> std::shared_ptr<ProjectTab> {
            for (auto& t : tabs)
                if (t->id == tabID) return t;
            return nullptr;
        };
        auto answerTab = [&](const std::shared_ptr<ProjectTab>& t) {
            if (!t) return fail(IPCErrorCode::internalError, "The tab could not be opened");
            connection->send(IPCResponse::success(id, describe(*t, provider->activeTabIDGetter() == t->id)));
        };

        if (action == "list") {
            JSONValue list = JSONValue::array();
            for (auto& t : tabs)
                list.push_back(describe(*t, active == t->id));
            JSONValue result = {{"windowID", provider->ipcWindowID().uuidString()}, {"tabs", list}};
            if (active) result["activeTabID"] = active->uuidString();
            return connection->send(IPCResponse::success(id, std::move(result)));
        }
        if (action == "new") {
            if (auto path = params.find("path"); path != params.end() && path->is_string()) {
                std::error_code ec;
                if (!std::filesystem::is_directory(path->get<std::string>(), ec))
                    return fail(IPCErrorCode::invalidParams, "Path is not a directory: " + path->get<std::string>());
                return answerTab(provider->addProjectTabHandler(path->get<std::string>()));
            }
            if (auto type = params.find("type"); type != params.end() && type->is_string() && *type == "terminal")
                return answerTab(provider->addFreeTerminalHandler(FreeTerminalTarget::local()));
            std::optional<std::string> url;
            if (auto u = params.find("url"); u != params.end() && u->is_string()) url = u->get<std::string>();
            return answerTab(provider->addWebTabHandler(url, idParam(params, "profile_id")));
        }

        auto ids = idsParam(params);
        if (ids.empty()) return fail(IPCErrorCode::invalidParams, "Missing or invalid 'id'");
        for (auto& tabID : ids)
            if (!find(tabID)) return fail(IPCErrorCode::notFound, "No tab with id " + tabID.uuidString());
        const auto& first = ids.front();

        if (action == "activate") {
            provider->activeTabIDSetter(first);
            if (provider->activeTabIDGetter() != first)
                return fail(IPCErrorCode::notAllowed, "The tab could not be activated");
            return answerTab(find(first));
        }
        if (action == "close") {
            bool pinned = find(first)->isPinned();
            if (!provider->closeTabHandler(first))
                return fail(IPCErrorCode::notAllowed,
                            pinned ? "The tab is pinned: it was deactivated and stays open"
                                   : "The tab was not closed");
            return connection->send(IPCResponse::success(id, JSONValue{{"closed", first.uuidString()}}));
        }
        if (action == "rename") {
            auto name = params.find("name");
            if (name == params.end() || !name->is_string() || name->get<std::string>().empty())
                return fail(IPCErrorCode::invalidParams, "Missing or empty 'name'");
            provider->renameTabHandler(first, name->get<std::string>());
            return answerTab(find(first));
        }
        if (action == "pin") {
            auto t = find(first);
            bool want = true;
            if (auto p = params.find("pinned"); p != params.end() && p->is_boolean()) want = p->get<bool>();
            provider->setTabPinnedHandler(first, want);
            if (t->isPinned() != want)
                return fail(IPCErrorCode::notAllowed, "Only a web tab that belongs to no project can be pinned");
            return answerTab(t);
        }
        if (action == "freeze") {
            bool force = false;
            if (auto f = params.find("force"); f != params.end() && f->is_boolean()) force = f->get<bool>();
            auto reasons = provider->freezeTabsHandler(ids, force);
            JSONValue r = {{"frozen", JSONValue::array()}, {"reasons", reasons}};
            for (auto& t : provider->tabsGetter())
                if (std::ranges::find(ids, t->id) != ids.end() &&
                    (t->hibernation == TabHibernation::frozen || t->isFrozen))
                    r["frozen"].push_back(t->id.uuidString());
            return connection->send(IPCResponse::success(id, std::move(r)));
        }
        if (action == "pause") {
            provider->pauseTabsHandler(ids);
            JSONValue r = {{"paused", JSONValue::array()}};
            for (auto& t : provider->tabsGetter())
                if (std::ranges::find(ids, t->id) != ids.end() && t->hibernation == TabHibernation::paused)
                    r["paused"].push_back(t->id.uuidString());
            return connection->send(IPCResponse::success(id, std::move(r)));
        }
        // wake
        JSONValue r = JSONValue::object();
        for (auto& [tabID, live] : provider->wakeTabsHandler(ids))
            r[tabID.uuidString()] = live;
        connection->send(IPCResponse::success(id, JSONValue{{"live", r}}));
    });
}

} // namespace orvane
