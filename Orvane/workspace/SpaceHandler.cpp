/*
 * Answers requests that list and change spaces, with one reply sent on the connection for each. An
 * unknown action is refused at once; the rest is queued to the main queue, where the shared space
 * store, the project store and the request's window are used. Actions on an existing space first
 * go through resolve(), and replies that describe a space are built by payload(). Removing a space
 * also moves its projects and the window elsewhere first, and undoes both if the store refuses.
 */
#include "workspace/SpaceHandler.h"

#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "projects/OrvaneProjectStore.h"
#include "workspace/TabGroupStore.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

// A value of the wrong type counts as absent: {"space": 1} gives nothing. An empty string is
// returned as it is, so callers that mind must check for it.
std::optional<std::string> textParam(const JSONValue& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The lambda takes unsigned char because tolower() is undefined for negative values, which bytes
// above 127 can be as plain char. It works byte by byte, so a letter stored in several bytes is
// not folded as one character.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The request's window: the one named by "windowID", else the front window.
std::shared_ptr<OrvaneAppStateProvider> requestWindow(const JSONValue& params) {
    return OrvaneIPCServer::shared().providerForRequest(params);
}

// Without a window there is no active space, and payload() then reports "active" as false.
std::optional<UUID> activeSpace(const JSONValue& params) {
    if (auto window = requestWindow(params)) return window->activeSpaceIDHandler();
    return std::nullopt;
}

} // namespace

// "active" only compares the given ID, so a caller that passes the space's own ID gets true
// whatever the window shows. The "browser_profile_id" key is left out when no profile is set.
JSONValue SpaceHandler::payload(const OrvaneSpace& s, const std::optional<UUID>& activeID) {
    JSONValue p = {{"id", s.id.uuidString()},
                   {"name", s.name},
                   {"color", s.colorHex},
                   {"active", activeID && *activeID == s.id},
                   {"icon", tabGroupIconText(s.icon)}};
    if (s.browserProfileID) p["browser_profile_id"] = s.browserProfileID->uuidString();
    return p;
}

// The ID is tried first. Text that parses as an ID but belongs to no space still gets its chance
// as a name.
std::optional<OrvaneSpace> SpaceHandler::resolve(const JSONValue& params) {
    auto text = textParam(params, "space");
    if (!text || text->empty()) return std::nullopt;
    auto& store = OrvaneSpaceStore::shared();
    if (auto id = UUID::parse(*text))
        if (auto s = store.space(id)) return s;
    std::optional<OrvaneSpace> found;
    auto wanted = lowered(*text);
    for (const auto& s : store.ordered())
        if (lowered(s.name) == wanted) {
            // A second match makes the name ambiguous, so the answer is nothing rather than a
            // guess: with "Work" and "work" both present, neither can be reached by name.
            if (found) return std::nullopt;
            found = s;
        }
    return found;
}

void SpaceHandler::install() {
    OrvaneIPCServer::shared().router().setHandler("space", std::make_shared<SpaceHandler>());
}

