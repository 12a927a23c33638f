#pragma once

// The file model of one local project tab. So far it holds the selected file, which the
// preview pane and the socket's editor methods read; listing, watching and git state come
// with the finder views.
#include "workspace/TabModels.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

enum class ItemKind { file, folder };

// The selected file or folder.
struct FileItem {
    std::string name;
    std::filesystem::path url;
    ItemKind kind = ItemKind::file;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    std::optional<std::filesystem::path> symlinkTarget;
};

// How far the model got finding out whether its folder is a git checkout.
enum class GitProbeOutcome { probing, failure, unknown, repo, notRepo };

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
    // The folder's git state as last read; what plug-ins are told of.
    std::optional<std::string> gitBranch;
    GitProbeOutcome gitProbeOutcome = GitProbeOutcome::unknown;
    int gitStagedCount = 0, gitModifiedCount = 0, gitUntrackedCount = 0;
    // Told after every change of the selection (the preview loads from here).
    std::function<void()> onSelectionChanged;
    // The preview that shows this model's selection, kept alive with the model.
    std::shared_ptr<void> previewHost;

    // The finder of a tab, when the tab has a local one.
    static FinderViewModel* of(const std::shared_ptr<TabFinder>& finder) {
        return dynamic_cast<FinderViewModel*>(finder.get());
    }
};

} // namespace orvane
