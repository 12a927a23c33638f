#pragma once

#include "OrvaneUUID.h"
#include "workspace/SavedSplitNode.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;
class TerminalPane;
struct SavedTabState;

// The styled text of a tab's terminals kept on disk, so that a frozen tab on waking, or any
// tab after a relaunch, first shows what its panes showed. Files live in the frozen-scrollback
// folder under a folder id: the tab's for a frozen tab, the window's for the live tabs it
// checkpoints. Main thread only.
namespace TabScrollback {
using Clock = std::chrono::system_clock;
// A pane's transcript is capped, by whole lines from the end.
inline constexpr std::int64_t kMaxBytes = 262144;

struct Pane {
    UUID sessionID;
    std::optional<std::string> name;
};

// Writes the transcript of every started terminal of the tab that is not attached to tmux;
// returns session id to file name. Sessions whose text is blank or cannot be written have none.
std::map<UUID, std::string> capture(ProjectTab& tab, const UUID& folderID);
// The same for one session; none when there is nothing to keep.
std::optional<std::string> captureSession(TerminalPane& session, const UUID& folderID);

// A copy of the tree whose leaves name their files (the nodes are shared with older records).
SavedSplitNodePtr withFiles(const SavedSplitNodePtr& tree, const std::map<UUID, std::string>& files);

// Which saved file each pane replays: by session identity when any is shared, else by position
// when both trees have as many panes (a pair whose names differ is skipped), else nothing.
std::map<UUID, std::string> assignments(const SavedSplitNodePtr& saved, const std::vector<Pane>& panes);

// Makes each not yet started terminal of the tab print its file, a dim rule with the time and
// then run what it would have run; the rule gives `at`, else the time the file was written.
// tmux panes show tmux's own history. Returns how many panes will replay.
int applyReplay(const SavedSplitNodePtr& saved, ProjectTab& tab, const UUID& folderID,
                std::optional<Clock::time_point> at);

std::filesystem::path folder(const UUID& folderID);
} // namespace TabScrollback

} // namespace orvane
