/*
 * Answers requests about a workspace's repository by running git and reshaping its text into wire
 * values. The snapshot gathers its facts in one shell run: snapshotScript prints nine sections
 * divided by a marker line, and parseSnapshotOutput reads them back by position, so the two must
 * change together. The other handlers run git through GitCommand, without a shell, after checking
 * the revisions and paths they were sent. A folder that is no repository is a normal answer for
 * the snapshot and the AI context, not an error. No state is kept between requests.
 */
#include "GitStatusHandlers.h"

#include "Base64.h"
#include "GitCommand.h"
#include "ParamReader.h"
#include "RemoteAgentServer.h"

#include <map>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace orvane::agent {
namespace {

constexpr std::string_view kSeparator = "---ORVANE_SEP---";

// With maxParts set, the last part keeps the unsplit rest: "1\t2\ta\tb" split at tabs with
// maxParts 3 gives "1", "2" and "a\tb". Zero means no limit. Empty text still gives one empty
// part, so the result is not empty.
std::vector<std::string_view> split(std::string_view text, std::string_view sep, std::size_t maxParts = 0) {
    std::vector<std::string_view> parts;
    for (;;) {
        if (maxParts && parts.size() + 1 == maxParts) break;
        auto at = text.find(sep);
        if (at == std::string_view::npos) break;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + sep.size());
    }
    parts.push_back(text);
    return parts;
}

// One character that is not a digit makes the whole value 0, which covers the "-" that numstat
// prints in place of line counts for binary files.
std::int64_t decimal(std::string_view s) {
    if (s.empty()) return 0;
    std::int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Looks for two dots anywhere, not just as a whole segment, so a name such as "a..b" matches as
// well.
bool hasParentSegment(std::string_view path) {
    return path.find("..") != std::string_view::npos;
}

} // namespace

// Inside single quotes sh treats everything literally except the quote itself, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

// The colon is left out on purpose of use: gitReadBlob joins "rev:path", and a colon in the
// revision would move the point where git splits the two. Braces and "@" are refused too, so
// "HEAD@{1}" does not pass.
bool GitStatusHandlers::isRevision(std::string_view rev) {
    if (rev.empty() || rev.front() == '-') return false;
    for (char c : rev) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                  c == '_' || c == '.' || c == '-' || c == '^' || c == '~';
        if (!ok) return false;
    }
    return true;
}

// Sections in order: inside a work tree, branch, origin's default branch, upstream counts
// (upstream's side first), status, unstaged line counts, staged line counts, ignored files,
// ignored folders. A failing git in the middle leaves its section empty and the script goes on,
// while a failed cd ends it at once. The exit status is otherwise that of the last command. On a
// detached HEAD symbolic-ref fails and the short commit hash stands in for the branch.
std::string GitStatusHandlers::snapshotScript(const std::string& root) {
    std::string sep = "echo '" + std::string(kSeparator) + "'";
    std::vector<std::string> lines = {
        "cd " + shellQuoted(root) + " 2>/dev/null || exit 1",
        "git rev-parse --is-inside-work-tree 2>/dev/null || echo false",
        sep,
        "git symbolic-ref --quiet --short HEAD 2>/dev/null || git rev-parse --short HEAD 2>/dev/null",
        sep,
        "git symbolic-ref refs/remotes/origin/HEAD 2>/dev/null",
        sep,
        "git rev-list --left-right --count '@{upstream}...HEAD' 2>/dev/null",
        sep,
        "git status --porcelain 2>/dev/null",
        sep,
        "git diff --numstat 2>/dev/null",
        sep,
        "git diff --cached --numstat 2>/dev/null",
        sep,
        "git ls-files --others --ignored --exclude-standard 2>/dev/null",
        sep,
        "git ls-files --others --ignored --exclude-standard --directory 2>/dev/null",
    };
    std::string script;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) script += '\n';
        script += lines[i];
    }
    return script;
}

// Carries the same keys as a real snapshot, with zeros and empty lists, so a client can read both
// answers the same way.
WireValue GitStatusHandlers::notARepository() {
    WireValue r = WireValue::object();
    r["is_repo"] = false;
    r["branch"] = nullptr;
    r["default_branch"] = "main";
    for (const char* k : {"staged_count", "modified_count", "untracked_count", "ahead_count", "behind_count",
                          "total_lines_added", "total_lines_removed"})
        r[k] = 0;
    r["entries"] = WireValue::array();
    r["ignored_paths"] = WireValue::array();
    return r;
}

