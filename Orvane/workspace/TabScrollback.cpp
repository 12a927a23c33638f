/*
 * Saves the styled text of a tab's terminals to files, and later makes panes that have not started
 * print that text before they run their own program. Capturing gives a map of session id to file
 * name, which is put on a copy of the saved split tree; replaying pairs that tree's leaves with
 * the panes of a tab. Replay works by replacing a pane's launch arguments, so it has to come after
 * the tab's split tree is built and before its panes start.
 */
#include "workspace/TabScrollback.h"

#include "terminal/FrozenScrollback.h"
#include "terminal/GhosttySession.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/ProjectTab.h"

#include <pwd.h>
#include <unistd.h>

#include <functional>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// SHELL=zsh is not absolute, so it falls through to the passwd entry and then to /bin/sh.
std::string loginShell() {
    if (const char* shell = getenv("SHELL"); shell && *shell == '/' && access(shell, X_OK) == 0) return shell;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell == '/') return pw->pw_shell;
    return "/bin/sh";
}

// Each node is copied, splits included, because copying a node alone would still share its
// children. A leaf without an entry in the map keeps the file it named before.
SavedSplitNodePtr copyWithFiles(const SavedSplitNodePtr& node, const std::map<UUID, std::string>& files) {
    if (!node) return nullptr;
    auto out = std::make_shared<SavedSplitNode>(*node);
    if (node->isLeaf) {
        if (node->sessionID)
            if (auto it = files.find(*node->sessionID); it != files.end()) out->scrollbackFile = it->second;
        return out;
    }
    out->first = copyWithFiles(node->first, files);
    out->second = copyWithFiles(node->second, files);
    return out;
}

// Leaves come first child before second, the order that matching by position counts in. The
// pointers are borrowed and last as long as the tree.
std::vector<const SavedSplitNode*> leavesOf(const SavedSplitNodePtr& tree) {
    std::vector<const SavedSplitNode*> out;
    std::function<void(const SavedSplitNode*)> walk = [&](const SavedSplitNode* n) {
        if (!n) return;
        if (n->isLeaf) {
            out.push_back(n);
            return;
        }
        walk(n->first.get());
        walk(n->second.get());
    };
    walk(tree.get());
    return out;
}

} // namespace

fs::path TabScrollback::folder(const UUID& folderID) {
    return FrozenScrollback::folder() / folderID.uuidString();
}

std::optional<std::string> TabScrollback::captureSession(TerminalPane& pane, const UUID& folderID) {
    if (pane.tmuxSessionName) return std::nullopt; // tmux keeps its own history
    // Text can be read from an engine session with a live surface; a bare pane record gives none.
    auto* session = dynamic_cast<GhosttySession*>(&pane);
    if (!session || !session->surface()) return std::nullopt;
    auto text = session->surface()->readTextStyled(TextRegion::screen);
    if (!text || text->empty()) return std::nullopt;
    auto transcript = GhosttySession::frozenTranscriptText(*text, kMaxBytes);
    if (!transcript) return std::nullopt;
    return FrozenScrollback::write(*transcript, folderID, pane.id);
}

std::map<UUID, std::string> TabScrollback::capture(ProjectTab& tab, const UUID& folderID) {
    std::map<UUID, std::string> files;
    if (!tab.splitRoot) return files;
    for (auto& s : tab.splitRoot->allSessions())
        if (auto name = captureSession(*s, folderID)) files[s->id] = *name;
    return files;
}

SavedSplitNodePtr TabScrollback::withFiles(const SavedSplitNodePtr& tree, const std::map<UUID, std::string>& files) {
    return copyWithFiles(tree, files);
}

// With saved leaves a, b, c, the panes x, b, z give just b its file, though both sides have three.
// Panes x, y, z share no identity and take the files of a, b, c in turn.
std::map<UUID, std::string> TabScrollback::assignments(const SavedSplitNodePtr& saved, const std::vector<Pane>& panes) {
    std::map<UUID, std::string> out;
    if (!saved) return out;
    auto leaves = leavesOf(saved);
    std::map<UUID, std::string> byID;
    for (auto* leaf : leaves)
        if (leaf->sessionID && leaf->scrollbackFile) byID[*leaf->sessionID] = *leaf->scrollbackFile;
    // Counted over all leaves, not over byID: a shared session without a file still rules out
    // matching by position.
    bool shared = false;
    for (auto* leaf : leaves)
        for (auto& p : panes)
            if (leaf->sessionID == p.sessionID) shared = true;
    if (shared) {
        for (auto& p : panes)
            if (auto it = byID.find(p.sessionID); it != byID.end()) out[p.sessionID] = it->second;
        return out;
    }
    if (leaves.size() != panes.size()) return out;
    for (std::size_t i = 0; i < panes.size(); ++i) {
        auto* leaf = leaves[i];
        // Names decide when both sides have one; an unnamed pane or leaf still pairs by its place.
        if (leaf->paneName && panes[i].name && *leaf->paneName != *panes[i].name) continue;
        if (leaf->scrollbackFile) out[panes[i].sessionID] = *leaf->scrollbackFile;
    }
    return out;
}

int TabScrollback::applyReplay(const SavedSplitNodePtr& saved, ProjectTab& tab, const UUID& folderID,
                               std::optional<Clock::time_point> at) {
    if (!tab.splitRoot) return 0;
    std::vector<Pane> panes;
    for (auto& leaf : tab.splitRoot->allLeaves())
        if (auto* s = leaf.content.session()) panes.push_back({s->id, leaf.paneName});
    auto files = assignments(saved, panes);
    int replaying = 0;
    for (auto& s : tab.splitRoot->allSessions()) {
        auto it = files.find(s->id);
        // Launch arguments have no effect on a pane that already runs.
        if (it == files.end() || s->isStarted() || s->tmuxSessionName) continue;
        // Only a plain file name inside the folder: a record never points elsewhere.
        if (it->second.find('/') != std::string::npos || it->second.starts_with(".")) continue;
        auto file = folder(folderID) / it->second;
        std::error_code ec;
        // A missing file leaves the pane's launch untouched, so it starts as usual.
        if (!fs::is_regular_file(file, ec)) continue;
        auto when = at;
        if (!when) {
            auto written = fs::last_write_time(file, ec);
            // File times use another clock, so the age is carried over: a file written 90 s ago
            // gives now minus 90 s. If the time cannot be read, now stands.
            when = Clock::now();
            if (!ec)
                *when -= std::chrono::duration_cast<Clock::duration>(fs::file_time_type::clock::now() - written);
        }
        // What the pane would have run, started once the transcript and the rule are printed.
        std::string then;
        // Arguments win over the command string. Each is quoted alone, while the string goes
        // through a shell because it may hold shell syntax.
        if (!s->launchArguments.empty()) {
            then = "exec";
            for (auto& a : s->launchArguments)
                then += " " + FrozenScrollback::quote(a);
        } else if (s->launchCommand) {
            then = "exec /bin/sh -c " + FrozenScrollback::quote(*s->launchCommand);
        } else {
            then = "exec " + FrozenScrollback::quote(loginShell()) + " -l";
        }
        // Call this once per start: a second call would take this wrapper for the pane's own
        // program and wrap it again.
        s->launchArguments = {"/bin/sh", "-c", FrozenScrollback::localReplayCommand(file, *when, then)};
        ++replaying;
    }
    return replaying;
}

} // namespace orvane
