/*
 * Covers the write rules in three layers. A table drives verdict() through describeTarget(), so
 * job names are recognised on the way as they would be for a real pane. Further tests pin the
 * refusal texts and the check of a claimed pane id. The last one starts real processes to follow
 * their ancestry through /proc.
 */
#include "workspace/PaneWritePolicy.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace orvane;
using PaneWritePolicy::Kind;
using Case = PaneWritePolicy::Verdict::Case;

namespace {
// The caller claims `self` in every request built here, so the choice of target alone decides
// whether it is writing to its own pane.
const UUID self = UUID::random();
const UUID other = UUID::random();

struct Row {
    const char* what;
    Kind kind;
    bool consent;
    bool fromSelf;
    const char* job; // nullptr: no foreground job
    bool toShell;
    std::optional<AgentActivityState> hook;
    Case want;
};

// Turns a row into a request. A null job becomes "no foreground job", which describeTarget()
// reports as a shell.
PaneWritePolicy::Request request(const Row& r) {
    auto target = PaneWritePolicy::describeTarget(r.job ? std::optional<std::string>(r.job) : std::nullopt);
    PaneWritePolicy::Request q;
    q.kind = r.kind;
    q.consentAllowed = r.consent;
    q.callerClaimsPane = self;
    q.targetPane = r.fromSelf ? self : other;
    q.targetIsAgent = target.isAgent;
    q.targetIsShell = target.isShell;
    q.targetJob = target.job;
    q.toShell = r.toShell;
    q.targetHookState = r.hook;
    return q;
}
} // namespace

TEST(PaneWritePolicyTest, VerdictTable) {
    using S = AgentActivityState;
    // An empty hook means that no state was reported. Some rows set toShell where it must not
    // help: clearing an agent, writing to the own pane, sending without consent and prompting a
    // waiting agent are refused all the same.
    const Row rows[] = {
        {"clear own pane without consent", Kind::clear, false, true, "claude", false, {}, Case::allowed},
        {"clear other without consent", Kind::clear, false, false, "bash", false, {}, Case::paneSendDisabled},
        {"clear shell", Kind::clear, true, false, "bash", false, {}, Case::allowed},
        {"clear agent", Kind::clear, true, false, "claude", true, {}, Case::clearToAgent},
        {"text own pane with consent", Kind::text, true, true, "claude", true, {}, Case::ownPane},
        {"keys own pane", Kind::keys, true, true, "bash", true, {}, Case::ownPane},
        {"prompt own pane", Kind::prompt, false, true, "claude", false, {}, Case::ownPane},
        {"text without consent", Kind::text, false, false, "claude", true, {}, Case::paneSendDisabled},
        {"keys without consent", Kind::keys, false, false, "vim", false, {}, Case::paneSendDisabled},
        {"keys into a program", Kind::keys, true, false, "vim", false, {}, Case::allowed},
        {"keys into an agent", Kind::keys, true, false, "codex", false, {}, Case::allowed},
        {"keys into a bare shell", Kind::keys, true, false, "bash", false, {}, Case::notAnAgent},
        {"keys into a bare shell, to shell", Kind::keys, true, false, "zsh", true, {}, Case::allowed},
        {"keys with no foreground job", Kind::keys, true, false, nullptr, false, {}, Case::notAnAgent},
        {"text into a shell", Kind::text, true, false, "bash", false, {}, Case::notAnAgent},
        {"text into a shell, to shell", Kind::text, true, false, "bash", true, {}, Case::allowed},
        {"text into a program", Kind::text, true, false, "python3", false, {}, Case::notAnAgent},
        {"prompt into a waiting agent", Kind::prompt, true, false, "claude", true, S::waiting,
         Case::awaitingPermission},
        {"prompt into a working agent", Kind::prompt, true, false, "claude", false, S::working, Case::allowed},
        {"prompt into an idle agent", Kind::prompt, true, false, "claude", false, S::idle, Case::allowed},
        {"prompt, no hook report", Kind::prompt, true, false, "claude", false, {}, Case::allowed},
        {"text into a waiting agent", Kind::text, true, false, "claude", false, S::waiting, Case::allowed},
        {"agent name with spaces and capitals", Kind::text, true, false, "  Claude ", false, {}, Case::allowed},
    };
    // The row's description is printed on a mismatch, as the loop would otherwise not tell which
    // row failed.
    for (const auto& r : rows) EXPECT_EQ(PaneWritePolicy::verdict(request(r)).value, r.want) << r.what;

    // A caller that names no pane is never writing into its own pane.
    auto q = request(rows[0]);
    // Row 0 was allowed without consent only because the pane was the caller's own. Without the
    // claim the same request falls through to the consent check.
    q.callerClaimsPane.reset();
    EXPECT_EQ(PaneWritePolicy::verdict(q).value, Case::paneSendDisabled);
}

