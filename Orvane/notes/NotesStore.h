#pragma once

// A project's scratch notes: one Markdown file per note under ".orvane/scratchpad" of the
// project root, a small header of fields and the note's text; attached files are copied into
// its "attachments" folder and listed in "index.json". Main thread.
#include "JSONValue.h"
#include "OrvaneUUID.h"
#include "workspace/TabModels.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct ScratchNote {
    UUID id;
    std::string text;
    std::chrono::system_clock::time_point createdAt, updatedAt;
    long order = 0;
    std::vector<std::string> tagIDs;
    std::vector<UUID> attachmentIDs;
};

struct NoteAttachment {
    UUID id;
    std::string name, mime, file;
    std::uintmax_t size = 0;
};

class NotesStore : public TabNotes {
public:
    explicit NotesStore(std::filesystem::path root);
    // The one live store of a project root.
    static std::shared_ptr<NotesStore> shared(const std::filesystem::path& root);

    static constexpr int kMaxAttachments = 10;
    static constexpr std::uintmax_t kMaxAttachmentBytes = 50'000'000;

    const std::vector<ScratchNote>& notes() const { return notes_; }
    const std::filesystem::path& scratchpadDir() const { return dir_; }
    void reload();

    // Each returns what failed, empty when everything took.
    std::string addNote(const std::string& text, const std::vector<std::string>& tagIDs,
                        const std::vector<std::string>& attachmentPaths);
    enum class Removal { removed, notFound, failed };
    Removal deleteNote(const UUID& id);
    std::string clearAll();
    std::string attach(const UUID& noteID, const std::vector<std::string>& paths);
    Removal detach(const UUID& noteID, const UUID& attachmentID);

    std::vector<ScratchNote> filtered(const std::string& query, const std::optional<std::string>& tag) const;
    JSONValue toJSON(const std::vector<ScratchNote>& notes) const;

    // The note file's text, and a note read back from one (none when it is not a note file).
    static std::string fileText(const ScratchNote& note);
    static std::optional<ScratchNote> parse(const std::string& text);

private:
    bool write(const ScratchNote& note) const;
    std::string copyIn(ScratchNote& note, const std::vector<std::string>& paths);
    bool saveIndex() const;

    std::filesystem::path dir_;
    std::vector<ScratchNote> notes_;
    std::map<UUID, NoteAttachment> attachments_;
};

} // namespace orvane
