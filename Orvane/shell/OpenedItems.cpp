/*
 * Sorts files and links handed to the application by type and either posts them to the windows or
 * keeps them for later. Posting needs both a first takePending call and at least one observing
 * window; otherwise drawings and links wait in pending_, in order. A mounting window collects them
 * with takePending and must also be counted through setObservingWindows before later items reach
 * it directly.
 */
#include "shell/OpenedItems.h"

#include "platform/OrvaneLog.h"
#include "platform/OrvaneNotificationCenter.h"

#include <algorithm>
#include <cctype>

namespace orvane {
namespace {
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

OpenedItems& OpenedItems::shared() {
    static OpenedItems instance;
    return instance;
}

OpenedItems::Route OpenedItems::classify(const std::string& item) {
    auto colon = item.find(':');
    auto scheme = colon == std::string::npos ? std::string() : lower(item.substr(0, colon));
    std::string path = item;
    if (scheme == "file" && item.rfind("file://", 0) == 0) path = item.substr(7);
    auto ext = lower(std::filesystem::path(path).extension().string());
    if (ext == ".orvaneplugin") return Route::plugin;
    if (ext == ".orvaneiconpack") return Route::iconPack;
    if (ext == ".excalidraw") return Route::drawing;
    if (scheme == "http" || scheme == "https") return Route::webLink;
    return Route::ignored;
}

void OpenedItems::open(const std::vector<std::string>& items) {
    for (const auto& item : items) {
        switch (classify(item)) {
        case Route::plugin:
        case Route::iconPack:
            // Installing plug-ins and icon packs belongs to subsystems not built yet.
            OrvaneLog::console("[Orvane] cannot install " + item +
                               ": plug-ins and icon packs are not supported yet");
            break;
        case Route::drawing: {
            std::string path = item.rfind("file://", 0) == 0 ? item.substr(7) : item;
            // Made absolute at once, because a queued path may be used after the working directory
            // has changed.
            openDrawing(std::filesystem::absolute(path));
            break;
        }
        case Route::webLink:
            openWebURL(item);
            break;
        case Route::ignored:
            break;
        }
    }
}

void OpenedItems::openDrawing(const std::filesystem::path& file) {
    if (!deliverNow()) {
        pending_.drawings.push_back(file);
        return;
    }
    OrvaneNotificationCenter::shared().post("orvane.openExcalidrawFile", {},
                                            JSONValue{{"file", file.string()}});
}

void OpenedItems::openWebURL(const std::string& url) {
    if (!deliverNow()) {
        pending_.webURLs.push_back(url);
        return;
    }
    // The payload is a std::any holding a std::string, so an observer must cast to exactly that
    // type; drawings travel as JSON instead.
    OrvaneNotificationCenter::shared().post("orvane.openURLInNewWebTab", std::any(url));
}

OpenedItems::Pending OpenedItems::takePending() {
    // Set even when nothing was waiting: from now on the number of observing windows alone decides
    // between posting and queueing.
    didMountContentView_ = true;
    Pending out = std::move(pending_);
    // A moved-from vector has an unspecified state, so the lists are reset to make sure no item is
    // handed over twice.
    pending_ = {};
    return out;
}

const std::string& OpenedItems::newDrawingTemplate() {
    static const std::string text =
        R"({"type":"excalidraw","version":2,"source":"orvane","elements":[],"appState":{"viewBackgroundColor":"#ffffff","gridSize":null},"files":{}})";
    return text;
}

} // namespace orvane
