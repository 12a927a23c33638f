#pragma once

#include "shell/TabSnapshot.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// What quitting would stop, counted over the tabs of every window.
struct QuitSummary {
    int spaces = 0;
    int tabs = 0;
    std::vector<std::string> jobs;
    int running = 0;
    int agents = 0;
    std::vector<std::string> unsaved;

    void add(const TabSnapshot& tab, std::set<std::string>& seenJobs);
    std::string alertBody() const;
    bool isWarning() const { return running > 0 || agents > 0 || !unsaved.empty(); }
};

// What closing a window leaves running, for the close guard.
struct SessionInventory {
    std::int64_t liveShells = 0;
    std::int64_t agentsMidTurn = 0;
    std::int64_t tabs = 0;
    std::int64_t canvasShells = 0;

    void add(const TabSnapshot& tab);
    static SessionInventory inventory(const std::vector<std::vector<TabSnapshot>>& windows);
    // The close sheet's text.
    std::string closeBody() const;
    // The diagnostics line written for a close that goes ahead.
    std::string closingNote(const std::string& reason) const;
};

} // namespace orvane