TEST(PaneWritePolicyTest, RefusalsNameTheJobAndNeverTheWayAround) {
    // The last field of the row is not read by request(); the expectations follow below.
    auto q = request({"", Kind::text, true, false, nullptr, false, {}, Case::notAnAgent});
    auto v = PaneWritePolicy::verdict(q);
    EXPECT_EQ(v.job, "a shell");
    EXPECT_EQ(PaneWritePolicy::message(v),
              "That pane is running a shell, not an agent: what you send would be RUN as a command, not read "
              "as a message. If you meant to run a command there, pass to_shell: true.");
    // The leading space is kept on purpose: the name still matches an agent, and the message shows
    // it as reported, so two spaces appear after "running".
    q = request({"", Kind::clear, true, false, " Claude", false, {}, Case::clearToAgent});
    EXPECT_EQ(PaneWritePolicy::message(PaneWritePolicy::verdict(q)),
              "That pane is running  Claude. Sent to an agent, 'clear' is not a command that runs, it is a "
              "prompt that starts a turn. Clear your own pane instead.");
    EXPECT_EQ(PaneWritePolicy::message({Case::allowed, {}}), "");
    // These three refusals carry no job. They must explain themselves without naming a
    // configuration key or command that an agent could use to grant itself consent.
    for (auto c : {Case::ownPane, Case::paneSendDisabled, Case::awaitingPermission}) {
        auto text = PaneWritePolicy::message({c, {}});
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("config set"), std::string::npos) << text;
        EXPECT_EQ(text.find("orvane."), std::string::npos) << text;
    }
    EXPECT_NE(PaneWritePolicy::message({Case::paneSendDisabled, {}}).find("Settings > Privacy > Agent tools"),
              std::string::npos);
}

TEST(PaneWritePolicyTest, CallerPaneMustExistInTheCallersOwnTab) {
    const UUID tabA = UUID::random(), tabB = UUID::random();
    const UUID paneInA = UUID::random(), paneInB = UUID::random();
    // A small lookup with one pane in each of two tabs; any other id is unknown.
    auto tabOf = [&](const UUID& p) -> std::optional<UUID> {
        if (p == paneInA) return tabA;
        if (p == paneInB) return tabB;
        return std::nullopt;
    };
    EXPECT_EQ(PaneWritePolicy::callerPane(paneInA.uuidString(), tabOf, tabA), paneInA);
    EXPECT_EQ(PaneWritePolicy::callerPane(paneInB.uuidString(), tabOf, tabA), std::nullopt) << "another tab";
    EXPECT_EQ(PaneWritePolicy::callerPane(UUID::random().uuidString(), tabOf, tabA), std::nullopt) << "made up";
    EXPECT_EQ(PaneWritePolicy::callerPane("not-a-uuid", tabOf, tabA), std::nullopt);
    // With no tab for the caller, even an existing pane is refused.
    EXPECT_EQ(PaneWritePolicy::callerPane(paneInA.uuidString(), tabOf, std::nullopt), std::nullopt)
        << "a caller outside every pane";
}

// A real shell whose child is the caller: the caller is found in the shell's tab by its ancestry.
TEST(PaneWritePolicyTest, CallerTabFollowsTheRealProcessAncestry) {
    // The pipe carries the grandchild's pid back to the test, which has no other way to learn it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        // The script writes to descriptor 3, so the pipe's write end must have that number before
        // the shell starts.
        dup2(ready[1], 3);
        // `$!` is the pid of the background sleep. `wait` keeps the shell alive; if it exited, the
        // sleep would get another parent and the ancestry under test would be gone.
        execl("/bin/sh", "sh", "-c", "sleep 30 & echo $! >&3; wait", nullptr);
        // Reached only if the shell could not be started. _exit ends the forked copy without
        // running the test program's exit handlers.
        _exit(127);
    }
    // If the parent kept its write end open, the read below would block forever after a failed
    // start instead of returning 0.
    close(ready[1]);
    char buf[32] = {};
    // This waits until the shell has reported, so the grandchild exists by then. One byte is left
    // unread to keep the buffer zero-terminated.
    ASSERT_GT(read(ready[0], buf, sizeof buf - 1), 0);
    close(ready[0]);
    pid_t grandchild = static_cast<pid_t>(std::stol(buf));
    const UUID tab = UUID::random();
    // The walk takes one step, from the sleep to the shell. The next check takes none, because the
    // peer is the listed shell itself.
    EXPECT_EQ(PaneWritePolicy::callerTab(grandchild, {{shell, tab}}), tab);
    EXPECT_EQ(PaneWritePolicy::callerTab(shell, {{shell, tab}}), tab);
    // The test process is above the shell, and the search only goes upwards, so it must not find
    // the tab.
    EXPECT_EQ(PaneWritePolicy::callerTab(getpid(), {{shell, tab}}), std::nullopt) << "the shell's parent";
    kill(grandchild, SIGTERM);
    kill(shell, SIGTERM);
    // Only the shell is a direct child of the test, so it is the one that can be reaped here.
    waitpid(shell, nullptr, 0);
}
