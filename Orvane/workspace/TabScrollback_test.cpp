/*
 * Checks which saved file each pane gets, that naming files leaves the original tree alone, and
 * what launch arguments a replay puts on panes. The first two tests work on small trees in memory.
 * The last one writes real files under a temporary root that FrozenScrollback is pointed at for
 * the length of the test.
 */
#include "workspace/TabScrollback.h"

#include "terminal/FrozenScrollback.h"
#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// isLeaf is left at its default here; split is the helper that clears it.
SavedSplitNodePtr leaf(std::optional<UUID> session, std::optional<std::string> file,
                       std::optional<std::string> name = std::nullopt) {
    auto n = std::make_shared<SavedSplitNode>();
    n->sessionID = session;
    n->scrollbackFile = file;
    n->paneName = name;
    return n;
}

SavedSplitNodePtr split(SavedSplitNodePtr a, SavedSplitNodePtr b) {
    auto n = std::make_shared<SavedSplitNode>();
    n->isLeaf = false;
    n->first = std::move(a);
    n->second = std::move(b);
    return n;
}

} // namespace

// One saved tree is matched against several pane lists, each reaching another branch of
// assignments.
TEST(TabScrollback, FilesGoToPanesByIdentityElseByPosition) {
    auto a = UUID::random(), b = UUID::random(), c = UUID::random();
    auto x = UUID::random(), y = UUID::random(), z = UUID::random();
    // Read first child before second, the leaves are a, b, c. The nesting makes the order depend
    // on the recursion, and b alone has a name, so names can decide just for the middle pane.
    auto saved = split(leaf(a, "a.ansi"), split(leaf(b, "b.ansi", "build"), leaf(c, "c.ansi")));
    using Map = std::map<UUID, std::string>;
    using Panes = std::vector<TabScrollback::Pane>;
    struct Case {
        const char* what;
        Panes panes;
        Map want;
    };
    // In the second case the counts agree, three and three, yet x and z get nothing because b is
    // shared. In the renamed case "tests" differs from "build", so y is skipped while x and z
    // still pair by place.
    const Case cases[] = {
        {"same identities in another order", {{c, {}}, {a, {}}, {b, {}}}, {{a, "a.ansi"}, {b, "b.ansi"}, {c, "c.ansi"}}},
        {"one identity shared: only by identity", {{x, {}}, {b, {}}, {z, {}}}, {{b, "b.ansi"}}},
        {"new identities, as many panes: by position", {{x, {}}, {y, {}}, {z, {}}},
         {{x, "a.ansi"}, {y, "b.ansi"}, {z, "c.ansi"}}},
        {"a renamed pane is skipped", {{x, {}}, {y, "tests"}, {z, {}}}, {{x, "a.ansi"}, {z, "c.ansi"}}},
        {"the same name matches", {{x, {}}, {y, "build"}, {z, {}}}, {{x, "a.ansi"}, {y, "b.ansi"}, {z, "c.ansi"}}},
        {"different sizes and no identity in common: nothing", {{x, {}}, {y, {}}}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(TabScrollback::assignments(saved, k.panes), k.want);
    }
    EXPECT_TRUE(TabScrollback::assignments(nullptr, {{x, {}}}).empty());
}

TEST(TabScrollback, FilesAreNamedOnACopyOfTheTree) {
    auto a = UUID::random(), b = UUID::random();
    auto saved = split(leaf(a, std::nullopt), leaf(b, "old.ansi"));
    // Just a is in the map, so the second leaf shows what happens to a file named earlier.
    auto named = TabScrollback::withFiles(saved, {{a, "a.ansi"}});
    EXPECT_EQ(named->first->scrollbackFile, "a.ansi");
    EXPECT_EQ(named->second->scrollbackFile, "old.ansi") << "a leaf without a new file keeps what it had";
    EXPECT_FALSE(saved->first->scrollbackFile) << "older records share the nodes and stay as they were";
}

// Four panes cover the outcomes: a plain shell and a program replay, a tmux pane and a pane
// without its file do not.
TEST(TabScrollback, ReplayRunsBeforeWhatEachPaneWouldHaveRun) {
    auto root = fs::temp_directory_path() / ("orvane-scrollback-" + UUID::random().uuidString());
    FrozenScrollback::setRootForTesting(root);
    auto folderID = UUID::random();
    auto tab = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local(), nullptr, std::nullopt, true);
    auto shell = TerminalPane::make(), program = TerminalPane::make(), tmux = TerminalPane::make(),
         missing = TerminalPane::make();
    // The apostrophe in the last argument tests the quoting.
    program->launchArguments = {"ssh", "-p", "2222", "it's-me@host"};
    tmux->tmuxSessionName = "work";
    // This pane gets a file on disk and has arguments, so its session name is the one thing that
    // keeps it from replaying.
    tmux->launchArguments = {"tmux", "attach-session", "-t", "=work"};
    auto node = [](auto s) { return SplitNode::leaf(SplitNode::PaneContent::terminal(s)); };
    tab->splitRoot = SplitNode::split(SplitDirection::horizontal, 0.5,
                                      SplitNode::split(SplitDirection::vertical, 0.3, node(shell), node(program)),
                                      SplitNode::split(SplitDirection::vertical, 0.5, node(tmux), node(missing)));
    // All four panes get a file name but three files are written, which leaves the last name
    // pointing at nothing. The names built here must equal those that write chooses, or the count
    // of two below fails.
    std::map<UUID, std::string> files;
    for (auto& s : {shell, program, tmux, missing})
        files[s->id] = s->id.uuidString() + ".ansi";
    for (auto& s : {shell, program, tmux})
        ASSERT_TRUE(FrozenScrollback::write("\x1b[0mkept\x1b[0m\n", folderID, s->id));
    auto saved = TabScrollback::withFiles(split(split(leaf(shell->id, {}), leaf(program->id, {})),
                                                split(leaf(tmux->id, {}), leaf(missing->id, {}))),
                                          files);

    EXPECT_EQ(TabScrollback::applyReplay(saved, *tab, folderID, std::nullopt), 2);
    // A pane that was not rewritten to three arguments gives an empty line, so the searches for
    // expected text fail.
    auto line = [](const TerminalPane& p) { return p.launchArguments.size() == 3 ? p.launchArguments[2] : ""; };
    EXPECT_EQ(shell->launchArguments.at(0), "/bin/sh");
    EXPECT_NE(line(*shell).find("command cat -- "), std::string::npos);
    // The login shell differs between machines, so the check stops at the slash of its path.
    EXPECT_NE(line(*shell).find("; exec '/"), std::string::npos) << "then the login shell: " << line(*shell);
    // An apostrophe closes the single quotes, stands in double quotes and opens them again.
    EXPECT_NE(line(*program).find("exec 'ssh' '-p' '2222' 'it'\"'\"'s-me@host'"), std::string::npos)
        << "the program's own arguments, each quoted: " << line(*program);
    // find gives the largest value when nothing is found, so a missing "frozen" fails here too.
    EXPECT_LT(line(*program).find("frozen"), line(*program).find("exec 'ssh'")) << "the replay comes first";
    EXPECT_EQ(tmux->launchArguments.front(), "tmux") << "tmux shows its own history";
    EXPECT_TRUE(missing->launchArguments.empty()) << "a pane whose file is gone starts as usual";
    // The root is put back first, so later tests do not use the deleted folder.
    FrozenScrollback::setRootForTesting({});
    fs::remove_all(root);
}
