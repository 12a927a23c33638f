/*
 * Walks a folder tree into one flat, ordered list, optionally handing entries on while the walk is
 * still running. scan opens the root and runs a ScanJob, whose scanFolder sorts and examines one
 * folder, then appends each child followed by everything below it. Subfolders may be scanned on
 * helper threads into lists of their own, which are joined in name order. Only the call that fills
 * the final list feeds the sink, so the sink runs on the caller's thread and needs no lock.
 */
#include "WorktreeScanner.h"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane::agent {
namespace {

std::int64_t mtimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Folders near the top are scanned on helper threads while they are free; the results
// are joined in scan order, so the list is the same as a one-thread walk gives.
class ScanJob {
public:
    using Sink = std::function<void(std::span<const remote::SnapshotEntry>)>;

    ScanJob(bool showHidden, int maxDepth, std::vector<remote::SnapshotEntry>* result, const Sink* sink)
        : showHidden_(showHidden), maxDepth_(maxDepth), result_(result), sink_(sink),
          helpers_(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) - 1) {}

    // Takes ownership of dirFD: closedir closes it at the end, or close does when the stream
    // cannot be opened. childDepth is the depth of the entries in this folder, 1 for those
    // directly below the root.
    void scanFolder(int dirFD, const std::string& prefix, int childDepth,
                    std::vector<remote::SnapshotEntry>& out) {
        DIR* dir = ::fdopendir(dirFD);
        if (!dir) {
            ::close(dirFD);
            return;
        }
        struct Item {
            std::string name;
            unsigned char type;
        };
        std::vector<Item> items;
        while (dirent* d = ::readdir(dir)) {
            std::string_view n(d->d_name);
            if (n == "." || n == "..") continue;
            items.push_back({std::string(n), d->d_type});
        }
        // readdir returns names in whatever order the file system keeps them; sorting makes
        // repeated scans comparable.
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
        // This descriptor belongs to dir and is valid until closedir. Children are examined and
        // opened relative to it, so no full path has to be looked up again.
        int fd = ::dirfd(dir);

        struct Child {
            std::optional<remote::SnapshotEntry> entry;
            int folderFD = -1;
            std::string path;
            std::future<std::vector<remote::SnapshotEntry>> below;
        };
        std::vector<Child> children;
        children.reserve(items.size());
        for (auto& item : items) {
            struct stat st {};
            // A link is described as itself, so a link to a folder is listed as a "file" with
            // symlink set and is not entered.
            bool haveInfo = ::fstatat(fd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            // When the details cannot be read, the type from the listing decides. Such a child
            // gets no entry, but a folder may still be entered.
            bool isFolder = haveInfo ? S_ISDIR(st.st_mode) : item.type == DT_DIR;
            // The depth limit applies to folders only. With a limit of 1, folder "a" is listed and
            // entered and its files appear, but its subfolder "a/b" is left out.
            if (isFolder && (WorktreeScanner::isSkippedFolderName(item.name) || childDepth > maxDepth_))
                continue;
            if (!showHidden_ && item.name.front() == '.') continue;
            Child child;
            child.path = prefix.empty() ? item.name : prefix + "/" + item.name;
            if (haveInfo && !WorktreeScanner::isJunkName(item.name)) {
                remote::SnapshotEntry e;
                e.path = child.path;
                e.name = std::move(item.name);
                e.kind = isFolder ? "folder" : "file";
                e.size = static_cast<std::int64_t>(st.st_size);
                e.mtimeNs = mtimeNs(st);
                e.hidden = e.name.front() == '.';
                e.symlink = S_ISLNK(st.st_mode);
                child.entry = std::move(e);
            }
            if (isFolder) {
                // The name was moved into the entry if one was made, so it must be read from
                // there.
                const std::string& name = child.entry ? child.entry->name : item.name;
                // O_NOFOLLOW makes the open fail if the folder was replaced by a link after it was
                // examined.
                child.folderFD = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child.folderFD >= 0 && takeHelper()) {
                    int childFD = child.folderFD;
                    // The helper now owns the descriptor. Clearing it here keeps the second pass
                    // from scanning the folder again.
                    child.folderFD = -1;
                    child.below =
                        std::async(std::launch::async, [this, childFD, path = child.path, childDepth] {
                            std::vector<remote::SnapshotEntry> below;
                            scanFolder(childFD, path, childDepth + 1, below);
                            releaseHelper();
                            return below;
                        });
                }
            }
            children.push_back(std::move(child));
        }
        // The second pass fixes the order: each entry, then its subtree, then the next name, as in
        // "a", "a/x", "b". Waiting for every helper here also keeps the job alive as long as they
        // use it.
        for (auto& child : children) {
            if (child.entry) out.push_back(std::move(*child.entry));
            // A helper's list is never the final one, so helpers do not touch flushed_.
            if (&out == result_) flush(false);
            if (child.below.valid()) {
                auto below = child.below.get();
                out.insert(out.end(), std::make_move_iterator(below.begin()),
                           std::make_move_iterator(below.end()));
            } else if (child.folderFD >= 0) {
                scanFolder(child.folderFD, child.path, childDepth + 1, out);
            }
        }
        ::closedir(dir);
    }

