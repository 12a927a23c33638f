/*
 * Keeps one folder per icon pack under folder_ and an in-memory list of the valid ones. The disk
 * is the source of truth: refresh() rebuilds installedPacks_ from it, while install() and remove()
 * change the disk and then rescan. Scanning and installing both go through readManifest(), so a
 * pack is judged by the same rules each time. A reference into installedPacks() holds only until
 * the next refresh().
 */
#include "editor/FileIconPackManager.h"

#include "AtomicFileWriter.h"
#include "JSONValue.h"
#include "foundation/OrvaneStorageIdentity.h"

#include <algorithm>

namespace orvane {

namespace {
// The identifier is joined to folder_ and the result is passed to remove_all(), so it must name
// one direct child. "mocha" passes; "", ".", ".." and "a/b" are refused.
bool isSafeID(const std::string& id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
           id.find('\0') == std::string::npos;
}
} // namespace

FileIconPackManager& FileIconPackManager::shared() {
    // Allocated once and not deleted, so it stays usable while other statics are destroyed at
    // exit.
    static FileIconPackManager* instance =
        new FileIconPackManager(OrvaneStorageIdentity::storageRoot() / "icon-packs");
    return *instance;
}

FileIconPackManager::FileIconPackManager(std::filesystem::path packsFolder)
    : folder_(std::move(packsFolder)) {
    refresh();
}

std::optional<FileIconPackManifest> FileIconPackManager::readManifest(const std::filesystem::path& folder) {
    auto text = readWholeFile(folder / "manifest.json");
    if (!text) return std::nullopt;
    auto json = parseJSON(*text);
    if (!json || !json->is_object()) return std::nullopt;
    // Yields none both for a missing key and for a value that is not text: a numeric id rejects
    // the manifest, a numeric recommendedAppearance is just left out.
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = json->find(key);
        if (it == json->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto id = str("id"), name = str("name");
    if (!id || !name || !isSafeID(*id)) return std::nullopt;
    return FileIconPackManifest{*id, *name, str("recommendedAppearance")};
}

void FileIconPackManager::refresh() {
    installedPacks_.clear();
    std::error_code ec;
    // A packs folder that does not exist yet sets ec, which ends the loop with an empty list
    // instead of throwing.
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory()) continue;
        auto manifest = readManifest(it->path());
        // The folder name must equal the identifier, because remove() finds a pack by joining its
        // identifier to folder_.
        if (!manifest || manifest->id != it->path().filename().string()) continue;
        installedPacks_.push_back({manifest->id, *manifest, it->path(), false});
    }
    std::sort(installedPacks_.begin(), installedPacks_.end(),
              [](const auto& a, const auto& b) { return a.manifest.name < b.manifest.name; });
}

std::expected<InstalledIconPack, FileIconPackManager::Failure>
FileIconPackManager::install(const std::filesystem::path& folder) {
    auto manifest = readManifest(folder);
    if (!manifest)
        return std::unexpected(
            Failure{Error::invalidManifest, "The icon pack has an invalid or missing manifest.json"});
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    auto target = folder_ / manifest->id;
    // Installing a pack from its own installed folder must stop here: the remove_all() below would
    // delete the source before it is copied.
    if (std::filesystem::equivalent(folder, target, ec))
        return std::unexpected(Failure{Error::installFailed, "Failed to install the icon pack"});
    std::filesystem::remove_all(target, ec);
    if (ec) return std::unexpected(Failure{Error::fileSystem, ec.message()});
    std::filesystem::copy(folder, target, std::filesystem::copy_options::recursive, ec);
    if (ec) return std::unexpected(Failure{Error::fileSystem, ec.message()});
    refresh();
    for (const auto& pack : installedPacks_)
        if (pack.id == manifest->id) return pack;
    return std::unexpected(Failure{Error::installFailed, "Failed to install the icon pack"});
}

std::expected<void, FileIconPackManager::Failure> FileIconPackManager::remove(const std::string& packID) {
    if (!isSafeID(packID)) return {};
    auto target = folder_ / packID;
    std::error_code ec;
    if (!std::filesystem::is_directory(target, ec)) return {};
    std::filesystem::remove_all(target, ec);
    // A failed delete may have removed part of the pack, so the list is read again before
    // reporting.
    if (ec) {
        refresh();
        return std::unexpected(Failure{Error::fileSystem, ec.message()});
    }
    refresh();
    // Called after refresh(), so a listener that reads installedPacks() no longer finds the pack.
    if (didRemove) didRemove(packID);
    return {};
}

} // namespace orvane
