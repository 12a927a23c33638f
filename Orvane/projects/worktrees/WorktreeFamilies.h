#pragma once

// Worktree families: a repository's main checkout with its linked worktrees, as the tabs of a
// window show them. Which folder a tab takes part by, its family, the roles of tabs in a run,
// where a new worktree tab goes, and the plan that places tabs on a repository's checkouts.
#include "OrvaneUUID.h"
#include "projects/worktrees/LocalGitWorktreeService.h"

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;

struct WorktreeFamily {
    std::string common; // the common git folder, the same for a main checkout and its worktrees
    bool isLinked = false;
    bool operator==(const WorktreeFamily&) const = default;
};

struct WorktreeFamilyRole {
    enum class Kind { root, member };
    Kind kind = Kind::root;
    int count = 0;            // root: how many linked-worktree tabs follow it
    std::optional<UUID> rootID; // member: the main checkout's tab
    bool isLast = false;
    bool operator==(const WorktreeFamilyRole&) const = default;
};

namespace GitCheckoutCache {
// Read from the checkout's ".git" entry, without running git; each answer is kept for 2 s.
std::optional<std::string> commonDir(const std::string& folder);
std::optional<bool> isLinkedWorktree(const std::string& folder);
} // namespace GitCheckoutCache

namespace WorktreeFamilies {
using TabRef = std::shared_ptr<ProjectTab>;

std::optional<std::string> worktreeFolder(const ProjectTab& tab);
std::optional<WorktreeFamily> family(const ProjectTab& tab);
// Tabs without a role have no entry.
std::map<UUID, WorktreeFamilyRole> roles(const std::vector<TabRef>& tabs);
// After the run of linked-worktree tabs of the same repository and space that follows tab.
std::size_t insertionIndex(const std::vector<TabRef>& tabs, const TabRef& tab);
// Just after the first contiguous run of the project's tabs.
std::size_t projectSpanEnd(const std::vector<TabRef>& tabs, const UUID& projectID);
// The name a worktree row opens under: its branch, "detached at 0123456", or "(bare)".
std::string branchLabel(const WorktreeInfo& info);
} // namespace WorktreeFamilies

namespace WorktreeProjectPlan {
struct Checkout {
    std::string path;
    bool isMain = false;
    std::optional<std::string> branch;
    bool isManaged = false;
    bool operator==(const Checkout&) const = default;
};
struct Candidate {
    UUID id;
    std::string name;
    std::string folder;
    bool operator==(const Candidate&) const = default;
};
struct Member {
    UUID id;
    std::string checkout;
    bool isMain = false;
    std::optional<std::string> branch;
    bool isManaged = false;
    bool operator==(const Member&) const = default;
};
struct Unplaced {
    std::vector<std::string> names;
};
// Members in main checkouts first, each group in candidate order; fails whole when one
// candidate fits no checkout.
std::expected<std::vector<Member>, Unplaced> members(const std::vector<Candidate>& candidates,
                                                     const std::vector<Checkout>& checkouts);
// "Nothing was changed: a, b are in a folder git does not list as a checkout of this repository."
std::string unplacedMessage(const Unplaced& unplaced);
} // namespace WorktreeProjectPlan

} // namespace orvane
