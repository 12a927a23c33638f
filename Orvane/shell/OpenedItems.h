#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvane {

// Files and links handed to the application. Until the first main window's content takes the
// pending lists, drawings and links wait here; a later hand-over while no window observes
// (every window closed) is queued again instead of being lost.
class OpenedItems {
public:
    static OpenedItems& shared();

    enum class Route { plugin, iconPack, drawing, webLink, ignored };
    static Route classify(const std::string& item);

    // Routes each item in order; plug-ins and icon packs go to their installers.
    void open(const std::vector<std::string>& items);
    void openDrawing(const std::filesystem::path& file);
    void openWebURL(const std::string& url);

    // Taken once per window mount: the lists are handed over and emptied.
    struct Pending {
        std::vector<std::filesystem::path> drawings;
        std::vector<std::string> webURLs;
    };
    Pending takePending();
    // A window that observes the open notifications says so; with none observing, items queue.
    void setObservingWindows(int count) { observingWindows_ = count; }
    bool didMountContentView() const { return didMountContentView_; }
    const Pending& pending() const { return pending_; }

    // The new-drawing template, written as its UTF-8 bytes.
    static const std::string& newDrawingTemplate();

private:
    bool deliverNow() const { return didMountContentView_ && observingWindows_ > 0; }
    Pending pending_;
    bool didMountContentView_ = false;
    int observingWindows_ = 0;
};

} // namespace orvane
