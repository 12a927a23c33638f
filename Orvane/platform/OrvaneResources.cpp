#include "OrvaneResources.h"

#include "OrvaneResourcesDir.h"

namespace orvane {

std::filesystem::path resourcesDirectoryFor(const std::filesystem::path& executable,
                                            const std::filesystem::path& fallback) {
    // The style sheet marks a complete folder: an unrelated share/orvane does not count.
    auto installed = executable.parent_path().parent_path() / "share" / "orvane";
    std::error_code ec;
    if (!executable.empty() && std::filesystem::is_regular_file(installed / "orvane.css", ec)) return installed;
    return fallback;
}

const std::filesystem::path& resourcesDirectory() {
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        // The real file, so a link to the program (in PATH or a desktop folder) still finds its prefix.
        auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        return resourcesDirectoryFor(ec ? std::filesystem::path() : self, ORVANE_RESOURCES_DIR);
    }();
    return dir;
}

} // namespace orvane
