/*
 * Works out the texts and tags shown for a tab: subtitle, badge, agent icon, connection tag and
 * tooltip. Branch names pass through checkoutOf, which finds the repository of a folder, and
 * cachedBranch, which then reads HEAD in it. sidebarSubtitle tries sidebarBranch first and falls
 * back to a host, a folder or a fixed word. For frozen tabs the pane counts come from saved split
 * trees instead of live panes. The two caches are function statics and last as long as the
 * process.
 */
#include "workspace/ProjectTabStripDecorations.h"

#include "browser/WebBrowserViewModel.h"
#include "canvas/CanvasViewModel.h"
#include "agents/AgentCatalog.h"
#include "projects/OrvaneProjectStore.h"
#include "terminal/GhosttySession.h"
#include "workspace/ProjectTab.h"
#include "workspace/SavedSplitNode.h"
#include "workspace/TerminalPane.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unordered_map>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// No value means the file could not be opened or is empty, while a blank first line gives an empty
// string. Trimming lets files with CRLF endings compare like others.
std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

struct Checkout {
    fs::path gitDir; // empty: not in a repository
    bool linked = false;
};

// Where the repository of a folder lives is looked up once per folder; HEAD is read again
// only when its modification time changed, since branches change under us.
const Checkout& checkoutOf(const fs::path& folder) {
    static std::unordered_map<std::string, Checkout> cache;
    auto key = folder.lexically_normal().string();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    Checkout found;
    std::error_code ec;
    // Walks up to the nearest .git, so /r/src/x finds /r/.git. A relative path ends when
    // parent_path turns empty; an absolute one needs the root check below, because the root is its
    // own parent.
    for (fs::path dir = folder.lexically_normal(); !dir.empty(); dir = dir.parent_path()) {
        auto dotGit = dir / ".git";
        if (fs::is_directory(dotGit, ec)) {
            found.gitDir = dotGit;
            break;
        }
        if (fs::is_regular_file(dotGit, ec)) {
            // The prefix is 8 characters, so "gitdir: /r/.git/worktrees/wt" yields
            // /r/.git/worktrees/wt. A relative target is resolved against the directory holding
            // the file. Without this line the search still stops, and the folder counts as outside
            // a repository.
            if (auto text = firstLine(dotGit); text && text->rfind("gitdir: ", 0) == 0) {
                fs::path to = text->substr(8);
                found.gitDir = to.is_absolute() ? to : dir / to;
                found.linked = true;
            }
            break;
        }
        if (dir == dir.root_path()) break;
    }
    // Clearing comes before the insert, so the returned reference is to a live entry. References
    // handed out earlier die here; do not keep one across another call.
    if (cache.size() > 4096) cache.clear();
    return cache.emplace(key, found).first->second;
}

bool isWebLeaf(const SavedSplitNode& n) { return n.paneKind && *n.paneKind == "web"; }

// A frozen tab without a snapshot counts as 1, which callers show without a number.
int webPaneCount(const ProjectTab& tab) {
    if (tab.isFrozen) {
        if (!tab.frozenSnapshot) return 1;
        int n = 0;
        tab.frozenSnapshot->forEachLeaf([&](const SavedSplitNode& leaf) { n += isWebLeaf(leaf); });
        return n;
    }
    return static_cast<int>(tab.webLeafIDs().size());
}

// Zero for a tab that is not frozen or has no saved tree; callers add a count from two panes up.
int frozenLeafCount(const ProjectTab& tab) {
    if (tab.hibernation != TabHibernation::frozen || !tab.frozenRecord || !tab.frozenRecord->splitTree) return 0;
    return tab.frozenRecord->splitTree->leafCount();
}

const OrvaneTask* taskOf(const ProjectTab& tab) {
    if (!tab.projectID || !tab.taskID) return nullptr;
    const auto* project = OrvaneProjectStore::shared().project(tab.projectID);
    return project ? project->task(*tab.taskID) : nullptr;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

} // namespace

std::optional<std::string> cachedBranch(const fs::path& folder) {
    const auto& c = checkoutOf(folder);
    if (c.gitDir.empty()) return std::nullopt;
    // Every row of a rebuild asks: HEAD is read again only when it was rewritten.
    struct Head {
        fs::file_time_type written;
        std::optional<std::string> line;
    };
    static std::unordered_map<std::string, Head> heads;
    auto file = c.gitDir / "HEAD";
    std::error_code ec;
    // The time is taken before the content, so if HEAD is rewritten between the two, the older
    // time is stored and the next call reads again.
    auto written = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    auto& known = heads[file.string()];
    // A new entry has no line yet and is read at once. A failed read is likewise tried again next
    // time, not remembered.
    if (known.written != written || !known.line) known = {written, firstLine(file)};
    const auto& head = known.line;
    // The prefix is 16 characters, so "ref: refs/heads/feature/x" gives feature/x. A detached HEAD
    // holds a commit id and stops here.
    if (!head || head->rfind("ref: refs/heads/", 0) != 0) return std::nullopt;
    auto branch = head->substr(16);
    return branch.empty() ? std::nullopt : std::optional(branch);
}

