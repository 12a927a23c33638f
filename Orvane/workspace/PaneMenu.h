#pragma once

#include "workspace/SplitNode.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;

// One item of the pane menu, as data; views render it as a menu model.
struct PaneMenuEntry {
    enum class Kind { action, submenu, divider };
    Kind kind = Kind::divider;
    std::string title;
    bool isEnabled = true;
    std::function<void()> perform;
    std::vector<PaneMenuEntry> entries;

    static PaneMenuEntry action(std::string title, bool enabled, std::function<void()> perform) {
        return {Kind::action, std::move(title), enabled, std::move(perform), {}};
    }
    static PaneMenuEntry submenu(std::string title, std::vector<PaneMenuEntry> entries) {
        return {Kind::submenu, std::move(title), true, {}, std::move(entries)};
    }
    static PaneMenuEntry divider() { return {}; }
};

// The file prompts of the drawing items; a view layer installs them. None back: nothing happens.
struct PaneMenuPrompts {
    static std::function<void(std::function<void(std::optional<std::filesystem::path>)>)> newCanvasFile;
    static std::function<void(std::function<void(std::optional<std::filesystem::path>)>)> existingCanvasFile;
};

// The pane menu of one pane, computed afresh each time it opens.
struct PaneContextMenuItems {
    SplitNode::LeafData leafData;
    std::weak_ptr<ProjectTab> tab;
    std::function<void()> onRename;
    std::function<void()> onClose;

    std::vector<PaneMenuEntry> entries() const;
};

} // namespace orvane
