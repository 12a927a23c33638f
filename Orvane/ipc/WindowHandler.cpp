/*
 * Answers questions about the application's windows and acts on them through callbacks that the
 * application supplies. Unknown actions and "sidebar" are answered at once on the calling thread;
 * the rest run on the main queue, where the platform callbacks belong. Each queued request takes
 * one snapshot of the windows and looks up its target there. Most callbacks may be unset, in which
 * case their step is skipped, but "close" fails without its own.
 */
#include "ipc/WindowHandler.h"

#include "platform/OrvaneNotificationCenter.h"
#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "workspace/ProjectTab.h"

namespace orvane {

namespace E = IPCErrorCode;

// The windowID key is left out, not set to null, for a window that has no id.
JSONValue WindowHandler::describe(const PlatformWindow& w) {
    JSONValue o = {{"x", w.x},         {"y", w.y},
                   {"width", w.width}, {"height", w.height},
                   {"isKey", w.isKey}, {"isVisible", w.isVisible},
                   {"isFullScreen", w.isFullScreen}};
    if (w.windowID) o["windowID"] = w.windowID->uuidString();
    return o;
}

void WindowHandler::handle(const std::string& action, const JSONValue& rawParams, std::optional<std::int64_t> id,
                           const IPCConnectionRef& connection) {
    // Since other names are refused here, the end of the queued block can treat whatever remains
    // as "openNew". A name added to this list without its own branch would therefore open a
    // window.
    static const std::vector<std::string> known = {"info", "list", "sidebar", "focus", "close", "finder", "openNew"};
    if (std::ranges::find(known, action) == known.end())
        return connection->send(
            IPCResponse::failure(id, E::methodNotFound, OrvaneIPCRouter::methodNotFound("window." + action)));
    // Params that are not an object become an empty one, so the lookups below simply find nothing.
    JSONValue params = rawParams.is_object() ? rawParams : JSONValue::object();
    // Changes no window: the reply echoes the requested word, or "toggle" when it is missing or
    // not text.
    if (action == "sidebar") {
        auto a = params.find("action");
        std::string text = a != params.end() && a->is_string() ? a->get<std::string>() : "toggle";
        return connection->send(IPCResponse::success(
            id, JSONValue{{"action", text},
                          {"note", "Sidebar toggle via IPC is not directly supported; use Cmd+0 or the toolbar button"}}));
    }
    // The block uses platform_ through this, so the handler must live until the queued work has
    // run.
    MainQueue::async([this, action, params, id, connection] {
        auto ok = [&](JSONValue r) { connection->send(IPCResponse::success(id, std::move(r))); };
        auto fail = [&](std::int64_t code, std::string m) {
            connection->send(IPCResponse::failure(id, code, std::move(m)));
        };
        // The pointers that byID returns point into this vector, so they are valid only within
        // this block.
        auto windows = platform_.windows ? platform_.windows() : std::vector<PlatformWindow>{};
        auto byID = [&]() -> const PlatformWindow* {
            auto it = params.find("windowID");
            if (it == params.end() || !it->is_string()) return nullptr;
            auto wanted = UUID::parse(it->get<std::string>());
            if (!wanted) return nullptr;
            for (auto& w : windows)
                if (w.windowID == *wanted) return &w;
            return nullptr;
        };
        // Separates an id that matches no window from no usable id. Only the latter lets "info"
        // fall back to another window; text that is not a UUID counts as no id.
        auto named = [&] {
            auto it = params.find("windowID");
            return it != params.end() && it->is_string() && UUID::parse(it->get<std::string>());
        };

        if (action == "info") {
            const PlatformWindow* w = nullptr;
            if (named()) {
                w = byID();
            } else {
                // The key window wins even without an id. Failing that, the first visible window
                // with an id is taken: given a visible one without id, a hidden one with id and a
                // visible one with id, the third is described.
                for (auto& c : windows)
                    if (c.isKey) w = &c;
                if (!w)
                    for (auto& c : windows)
                        if (c.windowID && c.isVisible) {
                            w = &c;
                            break;
                        }
            }
            if (!w) return fail(E::internalError, "No matching window");
            return ok(describe(*w));
        }
        if (action == "list") {
            JSONValue list = JSONValue::array();
            auto providers = OrvaneIPCServer::shared().allProviders();
            for (auto& w : windows) {
                // Windows without an id are left out, so the count can be lower than the number of
                // platform windows.
                if (!w.windowID) continue;
                JSONValue o = describe(w);
                std::shared_ptr<OrvaneAppStateProvider> provider;
                for (auto& p : providers)
                    if (p->ipcWindowID() == *w.windowID) provider = p;
                // Stays zero when no provider serves the window; it is a floating-point number in
                // both cases, like the total count.
                o["tabCount"] = 0.0;
                if (provider) {
                    auto tabs = provider->tabsGetter();
                    o["tabCount"] = static_cast<double>(tabs.size());
                    // The active id is reported even if no tab in the list carries it; the name
                    // appears only when one does.
                    if (auto active = provider->activeTabIDGetter()) {
                        o["activeTabID"] = active->uuidString();
                        for (auto& t : tabs)
                            if (t->id == *active) {
                                o["activeTabName"] = t->name;
                                break;
                            }
                    }
                }
                list.push_back(std::move(o));
            }
            // The size is read before the list is moved into the reply, since a moved-from list no
            // longer holds the rows.
            double count = static_cast<double>(list.size());
            return ok({{"windows", std::move(list)}, {"count", count}});
        }
        if (action == "focus") {
            // The application comes forward even when the windowID is missing or unknown, and the
            // reply is still a success.
            if (platform_.activateApplication) platform_.activateApplication();
            if (auto* w = byID(); w && platform_.raise) platform_.raise(w->handle);
            return ok({{"ok", true}});
        }
        // Unlike "focus", this needs a windowID that matches, so a bad id never closes some other
        // window.
        if (action == "close") {
            auto* w = byID();
            if (!w || !platform_.close) return fail(E::invalidParams, "Missing or unknown windowID");
            platform_.close(w->handle);
            return ok({{"ok", true}});
        }
        if (action == "finder") {
            OrvaneNotificationCenter::shared().post("orvane.focusFinder");
            return ok({{"ok", true}});
        }
        // openNew
        if (platform_.activateApplication) platform_.activateApplication();
        // A window is requested only if no provider is registered and none is visible; an unset
        // hasVisibleWindow counts as none visible.
        if (OrvaneIPCServer::shared().allProviders().empty() &&
            !(platform_.hasVisibleWindow && platform_.hasVisibleWindow()) && platform_.ensureWindow)
            platform_.ensureWindow();
        ok({{"ok", true}});
    });
}

} // namespace orvane
