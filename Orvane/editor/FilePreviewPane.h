#pragma once

// The file preview pane of one project tab: which mode it shows (preview, editor, diff) and
// the document the code editor edits. It follows the finder's selection and the editor
// notifications addressed to its tab ("orvane.editorSetMode", "orvane.editorSaveRequested",
// "orvane.editorPerformSave"). Main thread only.
#include "OrvaneUUID.h"
#include "platform/OrvaneNotificationCenter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class FinderViewModel;

enum class InspectorMode { preview, edit, diff };
std::string_view toRaw(InspectorMode mode);

// One file open in the code editor: its text as edited and as last read or saved.
class EditorDocument {
public:
    // Reads the file; false (and an empty document) when it is no readable regular file.
    bool load(const std::filesystem::path& path);
    void setText(std::string text) { text_ = std::move(text); }
    const std::string& text() const { return text_; }
    const std::filesystem::path& path() const { return path_; }
    bool isDirty() const { return text_ != savedText_; }
    // Writes the text atomically, keeping the file's permission bits; the reason on failure.
    std::optional<std::string> save();

private:
    std::filesystem::path path_;
    std::string text_, savedText_;
};

class FilePreviewPane : public std::enable_shared_from_this<FilePreviewPane> {
public:
    // What changed, for the views that show the pane.
    enum class Change { selection, mode, text, saved };
    using Observer = std::function<void(Change)>;

    // A pane over a finder, which must outlive it (the finder keeps the pane).
    static std::shared_ptr<FilePreviewPane> attach(FinderViewModel& finder);
    // A tab's local file model with its preview pane.
    static std::shared_ptr<FinderViewModel> makeFinder(const std::filesystem::path& root);
    // The pane kept by a finder, when it has one.
    static std::shared_ptr<FilePreviewPane> of(const FinderViewModel& finder);
    // The pane of a tab, when its finder has one.
    static std::shared_ptr<FilePreviewPane> forTab(const UUID& tabID);

    InspectorMode mode() const { return mode_; }
    void setMode(InspectorMode mode);
    // The open document; none when nothing editable is selected.
    EditorDocument* document() { return document_ ? &*document_ : nullptr; }
    // Replaces the editor's text, as typing does; only in edit mode.
    bool edit(std::string text);
    // Why the last save failed; none after a save that worked.
    const std::optional<std::string>& lastSaveFailure() const { return lastSaveFailure_; }
    // The uncommitted changes of the open file ("git diff"); the reason when there are none.
    std::string diffText() const;

    int observe(Observer observer);
    void unobserve(int token);

private:
    explicit FilePreviewPane(FinderViewModel& finder) : finder_(&finder) {}
    bool addressedToMe(const OrvaneNotification& n) const;
    void reload();
    void syncDirty();
    void performSave();
    void notify(Change change);

    FinderViewModel* finder_;
    InspectorMode mode_ = InspectorMode::preview;
    std::optional<EditorDocument> document_;
    std::optional<std::string> lastSaveFailure_;
    std::vector<OrvaneObservation> observations_;
    std::vector<std::pair<int, Observer>> observers_;
    int nextToken_ = 0;
};

} // namespace orvane
