#pragma once

// The file model of one local project tab: the selected file, which the preview pane and the
// socket's editor methods read, and the folder's git state, which the accessories strip shows.
// Listing and watching come with the file tree.
#include "git/GitHandler.h"
#include "workspace/TabModels.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

enum class ItemKind { file, folder };

// Whether the model's root lies in a git repository; failure when git could not tell.
enum class GitProbeOutcome { probing, failure, unknown, repo, notRepo };

// The selected file or folder.
struct FileItem {
    std::string name;
    std::filesystem::path url;
    ItemKind kind = ItemKind::file;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    std::optional<std::filesystem::path> symlinkTarget;
};

class FinderViewModel : public TabFinder {
public:
    explicit FinderViewModel(std::filesystem::path root);

    // Main thread. Joins the text to the root folder (a leading slash included) and selects
    // what exists there; false, selecting nothing, when nothing exists there or the text
    // climbs out of the root.
    bool selectFileByRelativePath(const std::string& relativePath);
    // Where a relative text lands under the root; none when ".." leaves it.
    std::optional<std::filesystem::path> resolveUnderRoot(const std::string& relativePath) const;

    std::optional<FileItem> selectedItem;
    // Told after every change of the selection (the preview loads from here).
    std::function<void()> onSelectionChanged;
    // The preview that shows this model's selection, kept alive with the model.
    std::shared_ptr<void> previewHost;

    // Git state, read off the main thread by refreshGitStatus; onGitChanged follows each read.
    // Plug-ins are told of it when the tab becomes active.
    GitProbeOutcome gitProbeOutcome = GitProbeOutcome::unknown;
    std::optional<std::string> gitBranch;
    GitSnapshot gitStatus;
    // The change whose diff the preview shows next.
    std::optional<GitSnapshot::Entry> pendingDiffEntry;
    std::function<void()> onGitChanged;
    void refreshGitStatus();
    // Blocks on git: the probe's own work, for any thread.
    static std::pair<GitProbeOutcome, GitSnapshot> probeGit(const std::filesystem::path& root);

    // Set for a folder on an SSH host; the remote agent, when it runs there.
    bool overSSH = false;
    bool hasRemoteAgent = false;

    void clearSelection();
    // Selects a path under the root (absolute or relative); false when it is not there.
    bool reveal(const std::string& path, int attempt = 0, bool relisted = false);

    // The finder of a tab, when the tab has a local one.
    static FinderViewModel* of(const std::shared_ptr<TabFinder>& finder) {
        return dynamic_cast<FinderViewModel*>(finder.get());
    }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int gitReads_ = 0;
};

} // namespace orvane