WireValue GitStatusHandlers::parseSnapshotOutput(std::string_view output) {
    // The newline that echo adds belongs to the separator, so a section does not begin with an
    // empty line. Fewer than nine parts means the script's output is incomplete.
    auto sections = split(output, std::string(kSeparator) + "\n", 9);
    if (sections.size() < 9 || trimmed(sections[0]) != "true") return notARepository();

    std::string branch = trimmed(sections[1]);
    std::string defaultBranch = "main";
    // Only the part after the last slash is kept: "refs/remotes/origin/main" gives "main". When
    // origin/HEAD is not set the section is empty and the preset "main" stays.
    if (auto head = trimmed(sections[2]); !head.empty()) {
        auto last = head.substr(head.find_last_of('/') == std::string::npos ? 0 : head.find_last_of('/') + 1);
        if (!last.empty()) defaultBranch = last;
    }
    std::int64_t ahead = 0, behind = 0;
    auto counts = split(trimmed(sections[3]), "\t");
    if (counts.size() == 2) behind = decimal(counts[0]), ahead = decimal(counts[1]);

    auto statusLines = split(sections[4], "\n");
    std::int64_t staged = 0, modified = 0, untracked = 0;
    for (auto line : statusLines) {
        if (line.size() < 2) continue;
        if (line.starts_with("??"))
            ++untracked;
        else {
            if (line[0] != ' ') ++staged;
            if (line[1] != ' ') ++modified;
        }
    }
    // Adds up unstaged and staged changes per path: "3\t1\ta.c" in one section and "2\t0\ta.c" in
    // the other give 5 added and 1 removed for a.c.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> lineCounts;
    for (auto section : {sections[5], sections[6]}) {
        for (auto line : split(section, "\n")) {
            auto pieces = split(line, "\t", 3);
            if (pieces.size() != 3) continue;
            auto& sums = lineCounts[std::string(pieces[2])];
            sums.first += decimal(pieces[0]);
            sums.second += decimal(pieces[1]);
        }
    }
    WireValue entries = WireValue::array();
    std::int64_t added = 0, removed = 0;
    for (auto line : statusLines) {
        // Two status letters and a space come before the path, so a line of three characters or
        // fewer names no file.
        if (line.size() <= 3) continue;
        std::string path = trimmed(line.substr(3));
        // A rename reads "R  old.c -> new.c"; the entry is listed under the new name.
        if (auto arrow = path.find(" -> "); arrow != std::string::npos) path = path.substr(arrow + 4);
        if (path.empty()) continue;
        auto sums = lineCounts.count(path) ? lineCounts[path] : std::pair<std::int64_t, std::int64_t>{0, 0};
        WireValue e = WireValue::object();
        e["path"] = path;
        e["status"] = std::string(line.substr(0, 2));
        e["index_status"] = std::string(1, line[0]);
        e["worktree_status"] = std::string(1, line[1]);
        e["lines_added"] = sums.first;
        e["lines_removed"] = sums.second;
        added += sums.first;
        removed += sums.second;
        entries.push_back(std::move(e));
    }
    // The file list and the folder list overlap, and the set merges them without duplicates and in
    // sorted order. Folders arrive as "build/" and lose the slash, so they are written like the
    // files.
    std::set<std::string> ignored;
    for (auto line : split(sections[7], "\n"))
        if (auto t = trimmed(line); !t.empty()) ignored.insert(t);
    for (auto line : split(sections[8], "\n")) {
        while (!line.empty() && line.back() == '/')
            line.remove_suffix(1);
        if (auto t = trimmed(line); !t.empty()) ignored.insert(t);
    }
    WireValue ignoredList = WireValue::array();
    for (const auto& path : ignored)
        ignoredList.push_back(path);

    WireValue r = WireValue::object();
    r["is_repo"] = true;
    r["branch"] = branch.empty() ? WireValue(nullptr) : WireValue(branch);
    r["default_branch"] = defaultBranch;
    r["staged_count"] = staged;
    r["modified_count"] = modified;
    r["untracked_count"] = untracked;
    r["ahead_count"] = ahead;
    r["behind_count"] = behind;
    r["total_lines_added"] = added;
    r["total_lines_removed"] = removed;
    r["entries"] = std::move(entries);
    r["ignored_paths"] = std::move(ignoredList);
    return r;
}

// Unlike the other handlers this one goes through sh, which is why the root is quoted inside the
// script instead of being passed as its own argument.
HandlerResult GitStatusHandlers::gitSnapshot(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    ChildProcess::Options o;
    o.argv = {"sh", "-c", snapshotScript(*root)};
    o.errorOutput = ChildProcess::ErrorOutput::discarded;
    o.timeLimit = GitCommand::kReadLimit;
    o.extraEnvironment = {"GIT_TERMINAL_PROMPT=0"};
    auto result = ChildProcess::run(o);
    // A missing folder and a folder outside git both end the script with a failure status; the
    // client gets the empty snapshot, while an unknown workspace has already been answered with an
    // error.
    if (!result.succeeded()) return notARepository();
    return parseSnapshotOutput(result.output);
}

