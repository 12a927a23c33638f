/*
 * Groups tabs by the git repository their folder belongs to, and places tabs on a repository's
 * checkouts. A tab is reduced to one folder, and that folder to a common git folder by reading
 * ".git" entries upwards from it; tabs whose common folders are equal text form a family. Roles
 * and insertion points depend on tab order as well, because a family counts only as an adjacent
 * run. Answers from disk pass through one process-wide cache guarded by a mutex, so they can lag
 * behind the disk by about two seconds. The placement plan at the end compares only the paths it
 * is handed.
 */
#include "projects/worktrees/WorktreeFamilies.h"

#include "AtomicFileWriter.h"
#include "projects/worktrees/WorktreeHub.h"
#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

#include <chrono>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace orvane {

namespace GitCheckoutCache {
namespace {

struct Checkout {
    // Kept in canonical form, so that a main checkout and its linked worktrees yield the same
    // string and can be compared as text.
    std::string common;
    bool linked = false;
};

// Text without a newline is taken whole, since find then gives npos. A carriage return or trailing
// spaces would otherwise become part of the path.
std::string firstLine(const std::string& text) {
    auto s = text.substr(0, text.find('\n'));
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The checkout that holds folder, from its ".git" entry: a folder for a main checkout, a file
// naming the worktree's own git folder (which names the common one) for a linked worktree.
std::optional<Checkout> readCheckout(const std::string& folder) {
    std::error_code ec;
    // A relative folder runs out of parents and ends on the empty path. An absolute one never
    // does, as the parent of "/" is "/" itself, hence the break at the root below.
    for (fs::path d = fs::path(WorktreeHub::standardised(folder)); !d.empty(); d = d.parent_path()) {
        auto dotGit = d / ".git";
        // A missing entry comes back as a status that is neither folder nor file, so the walk
        // moves on to the parent.
        auto status = fs::status(dotGit, ec);
        if (fs::is_directory(status)) return Checkout{fs::weakly_canonical(dotGit, ec).string(), false};
        if (fs::is_regular_file(status)) {
            auto text = readWholeFile(dotGit, 64 * 1024);
            // A ".git" file that cannot be read or has other content ends the search; the parents
            // are not tried.
            if (!text || !text->starts_with("gitdir:")) return std::nullopt;
            auto named = firstLine(text->substr(7));
            named.erase(0, named.find_first_not_of(' '));
            fs::path gitDir = named;
            // A relative name counts from the folder holding the ".git" file, not from the
            // process's working directory.
            if (gitDir.is_relative()) gitDir = d / gitDir;
            auto common = readWholeFile(gitDir / "commondir", 64 * 1024);
            // Without a "commondir" file the named git folder is itself the common one, as in a
            // submodule, so this counts as a main checkout.
            if (!common) return Checkout{fs::weakly_canonical(gitDir, ec).string(), false};
            fs::path c = firstLine(*common);
            // With gitDir "/r/.git/worktrees/a" and the line "../..", this leads to "/r/.git", the
            // same text the main checkout "/r" yields.
            if (c.is_relative()) c = gitDir / c;
            return Checkout{fs::weakly_canonical(c, ec).string(), true};
        }
        if (d == d.root_path()) break;
    }
    return std::nullopt;
}

std::optional<Checkout> cached(const std::string& folder) {
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point at;
        // An empty value is stored too, so a folder in no checkout is not searched for again while
        // the entry is fresh.
        std::optional<Checkout> value;
    };
    static std::mutex lock;
    static std::map<std::string, Entry> entries;
    auto now = Clock::now();
    {
        std::lock_guard guard(lock);
        if (auto it = entries.find(folder); it != entries.end() && now - it->second.at < std::chrono::seconds(2))
            return it->second.value;
    }
    // The disk is read without the lock, so a slow folder does not hold up other threads. Two
    // threads may read the same folder at once; the later store wins.
    auto value = readCheckout(folder);
    std::lock_guard guard(lock);
    // Stale entries are replaced only when their own folder is asked for again, so the map is
    // emptied whole once it passes 512.
    if (entries.size() > 512) entries.clear();
    entries[folder] = {now, value};
    return value;
}

} // namespace

std::optional<std::string> commonDir(const std::string& folder) {
    auto c = cached(folder);
    return c ? std::optional(c->common) : std::nullopt;
}

// No value means the folder is in no checkout, which differs from false, a main checkout.
std::optional<bool> isLinkedWorktree(const std::string& folder) {
    auto c = cached(folder);
    return c ? std::optional(c->linked) : std::nullopt;
}

} // namespace GitCheckoutCache