bool cachedIsLinkedWorktree(const fs::path& folder) { return checkoutOf(folder).linked; }

std::string homeRelative(const std::string& folder, const std::string& home) {
    if (home.empty() || home == "/") return folder;
    if (folder == home) return "~";
    // The slash check keeps siblings apart: /home/anne/x shares its first 9 characters with home
    // /home/ann, but index 9 holds an e. The size test comes first so that this index exists.
    if (folder.size() > home.size() && folder.compare(0, home.size(), home) == 0 && folder[home.size()] == '/')
        return "~" + folder.substr(home.size());
    return folder;
}

std::optional<std::string> sidebarBranch(const ProjectTab& tab) {
    // A task tab answers from its task alone and does not go on to the checkout when the task has
    // no branch.
    if (tab.projectID && tab.taskID) {
        const auto* task = taskOf(tab);
        return task ? task->displayBranch() : std::nullopt;
    }
    if (!tab.splitRoot || tab.splitRoot->allSessions().empty()) return std::nullopt;
    if (tab.sshConnection) return std::nullopt;
    std::optional<std::string> path;
    if (tab.rootURL) path = tab.rootURL->string();
    else if (auto t = tab.terminal()) path = t->workingDirectory;
    return path ? cachedBranch(*path) : std::nullopt;
}

std::optional<std::string> sidebarFolder(const ProjectTab& tab) {
    if (auto focused = tab.focusedSession()) return focused->workingDirectory;
    if (tab.rootURL) return tab.rootURL->string();
    return std::nullopt;
}

SidebarSubtitle sidebarSubtitle(const ProjectTab& tab) {
    switch (tab.tabKind) {
    case TabKind::project: {
        if (auto branch = sidebarBranch(tab)) {
            const auto* task = taskOf(tab);
            // The worktree mark comes from the task here, so a plain project tab opened in a
            // linked worktree stays unmarked.
            return {*branch, true, task && task->workspace.worktree.has_value()};
        }
        std::string text;
        if (tab.sshConnection) {
            text = tab.sshConnection->host;
        } else if (auto target = tab.detectedSSHTarget()) {
            text = *target;
        } else if (auto folder = sidebarFolder(tab)) {
            // Reached when sidebarBranch had nothing, for example when the root is in no
            // repository but the focused pane is in one. Here the mark does come from the
            // checkout.
            if (auto branch = cachedBranch(*folder)) return {*branch, true, cachedIsLinkedWorktree(*folder)};
            text = homeRelative(*folder, homeFolder());
        } else {
            text = tab.isScratch ? "Terminal" : "Project";
        }
        if (int leaves = frozenLeafCount(tab); leaves >= 2) text += " \u00B7 " + std::to_string(leaves) + " panes";
        return {text};
    }
    case TabKind::webBrowser: {
        std::string host;
        if (tab.webBrowser && tab.webBrowser->currentURL) {
            const auto& url = *tab.webBrowser->currentURL;
            auto start = url.find("://");
            start = start == std::string::npos ? 0 : start + 3;
            auto end = url.find_first_of("/?#:", start);
            host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
        }
        if (host.empty()) host = "Web";
        if (host.rfind("www.", 0) == 0) host = host.substr(4);
        if (int n = webPaneCount(tab); n >= 2) host += " \u00D7" + std::to_string(n);
        return {host};
    }
    case TabKind::canvas:
        if (tab.canvas && tab.canvas->filePath && !tab.canvas->filePath->empty())
            return {fs::path(*tab.canvas->filePath).filename().string()};
        return {"Drawing"};
    case TabKind::welcome: return {"New tab"};
    case TabKind::projectHub: return {"Dashboard"};
    case TabKind::unknown: break;
    }
    return {};
}

