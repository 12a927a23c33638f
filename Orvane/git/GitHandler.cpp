/*
 * Answers the git commands that arrive over IPC: status, branch, log, diff, refresh, and the
 * listing and making of worktrees. Parameters are checked on the calling thread, tabs and windows
 * are read on the main queue, and git runs on a detached thread so that it does not block the
 * interface; work that touches windows hops back to the main queue. A small Reply value travels
 * along these hops by copy, and an early exit has to send its failure before it returns.
 * GitSnapshot parses git's machine-readable output into the counts and entries that status and
 * branch report.
 */
#include "git/GitHandler.h"

#include "ipc/ActiveProjectTab.h"
#include "ipc/OrvaneAppStateProvider.h"
#include "ipc/OrvaneIPCConnection.h"
#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "projects/OrvaneProject.h"
#include "projects/OrvaneProjectStore.h"
#include "projects/worktrees/GitRunner.h"
#include "projects/worktrees/LocalGitWorktreeService.h"
#include "projects/worktrees/WorktreeHub.h"
#include "projects/worktrees/WorktreeRow.h"
#include "ssh/SSHTabWorktrees.h"
#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

#include <algorithm>
#include <ctime>
#include <sstream>
#include <thread>

namespace orvane {
namespace {

namespace E = IPCErrorCode;

// The -C option makes git work in folder, so the process's own working directory plays no part.
// The exit status is left for the callers to check.
ShellCommandResult git(const std::string& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", folder});
    return GitRunner::run(args, std::nullopt);
}

// Keeps empty pieces in the middle but drops an empty last one: with a comma as separator, "a,,b,"
// gives a, an empty piece and b. Text that closes with a separator therefore yields no extra
// record.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Strips spaces and tabs but not line ends, so a caller holding git output has to remove the final
// newline itself.
std::string trimmed(std::string s) {
    auto a = s.find_first_not_of(" \t\v\f");
    if (a == std::string::npos) return "";
    auto b = s.find_last_not_of(" \t\v\f");
    return s.substr(a, b - a + 1);
}

// A missing key, null or a number all give nullopt, so a mistyped parameter behaves like an absent
// one.
std::optional<std::string> str(const JSONValue& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Copied into the queued and background lambdas. Both methods are const because the captures of a
// non-mutable lambda are const, and they return void so that a handler can write return
// reply.fail(...).
struct Reply {
    std::optional<std::int64_t> id;
    IPCConnectionRef connection;
    void ok(JSONValue r) const { connection->send(IPCResponse::success(id, std::move(r))); }
    void fail(std::int64_t code, std::string m) const {
        connection->send(IPCResponse::failure(id, code, std::move(m)));
    }
};

std::string expandedHome(const std::string& path) {
    // "~" and "~/x" are expanded, while "~name/x" is returned unchanged.
    if (path != "~" && !path.starts_with("~/")) return path;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + path.substr(1);
}

// Off the main thread; the reply is sent from there.
template <class Work> void inBackground(Work&& work) { std::thread(std::forward<Work>(work)).detach(); }

// Main thread: the window opens the new worktree as its worktree sheet would (beside the active
// tab, joined to its project); without one a plain terminal tab stands in.
void openMadeWorktree(const Reply& reply, const std::string& path, const std::string& branch, const std::string& mode,
                      const JSONValue& params) {
    // Stays null for mode none, when no provider is found, or when mode is empty and neither
    // handler opened anything. The reply still succeeds then, because the worktree itself was
    // made.
    JSONValue opened = nullptr;
    if (mode != "none")
        if (auto provider = OrvaneIPCServer::shared().providerForRequest(params)) {
            // Tried in order: the window's own way, then a plain terminal, the latter only for an
            // empty or terminal mode. With tmux, a null answer goes straight to the failure, whose
            // text names the path because the worktree is already on disk.
            if (auto way = provider->openWorktreeHandler(path, branch, mode)) opened = *way;
            else if ((mode.empty() || mode == "terminal") &&
                     provider->addFreeTerminalHandler(FreeTerminalTarget::folder(path)))
                opened = "terminal";
            else if (!mode.empty())
                return reply.fail(E::internalError,
                                  "The worktree was made at " + path + " but cannot open as " + mode + " here.");
        }
    reply.ok({{"path", path}, {"branch", branch}, {"opened", opened}});
}

} // namespace

GitSnapshot GitSnapshot::read(const std::string& folder) {
    GitSnapshot s;
    // With -z, records end in NUL and paths come unquoted, so names with spaces or newlines
    // survive; -b adds the leading ## record. If the command fails, the snapshot goes back with
    // its initial values and no further git call is made.
    auto status = git(folder, {"status", "--porcelain=v1", "-b", "-z", "--untracked-files=all"});
    if (!status.succeeded()) return s;
    s.isRepo = true;
    auto records = split(status.standardOutput, '\0');
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        if (r.starts_with("## ")) {
            std::string head = r.substr(3);
            // For "main...origin/main [ahead 2, behind 1]" the bracket gives 2 and 1, as atoi
            // stops at the first character that is not a digit. Cutting at " [" and then at "..."
            // leaves main.
            if (auto b = head.find(" ["); b != std::string::npos) {
                std::string counts = head.substr(b + 2);
                if (auto a = counts.find("ahead "); a != std::string::npos) s.ahead = std::atoi(counts.c_str() + a + 6);
                if (auto a = counts.find("behind "); a != std::string::npos)
                    s.behind = std::atoi(counts.c_str() + a + 7);
                head = head.substr(0, b);
            }
            if (auto dots = head.find("..."); dots != std::string::npos) head = head.substr(0, dots);
            // Before the first commit git puts this 18-character phrase in front of the branch
            // name.
            if (head.starts_with("No commits yet on ")) head = head.substr(18);
            // A detached HEAD has no branch name, so branch stays unset and becomes null in the
            // JSON.
            if (head != "HEAD (no branch)") s.branch = head;
            continue;
        }
        // Two status letters, a space and at least one path character make four.
        if (r.size() < 4) continue;
        Entry e{r.substr(3), r.substr(0, 2)};
        // A rename carries its old path as the next record.
        if (e.status[0] == 'R' || e.status[0] == 'C') ++i;
        if (e.status == "??")
            ++s.untracked;
        else {
            // The first letter is the index, the second the working tree, and one file can count
            // in both: "MM" raises staged and modified, "M " only staged, " M" only modified.
            if (e.status[0] != ' ') ++s.staged;
            if (e.status[1] != ' ') ++s.modified;
        }
        s.entries.push_back(std::move(e));
    }
    // Comparing with HEAD takes staged and unstaged changes together. Before the first commit HEAD
    // resolves to nothing and the command fails, so the staged changes are counted alone.
    auto numstat = git(folder, {"diff", "--numstat", "HEAD"});
    if (!numstat.succeeded()) numstat = git(folder, {"diff", "--numstat", "--cached"});
    std::istringstream lines(numstat.standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
        auto cols = split(line, '\t');
        if (cols.size() < 3) continue;
        // Git prints "-" in place of both counts for a binary file, which then adds 0 lines.
        int added = cols[0] == "-" ? 0 : std::atoi(cols[0].c_str());
        int removed = cols[1] == "-" ? 0 : std::atoi(cols[1].c_str());
        s.linesAdded += added;
        s.linesRemoved += removed;
        // The totals above include the row whether or not an entry matches. A new untracked file
        // appears in no diff, so its entry keeps its initial counts.
        for (auto& e : s.entries)
            if (e.path == cols[2]) {
                e.linesAdded = added;
                e.linesRemoved = removed;
            }
    }
    auto origin = git(folder, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"});
    if (origin.succeeded()) {
        // Turns "origin/main" plus its newline into main. Where origin has no HEAD ref, the branch
        // below picks master only if a local master exists and a local main does not; otherwise
        // defaultBranch keeps its initial value.
        auto name = trimmed(origin.standardOutput);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        if (name.starts_with("origin/")) name = name.substr(7);
        if (!name.empty()) s.defaultBranch = name;
    } else if (git(folder, {"rev-parse", "--verify", "--quiet", "refs/heads/master"}).succeeded() &&
               !git(folder, {"rev-parse", "--verify", "--quiet", "refs/heads/main"}).succeeded()) {
        s.defaultBranch = "master";
    }
    return s;
}

JSONValue GitSnapshot::toJSON() const {
    JSONValue entriesJSON = JSONValue::array();
    for (auto& e : entries)
        entriesJSON.push_back({{"path", e.path},
                               {"status", e.status},
                               {"indexStatus", e.status.substr(0, 1)},
                               {"worktreeStatus", e.status.substr(1, 1)},
                               {"linesAdded", e.linesAdded},
                               {"linesRemoved", e.linesRemoved}});
    // A folder that is no repository gives the same keys, so readers must look at isRepo or
    // probeOutcome before trusting the counts.
    return {{"isRepo", isRepo},
            {"probeOutcome", isRepo ? "repo" : "notRepo"},
            {"probeAttempt", nullptr},
            {"probeError", nullptr},
            {"branch", branch ? JSONValue(*branch) : JSONValue(nullptr)},
            {"defaultBranch", defaultBranch},
            {"stagedCount", staged},
            {"modifiedCount", modified},
            {"untrackedCount", untracked},
            {"aheadCount", ahead},
            {"behindCount", behind},
            {"totalLinesAdded", linesAdded},
            {"totalLinesRemoved", linesRemoved},
            {"entries", std::move(entriesJSON)}};
}

JSONValue GitHandler::log(const std::string& folder, long long count) {
    JSONValue out = JSONValue::array();
    // Asks for at most 100 commits; zero or a negative count gives an empty array without running
    // git.
    count = std::min<long long>(count, 100);
    if (count <= 0) return out;
    // Control characters part the fields (0x1f) and close each commit (0x1e), so tabs, quotes and
    // commas in names or subjects need no escaping.
    auto r = git(folder, {"log", "-n", std::to_string(count), "--format=%H%x1f%h%x1f%an%x1f%at%x1f%s%x1e"});
    if (!r.succeeded()) return out;
    for (auto& record : split(r.standardOutput, '\x1e')) {
        // Git writes a newline after each commit, so later pieces begin with one. The piece after
        // the last commit is that newline alone, which strips to nothing, splits into no fields
        // and is skipped.
        auto rec = record;
        while (!rec.empty() && rec.front() == '\n') rec.erase(rec.begin());
        auto f = split(rec, '\x1f');
        // Four fields are enough: split drops an empty subject at the end, and such a commit is
        // kept with an empty message.
        if (f.size() < 4) continue;
        // Author time arrives in epoch seconds and is written in UTC: 86400 becomes
        // 1970-01-02T00:00:00Z. gmtime_r fills a local struct, which matters because several
        // background threads may be here at once.
        std::time_t t = std::atoll(f[3].c_str());
        std::tm tm{};
        gmtime_r(&t, &tm);
        char date[32];
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &tm);
        out.push_back({{"hash", f[0]},
                       {"shortHash", f[1]},
                       {"author", f[2]},
                       {"date", date},
                       {"message", f.size() > 4 ? f[4] : ""}});
    }
    return out;
}

// Only errors that can be told from the parameters alone are answered within this call. Everything
// else is queued, so its reply comes later and possibly from another thread.
void GitHandler::handle(const std::string& action, const JSONValue& rawParams, std::optional<std::int64_t> id,
                        const IPCConnectionRef& connection) {
    static const std::vector<std::string> known = {"status", "branch", "log", "diff", "refresh", "worktrees",
                                                   "worktree-add"};
    Reply reply{id, connection};
    if (std::ranges::find(known, action) == known.end())
        return reply.fail(E::methodNotFound, OrvaneIPCRouter::methodNotFound("git." + action));
    JSONValue params = rawParams.is_object() ? rawParams : JSONValue::object();
    long long count = 10;
    // Anything but an integer, such as "5" or 5.0, leaves the default of 10.
    if (auto c = params.find("count"); c != params.end() && c->is_number_integer()) count = c->get<long long>();
    std::string branch;
    if (action == "worktree-add") {
        // Trimming comes first, so that " -b" also meets the dash check below.
        branch = trimmed(str(params, "branch").value_or(""));
        if (branch.empty()) return reply.fail(E::invalidParams, "branch is required");
        // Values that git could read as options are refused before git sees them.
        if (branch.starts_with("-")) return reply.fail(E::invalidParams, "branch must not begin with '-'");
        if (auto from = str(params, "from"); from && from->starts_with("-"))
            return reply.fail(E::invalidParams, "from must not begin with '-'");
    }

    // Captures are copies because this runs after handle may have returned.
    MainQueue::async([action, params, reply, count, branch] {
        if (action == "worktrees" || action == "worktree-add") {
            // The folder: the request's own, else the active tab's.
            std::string folder;
            std::optional<UUID> sourceTab;
            std::shared_ptr<OrvaneAppStateProvider> provider = OrvaneIPCServer::shared().providerForRequest(params);
            // An explicit path bypasses the active tab, and with it the SSH branch, so it is
            // treated as a folder on this machine. An empty string counts as not given.
            if (auto p = str(params, "path"); p && !p->empty()) {
                if (p->starts_with("-")) return reply.fail(E::invalidParams, "path must not begin with '-'");
                folder = expandedHome(*p);
            } else {
                auto tab = provider ? provider->activeTab() : nullptr;
                if (!tab) return reply.fail(E::invalidParams, "No active tab: pass --path");
                if (tab->tabKind != TabKind::project || !tab->rootURL)
                    return reply.fail(E::invalidParams, "Worktrees belong to terminal tabs.");
                if (tab->sshConnection) {
                    // A tab on a host: its worktrees come through the tab's remote agent.
                    WorktreeContext context;
                    if (auto onHost = SSHTabWorktrees::fillContext(*tab, context); !onHost)
                        return reply.fail(E::invalidParams, onHost.error());
                    if (tab->projectID)
                        if (auto* project = OrvaneProjectStore::shared().project(*tab->projectID))
                            context.project = *project;
                    WorktreeHub::takeTabPlace(*tab, context);
                    // The context's default applies when no open value is given, while "none"
                    // clears it, so the worktree is made and nothing opens. Any other value must
                    // parse as a mode and be one the context offers. This is settled before the
                    // host is contacted, so a bad value leaves no worktree behind.
                    std::optional<WorktreeOpenMode> mode = context.defaultMode;
                    if (auto open = str(params, "open"); action == "worktree-add" && open) {
                        auto modes = context.modes();
                        mode = *open == "none" ? std::nullopt : WorktreeOpenModes::fromRawValue(*open);
                        if (*open != "none" && (!mode || std::ranges::find(modes, *mode) == modes.end())) {
                            std::string list = "none";
                            for (auto m : modes) list += ", " + WorktreeOpenModes::rawValue(m);
                            return reply.fail(E::invalidParams, "open is one of: " + list);
                        }
                    }
                    return inBackground([action, context, reply, branch, params, mode] {
                        auto r = action == "worktrees" ? SSHTabWorktrees::list(context)
                                                       : SSHTabWorktrees::add(context, branch, str(params, "from"));
                        if (!r) return reply.fail(E::internalError, r.error());
                        if (action == "worktrees")
                            return MainQueue::async([reply, rows = std::move(*r), host = context.ssh->host]() mutable {
                                // Who works in each: the tabs on the same host, in every window.
                                std::vector<WorktreeTabFolders> tabs;
                                for (auto& p : OrvaneIPCServer::shared().allProviders())
                                    for (auto& t : p->tabsGetter())
                                        if (t->tabKind == TabKind::project) tabs.push_back(WorktreeHub::tabFolders(*t));
                                // Collected in full before the next loop, as each occupants call
                                // takes the whole list of worktree paths.
                                std::vector<std::string> paths;
                                for (auto& w : rows["worktrees"]) paths.push_back(w["path"]);
                                for (auto& w : rows["worktrees"]) {
                                    JSONValue who = JSONValue::array();
                                    for (auto& label : WorktreeHub::occupants(w["path"], paths, tabs, host))
                                        who.push_back(label);
                                    w["occupants"] = std::move(who);
                                }
                                reply.ok(std::move(rows));
                            });
                        // The tab the request came from opens it on its host, in its window; the
                        // answer does not wait for the opening.
                        std::string path = (*r)["path"];
                        // The reply's opened field gives the mode that was requested, or null for
                        // none; it does not confirm that a tab appeared.
                        MainQueue::async([reply, path, branch, mode, tabID = *context.sourceTabID] {
                            if (mode) {
                                OrvaneNotificationCenter::shared().post(
                                    "orvane.openWorktreePath", {},
                                    JSONValue{{"path", path}, {"branch", branch},
                                              {"mode", WorktreeOpenModes::rawValue(*mode)}, {"tabID", tabID.uuidString()}});
                            }
                            reply.ok({{"path", path}, {"branch", branch},
                                      {"opened", mode ? JSONValue(WorktreeOpenModes::rawValue(*mode)) : JSONValue(nullptr)}});
                        });
                    });
                }
                folder = tab->rootURL->string();
                sourceTab = tab->id;
            }
            // Who works in each folder: every tab of every window, by its root and its panes' folders.
            std::vector<std::pair<std::string, std::string>> occupants;
            // Gathered here, on the main queue, and copied into the background lambda, which then
            // needs no tab. Each pair is a tab's root folder and its label; a tab without a root
            // adds nothing.
            for (auto& p : OrvaneIPCServer::shared().allProviders())
                for (auto& t : p->tabsGetter()) {
                    std::string label = std::string(t->tabKind == TabKind::project ? "terminal" : "tab") + " · " + t->name;
                    if (t->rootURL) occupants.emplace_back(t->rootURL->string(), label);
                }
            std::optional<std::string> open = str(params, "open");
            static const std::vector<std::string> opens = {"none", "terminal", "mulvoCore", "tmux", "mulvo"};
            // Checked before any git work, so a mistyped mode cannot leave a new worktree behind.
            if (action == "worktree-add" && open && std::ranges::find(opens, *open) == opens.end())
                return reply.fail(E::invalidParams, "open is one of: none, terminal, mulvoCore, tmux, mulvo");
            std::optional<std::string> from = str(params, "from");
            inBackground([action, folder, occupants, reply, branch, open, from, sourceTab, params] {
                LocalGitWorktreeService service;
                auto root = service.repoRoot(folder);
                // A linked worktree's repository is its main checkout's.
                if (!root && root.error().kind == GitWorktreeError::Kind::pathIsLinkedWorktree)
                    root = service.repoRoot(root.error().subject);
                if (!root) return reply.fail(E::internalError, root.error().description());
                auto list = service.list(*root);
                if (!list) return reply.fail(E::internalError, list.error().description());
                // A temporary project, built just to ask for its managed roots and its default
                // worktree root.
                OrvaneProject project;
                project.name = std::filesystem::path(*root).filename().string();
                project.primaryPath = *root;
                auto managed = project.managedWorktreeRoots();
                if (action == "worktrees") {
                    JSONValue rows = JSONValue::array();
                    for (std::size_t i = 0; i < list->size(); ++i) {
                        auto& w = (*list)[i];
                        JSONValue who = JSONValue::array();
                        // The added slash keeps siblings apart: a tab in /r/app/src counts for
                        // /r/app, but one in /r/app2 does not.
                        for (auto& [path, label] : occupants)
                            if (path == w.path || path.starts_with(w.path + "/")) who.push_back(label);
                        // Managed means strictly below one of the managed roots; the root folder
                        // itself does not count. Roots may begin with "~", hence the expansion.
                        bool isManaged = std::ranges::any_of(managed, [&](const std::string& m) {
                            return w.path.starts_with(expandedHome(m) + "/");
                        });
                        rows.push_back(worktreeRow(w, i == 0, service.dirtyCount(w.path), isManaged, std::move(who)));
                    }
                    return reply.ok({{"repository", *root}, {"host", nullptr}, {"worktrees", std::move(rows)}});
                }
                bool exists = service.branchExists(*root, branch);
                // Looks for the branch among the listed worktrees first, so the error can name the
                // folder that holds it.
                if (exists)
                    for (auto& w : *list)
                        if (w.branch == branch)
                            return reply.fail(E::internalError, "Branch " + branch + " is already checked out in " +
                                                                    w.path + ". Git allows a branch in one worktree at a time.");
                std::string path = expandedHome(project.defaultWorktreeRoot()) + "/" + OrvaneSlug::make(branch);
                std::error_code ec;
                // Makes only the parent and leaves the last folder to the worktree creation. With
                // ec a failure does not throw, which matters because an exception escaping this
                // thread would end the process.
                std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
                // An existing branch is checked out as it stands, so from is dropped; it serves
                // only as the start of a new branch.
                auto made = service.create(*root, path, branch, exists ? std::nullopt : from, exists);
                if (!made) return reply.fail(E::internalError, made.error().description());
                // An empty mode means the request named none. openMadeWorktree then falls back to
                // a terminal and does not treat a failed opening as an error.
                std::string mode = open ? *open : "";
                MainQueue::async([reply, path = made->path, branch, mode, params] {
                    openMadeWorktree(reply, path, branch, mode, params);
                });
            });
            return;
        }
        // The lookup reports failure through the callback, which sends the reply, so a null tab
        // returns without a second answer.
        auto tab = activeProjectTab(params, [&reply](std::int64_t c, std::string m) { reply.fail(c, std::move(m)); });
        if (!tab) return;
        // A finder or a root is enough to get past this point. Refresh needs no root, whereas the
        // actions after it do and are stopped by the later check.
        if (!tab->finder && !tab->rootURL) return reply.fail(E::internalError, "No finder for this tab");
        auto root = tab->rootURL;
        if (action == "refresh") {
            if (tab->finder) tab->finder->refreshGitStatus();
            return reply.ok({{"ok", true}});
        }
        if (!root) return reply.fail(E::internalError, "No project root");
        std::string folder = root->string();
        std::optional<std::string> file = str(params, "file");
        // Takes the folder as text instead of the tab, which keeps tab access on the main queue.
        inBackground([action, folder, reply, count, file] {
            if (action == "status") return reply.ok(GitSnapshot::read(folder).toJSON());
            if (action == "branch") {
                // Uses the same parser as status, so both actions agree on the name, and a
                // detached HEAD or a folder outside any repository gives null.
                auto s = GitSnapshot::read(folder);
                return reply.ok(s.branch ? JSONValue(*s.branch) : JSONValue(nullptr));
            }
            if (action == "log") return reply.ok(log(folder, count));
            // diff: a named file always stands after "--", so it is taken as a path.
            std::vector<std::string> args = {"diff"};
            if (file) args.insert(args.end(), {"--", *file});
            auto r = git(folder, args);
            // Only a git that could not start is an error; after a nonzero exit the reply is
            // whatever reached standard output.
            if (!r.launched) return reply.fail(E::internalError, "git diff failed: git could not be started");
            reply.ok(r.standardOutput);
        });
    });
}

} // namespace orvane
