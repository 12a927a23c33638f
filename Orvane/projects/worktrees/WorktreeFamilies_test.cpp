/*
 * Checks the family rules against real git repositories built in a temporary folder, and the
 * placement plan and the answer parsers against literal input. The fixture runs git to make the
 * checkouts, and its tabs point at those folders, so the first two tests cover the whole path from
 * tab to ".git" entry. The remaining tests touch neither git nor the disk.
 */
#include "projects/worktrees/WorktreeFamilies.h"

#include "projects/worktrees/GitRunner.h"
#include "projects/worktrees/MulvoWorktrees.h"
#include "workspace/ProjectTab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Two repositories: R with two linked worktrees, S alone.
struct Families {
    fs::path base;
    fs::path r, rA, rB, s;
    Families() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/orvane-families-XXXXXX";
        base = ::mkdtemp(tmpl);
        r = base / "r";
        s = base / "s";
        for (auto& repo : {r, s}) {
            fs::create_directories(repo);
            git(repo, {"init", "-q", "-b", "main"});
            // The identity is given on the command line so that the commit works where git has no
            // user set up. The commit itself is needed because the new worktree branches start
            // from HEAD.
            git(repo, {"-c", "user.email=t@example.org", "-c", "user.name=T", "commit", "-q", "--allow-empty", "-m", "1"});
        }
        // The worktrees lie outside "r", so a search upwards from them cannot reach the main
        // checkout's ".git" by accident.
        rA = base / "wt" / "a";
        rB = base / "wt" / "b";
        git(r, {"worktree", "add", "-q", "-b", "a", "--", rA.string()});
        git(r, {"worktree", "add", "-q", "-b", "b", "--", rB.string()});
        fs::create_directories(rA / "src");
    }
    ~Families() {
        // The error_code form keeps a failed clean-up from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    static void git(const fs::path& dir, std::vector<std::string> args) {
        args.insert(args.begin(), "git");
        // ASSERT_TRUE needs a function returning void, and a failure returns from this helper
        // only, not from the constructor calling it.
        ASSERT_TRUE(GitRunner::run(args, dir).succeeded());
    }
    static WorktreeFamilies::TabRef tab(const fs::path& folder) {
        auto t = ProjectTab::makeProject(folder, folder.filename().string(), true, true);
        // worktreeFolder falls back to rootURL while the focused pane has reported no folder.
        t->rootURL = folder;
        return t;
    }
};

} // namespace

TEST(WorktreeFamilies, FamiliesComeFromTheCheckoutsGitFiles) {
    Families f;
    auto main = WorktreeFamilies::family(*Families::tab(f.r));
    // "src" has no ".git" of its own, so the answer has to come from its parent.
    auto linked = WorktreeFamilies::family(*Families::tab(f.rA / "src"));
    ASSERT_TRUE(main && linked);
    EXPECT_FALSE(main->isLinked);
    EXPECT_TRUE(linked->isLinked);
    EXPECT_EQ(main->common, linked->common);
    EXPECT_NE(WorktreeFamilies::family(*Families::tab(f.s))->common, main->common);
    // The search goes from here through "/tmp" to the root, so a ".git" entry in either would make
    // this fail.
    EXPECT_FALSE(WorktreeFamilies::family(*Families::tab(f.base))) << "a folder in no checkout";
    auto web = ProjectTab::make(TabKind::webBrowser);
    EXPECT_FALSE(WorktreeFamilies::worktreeFolder(*web));
}

TEST(WorktreeFamilies, RolesInsertionAndProjectSpans) {
    Families f;
    // A (main of R), B and C (worktrees of R), D (main of S), E (worktree of R after D).
    auto A = Families::tab(f.r), B = Families::tab(f.rA), C = Families::tab(f.rB), D = Families::tab(f.s),
         E = Families::tab(f.rA / "src");
    auto roles = WorktreeFamilies::roles({A, B, C, D, E});
    using K = WorktreeFamilyRole::Kind;
    // Only A, B and C have roles: nothing of S follows D, and E's common folder is not D's.
    EXPECT_EQ(roles.size(), 3u);
    EXPECT_EQ(roles[A->id], (WorktreeFamilyRole{K::root, 2, std::nullopt, false}));
    EXPECT_EQ(roles[B->id], (WorktreeFamilyRole{K::member, 0, A->id, false}));
    EXPECT_EQ(roles[C->id], (WorktreeFamilyRole{K::member, 0, A->id, true}));
    // B is passed over because no main checkout precedes it, and A then has nothing behind it.
    EXPECT_TRUE(WorktreeFamilies::roles({B, A}).empty()) << "a worktree ahead of its main checkout";
    EXPECT_TRUE(WorktreeFamilies::roles({A, Families::tab(f.r)}).empty()) << "two main checkouts";

    // B and C continue A's run, and D at index 3 ends it because it belongs to S.
    EXPECT_EQ(WorktreeFamilies::insertionIndex({A, B, C, D}, A), 3u);
    EXPECT_EQ(WorktreeFamilies::insertionIndex({A, B, C, D}, Families::tab(f.r)), 4u) << "not in the list";
    // Only C moves to another space, so the run now stops at index 2 although the repository still
    // matches.
    C->spaceID = UUID::random();
    EXPECT_EQ(WorktreeFamilies::insertionIndex({A, B, C, D}, A), 2u) << "another space ends the run";
    EXPECT_EQ(WorktreeFamilies::insertionIndex({A, Families::tab(f.r), B}, A), 1u) << "a main checkout ends it";

    UUID a = UUID::random(), b = UUID::random();
    std::vector<WorktreeFamilies::TabRef> spans{A, B, C, D};
    // The projects now read a, b, b, a, which leaves a with two separate runs.
    A->projectID = a, B->projectID = b, C->projectID = b, D->projectID = a;
    EXPECT_EQ(WorktreeFamilies::projectSpanEnd(spans, b), 3u);
    // D also belongs to a, but comes after the gap and does not count.
    EXPECT_EQ(WorktreeFamilies::projectSpanEnd(spans, a), 1u);
    EXPECT_EQ(WorktreeFamilies::projectSpanEnd(spans, UUID::random()), 4u);
}