    // Hands the entries not yet handed on to the sink, in runs of a useful size.
    void flush(bool all) {
        // Runs hold at least 256 entries, except the last one, which the final call sends whatever
        // its size. Nothing new means no call.
        if (!sink_ || result_->size() == flushed_ || (!all && result_->size() - flushed_ < 256)) return;
        (*sink_)(
            std::span<const remote::SnapshotEntry>(result_->data() + flushed_, result_->size() - flushed_));
        flushed_ = result_->size();
    }

private:
    bool takeHelper() {
        int free = helpers_.load();
        // A failed exchange reloads free, so the count is tested again and cannot drop below zero.
        // With none free the caller scans the folder itself instead of waiting.
        while (free > 0)
            if (helpers_.compare_exchange_weak(free, free - 1)) return true;
        return false;
    }
    void releaseHelper() { helpers_.fetch_add(1); }

    const bool showHidden_;
    const int maxDepth_;
    std::vector<remote::SnapshotEntry>* const result_;
    const Sink* const sink_;
    std::size_t flushed_ = 0;
    std::atomic<int> helpers_;
};

} // namespace

// Applied to folders only, and even when hidden names are shown; a plain file with one of these
// names is not skipped by this list.
bool WorktreeScanner::isSkippedFolderName(std::string_view n) {
    static constexpr std::string_view kSkipped[] = {".git",        "node_modules", ".DS_Store",
                                                    "__pycache__", ".Trashes",     ".Spotlight-V100",
                                                    ".fseventsd",  "DerivedData",  ".build"};
    return std::find(std::begin(kSkipped), std::end(kSkipped), n) != std::end(kSkipped);
}

bool WorktreeScanner::isJunkName(std::string_view n) {
    return n == ".DS_Store" || n == "Icon\r" || n.starts_with("._");
}

std::vector<remote::SnapshotEntry> WorktreeScanner::scan(const std::string& root, bool showHidden,
                                                         int maxDepth) {
    return scan(root, showHidden, maxDepth, nullptr);
}

std::vector<remote::SnapshotEntry>
WorktreeScanner::scan(const std::string& root, bool showHidden, int maxDepth,
                      const std::function<void(std::span<const remote::SnapshotEntry>)>& onEntries) {
    std::vector<remote::SnapshotEntry> out;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A root that cannot be opened gives the same empty list as an empty folder.
    if (fd < 0) return out;
    ScanJob job(showHidden, maxDepth, &out, onEntries ? &onEntries : nullptr);
    job.scanFolder(fd, "", 1, out);
    job.flush(true);
    return out;
}

} // namespace orvane::agent