HandlerResult GitStatusHandlers::gitReadBlob(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string rev = p.string("rev");
    std::string path = p.string("path");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (id.empty()) return invalidParams("workspace_id is required");
    if (path.empty()) return invalidParams("path is required");
    if (rev.empty()) rev = "HEAD";
    if (!isRevision(rev)) return invalidParams("invalid rev format");
    // Git wants the path relative to the root. A NUL is refused because a program argument ends at
    // the first one, which would cut the path short.
    if (path.starts_with("/") || hasParentSegment(path) || path.find('\0') != std::string::npos)
        return invalidParams("invalid path format");
    auto ws = ctx.server.workspaces().get(id);
    if (!ws) return operationFailed("workspace not found");
    // Error output is kept apart so that a warning from git cannot mix into the file's bytes. That
    // also leaves no git message to quote, hence failureText rather than errorText.
    auto result = GitCommand::run(ws->rootPath(), {"show", rev + ":" + path}, /*combinedOutput=*/false);
    if (!result.succeeded()) return operationFailed("git show failed: " + result.failureText());
    // JSON strings cannot carry arbitrary bytes, so content that is not UTF-8 travels as Base64.
    // The size counts the raw bytes: three such bytes give four characters of content and a size
    // of 3.
    bool text = remote::isValidUTF8(result.output);
    return remote::sortedObject({{"content", text ? result.output : Base64::encode(result.output)},
                                 {"encoding", text ? "utf8" : "base64"},
                                 {"path", path},
                                 {"rev", rev},
                                 {"size", static_cast<std::int64_t>(result.output.size())}});
}

HandlerResult GitStatusHandlers::gitAIContext(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    std::string baseRef = trimmed(p.string("base_ref"));
    bool includeStatus = p.boolean("include_status");
    bool includeLog = p.boolean("include_log");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    if (id.empty()) return invalidParams("workspace_id is required");
    auto ws = ctx.server.workspaces().get(id);
    if (!ws) return operationFailed("workspace not found");
    if (!baseRef.empty() && !isRevision(baseRef)) return invalidParams("invalid base_ref format");
    const std::string& root = ws->rootPath();
    // A failed command gives empty text, so one missing piece does not fail the whole answer.
    auto out = [&](std::vector<std::string> args) {
        auto r = GitCommand::run(root, args, /*combinedOutput=*/false);
        return r.succeeded() ? r.output : std::string();
    };
    auto inside = GitCommand::run(root, {"rev-parse", "--is-inside-work-tree"}, false);
    if (!inside.succeeded() || trimmed(inside.output) != "true")
        return remote::sortedObject(
            {{"diff", ""}, {"is_repo", false}, {"log", ""}, {"stat", ""}, {"status", ""}});
    std::string status = includeStatus ? out({"status", "--short"}) : std::string();
    // With base "main", "main...HEAD" diffs from the point where the two histories parted, leaving
    // out later work on main; the log's "main..HEAD" lists commits that main lacks. Without a
    // base, diffing against HEAD shows uncommitted changes to tracked files, staged or not, and
    // the log stays empty even when asked for.
    std::string ref = baseRef.empty() ? "HEAD" : baseRef + "...HEAD";
    std::string diff = out({"diff", ref});
    std::string stat = out({"diff", "--stat", ref});
    std::string log =
        includeLog && !baseRef.empty() ? out({"log", baseRef + "..HEAD", "--oneline"}) : std::string();
    return remote::sortedObject(
        {{"diff", diff}, {"is_repo", true}, {"log", log}, {"stat", stat}, {"status", status}});
}

HandlerResult GitStatusHandlers::gitCheckIgnore(HandlerContext& ctx) {
    ParamReader p(ctx.request.params);
    std::string id = p.string("workspace_id");
    auto paths = p.stringList("paths");
    if (!p.ok()) return invalidParams("invalid params: " + p.description());
    auto root = GitCommand::workspaceRoot(ctx, id);
    if (!root) return std::unexpected(root.error());
    WireValue list = WireValue::array();
    // Results keep the order of the request, one per path. A malformed path is marked invalid in
    // its place and does not fail the others.
    for (const auto& path : paths) {
        if (path.empty() || path.starts_with("/") || hasParentSegment(path) ||
            path.find('\0') != std::string::npos) {
            list.push_back(remote::sortedObject(
                {{"ignored", false}, {"invalid", true}, {"path", path}, {"tracked", false}}));
            continue;
        }
        // Both answers come from git's exit status alone. The "--" keeps a path that starts with
        // "-" from being read as an option. By default check-ignore passes over tracked files, so
        // one that matches an ignore pattern still reports ignored as false.
        bool tracked = GitCommand::run(*root, {"ls-files", "--error-unmatch", "--", path}).succeeded();
        bool ignored = GitCommand::run(*root, {"check-ignore", "-q", "--", path}).succeeded();
        struct stat st {};
        // lstat does not follow links, so a link whose target is gone still exists here.
        bool exists = ::lstat((*root + "/" + path).c_str(), &st) == 0;
        list.push_back(remote::sortedObject(
            {{"exists", exists}, {"ignored", ignored}, {"path", path}, {"tracked", tracked}}));
    }
    return remote::sortedObject({{"paths", list}});
}

} // namespace orvane::agent