std::string tabKindBadge(const ProjectTab& tab) {
    switch (tab.tabKind) {
    case TabKind::project: {
        std::string badge = tab.isScratch ? "TERMINAL" : "PROJECT";
        if (int leaves = frozenLeafCount(tab); leaves > 1) badge += " \u00D7" + std::to_string(leaves);
        return badge;
    }
    case TabKind::webBrowser: {
        int n = std::max(1, webPaneCount(tab));
        return n < 2 ? "WEB" : "WEB \u00D7" + std::to_string(n);
    }
    case TabKind::canvas: return "CANVAS";
    case TabKind::welcome: return "NEW TAB";
    case TabKind::projectHub: return "DASHBOARD";
    case TabKind::unknown: break;
    }
    return "";
}

namespace {

// Blanks are trimmed and case is lowered before an exact lookup, so the icon table needs
// lower-case keys to match.
std::optional<std::string> agentIconOfProcess(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    auto begin = name->find_first_not_of(" \t"), end = name->find_last_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    auto key = name->substr(begin, end - begin + 1);
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can hold.
    std::ranges::transform(key, key.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto& icons = AgentCatalog::processIcons();
    auto it = icons.find(key);
    return it == icons.end() ? std::nullopt : std::optional(it->second);
}

// Null for a null pane or one of another type. The pointer shares no ownership, so the pane must
// outlive it.
const GhosttySession* sessionOf(const std::shared_ptr<TerminalPane>& pane) {
    return dynamic_cast<const GhosttySession*>(pane.get());
}

} // namespace

std::optional<std::string> runningAgentIconAsset(const ProjectTab& tab) {
    if (const auto* task = taskOf(tab)) {
        if (task->agentID)
            if (auto agent = AgentCatalog::agentWithID(*task->agentID); agent && agent->iconAsset)
                return agent->iconAsset;
    }
    if (auto* focused = sessionOf(tab.focusedSession()))
        if (auto icon = agentIconOfProcess(focused->foregroundJobName)) return icon;
    if (!tab.splitRoot) return std::nullopt;
    auto sessions = tab.splitRoot->allSessions();
    for (const auto& pane : sessions)
        if (auto* s = sessionOf(pane))
            if (auto icon = agentIconOfProcess(s->foregroundJobName)) return icon;
    // A separate pass, so that a foreground program in a later pane still outranks an agent
    // reported by an earlier one.
    for (const auto& pane : sessions)
        if (auto* s = sessionOf(pane))
            if (auto icon = agentIconOfProcess(s->mulvoAgent())) return icon;
    return std::nullopt;
}

std::optional<TabConnection> tabConnection(const ProjectTab& tab, bool anyKind) {
    std::vector<std::shared_ptr<TerminalPane>> sessions;
    if (tab.splitRoot) sessions = tab.splitRoot->allSessions();
    bool tmux = false, named = false, core = false;
    for (const auto& s : sessions) {
        tmux |= s->tmuxSessionName.has_value();
        named |= s->mulvoSessionName.has_value();
        bool pending = false;
        if (auto* g = sessionOf(s)) pending = g->corePendingID.has_value();
        core |= s->coreTerminalAddress.has_value() || pending;
    }
    if (tmux) return TabConnection{TabConnection::Kind::tmux, "tmux"};
    // Pending panes are left out: with no named session and no address yet, the tab falls through
    // to the SSH test.
    bool addressed = std::ranges::any_of(sessions, [](const auto& s) { return s->coreTerminalAddress.has_value(); });
    if (named || addressed) return TabConnection{TabConnection::Kind::mulvo, core && !named ? "mvk" : "mulvo"};
    // Placed after the multiplexer checks, so the tab kind restricts the SSH tag alone.
    if (!anyKind && tab.tabKind != TabKind::project) return std::nullopt;
    if (tab.sshConnection || tab.detectedSSHTarget()) return TabConnection{TabConnection::Kind::ssh, "SSH"};
    return std::nullopt;
}

std::string tabHelpText(const ProjectTab& tab) {
    const std::string dot = " \u00B7 ";
    if (tab.tabKind == TabKind::webBrowser) {
        std::string url = tab.webBrowser && tab.webBrowser->currentURL ? *tab.webBrowser->currentURL : "";
        // The separator stays even when there is no address.
        return "Web" + dot + url;
    }
    std::string label;
    switch (tab.tabKind) {
    case TabKind::project: label = tab.isScratch ? "Terminal" : "Project"; break;
    case TabKind::canvas: label = "Canvas"; break;
    case TabKind::welcome: label = "New Tab"; break;
    case TabKind::projectHub: label = "Dashboard"; break;
    default: break;
    }
    std::string path = tab.rootURL ? tab.rootURL->string() : "";
    if (label.empty()) return path;
    return path.empty() ? label : label + dot + path;
}

} // namespace orvane

