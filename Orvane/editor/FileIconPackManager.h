#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What a pack's "manifest.json" says of it.
struct FileIconPackManifest {
    std::string id;
    std::string name;
    std::optional<std::string> recommendedAppearance;
};

struct InstalledIconPack {
    std::string id;
    FileIconPackManifest manifest;
    std::filesystem::path directory;
    bool isBundled = false;
};

// The file-icon packs the user installed under the storage root's "icon-packs" folder.
// Main thread.
class FileIconPackManager {
public:
    enum class Error { invalidManifest, installFailed, fileSystem };
    struct Failure {
        Error error;
        std::string message; // the sentence shown to the user
    };

    static FileIconPackManager& shared();
    explicit FileIconPackManager(std::filesystem::path packsFolder);

    const std::vector<InstalledIconPack>& installedPacks() const { return installedPacks_; }
    void refresh();
    // Copies the pack folder in under its manifest's identifier, replacing an older copy.
    std::expected<InstalledIconPack, Failure> install(const std::filesystem::path& folder);
    // Deletes an installed pack; a pack it does not hold is left alone.
    std::expected<void, Failure> remove(const std::string& packID);

    static std::optional<FileIconPackManifest> readManifest(const std::filesystem::path& folder);
    // Told when a pack was removed, so the settings model can drop it as the active pack.
    std::function<void(const std::string& packID)> didRemove;

private:
    std::filesystem::path folder_;
    std::vector<InstalledIconPack> installedPacks_;
};

} // namespace orvane
