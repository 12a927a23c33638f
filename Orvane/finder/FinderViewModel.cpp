#include "finder/FinderViewModel.h"

namespace orvane {

namespace fs = std::filesystem;

FinderViewModel::FinderViewModel(fs::path root) { rootURL = std::move(root); }

std::optional<fs::path> FinderViewModel::resolveUnderRoot(const std::string& relativePath) const {
    if (!rootURL) return std::nullopt;
    std::string rel = relativePath;
    while (rel.starts_with("/")) rel.erase(0, 1);
    auto normal = fs::path(rel).lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
    return (*rootURL / normal).lexically_normal();
}

bool FinderViewModel::selectFileByRelativePath(const std::string& relativePath) {
    auto target = resolveUnderRoot(relativePath);
    std::error_code ec;
    if (!target || !fs::exists(fs::symlink_status(*target, ec))) return false;
    FileItem item;
    item.url = *target;
    item.name = target->filename().string();
    if (item.name.empty()) item.name = target->parent_path().filename().string();
    item.kind = fs::is_directory(*target, ec) ? ItemKind::folder : ItemKind::file;
    if (item.kind == ItemKind::file) item.size = fs::file_size(*target, ec);
    item.modified = fs::last_write_time(*target, ec);
    if (fs::is_symlink(fs::symlink_status(*target, ec))) item.symlinkTarget = fs::read_symlink(*target, ec);
    selectedItem = std::move(item);
    if (onSelectionChanged) onSelectionChanged();
    return true;
}

} // namespace orvane
