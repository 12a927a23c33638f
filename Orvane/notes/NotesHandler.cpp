/*
 * Serves note requests in two steps. The request is first checked and unpacked on the calling
 * thread, where bad input is answered at once. The remaining work is queued to the main thread,
 * because the store is used only there; it finds the active tab, takes that tab's store and turns
 * the store's result into a reply. Installing also sets the factory that gives tabs their store,
 * which the queued step later casts back to its concrete type.
 */
#include "notes/NotesHandler.h"

#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "notes/NotesStore.h"
#include "platform/MainQueue.h"
#include "workspace/ProjectTab.h"

#include <algorithm>

namespace orvane {

namespace E = IPCErrorCode;

void NotesHandler::install() {
    TabModelFactory::shared().notesStore = [](const std::filesystem::path& root) -> std::shared_ptr<TabNotes> {
        return NotesStore::shared(root);
    };
    OrvaneIPCServer::shared().router().setHandler("notes", std::make_shared<NotesHandler>());
}

void NotesHandler::handle(const std::string& action, const JSONValue& rawParams, std::optional<std::int64_t> id,
                          const IPCConnectionRef& connection) {
    // Holds the request id and the connection by value, so the copy inside the queued block can
    // still reply after handle has returned.
    auto fail = [id, connection](std::int64_t code, std::string m) {
        connection->send(IPCResponse::failure(id, code, std::move(m)));
    };
    // Each name here needs its own branch in the queued block. "clear" has none and is what
    // remains at the end, so a name added only to this list would delete the tab's notes.
    static const std::vector<std::string> known = {"list", "add", "delete", "search", "clear", "attach", "detach"};
    if (std::ranges::find(known, action) == known.end())
        return fail(E::methodNotFound, OrvaneIPCRouter::methodNotFound("notes." + action));
    JSONValue params = rawParams.is_object() ? rawParams : JSONValue::object();
    // Reads through a reference to the local params, so it may be used only before the block is
    // queued. The block looks into its own copy of params instead.
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = params.find(key);
        if (it == params.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto strings = [&](const char* key) {
        std::vector<std::string> out;
        if (auto it = params.find(key); it != params.end() && it->is_array())
            for (auto& v : *it)
                if (v.is_string()) out.push_back(v.get<std::string>());
        return out;
    };

    std::string text = str("text").value_or("");
    // The same list of files arrives under a different key for "add" than for "attach".
    std::vector<std::string> tags, paths = strings(action == "add" ? "attachment_paths" : "paths");
    std::optional<UUID> noteID, attachmentID;
    if (action == "add") {
        auto blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
        if (blank && paths.empty()) return fail(E::invalidParams, "At least 'text' or 'attachment_paths' required");
        if (auto t = str("tags")) {
            std::string piece;
            for (char c : *t + ",") {
                if (c != ',') {
                    piece += c;
                    continue;
                }
                auto a = piece.find_first_not_of(" \t");
                if (!piece.empty()) tags.push_back(a == std::string::npos ? "" : piece.substr(a, piece.find_last_not_of(" \t") - a + 1));
                piece.clear();
            }
        } else {
            tags = strings("tags");
        }
    }
    if (action == "delete" || action == "attach" || action == "detach") {
        if (auto s = str("id")) noteID = UUID::parse(*s);
        if (!noteID) return fail(E::invalidParams, "Missing or invalid 'id'");
    }
    // An empty query is accepted and matches every note; only a missing or non-text one is
    // refused.
    if (action == "search" && !str("query")) return fail(E::invalidParams, "Missing 'query'");
    if (action == "attach" && !(params.contains("paths") && params["paths"].is_array()))
        return fail(E::invalidParams, "Missing 'paths' array");
    if (action == "detach") {
        if (auto s = str("attachment_id")) attachmentID = UUID::parse(*s);
        if (!attachmentID) return fail(E::invalidParams, "Missing or invalid 'attachment_id'");
    }

    MainQueue::async([=] {
        auto ok = [&](JSONValue r) { connection->send(IPCResponse::success(id, std::move(r))); };
        auto provider = OrvaneIPCServer::shared().providerForRequest(params);
        if (!provider) return fail(E::internalError, "App state not available");
        auto tab = provider->activeTab();
        if (!tab) return fail(E::invalidParams, "No active tab");
        // The tab holds its store by the base type. The cast gives null both for a tab without a
        // store and for a store of another type.
        auto store = std::dynamic_pointer_cast<NotesStore>(tab->notesStore);
        if (!store) return fail(E::invalidParams, "Active tab has no notes");
        // Problems the store met are failures, never a quiet success.
        if (action == "list") {
            // The block's copy of params is const, and operator[] on a const object requires the
            // key to exist, so contains must be asked first.
            auto tag = params.contains("tag") && params["tag"].is_string() ? std::optional(params["tag"].get<std::string>())
                                                                          : std::nullopt;
            return ok(store->toJSON(tag ? store->filtered("", tag) : store->notes()));
        }
        if (action == "search") return ok(store->toJSON(store->filtered(params["query"].get<std::string>(), std::nullopt)));
        if (action == "add") {
            // addNote returns a problem text both when nothing was saved and when only some files
            // were refused. The count tells the two apart, since the list grows only once the note
            // is written.
            std::size_t before = store->notes().size();
            auto problem = store->addNote(text, tags, paths);
            if (store->notes().size() == before) return fail(E::internalError, "The note was not saved: " + problem);
            // addNote inserts at the front, so the first note is the new one.
            JSONValue r = {{"ok", problem.empty()}, {"id", store->notes().front().id.uuidString()}};
            if (!problem.empty()) return fail(E::internalError, "The note was saved, but " + problem);
            return ok(std::move(r));
        }
        if (action == "delete" || action == "detach") {
            auto outcome = action == "delete" ? store->deleteNote(*noteID) : store->detach(*noteID, *attachmentID);
            // An unknown note or attachment is a successful reply with "ok" false, not an error.
            if (outcome == NotesStore::Removal::notFound) return ok({{"ok", false}, {"found", false}});
            if (outcome == NotesStore::Removal::failed)
                return fail(E::internalError, "The note's files could not be removed from " + store->scratchpadDir().string());
            return ok({{"ok", true}});
        }
        if (action == "attach") {
            // Files accepted before or after a refused one stay attached, so a failure reply can
            // follow a partly completed request.
            auto problem = store->attach(*noteID, paths);
            if (!problem.empty()) return fail(E::internalError, problem);
            return ok({{"ok", true}});
        }
        auto problem = store->clearAll();
        if (!problem.empty()) return fail(E::internalError, problem);
        ok({{"ok", true}});
    });
}

} // namespace orvane
