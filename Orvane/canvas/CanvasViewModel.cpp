/*
 * Renames a drawing's file within its folder. filePath changes just after the kernel reports
 * success, so after an error the model still has its old path.
 */
#include "canvas/CanvasViewModel.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;

std::expected<std::string, std::string> CanvasViewModel::renameCurrentFile(const std::string& baseName) {
    if (!filePath) return std::unexpected("The drawing has not been saved yet, so it has no file to rename.");
    // A slash would lead to another folder, and a zero byte would cut the name short in the system
    // call.
    if (baseName.empty() || baseName == "." || baseName == ".." || baseName.find('/') != std::string::npos ||
        baseName.find('\0') != std::string::npos)
        return std::unexpected("\"" + baseName + "\" can't be used as a file name.");
    fs::path from(*filePath);
    // The extension is appended, not swapped: "plan.v2" becomes "plan.v2.excalidraw".
    auto to = from.parent_path() / (baseName + ".excalidraw");
    // An unchanged name must end here, because the file itself would make the no-replace rename
    // fail with EEXIST.
    if (to == from) return to.string();
    // Never over another file: the kernel refuses when the new name exists.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return std::unexpected("A file named \"" + to.filename().string() + "\" already exists.");
        return std::unexpected(std::string("The drawing could not be renamed: ") + std::strerror(errno));
    }
    filePath = to.string();
    return *filePath;
}

} // namespace orvane
