#pragma once

#include "OrvaneUUID.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;
class TerminalPane;
class CanvasShell;

// The live shells of closed windows, kept until a restored window asks for them by
// session identity. Main thread only.
class ParkedSessions {
public:
    static ParkedSessions& shared();

    std::map<UUID, std::shared_ptr<TerminalPane>> sessions;
    std::map<UUID, std::shared_ptr<CanvasShell>> canvasShells;
    int parkedInLastRound = 0;
    int adoptedInLastRound = 0;

    void park(const std::vector<std::shared_ptr<ProjectTab>>& tabs);
    std::shared_ptr<TerminalPane> adopt(const UUID& id);
    void noteRestoreFinished();
    void endCanvasShellsAtQuit();

    // Where the round lines go (the terminal diagnostics log in the application).
    std::function<void(const std::string&)> noteLine;
};

} // namespace orvane
