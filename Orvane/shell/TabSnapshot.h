#pragma once

#include "OrvaneUUID.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What the quit question and the close guard read of one tab, taken from the window's tabs
// through its state provider: its kind, engine, the sessions of its split tree in leaf order,
// its canvas-engine shells and its drawing.
struct TabSnapshot {
    struct Pane {
        UUID id = UUID::random();
        bool isStarted = false;
        bool childExited = false;
        std::optional<std::string> foregroundJobName;
        bool agentBusy = false; // working or waiting
        std::optional<std::string> mulvoSessionName;
    };
    struct CanvasShell {
        bool started = false;
        std::optional<int> exitStatus;
        bool hasPtyHost = false;
        std::optional<std::string> foregroundJobName;
    };
    struct Drawing {
        bool isDirty = false;
        std::optional<std::string> filePath;
    };

    bool isCanvasTab = false;
    bool canvasEngine = false;
    std::vector<Pane> panes;
    std::map<UUID, CanvasShell> canvasShells;
    std::optional<Drawing> drawing;
};

} // namespace orvane
