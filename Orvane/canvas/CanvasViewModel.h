#pragma once

#include <expected>
#include <optional>
#include <string>

namespace orvane {

// The model of one drawing document shown in a pane or a drawing tab.
class CanvasViewModel {
public:
    CanvasViewModel() = default;
    explicit CanvasViewModel(std::optional<std::string> path) : filePath(std::move(path)) {}

    std::optional<std::string> filePath;

    // Gives the file a new base name in its folder, keeping its extension; the new path, or why not.
    std::expected<std::string, std::string> renameCurrentFile(const std::string& baseName);

    void teardown() { tornDown_ = true; }
    bool isTornDown() const { return tornDown_; }

private:
    bool tornDown_ = false;
};

} // namespace orvane