void SpaceHandler::handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> id,
                          const IPCConnectionRef& connection) {
    static const std::set<std::string> known = {"list", "new", "switch", "cycle", "edit", "rm"};
    if (!known.contains(action))
        return connection->send(IPCResponse::failure(id, IPCErrorCode::methodNotFound,
                                                     OrvaneIPCRouter::methodNotFound("space." + action)));
    // The lambda runs after handle() may have returned, so everything it needs is captured by
    // value. The helpers inside can use references because they live only as long as the lambda's
    // body.
    MainQueue::async([action, params, id, connection] {
        auto fail = [&](std::int64_t code, std::string message) {
            connection->send(IPCResponse::failure(id, code, std::move(message)));
        };
        auto answer = [&](JSONValue result) { connection->send(IPCResponse::success(id, std::move(result))); };
        auto& store = OrvaneSpaceStore::shared();

        if (action == "list") {
            auto active = activeSpace(params);
            JSONValue list = JSONValue::array();
            for (const auto& s : store.ordered()) list.push_back(payload(s, active));
            return answer(std::move(list));
        }
        if (action == "new") {
            // The default name counts the spaces that exist before this one: with two, the new one
            // is "Space 3".
            auto name = textParam(params, "name").value_or("Space " + std::to_string(store.spaces().size() + 1));
            auto created = store.create(name, {"symbol", "square.stack"}, "label");
            if (auto color = textParam(params, "color")) store.setColor(created.id, *color);
            if (auto icon = textParam(params, "icon")) store.setIcon(created.id, tabGroupIconFromText(*icon));
            auto sw = params.find("switch");
            // Only an explicit boolean false prevents the switch; a missing value or the text
            // "false" still switches.
            bool doSwitch = !(sw != params.end() && sw->is_boolean() && !sw->get<bool>());
            if (doSwitch)
                if (auto window = requestWindow(params)) window->switchSpaceHandler(created.id);
            // Read again because the colour and icon were set after create() returned its copy.
            // The new space's own ID is passed as the active one, so the reply marks it active
            // even when no switch was made.
            auto now = store.space(created.id).value_or(store.defaultSpace());
            return answer(payload(now, created.id));
        }
        if (action == "cycle") {
            auto step = params.find("step");
            // Only the sign of the step counts: 3 becomes 1, -5 becomes -1, and 0, a fraction or a
            // missing value becomes 1.
            int sign = step != params.end() && step->is_number_integer() && step->get<std::int64_t>() < 0 ? -1 : 1;
            OrvaneNotificationCenter::shared().post("orvane.cycleSpace", sign, {{"allWindows", true}});
            // Windows move at once; the answer is where the request's window went.
            auto active = activeSpace(params);
            auto now = store.space(active).value_or(store.defaultSpace());
            return answer(payload(now, now.id));
        }

        // The remaining actions, switch, edit and rm, need an existing space, so a missing,
        // unknown or ambiguous one is refused here for all of them.
        auto space = resolve(params);
        if (!space) return fail(IPCErrorCode::notFound, "No such space");

        if (action == "switch") {
            auto window = requestWindow(params);
            if (!window) return fail(IPCErrorCode::internalError, "No window");
            window->switchSpaceHandler(space->id);
            return answer(payload(*space, space->id));
        }
        // Each field is changed only if the request carries it as text. A browser_profile that
        // does not parse as an ID, such as "", clears the profile.
        if (action == "edit") {
            if (auto name = textParam(params, "name")) store.rename(space->id, *name);
            if (auto color = textParam(params, "color")) store.setColor(space->id, *color);
            if (auto icon = textParam(params, "icon")) store.setIcon(space->id, tabGroupIconFromText(*icon));
            if (auto profile = textParam(params, "browser_profile"))
                store.setBrowserProfile(space->id, UUID::parse(*profile));
            // The resolved space is a copy from before the edits, so the reply uses a fresh one.
            auto now = store.space(space->id).value_or(store.defaultSpace());
            return answer(payload(now, activeSpace(params)));
        }
        // rm
        if (store.spaces().size() < 2) return fail(IPCErrorCode::invalidParams, "The last space cannot be removed");
        // The first other space in display order takes over. The size check above is what makes it
        // sure to exist when it is dereferenced below.
        std::optional<OrvaneSpace> fallback;
        for (const auto& s : store.ordered())
            if (s.id != space->id) {
                fallback = s;
                break;
            }
        auto& projects = OrvaneProjectStore::shared();
        // The IDs are collected before anything is moved, so setSpace() does not change the
        // projects while they are being walked. The same list later tells which projects to put
        // back.
        std::vector<UUID> moved;
        for (const auto& p : projects.projects())
            if (p.spaceID == space->id) moved.push_back(p.id);
        for (const auto& p : moved) projects.setSpace(p, fallback->id);
        // The window leaves the space before it is removed, and the space it showed is remembered
        // in case the removal fails.
        auto window = requestWindow(params);
        auto before = window ? std::optional(window->activeSpaceIDHandler()) : std::nullopt;
        if (window) window->switchSpaceHandler(fallback->id);
        if (!store.remove(space->id)) {
            // Nothing removed: put back what moved for it.
            for (const auto& p : moved) projects.setSpace(p, space->id);
            if (window && before) window->switchSpaceHandler(*before);
            return fail(IPCErrorCode::internalError, "The space could not be removed");
        }
        return answer({{"ok", true}});
    });
}

} // namespace orvane
