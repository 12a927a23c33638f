/*
 * Declares the window index with its JSON form, and the registry that loads and saves it as a
 * whole through a serial queue, handing out copies so that an edit reaches the disk through save
 * or upsert.
 */
#pragma once

#include "OrvaneUUID.h"
#include "platform/SerialQueue.h"
#include "workspace/SavedDate.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The index of the windows that have a saved session ("index.json").
struct WindowsIndex {
    struct Entry {
        UUID windowID;
        std::int64_t zOrder = 0;
        // Empty while the window is open; windowIDsToReopen goes by this alone.
        std::optional<SavedDate> lastClosedAt;
        bool operator==(const Entry&) const = default;
    };
    std::int64_t schemaVersion = 1;
    std::vector<Entry> entries;
    SavedDate updatedAt{};
    bool operator==(const WindowsIndex&) const = default;

    std::string encode() const;
    static std::optional<WindowsIndex> decode(std::string_view text);
};

class WindowsRegistry {
public:
    static WindowsRegistry& shared();
    explicit WindowsRegistry(std::filesystem::path windowsRoot);
    ~WindowsRegistry();

    WindowsIndex load();
    void save(WindowsIndex index);
    WindowsIndex upsert(const UUID& windowID, std::optional<std::int64_t> zOrder = std::nullopt);
    std::vector<UUID> windowIDsToReopen();
    UUID acquirePrimaryWindowID();

private:
    // Does not enter the queue itself, so call it from a block on queue_.
    WindowsIndex loadOnQueue();
    std::filesystem::path root_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace orvane
