/*
 * Answers the socket's editor requests in two steps. The thread that calls handle() checks the
 * action and its parameters; a block posted to the main queue then finds the project tab and its
 * finder and does the work. Opening goes through the finder, while mode changes and saves are
 * asked for by notifications that carry the tab's id. Status only reads the finder's state.
 */
#include "ipc/EditorHandler.h"

#include "editor/FilePreviewPane.h"
#include "finder/FinderViewModel.h"
#include "ipc/ActiveProjectTab.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "workspace/ProjectTab.h"

namespace orvane {

namespace E = IPCErrorCode;

void EditorHandler::install() {
    TabModelFactory::shared().makeFinder = [](const std::filesystem::path& root, bool) -> std::shared_ptr<TabFinder> {
        return FilePreviewPane::makeFinder(root);
    };
    // The router takes this name because it stands in its namespace table and is not one of the
    // two it answers itself.
    OrvaneIPCServer::shared().router().setHandler("editor", std::make_shared<EditorHandler>());
}

void EditorHandler::handle(const std::string& action, const JSONValue& rawParams, std::optional<std::int64_t> id,
                           const IPCConnectionRef& connection) {
    // Both helpers copy the id and the connection, since the main-queue block uses them after
    // handle() has returned.
    auto fail = [id, connection](std::int64_t code, std::string m) {
        connection->send(IPCResponse::failure(id, code, std::move(m)));
    };
    auto ok = [id, connection](JSONValue r) { connection->send(IPCResponse::success(id, std::move(r))); };
    if (action != "open" && action != "status" && action != "mode" && action != "save")
        return fail(E::methodNotFound, OrvaneIPCRouter::methodNotFound("editor." + action));
    // Parameters that are not an object count as empty, so the lookups below simply find nothing.
    JSONValue params = rawParams.is_object() ? rawParams : JSONValue::object();
    // A value of the wrong type counts as missing: {"path": 5} makes "open" answer that the path
    // is missing.
    auto text = [&params](const char* key) -> std::optional<std::string> {
        auto it = params.find(key);
        if (it == params.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto path = text("path");
    auto mode = text("mode");
    if (action == "open" && !path) return fail(E::invalidParams, "Missing 'path'");
    if (action == "mode" && (!mode || (*mode != "preview" && *mode != "edit" && *mode != "diff")))
        return fail(E::invalidParams, "Missing or invalid 'mode' (preview, edit, diff)");

    MainQueue::async([action, params, path, mode, fail, ok] {
        auto tab = activeProjectTab(params, fail);
        if (!tab) return;
        auto* finder = FinderViewModel::of(tab->finder);
        if (!finder) return fail(E::internalError, "No finder for this tab");
        auto setMode = [&tab](const std::string& m) {
            OrvaneNotificationCenter::shared().post("orvane.editorSetMode", {},
                                                    {{"mode", m}, {"tabID", tab->id.uuidString()}});
        };
        if (action == "open") {
            // A missing file is told, so a caller never edits a file it did not open.
            if (!finder->resolveUnderRoot(*path)) return fail(E::invalidParams, "Path is outside the project: " + *path);
            if (!finder->selectFileByRelativePath(*path)) return fail(E::notFound, "File not found: " + *path);
            // Asked for only after the file was selected, so a failed open leaves the pane's mode
            // alone. Other modes given with "open" have no effect.
            if (mode == "edit") setMode("edit");
            return ok({{"ok", true}});
        }
        if (action == "mode") {
            // The check ahead of the queue guarantees that a mode is present here and is one of
            // the three words.
            setMode(*mode);
            return ok({{"ok", true}});
        }
        if (action == "status") {
            JSONValue r = {{"dirty", finder->isEditorDirty}};
            // With nothing selected the answer holds "dirty" alone.
            if (finder->selectedItem) {
                r["file"] = finder->selectedItem->url.string();
                r["name"] = finder->selectedItem->name;
            }
            return ok(std::move(r));
        }
        // save: only the editor saves, so a save outside edit mode is refused rather than
        // answered as though it happened.
        auto pane = FilePreviewPane::forTab(tab->id);
        if (!pane || pane->mode() != InspectorMode::edit)
            return fail(E::invalidParams, "The editor is not in edit mode");
        // The failure is read as soon as post returns, so this relies on the save having run
        // inside the post.
        OrvaneNotificationCenter::shared().post("orvane.editorSaveRequested", {}, {{"tabID", tab->id.uuidString()}});
        if (auto& why = pane->lastSaveFailure()) return fail(E::internalError, "Save failed: " + *why);
        ok({{"ok", true}});
    });
}

} // namespace orvane
