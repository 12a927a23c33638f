/*
 * Ties a finder's selection to an editable document and a display mode. A selection change runs
 * reload(), which loads the file; edit() changes the text in memory, and performSave() writes it.
 * Mode changes and saves arrive as notifications, which each pane filters by its finder's tab.
 * After each step that touches the document, syncDirty() copies its state to the finder before
 * observers are told, so they read a current flag. A weak list of panes lets forTab() find one
 * without keeping it alive.
 */
#include "editor/FilePreviewPane.h"

#include "AtomicFileWriter.h"
#include "finder/FinderViewModel.h"
#include "projects/worktrees/GitRunner.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace orvane {

namespace fs = std::filesystem;

namespace {
// A file larger than this opens as a preview card, never in the editor.
constexpr std::size_t maxEditableBytes = 8 * 1024 * 1024;

// Holds weak pointers, so a pane lives only as long as its owners keep it; attach() clears out
// expired entries.
std::vector<std::weak_ptr<FilePreviewPane>>& panes() {
    static std::vector<std::weak_ptr<FilePreviewPane>> all;
    return all;
}
} // namespace

std::string_view toRaw(InspectorMode mode) {
    switch (mode) {
    case InspectorMode::preview: return "preview";
    case InspectorMode::edit: return "edit";
    case InspectorMode::diff: return "diff";
    }
    return "preview";
}

bool EditorDocument::load(const fs::path& path) {
    path_ = path;
    auto text = readWholeFile(path, maxEditableBytes);
    // Both texts start equal, so a freshly loaded document is not dirty. A failed read leaves both
    // empty.
    text_ = savedText_ = text.value_or("");
    return text.has_value();
}

std::optional<std::string> EditorDocument::save() {
    struct stat st{};
    AtomicWriteOptions options;
    // The mask drops the file-type bits and keeps the permission, set-id and sticky bits: 0100600
    // becomes 0600. For a file that no longer exists the default options apply.
    if (::stat(path_.c_str(), &st) == 0) options.mode = st.st_mode & 07777;
    auto written = AtomicFileWriter::write(path_, text_, options);
    if (!written) return describe(written.error());
    // Updated only after a successful write, so a failed save leaves the document dirty and can be
    // tried again.
    savedText_ = text_;
    return std::nullopt;
}

// Wires a new pane to the finder and the notification center. It replaces any onSelectionChanged
// handler the finder had, and it does not set previewHost: the caller must keep the returned
// pointer, as makeFinder() does.
std::shared_ptr<FilePreviewPane> FilePreviewPane::attach(FinderViewModel& finder) {
    auto pane = std::shared_ptr<FilePreviewPane>(new FilePreviewPane(finder));
    // The handlers capture this weak pointer. The pane itself stores the observations, so a strong
    // capture would make it own itself and never be freed.
    std::weak_ptr<FilePreviewPane> weak = pane;
    auto& all = panes();
    std::erase_if(all, [](auto& w) { return w.expired(); });
    all.push_back(weak);
    finder.onSelectionChanged = [weak] {
        if (auto p = weak.lock()) p->reload();
    };
    pane->observations_.emplace_back("orvane.editorSetMode", [weak](const OrvaneNotification& n) {
        auto p = weak.lock();
        if (!p || !p->addressedToMe(n)) return;
        auto mode = n.userInfo.value("mode", std::string());
        // Any other text, or no mode at all, selects the preview.
        p->setMode(mode == "edit" ? InspectorMode::edit : mode == "diff" ? InspectorMode::diff : InspectorMode::preview);
    });
    pane->observations_.emplace_back("orvane.editorSaveRequested", [weak](const OrvaneNotification& n) {
        auto p = weak.lock();
        // The edit mode is checked here and not in performSave(), so "orvane.editorPerformSave"
        // posted directly saves in any mode.
        if (!p || !p->addressedToMe(n) || p->mode_ != InspectorMode::edit) return;
        JSONValue info = JSONValue::object();
        // The tab is passed on so that only this pane answers. Without a tab the key is left out,
        // which addressedToMe() matches to a finder that has no tab either.
        if (p->finder_->tabID) info["tabID"] = p->finder_->tabID->uuidString();
        OrvaneNotificationCenter::shared().post("orvane.editorPerformSave", {}, std::move(info));
    });
    pane->observations_.emplace_back("orvane.editorPerformSave", [weak](const OrvaneNotification& n) {
        auto p = weak.lock();
        if (p && p->addressedToMe(n)) p->performSave();
    });
    return pane;
}

