/*
 * Serves the layout templates of the active project tab. The action and its name are checked on
 * the calling thread, then the tab, its store and the templates are used on the main queue.
 * Templates are found by name without regard to case, and saving captures the tab's current split
 * tree. The reply helpers are copied into the queued block, so both stages answer the same
 * request.
 */
#include "ipc/WorkspaceHandler.h"

#include "ipc/ActiveProjectTab.h"
#include "ipc/OrvaneIPCConnection.h"
#include "platform/MainQueue.h"
#include "workspace/ProjectTab.h"
#include "workspace/WorkspaceStore.h"

#include <glib.h>

namespace orvane {

namespace E = IPCErrorCode;

namespace {
// Lowers whole UTF-8 characters, so "ÉTÉ" matches "été", which a bytewise conversion would miss.
// GLib allocates the result, so it is copied and then freed here.
std::string lowered(const std::string& s) {
    gchar* l = g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size()));
    std::string out = l ? l : s;
    g_free(l);
    return out;
}
} // namespace

// The factory returns the store under its base type; handle casts it back to reach the template
// operations.
void WorkspaceHandler::installStores() {
    TabModelFactory::shared().makeWorkspaceStore = [](const std::filesystem::path& root) -> std::shared_ptr<TabWorkspaceStore> {
        return WorkspaceStore::shared(root);
    };
}

void WorkspaceHandler::handle(const std::string& action, const JSONValue& rawParams, std::optional<std::int64_t> id,
                              const IPCConnectionRef& connection) {
    // Both helpers capture by value because they run after handle has returned and its references
    // may be gone.
    auto fail = [id, connection](std::int64_t code, std::string m) {
        connection->send(IPCResponse::failure(id, code, std::move(m)));
    };
    auto ok = [id, connection](JSONValue r) { connection->send(IPCResponse::success(id, std::move(r))); };
    if (action != "list" && action != "activate" && action != "save" && action != "delete")
        return fail(E::methodNotFound, OrvaneIPCRouter::methodNotFound("workspace." + action));
    JSONValue params = rawParams.is_object() ? rawParams : JSONValue::object();
    auto it = params.find("name");
    // Only "list" works without a name. This check also protects the next line, which reads
    // through the iterator for the other actions; an empty name passes.
    if (action != "list" && (it == params.end() || !it->is_string())) return fail(E::invalidParams, "Missing 'name'");
    std::string name = action == "list" ? "" : it->get<std::string>();
    MainQueue::async([action, params, name, fail, ok] {
        // The lookup is given the failure callback, so nothing more is sent here when no tab comes
        // back.
        auto tab = activeProjectTab(params, fail);
        if (!tab) return;
        // Null when the tab has no store or one of another type: "list" then answers an empty
        // array and the other actions fail.
        auto store = std::dynamic_pointer_cast<WorkspaceStore>(tab->workspaceStore);
        if (action == "list") {
            JSONValue list = JSONValue::array();
            if (store)
                for (auto& t : store->workspaces())
                    list.push_back({{"id", t.id.uuidString()},
                                    {"name", t.name},
                                    {"paneCount", t.tree ? t.tree->allPanes().size() : 0}});
            return ok(std::move(list));
        }
        if (action == "save") {
            if (!store || !tab->splitRoot) return fail(E::internalError, "No workspace store or split tree");
            auto t = WorkspaceStore::captureCurrentLayout(*tab->splitRoot, name, tab->focusedLeafID(),
                                                          tab->rootURL.value_or(std::filesystem::path()));
            // The id is read before the template is moved into the store, because the reply needs
            // it afterwards.
            auto newID = t.id;
            // A template that never reached the disk is not reported as saved.
            if (auto why = store->save(std::move(t))) return fail(E::internalError, "Could not save the workspace: " + *why);
            return ok({{"ok", true}, {"id", newID.uuidString()}, {"name", name}});
        }
        if (!store) return fail(E::internalError, "No workspace store");
        const StoredWorkspaceTemplate* found = nullptr;
        auto wanted = lowered(name);
        // The first match wins: with "Dev" stored before "dev", either spelling finds "Dev".
        for (auto& t : store->workspaces())
            if (lowered(t.name) == wanted) {
                found = &t;
                break;
            }
        if (!found) return fail(E::notFound, "Workspace not found: " + name);
        // Removal goes by id, so another template whose name differs only in case stays.
        if (action == "delete") {
            store->remove(found->id);
            return ok({{"ok", true}});
        }
        // The copy keeps the template intact for the activation and the reply, whatever happens to
        // the store's own element.
        auto applied = *found;
        tab->activateWorkspace(applied);
        ok({{"ok", true}, {"name", applied.name}});
    });
}

} // namespace orvane