TEST(WorktreeFamilies, BranchLabelsAndPlans) {
    WorktreeInfo detached;
    detached.isDetached = true;
    detached.head = "0123456789abcdef";
    EXPECT_EQ(WorktreeFamilies::branchLabel(detached), "detached at 0123456");
    // A hash shorter than seven characters is shown whole.
    detached.head = "01234";
    EXPECT_EQ(WorktreeFamilies::branchLabel(detached), "detached at 01234");
    EXPECT_EQ(WorktreeFamilies::branchLabel(WorktreeInfo{}), "(bare)");

    using namespace WorktreeProjectPlan;
    // "/r" contains the other two checkouts, so the deepest match has to win. The trailing slash
    // on the last one checks that comparing ignores it while the result keeps it.
    std::vector<Checkout> checkouts{{"/r", true, "main", false}, {"/r/wt/a", false, "a", true}, {"/r/wt/b/", false, "b", true}};
    UUID x = UUID::random(), y = UUID::random(), z = UUID::random();
    auto placed = members({{x, "a", "/r/wt/a/src"}, {y, "main", "/r"}, {z, "b", "/r/wt/b"}}, checkouts);
    ASSERT_TRUE(placed);
    // y was given second but comes first, being in the main checkout; x and z keep their order.
    EXPECT_EQ(*placed, (std::vector<Member>{{y, "/r", true, "main", false},
                                            {x, "/r/wt/a", false, "a", true},
                                            {z, "/r/wt/b/", false, "b", true}}));
    auto one = members({{x, "feature-x", "/tmp/x"}, {y, "main", "/r"}}, checkouts);
    ASSERT_FALSE(one);
    EXPECT_EQ(unplacedMessage(one.error()), "Nothing was changed: feature-x is in a folder git does not list as a "
                                            "checkout of this repository.");
    // Both names must be reported, and the verb turns plural with them.
    auto two = members({{x, "feature-x", "/tmp/x"}, {y, "feature-y", "/elsewhere"}}, checkouts);
    EXPECT_EQ(unplacedMessage(two.error()), "Nothing was changed: feature-x, feature-y are in a folder git does not "
                                            "list as a checkout of this repository.");
}

TEST(MulvoWorktrees, AnswersOfTheMultiplexersAreReadStrictly) {
    using namespace MulvoWorktrees;
    // "old" carries no running flag and counts as not running.
    auto sessions = parseRunningSessions(R"({"sessions":[{"name":"work","running":true},{"name":"old"},)"
                                         R"({"name":"b","running":true}]})");
    ASSERT_TRUE(sessions);
    EXPECT_EQ(*sessions, (std::vector<std::string>{"work", "b"})) << "only running ones, in order";
    // One session without a name is enough to refuse the whole answer.
    for (const char* bad : {"", "[]", R"({"sessions":{}})", R"({"sessions":[{"running":true}]})"})
        EXPECT_FALSE(parseRunningSessions(bad)) << bad;

    struct Case {
        const char* output;
        std::optional<std::string> terminal;
    };
    // Lines ahead of the JSON are tolerated, but an identifier must be a string and a valid name:
    // "-rf" and the number 7 both give nothing.
    for (const auto& c : std::vector<Case>{
             {"opening\n{\"result\":{\"root_pane\":{\"terminal_id\":\"t7\"}}}\n", "t7"},
             {"{\"result\":{\"root_pane\":{\"terminal_id\":\"-rf\"}}}", std::nullopt},
             {"{\"result\":{\"root_pane\":{\"terminal_id\":7}}}", std::nullopt},
             {"{\"result\":{}}", std::nullopt},
         })
        EXPECT_EQ(parseOpenedTerminal(c.output), c.terminal) << c.output;

    EXPECT_EQ(MulvoCoreWorktrees::parseStartedAddress("log line\n{\"address\":\"m1/c4\"}"), "m1/c4");
    EXPECT_EQ(MulvoCoreWorktrees::parseStartedAddress("{\"address\":\"C4\"}"), std::nullopt) << "upper case";
    EXPECT_FALSE(isValidName("bad name") || isValidName("-x") || isValidName(""));
}