std::shared_ptr<FinderViewModel> FilePreviewPane::makeFinder(const fs::path& root) {
    auto finder = std::make_shared<FinderViewModel>(root);
    finder->previewHost = attach(*finder);
    return finder;
}

std::shared_ptr<FilePreviewPane> FilePreviewPane::of(const FinderViewModel& finder) {
    // previewHost is a shared_ptr<void>, so the cast is unchecked: nothing but a FilePreviewPane
    // may be stored there. An empty host gives null.
    return std::static_pointer_cast<FilePreviewPane>(finder.previewHost);
}

void FilePreviewPane::setMode(InspectorMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    notify(Change::mode);
}

int FilePreviewPane::observe(Observer observer) {
    observers_.emplace_back(++nextToken_, std::move(observer));
    return nextToken_;
}

void FilePreviewPane::unobserve(int token) {
    std::erase_if(observers_, [token](auto& o) { return o.first == token; });
}

void FilePreviewPane::notify(Change change) {
    // A copy: an observer may stop observing while it is told.
    auto observers = observers_;
    // An observer removed during this round is still in the copy and hears this change, so what it
    // captured must last until the round ends.
    for (auto& [token, observer] : observers) observer(change);
}

std::string FilePreviewPane::diffText() const {
    auto& item = finder_->selectedItem;
    if (!item || item->kind != ItemKind::file) return "No file selected.";
    // Git runs in the file's own folder with the bare name, so the finder's root need not be the
    // repository's. The "--" keeps a name such as "-p" from being read as an option.
    auto r = GitRunner::run({"git", "diff", "--no-color", "--", item->url.filename().string()}, item->url.parent_path(),
                            std::chrono::seconds(10));
    if (!r.succeeded()) return "No diff: this file is not in a git repository.";
    if (r.standardOutput.empty()) return "No uncommitted changes.";
    return r.standardOutput;
}

std::shared_ptr<FilePreviewPane> FilePreviewPane::forTab(const UUID& tabID) {
    for (auto& w : panes())
        if (auto p = w.lock(); p && p->finder_->tabID == tabID) return p;
    return nullptr;
}

bool FilePreviewPane::addressedToMe(const OrvaneNotification& n) const {
    auto it = n.userInfo.find("tabID");
    std::optional<UUID> wanted;
    if (it != n.userInfo.end() && it->is_string()) wanted = UUID::parse(it->get<std::string>());
    return wanted == finder_->tabID;
}

// Brings the document in line with the selection. A folder, an unreadable file or no selection
// leaves no document, and the failure of an earlier save is forgotten along with the old one.
void FilePreviewPane::reload() {
    auto& selected = finder_->selectedItem;
    // Choosing the file that is being edited again keeps its unsaved text.
    if (document_ && document_->isDirty() && selected && selected->url == document_->path()) {
        notify(Change::selection);
        return;
    }
    document_.reset();
    lastSaveFailure_.reset();
    auto& item = finder_->selectedItem;
    if (item && item->kind == ItemKind::file) {
        EditorDocument doc;
        if (doc.load(item->url)) document_ = std::move(doc);
    }
    syncDirty();
    notify(Change::selection);
}

bool FilePreviewPane::edit(std::string text) {
    if (mode_ != InspectorMode::edit || !document_) return false;
    // Unchanged text is accepted but not announced, so a view that writes back what it was just
    // told does not start a loop.
    if (text == document_->text()) return true;
    document_->setText(std::move(text));
    syncDirty();
    notify(Change::text);
    return true;
}

void FilePreviewPane::syncDirty() { finder_->isEditorDirty = document_ && document_->isDirty(); }

void FilePreviewPane::performSave() {
    if (!document_) {
        lastSaveFailure_ = "No file is open in the editor";
        return;
    }
    // A clean document is not written, and its earlier failure is cleared. Change::saved follows a
    // failed write too, so observers must read lastSaveFailure() to learn the result.
    lastSaveFailure_ = document_->isDirty() ? document_->save() : std::nullopt;
    syncDirty();
    notify(Change::saved);
}

} // namespace orvane
