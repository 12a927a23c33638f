/*
 * Picks the tab and terminal that a request means by trying one kind of clue after another and
 * stopping at the first that decides. A pane id comes first, then a project held by a single tab,
 * then SSH workspace and connection, then a local folder. The two id steps answer only with a
 * unique hit, while the later ones share a helper that can also report several matches. The error
 * builder turns such a result into a message and JSON data that ask for a more exact id.
 */
#include "agents/SSHPaneResolver.h"

#include "ssh/SSHConnectionManager.h"
#include "terminal/GhosttySession.h"
#include "workspace/ProjectTab.h"

#include <filesystem>

namespace orvane {
namespace {

using TabRef = std::shared_ptr<ProjectTab>;

// A pane of another type gives null, which the callers treat as having no terminal.
std::shared_ptr<GhosttySession> sessionOf(const std::shared_ptr<TerminalPane>& pane) {
    return std::dynamic_pointer_cast<GhosttySession>(pane);
}

// The focused terminal of a tab, else its first terminal.
std::shared_ptr<GhosttySession> targetSession(const ProjectTab& tab) {
    if (auto s = sessionOf(tab.focusedSession())) return s;
    return sessionOf(tab.terminal());
}

// The tab must have an sshConnection; the matchers in resolve test for it before they call this.
std::string keyOf(const ProjectTab& tab) {
    const auto& c = *tab.sshConnection;
    return SSHConnectionManager::connectionKey(c.host, c.user, c.port);
}

// Works on the text alone and follows no links: "/a/b/../c/" becomes "/a/c". The size test lets
// the root "/" keep its slash.
std::string standardised(const std::string& path) {
    auto p = std::filesystem::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

} // namespace

// Trims spaces, folds runs of slashes and drops a trailing one, so "  //srv//app/ " gives
// "/srv/app". Unlike standardised, it leaves "." and ".." in place. Blank input gives an empty
// string, which resolve takes as no path.
std::string SSHPaneResolver::normalisedWorkspacePath(const std::string& path) {
    auto first = path.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::string s = path.substr(first, path.find_last_not_of(' ') - first + 1);
    std::string out;
    for (char c : s)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

SSHResolution SSHPaneResolver::resolve(const std::vector<TabRef>& allTabs, const SSHPaneResolutionInput& in) {
    std::vector<TabRef> tabs;
    for (const auto& t : allTabs)
        if (t && t->tabKind == TabKind::project) tabs.push_back(t);

    SSHResolution result;
    if (in.paneID) {
        for (const auto& tab : tabs)
            for (const auto& s : tab->allSessions())
                if (s && s->id() == *in.paneID) {
                    result.kind = SSHResolution::Kind::unique;
                    result.step = "pane_id";
                    result.pane = SSHResolvedPane{tab, s};
                    return result;
                }
    }
    if (in.projectID) {
        // Shells carry their tab's project, or the tab itself when it has none. Several tabs of
        // one project leave the choice to the steps below.
        std::vector<TabRef> holders;
        for (const auto& tab : tabs)
            if (tab->projectID.value_or(tab->id) == *in.projectID || tab->id == *in.projectID) holders.push_back(tab);
        // A single holder without a terminal does not end the search either; the later steps still
        // get their turn.
        if (holders.size() == 1)
            if (auto s = targetSession(*holders.front())) {
                result.kind = SSHResolution::Kind::unique;
                result.step = "project_id";
                result.pane = SSHResolvedPane{holders.front(), s};
                return result;
            }
    }

    // The remaining steps: none tries the next, one decides, several are ambiguous.
    auto decide = [&](const std::string& step, auto matches) -> bool {
        std::vector<TabRef> found;
        for (const auto& tab : tabs)
            if (matches(*tab)) found.push_back(tab);
        if (found.empty()) return false;
        if (found.size() == 1) {
            auto s = targetSession(*found.front());
            // A lone match without a terminal counts as no match, so result stays untouched and
            // the next step runs.
            if (!s) return false;
            result.kind = SSHResolution::Kind::unique;
            result.step = step;
            result.pane = SSHResolvedPane{found.front(), s};
            return true;
        }
        result.kind = SSHResolution::Kind::ambiguous;
        result.step = step;
        for (const auto& tab : found)
            if (auto s = targetSession(*tab)) result.candidates.push_back({tab, s});
        // This counts matching tabs, while candidates holds just those with a terminal: three
        // matches, one of them without a terminal, give a count of 3 and two candidates.
        result.candidateCount = found.size();
        return true;
    };
    auto wsPath = in.workspacePath ? std::optional(normalisedWorkspacePath(*in.workspacePath)) : std::nullopt;
    // A blank path counts as not given, so the step that needs a path is skipped.
    if (wsPath && wsPath->empty()) wsPath.reset();
    if (in.workspaceID && in.connectionKey && wsPath &&
        decide("workspace_id+connection_key+workspace_path", [&](const ProjectTab& t) {
            return t.sshConnection && keyOf(t) == *in.connectionKey && t.remoteWorkspaceID == in.workspaceID &&
                   t.remoteWorkspacePath && normalisedWorkspacePath(*t.remoteWorkspacePath) == *wsPath;
        }))
        return result;
    // Also reached when a path was given but no tab had it.
    if (in.workspaceID && in.connectionKey && decide("workspace_id+connection_key", [&](const ProjectTab& t) {
            return t.sshConnection && keyOf(t) == *in.connectionKey && t.remoteWorkspaceID == in.workspaceID;
        }))
        return result;
    // Scratch tabs are left out here, though the two workspace steps above accept them.
    if (in.connectionKey && decide("connection_key", [&](const ProjectTab& t) {
            return !t.isScratch && t.sshConnection && keyOf(t) == *in.connectionKey;
        }))
        return result;
    if (in.projectPath) {
        std::string wanted = standardised(*in.projectPath);
        if (decide("project_path", [&](const ProjectTab& t) {
                if (t.isScratch || t.sshConnection || !t.rootURL) return false;
                std::string root = standardised(t.rootURL->string());
                // The added slash keeps the match to whole folder names: root "/work/app" covers
                // "/work/app/src" but not "/work/app2". The root "/" already ends in one, and "//"
                // would match no normalised path. Nested project roots can both match, which makes
                // the result ambiguous.
                return wanted == root || wanted.starts_with(root == "/" ? root : root + "/");
            }))
            return result;
    }
    return SSHResolution{};
}

SSHResolutionErrorBuilder::Error SSHResolutionErrorBuilder::ambiguousTarget(
    const std::string& domain, const std::string& step, std::size_t candidateCount,
    const std::optional<std::string>& connectionKey, const std::optional<std::string>& workspaceID,
    const std::optional<std::string>& workspacePath) {
    Error e;
    e.message = "Multiple tabs match " + step + " (" + std::to_string(candidateCount) +
                "). Include pane_id or project_id.";
    e.data = {{"reason", "ambiguous_target"},
              {"domain", domain},
              {"resolver", step},
              {"candidate_count", candidateCount},
              {"required", {"pane_id", "project_id"}}};
    // The optional keys appear only when a value was passed in, so a reader of data must expect
    // them to be absent.
    if (connectionKey) e.data["connection_key"] = *connectionKey;
    if (workspaceID) e.data["workspace_id"] = *workspaceID;
    if (workspacePath) e.data["workspace_path"] = *workspacePath;
    return e;
}

} // namespace orvane