namespace WorktreeFamilies {

std::optional<std::string> worktreeFolder(const ProjectTab& tab) {
    // The family is read from this computer's disk, where the folder of an ssh tab would mean
    // something else.
    if (tab.tabKind != TabKind::project || tab.sshConnection) return std::nullopt;
    // No table of the multiplexer core's terminals is kept in this build, so a pane showing one
    // is taken at its own working folder.
    // A pane that has not reported a folder yet is in the tab's own.
    if (auto pane = tab.focusedSession(); pane && pane->workingDirectory && !pane->workingDirectory->empty())
        return pane->workingDirectory;
    if (tab.rootURL) return tab.rootURL->string();
    return std::nullopt;
}

std::optional<WorktreeFamily> family(const ProjectTab& tab) {
    auto folder = worktreeFolder(tab);
    if (!folder || folder->empty()) return std::nullopt;
    auto common = GitCheckoutCache::commonDir(*folder);
    if (!common) return std::nullopt;
    // This second lookup normally hits the entry just stored. The fallback covers an entry that
    // expired in between and a folder that no longer resolves.
    return WorktreeFamily{*common, GitCheckoutCache::isLinkedWorktree(*folder).value_or(false)};
}

std::map<UUID, WorktreeFamilyRole> roles(const std::vector<TabRef>& tabs) {
    std::vector<std::optional<WorktreeFamily>> families;
    families.reserve(tabs.size());
    for (const auto& t : tabs) families.push_back(t ? family(*t) : std::nullopt);
    std::map<UUID, WorktreeFamilyRole> out;
    for (std::size_t i = 0; i < tabs.size();) {
        // A linked worktree reached here has no main checkout heading its run, so it gets no role.
        if (!families[i] || families[i]->isLinked) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < tabs.size() && families[end] && families[end]->isLinked &&
               families[end]->common == families[i]->common)
            ++end;
        // A main checkout with no worktree tab right behind it gets no entry.
        if (end == i + 1) {
            ++i;
            continue;
        }
        out[tabs[i]->id] = {WorktreeFamilyRole::Kind::root, int(end - i - 1), std::nullopt, false};
        for (std::size_t m = i + 1; m < end; ++m)
            out[tabs[m]->id] = {WorktreeFamilyRole::Kind::member, 0, tabs[i]->id, m + 1 == end};
        // For main R, two worktrees of R, main S: i = 0 gives end = 3 and a count of 2, and the
        // scan resumes at S.
        i = end;
    }
    return out;
}

std::size_t insertionIndex(const std::vector<TabRef>& tabs, const TabRef& tab) {
    auto at = std::find(tabs.begin(), tabs.end(), tab);
    if (at == tabs.end()) return tabs.size();
    auto own = family(**at);
    std::size_t i = std::size_t(at - tabs.begin()) + 1;
    // When the tab itself has no family the loop does not run, and the place directly behind it is
    // returned.
    for (; i < tabs.size() && own; ++i) {
        auto folder = worktreeFolder(*tabs[i]);
        if (!folder) break;
        // An empty answer compares unequal to any string, so a folder in no checkout ends the run
        // as well.
        if (GitCheckoutCache::commonDir(*folder) != own->common) break;
        if (!GitCheckoutCache::isLinkedWorktree(*folder).value_or(false)) break;
        if (tabs[i]->spaceID != tab->spaceID) break;
    }
    return i;
}

std::size_t projectSpanEnd(const std::vector<TabRef>& tabs, const UUID& projectID) {
    std::size_t i = 0;
    while (i < tabs.size() && tabs[i]->projectID != projectID) ++i;
    while (i < tabs.size() && tabs[i]->projectID == projectID) ++i;
    // Without a tab of the project this is the list's size. Later runs are ignored: for projects
    // a, b, b, a the answer for a is 1.
    return i;
}

std::string branchLabel(const WorktreeInfo& info) {
    if (info.branch) return *info.branch;
    if (info.isDetached) return "detached at " + info.head.substr(0, 7);
    return "(bare)";
}

} // namespace WorktreeFamilies

namespace WorktreeProjectPlan {

std::expected<std::vector<Member>, Unplaced> members(const std::vector<Candidate>& candidates,
                                                     const std::vector<Checkout>& checkouts) {
    std::vector<std::string> paths;
    for (const auto& c : checkouts) paths.push_back(c.path);
    std::vector<Member> inMain, inLinked;
    Unplaced unplaced;
    for (const auto& candidate : candidates) {
        // The owner comes back standardised, so the checkout's path must be standardised before
        // comparing; the member keeps the path as the checkout spells it.
        auto owner = WorktreeHub::owner(candidate.folder, paths);
        const Checkout* checkout = nullptr;
        if (owner)
            for (const auto& c : checkouts)
                if (WorktreeHub::standardised(c.path) == *owner) {
                    checkout = &c;
                    break;
                }
        if (!checkout) {
            // The loop goes on after a misfit, so that the message can name all of them.
            unplaced.names.push_back(candidate.name);
            continue;
        }
        Member m{candidate.id, checkout->path, checkout->isMain, checkout->branch, checkout->isManaged};
        (checkout->isMain ? inMain : inLinked).push_back(std::move(m));
    }
    if (!unplaced.names.empty()) return std::unexpected(unplaced);
    inMain.insert(inMain.end(), inLinked.begin(), inLinked.end());
    return inMain;
}

std::string unplacedMessage(const Unplaced& unplaced) {
    std::string names;
    for (const auto& n : unplaced.names) names += (names.empty() ? "" : ", ") + n;
    return "Nothing was changed: " + names + (unplaced.names.size() == 1 ? " is" : " are") +
           " in a folder git does not list as a checkout of this repository.";
}

} // namespace WorktreeProjectPlan

} // namespace orvane
