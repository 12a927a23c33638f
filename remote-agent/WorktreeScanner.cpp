#include "WorktreeScanner.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::agent {
namespace {

struct ScanState {
    bool showHidden;
    int maxDepth;
    std::vector<remote::SnapshotEntry>* out;
};

std::int64_t mtimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

void scanFolder(int dirFD, const std::string& prefix, int childDepth, const ScanState& s) {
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
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    int fd = ::dirfd(dir);
    for (const auto& item : items) {
        struct stat st {};
        bool haveInfo = ::fstatat(fd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        bool isFolder = haveInfo ? S_ISDIR(st.st_mode) : item.type == DT_DIR;
        if (isFolder && (WorktreeScanner::isSkippedFolderName(item.name) || childDepth > s.maxDepth))
            continue;
        if (!s.showHidden && item.name.front() == '.') continue;
        std::string path = prefix.empty() ? item.name : prefix + "/" + item.name;
        if (haveInfo && !WorktreeScanner::isJunkName(item.name)) {
            remote::SnapshotEntry e;
            e.path = path;
            e.name = item.name;
            e.kind = isFolder ? "folder" : "file";
            e.size = static_cast<std::int64_t>(st.st_size);
            e.mtimeNs = mtimeNs(st);
            e.hidden = item.name.front() == '.';
            e.symlink = S_ISLNK(st.st_mode);
            s.out->push_back(std::move(e));
        }
        if (isFolder) {
            int child = ::openat(fd, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) scanFolder(child, path, childDepth + 1, s);
        }
    }
    ::closedir(dir);
}

} // namespace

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
    std::vector<remote::SnapshotEntry> out;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    scanFolder(fd, "", 1, ScanState{showHidden, maxDepth, &out});
    return out;
}

} // namespace orvane::agent
