/*
 * Runs sessions with child processes on headless surface views, and checks output, input,
 * notifications, uploads, tab wiring and the text helpers. The fixture gives each test a temporary
 * HOME and installs GhosttySession as the pane factory, so the panes of tabs built by ProjectTab
 * can be cast to it. Results arrive through the main loop, so the process tests poll with
 * runMainLoopUntil or screenShows before they check. Many commands end in a sleep, which keeps the
 * child alive while its screen is read.
 */
#include "terminal/GhosttySession.h"

#include "foundation/OrvaneStorageIdentity.h"
#include "platform/MainLoopTestHelper.h"
#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttyApp.h"
#include "terminal/TerminalTabHost.h"
#include "terminal/patches/TerminalSurface.h"
#include "workspace/ProjectTab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace orvane;

namespace {

// A tab with real sessions in it, as the tab model would hold them.
struct TestTab : TerminalTabHost {
    UUID id = UUID::random();
    std::string name = "api";
    bool custom = false;
    int changes = 0;
    int sshExits = 0;
    std::vector<std::shared_ptr<GhosttySession>> sessions;
    UUID tabID() const override { return id; }
    std::string tabName() const override { return name; }
    void setTabName(const std::string& n) override { name = n; }
    void setHasCustomName(bool c) override { custom = c; }
    bool syncsInput() const override { return false; }
    std::vector<std::shared_ptr<GhosttySession>> allSessions() const override { return sessions; }
    void announceChange() override { ++changes; }
    void handleSSHChildExited() override { ++sshExits; }
    bool hasSSHConnection() const override { return false; }
};

class GhosttySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() / ("orvane-term-" + UUID::random().uuidString());
        std::filesystem::create_directories(home_);
        // Set before the app is initialised, so that lookups of HOME during that step find the
        // temporary folder and not the user's own.
        setenv("HOME", home_.c_str(), 1);
        GhosttyApp::shared().initialize();
        GhosttySession::installAsPaneFactory();
    }
    void TearDown() override {
        // The factory is shared state and would otherwise carry over into tests that do not use
        // this fixture.
        TerminalPane::setFactory(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    // The command, folder and view are all set before start(). The view still belongs to the
    // caller, which has to keep it alive for as long as the surface uses it.
    std::shared_ptr<GhosttySession> started(const std::string& command, HeadlessSurfaceView& view) {
        auto session = GhosttySession::make(UUID::random());
        session->launchCommand = command;
        session->workingDirectory = "/";
        session->surfaceContext().nsView = &view;
        session->start();
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a function that returns a session.
        EXPECT_NE(session->surface(), nullptr);
        return session;
    }
    std::filesystem::path home_;
};

// Looks the surface up anew on each poll, and treats a missing surface or unreadable text as not
// shown yet, so the wait also covers a session that is still starting. A needle that wraps at the
// screen's edge is not found, because the text then has a line break inside it.
bool screenShows(GhosttySession& s, const std::string& needle) {
    return runMainLoopUntil(
        [&] {
            auto text = s.surface() ? s.surface()->readText(TextRegion::screen) : std::nullopt;
            return text && text->find(needle) != std::string::npos;
        },
        20);
}

} // namespace

TEST_F(GhosttySessionTest, OutputStreamKeepsTheLast256KiBWithOffsets) {
    HeadlessSurfaceView view;
    // The 300000 bytes plus the 3 of END exceed the ring's 262144, so the oldest 37859 must fall
    // out.
    auto s = started("head -c 300000 /dev/zero | tr '\\0' 'y'; printf 'END'; sleep 10", view);
    std::vector<std::pair<std::uint64_t, std::size_t>> seen;
    s->offsetOutputObservers[UUID::random()] = [&](const std::string& chunk,
                                                   std::optional<std::uint64_t> offset) {
        seen.emplace_back(offset.value_or(~0ull), chunk.size());
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return s->recentOutputRing().ends_with("END"); }, 30));
    EXPECT_EQ(s->outputTotal(), 300003);
    EXPECT_EQ(s->recentOutputRing().size(), 262144u);
    // Observers hear of each chunk in a later turn of the main loop.
    ASSERT_TRUE(
        runMainLoopUntil([&] { return !seen.empty() && seen.back().first + seen.back().second == 300003; }));
    // How the output is split into chunks is not fixed, so only continuity is checked: each offset
    // must equal the previous one plus its length, ending at 300003. The first offset is taken as
    // heard, not assumed to be 0.
    std::uint64_t next = seen.front().first;
    for (auto& [offset, length] : seen) {
        EXPECT_EQ(offset, next);
        next += length;
    }
    EXPECT_EQ(next, 300003u);

    // Output before a resize is never replayed.
    auto whole = s->replayableOutput(std::nullopt);
    // Bytes that aged out of the ring do not count as truncation. The flag is set by a byte limit
    // or by a replayFloor inside the ring.
    EXPECT_EQ(whole.data.size(), 262144u);
    EXPECT_FALSE(whole.truncated);
    s->noteSurfaceResized();
    EXPECT_TRUE(s->replayableOutput(std::nullopt).data.empty());
}

TEST_F(GhosttySessionTest, CommandsTypedAndPastedRunInARealShell) {
    HeadlessSurfaceView view;
    // Without startup files nothing replaces the prompt, and READY> shows that bash is waiting
    // before anything is typed.
    auto s = started("PS1='READY>' exec bash --norc --noprofile -i", view);
    ASSERT_TRUE(screenShows(*s, "READY>"));
    // The typed command is echoed on the screen too, so the needle must not occur in it:
    // "typed-42" appears only after the shell has worked out 6*7.
    s->send("echo typed-$((6*7))\n", true);
    EXPECT_TRUE(screenShows(*s, "typed-42"));
    s->sendShellCommand("  echo shell-$((1+1))  ");
    EXPECT_TRUE(screenShows(*s, "shell-2"));
    // The apostrophe and the space would break the path into other words if it were pasted without
    // quoting.
    s->deliverFiles({"/tmp/it's here.txt"});
    s->sendShellCommand("");
    s->sendInputRaw("\r");
    // Bash shows the pasted path quoted as one word.
    EXPECT_TRUE(screenShows(*s, "'/tmp/it'\\''s here.txt'"));

    auto visible = s->visibleScreenText();
    ASSERT_TRUE(visible.has_value());
    EXPECT_NE(visible->find("typed-42"), std::string::npos);
    auto snapshot = s->remoteSnapshot(10000, 10000, false);
    EXPECT_NE(snapshot.replay.find("typed-42"), std::string::npos);
    // snapshotVT clamps a negative row count to 0, so a snapshot is still made.
    auto vt = s->snapshotVT(-5);
    ASSERT_TRUE(vt.has_value());
    EXPECT_EQ(vt->cols, 80);
    EXPECT_EQ(vt->rows, 24);
    // The snapshot ends at a chunk boundary that the screen had parsed.
    EXPECT_GT(vt->offset, 0u);
    // Not an equality, since more output may be processed between the snapshot and this call.
    EXPECT_LE(vt->offset, s->surface()->bytesProcessed());
}

TEST_F(GhosttySessionTest, TitlesFoldersBellsAndExitReachTheSessionAndTab) {
    auto tab = std::make_shared<TestTab>();
    HeadlessSurfaceView viewA, viewB;
    auto a = GhosttySession::make(UUID::random());
    auto b = GhosttySession::make(UUID::random());
    tab->sessions = {a, b};
    int tabExits = 0, shellExits = 0;
    OrvaneObservation o1(GhosttyNotification::tabProcessesExited, [&](const auto&) { ++tabExits; });
    OrvaneObservation o2(GhosttyNotification::shellDidExit, [&](const OrvaneNotification& n) {
        // The pane b exits as well, so the count is limited to notices that carry a's id.
        if (n.userInfo["sessionID"] == a->id().uuidString()) ++shellExits;
    });
    for (auto& [s, view] : {std::pair{a, &viewA}, std::pair{b, &viewB}}) {
        s->tabHost = tab;
        s->workingDirectory = "/";
        s->surfaceContext().nsView = view;
    }
    // Sends a padded title, a folder as a file URL, a bare BEL that marks the pane unread, and a
    // state report, then exits with 4 after a second. As b sleeps for two, a ends first and the
    // tab still has a running pane for a while.
    a->launchCommand = "printf '\\033]2;  build  \\007\\033]7;file://localhost/var/tmp\\007\\007'; "
                       "printf '\\033]7501;state=blocked:app=claude\\007'; sleep 1; exit 4";
    b->launchCommand = "sleep 2";
    a->start();
    b->start();
    // Title and bell may be handled in separate turns of the loop, so the wait asks for both.
    // ASSERT protects the dereference of the title that follows.
    ASSERT_TRUE(runMainLoopUntil([&] { return a->terminalTitle().has_value() && a->hasUnreadNotification; }));
    EXPECT_EQ(*a->terminalTitle(), "build");
    EXPECT_TRUE(runMainLoopUntil([&] { return a->workingDirectory == "/var/tmp"; }));
    EXPECT_TRUE(a->promptReportedSinceStart);
    EXPECT_TRUE(runMainLoopUntil([&] { return a->agentActivityState() == AgentActivityState::waiting; }));
    EXPECT_EQ(a->notificationMessage.value_or(""), "Claude is waiting for you");
    ASSERT_TRUE(runMainLoopUntil([&] { return a->childExited(); }, 20));
    EXPECT_EQ(a->surface()->exitCode().value_or(-1), 4);
    EXPECT_EQ(tabExits, 0); // the second pane still runs
    ASSERT_TRUE(runMainLoopUntil([&] { return b->childExited(); }, 20));
    EXPECT_TRUE(runMainLoopUntil([&] { return tabExits == 1; }));
    EXPECT_EQ(shellExits, 1);
    // Both child exits are passed on to the tab, although hasSSHConnection is false here.
    EXPECT_EQ(tab->sshExits, 2);

    // Stopping from the session itself reports no exit.
    a->restart("/");
    ASSERT_TRUE(runMainLoopUntil([&] { return a->surface() != nullptr; }));
    a->stop();
    // Gives an unwanted exit notice time to arrive; checked at once, the count would prove
    // nothing.
    runMainLoopFor(0.3);
    EXPECT_EQ(shellExits, 1);
}

TEST_F(GhosttySessionTest, AStartThatFailsSaysWhyInThePane) {
    HeadlessSurfaceView view;
    auto s = started("echo ok", view);
    EXPECT_TRUE(view.startFailure.empty());
    // A folder that does not exist is reported in the pane, and the shell still starts.
    HeadlessSurfaceView other;
    auto missing = GhosttySession::make(UUID::random());
    missing->launchCommand = "echo alive; sleep 5";
    missing->workingDirectory = "/no/such/folder";
    missing->surfaceContext().nsView = &other;
    missing->start();
    EXPECT_TRUE(screenShows(*missing, "cannot enter /no/such/folder"));
    EXPECT_TRUE(screenShows(*missing, "alive"));
}

namespace {

// The attachment manager of an SSH tab: uploads complete at once and land under ~/drop/.
struct UploadingAttachments : RemoteAttachmentUploader {
    // Paths listed here come back as skipped, which lets a test mix accepted and refused files in
    // one drop.
    std::vector<std::string> skip;
    bool uploadsToHost() const override { return true; }
    std::optional<std::string> remotePath(const std::string& file) const override {
        return "~/drop/" + std::filesystem::path(file).filename().string();
    }
    void addFiles(const std::vector<std::string>& paths,
                  std::function<void(const AddReport&)> done) override {
        AddReport report;
        for (auto& p : paths) {
            if (std::find(skip.begin(), skip.end(), p) != skip.end())
                report.skipped.emplace_back(p, "too large");
            else
                report.files.push_back(p);
        }
        // The report comes in a later turn of the main loop, so a caller cannot count on done
        // having run when addFiles returns. The block owns copies of both values.
        MainQueue::async([done, report] { done(report); });
    }
};

struct UploadTab : TestTab {
    std::shared_ptr<UploadingAttachments> attachments = std::make_shared<UploadingAttachments>();
    std::shared_ptr<RemoteAttachmentUploader> remoteAttachments() const override { return attachments; }
};

} // namespace

TEST_F(GhosttySessionTest, FilesDroppedOnRemoteTerminalsAreUploadedAndTheirPathsPasted) {
    // The core's command-line tool, standing in for the real one: it reports where each file landed.
    auto bin = home_ / "bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream tool(bin / "mvk");
        // The script exits with 2 unless it is called as "put --json -- mac/t1" with the file as
        // fifth argument. The "progress" line ahead of the JSON makes sure the path is picked out
        // of mixed output.
        tool << "#!/bin/sh\n[ \"$1 $2 $3 $4\" = \"put --json -- mac/t1\" ] || exit 2\n"
                "echo progress\nprintf '{\"path\":\"~/uploads/%s\"}\\n' \"$(basename \"$5\")\"\n";
    }
    std::filesystem::permissions(bin / "mvk", std::filesystem::perms::owner_all);
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    // Placed first, so that this mvk is found before an installed one.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

    auto small = home_ / "a.txt", spaced = home_ / "b c.txt", big = home_ / "big.bin";
    for (auto& f : {small, spaced})
        std::ofstream(f) << "x";
    // The comma expression creates the file through a temporary stream first, because resize_file
    // needs an existing file. One byte over the limit is the smallest size that has to be refused.
    std::filesystem::resize_file((std::ofstream(big), big), MulvoCore::maxPutBytes + 1);

    HeadlessSurfaceView view;
    auto s = started("PS1='READY>' exec bash --norc --noprofile -i", view);
    ASSERT_TRUE(screenShows(*s, "READY>"));

    // A core terminal: the file over the limit is left out, the others keep their drop order.
    int beeps = SystemBeep::count();
    s->setCoreTerminalAddress("mac/t1");
    s->deliverFiles({small.string(), big.string(), spaced.string()});
    // The tilde stays outside the quotes so that the shell can still expand it, while the quoted
    // rest remains one word despite the space.
    EXPECT_TRUE(screenShows(*s, "READY>~/'uploads/a.txt' ~/'uploads/b c.txt'"));
    EXPECT_EQ(SystemBeep::count(), beeps + 1);
    s->sendInputRaw("\x15"); // clears the line

    // An address without a machine is no core terminal: the SSH rule comes next.
    auto tab = std::make_shared<UploadTab>();
    tab->attachments->skip = {big.string()};
    s->tabHost = tab;
    // "t1" can still be a well-formed address, as the cases of MulvoCorePut accept one without a
    // slash. What decides here is that no machine is named.
    s->setCoreTerminalAddress("t1");
    s->sshHost = "build.example";
    s->deliverFiles({spaced.string(), big.string()});
    // The needle includes the prompt, so it matches only if the earlier paste was cleared and this
    // path comes first on the line.
    EXPECT_TRUE(screenShows(*s, "READY>~/'drop/b c.txt'"));
    EXPECT_EQ(SystemBeep::count(), beeps + 2);
    s->sendInputRaw("\x15");

    // A plain SSH pane cannot take files: a beep and nothing pasted.
    s->tabHost.reset();
    s->deliverFiles({small.string()});
    EXPECT_EQ(SystemBeep::count(), beeps + 3);
    EXPECT_FALSE(s->dropFilesOnRemoteTerminal({}, true));
    setenv("PATH", path.c_str(), 1);
}

TEST(MulvoCorePut, RefusesWhatItCannotUpload) {
    // Upper case, a space or an empty part makes an address invalid, while the machine and its
    // slash may be left out together. The last two cases bracket the length limit: "m/" with 62
    // letters is 64 characters long and passes, with 63 letters it fails.
    struct Case {
        std::string address;
        bool valid;
    } cases[] = {
        {"mac/t1", true},
        {"t-1.x_y", true},
        {"mac/T1", false},
        {"/t1", false},
        {"mac/", false},
        {"ma c/t1", false},
        {"", false},
        {"m/" + std::string(62, 'a'), true},
        {"m/" + std::string(63, 'a'), false},
    };
    for (auto& c : cases)
        EXPECT_EQ(MulvoCore::isValidAddress(c.address), c.valid) << c.address;

    // Guards the vector in case the callbacks arrive on another thread; the predicate of the wait
    // below reads it under the same lock.
    std::mutex lock;
    std::vector<std::string> failures;
    auto record = [&](std::expected<std::string, std::string> r) {
        std::lock_guard l(lock);
        failures.push_back(r ? "ok" : r.error());
    };
    MulvoCore::put("/etc/hostname", "bad address/x", record);
    MulvoCore::put("/no/such/file", "mac/t1", record);
    // The callbacks write to locals of this test, so both have to arrive before it returns.
    ASSERT_TRUE(runMainLoopUntil([&] {
        std::lock_guard l(lock);
        return failures.size() == 2;
    }));
    for (auto& f : failures)
        EXPECT_NE(f, "ok");
}

TEST(GhosttySessionText, ReplayTailsAndShapes) {
    using S = GhosttySession;
    // The last 5 bytes are "c\ndef", and the cut then moves past the line feed, leaving "def".
    // With a limit of 7 the text fits exactly and stays whole.
    auto t = S::tail("abc\ndef", 5, false);
    EXPECT_EQ(t.data, "def");
    EXPECT_TRUE(t.truncated);
    t = S::tail("abc\ndef", 7, false);
    EXPECT_EQ(t.data, "abc\ndef");
    EXPECT_FALSE(t.truncated);
    EXPECT_EQ(S::tail("xyz abc\n", 5, false).data, " abc\n");  // only line feed is the last byte
    EXPECT_EQ(S::tail("\x1b[31;1mred", 8, false).data, "red"); // cut colour parameters are dropped
    // A final byte ends a cut sequence only after at least one parameter byte, so a leading "m" is
    // kept as text. "[" is no parameter byte, so the second string is kept as well.
    EXPECT_EQ(S::startOfWholeSequence("m rest"), 0u);
    EXPECT_EQ(S::startOfWholeSequence("[31mX"), 0u);

    struct Shape {
        std::string data;
        long rows;
        ReplayShape expected;
    };
    // In order: 7 of the 30 line feeds scroll; a jump to row 5 uses 5 rows; clearing the screen
    // moves nothing; no data still counts as one row; and the line feed inside the title is
    // skipped, so one step down and a scroll by 2 give {2, 2}.
    for (const auto& c : std::vector<Shape>{{std::string(30, '\n'), 24, {7, 24}},
                                            {"\x1b[5;1H", 24, {0, 5}},
                                            {"\x1b[2J\x1b[H", 24, {0, 1}},
                                            {"", 24, {0, 1}},
                                            {"a\x1b]0;t\nx\x07\n\x1b[2S", 24, {2, 2}}}) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(S::replayShape(c.data, c.rows), c.expected);
    }
    EXPECT_EQ(S::lineCount(std::string("a\r\nb\n  \n")), 2);
    EXPECT_EQ(S::lineCount(std::nullopt), 0);

    EXPECT_FALSE(S::historyAbove("a\nb\n", 5, 100));
    // The last line holds only a reset and spaces and is stripped, "three" falls to the drop, and
    // "two" is kept although its cost of 5 is over the limit of 3.
    auto h = S::historyAbove("one\ntwo\nthree\n\x1b[0m  \n", 1, 3);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->text, "two\r\n");
    EXPECT_TRUE(h->truncated);
    // Colour codes around the notice are ignored for the match, and the blank lines after it are
    // removed along with it.
    EXPECT_EQ(S::droppingCanvasExitNotice("ls\nout\n\x1b[2m[Process exited with code 1]\x1b[0m\n\n"),
              "ls\nout");
    EXPECT_EQ(S::droppingCanvasExitNotice("x\n[Process exited] more"), "x\n[Process exited] more");
    EXPECT_EQ(S::frozenTranscriptText("a\nb\n", 100).value_or(""), "\x1b[0ma\r\nb\x1b[0m\n");
}

TEST(GhosttySessionRecord, OccupancyAttentionAndReports) {
    auto s = GhosttySession::make(UUID::random());
    // A token is the pane's id, "#" and the generation. With generation 3, "#2" is stale and the
    // verdict carries the present token; the id matches in either letter case.
    s->occupancyGeneration = 3;
    std::string id = s->id().uuidString();
    std::string lower = id;
    for (auto& c : lower)
        c = static_cast<char>(tolower(c));
    EXPECT_EQ(s->checkOccupancy(id + "#3", s->id()).kind, OccupancyVerdictKind::current);
    EXPECT_EQ(s->checkOccupancy(lower + "#3", s->id()).kind, OccupancyVerdictKind::current);
    auto stale = s->checkOccupancy(id + "#2", s->id());
    EXPECT_EQ(stale.kind, OccupancyVerdictKind::stale);
    EXPECT_EQ(stale.presentToken, id + "#3");
    EXPECT_EQ(s->checkOccupancy(UUID::random().uuidString() + "#3", s->id()).kind,
              OccupancyVerdictKind::otherPane);
    for (const std::string& bad : std::vector<std::string>{id, "#3", id + "#x"})
        EXPECT_EQ(s->checkOccupancy(bad, s->id()).kind, OccupancyVerdictKind::malformed) << bad;

    // A known agent's name inside the title wins, an unknown title is used as it stands, and
    // "terminal" is recognised in any letter case.
    EXPECT_EQ(GhosttySession::detectNotificationSource("Claude needs you", ""), "Claude");
    EXPECT_EQ(GhosttySession::detectNotificationSource("Build bot", "done"), "Build bot");
    EXPECT_EQ(GhosttySession::detectNotificationSource("My TERMINAL", "hi"), "Terminal");
    EXPECT_EQ(GhosttySession::detectSource("mycodexwrapper"), "Codex");
    EXPECT_EQ(GhosttySession::notificationTitle("Terminal", std::nullopt), "Terminal input required");
    EXPECT_EQ(GhosttySession::notificationTitle("Claude", std::string("web")), "Claude \u2014 web");

    s->handleDesktopNotification("  ", "");
    EXPECT_EQ(s->notificationMessage.value_or(""), "Needs your attention");
    EXPECT_EQ(s->notificationSource.value_or(""), "Terminal");
    // The first request passes, and an identical one straight after it is held back.
    EXPECT_TRUE(s->shouldPostNativeAttention("t", "m", "s"));
    EXPECT_FALSE(s->shouldPostNativeAttention("t", "m", "s"));

    // This session was never started, and neither a hook state nor a core status moves it off
    // idle.
    s->noteAgentHookState(AgentActivityState::working, std::nullopt);
    EXPECT_EQ(s->agentActivityState(), AgentActivityState::idle);
    s->mulvoAgentStatus = "blocked";
    EXPECT_EQ(s->agentActivityState(), AgentActivityState::idle);

    PaneReport report;
    report.status = "ok";
    report.summary = "done";
    report.nextSteps = {"ship"};
    EXPECT_EQ(report.rendered(), "[ok] done\nnext:\n  - ship");

    // Each call fills just one of the three arguments. The names come out trimmed and in lower
    // case, and a path is reduced to its last part.
    EXPECT_EQ(GhosttySession::coreAgentName(std::string("Claude-Code"), std::nullopt, std::nullopt),
              "claude");
    EXPECT_EQ(GhosttySession::coreAgentName(std::nullopt, std::string("  Codex "), std::nullopt), "codex");
    EXPECT_EQ(GhosttySession::coreAgentName(std::nullopt, std::nullopt, std::string("/usr/bin/gemini")),
              "gemini");
}

TEST(GhosttyConfigText, GeneratedExactlyAndReadBack) {
    GhosttyConfigInputs in;
    in.selection = "#11223344";
    std::string text = generateGhosttyConfigContent(in);
    EXPECT_TRUE(text.starts_with("font-family = JetBrains Mono\nfont-size = 12\n"));
    EXPECT_NE(text.find("selection-background = #112233\n"), std::string::npos);
    EXPECT_NE(text.find("palette = 15=" + in.palette[15] + "\n"), std::string::npos);
    EXPECT_NE(text.find("cursor-style = bar\ncursor-style-blink = true\nscrollback-limit-bytes = 10000000\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("auto-update = off\nkeybind = cmd+enter=unbind\n"));
    // Pins the number of generated lines, so adding or removing a setting means changing this
    // count too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 36);
    EXPECT_EQ(normaliseSelectionColour("112233"), "#112233");
    EXPECT_EQ(normaliseSelectionColour("#abc"), "#abc");

    GhosttyConfig config;
    // The unknown key and the size that is no number each give one diagnostic, while the settings
    // before them still load.
    config.loadText(text + "bogus-key = 1\nfont-size = huge\n");
    EXPECT_EQ(config.cursorStyle, "bar");
    EXPECT_EQ(config.palette[15], in.palette[15]);
    EXPECT_EQ(config.copyOnSelect, "clipboard");
    EXPECT_EQ(config.diagnostics.size(), 2u);
}

TEST_F(GhosttySessionTest, PanesOfTheTabModelAreSessionsThatRunInTheirTab) {
    auto folder = home_ / "project one";
    std::filesystem::create_directories(folder);
    auto tab = ProjectTab::makeProject(folder);
    auto session = std::dynamic_pointer_cast<GhosttySession>(tab->terminal());
    ASSERT_NE(session, nullptr);
    // What the tab wrote into its pane is what the session starts from.
    EXPECT_EQ(session->workingDirectory, folder.string());
    EXPECT_EQ(session->tab()->tabID(), tab->id);

    // An argument vector runs as it is: no shell sees the argument.
    session->launchArguments = {"sh", "-c",
                                "printf '\\033]0;from-tab\\007'; pwd; printf 'ARG:%s ENV:%s\\n' \"$1\" "
                                "\"$FROM_TAB\"; sleep 10",
                                "sh", "a b;$(echo no)"};
    session->launchEnvironment = {{"FROM_TAB", "yes"}};
    HeadlessSurfaceView view;
    session->surfaceContext().nsView = &view;
    int changesBefore = tab->changeCount();
    session->start();
    TerminalPane& pane = *session;
    ASSERT_TRUE(pane.hasSurface());
    EXPECT_TRUE(pane.isStarted());
    EXPECT_TRUE(screenShows(*session, folder.string()));
    EXPECT_TRUE(screenShows(*session, "ARG:a b;$(echo no) ENV:yes"));
    ASSERT_TRUE(
        runMainLoopUntil([&] { return session->terminalTitle() == std::optional<std::string>("from-tab"); }));
    EXPECT_EQ(pane.title, session->terminalTitle());
    EXPECT_GT(tab->changeCount(), changesBefore);

    // The tab's output observers hear the same chunks as the session's own.
    std::string heard;
    pane.addOutputObserver(UUID::random(), [&](const std::string& chunk) { heard += chunk; });
    // The sleeping child reads no input; it is the terminal's own echo that brings the x back as
    // output.
    session->sendInputRaw("x");
    EXPECT_TRUE(runMainLoopUntil([&] { return heard.find('x') != std::string::npos; }));

    pane.stop();
    EXPECT_FALSE(pane.hasSurface());
    EXPECT_FALSE(pane.isStarted());
    EXPECT_TRUE(pane.wasStopped());
}

TEST_F(GhosttySessionTest, ShellsSeeTheirTabsProjectAndWorkspace) {
    auto folder = home_ / "project one";
    std::filesystem::create_directories(folder);
    SSHConnectionInfo ssh;
    ssh.host = "build.example";
    ssh.user = "dev";
    ssh.port = 2222;
    ssh.controlSocketPath = (home_ / "cm.sock").string();
    // Must match the default in the script below. Its "-" form without a colon applies only to
    // unset variables, so an empty value prints as [] and can be told apart.
    const std::string none = "<none>";
    struct Case {
        std::string label;
        std::function<std::shared_ptr<ProjectTab>()> make;
        std::string name, path, key, workspaceID, workspacePath, sshHost;
    };
    std::vector<Case> cases = {
        {"project", [&] { return ProjectTab::makeProject(folder); }, "project one", folder.string(), none,
         none, none, none},
        // A tab of a stored project carries the project's id, not its own.
        {"tab of a project",
         [&] {
             auto tab = ProjectTab::makeProject(folder);
             tab->projectID = UUID::random();
             return tab;
         },
         "project one", folder.string(), none, none, none, none},
        // A scratch tab's folder is no project.
        {"free folder", [&] { return ProjectTab::makeFreeTerminal(FreeTerminalTarget::folder(folder)); },
         "project one", none, none, none, none, none},
        {"ssh, workspace unknown",
         [&] {
             auto tab = ProjectTab::makeFreeTerminal(FreeTerminalTarget::ssh(ssh, "box"));
             // An empty id stands for an unknown workspace: the variable must then be absent, not
             // set to an empty string.
             tab->remoteWorkspaceID = "";
             return tab;
         },
         "box", none, "dev@build.example:2222", none, none, "build.example"},
        {"ssh, workspace known",
         [&] {
             auto tab = ProjectTab::makeFreeTerminal(FreeTerminalTarget::ssh(ssh, "box"));
             tab->remoteWorkspaceID = "ws-1";
             tab->remoteWorkspacePath = "/srv/ws one";
             return tab;
         },
         "box", none, "dev@build.example:2222", "ws-1", "/srv/ws one", "build.example"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto tab = c.make();
        auto session = std::dynamic_pointer_cast<GhosttySession>(tab->terminal());
        ASSERT_NE(session, nullptr);
        // Absent variables print as <none>, empty ones as nothing.
        session->launchArguments = {
            "sh", "-c",
            "for v in ORVANE_PROJECT_ID ORVANE_PROJECT_NAME ORVANE_PROJECT_PATH ORVANE_CONNECTION_KEY "
            "ORVANE_WORKSPACE_ID ORVANE_WORKSPACE_PATH ORVANE_SSH_HOST; do eval \"printf '%s=[%s]\\n' $v "
            "\\\"\\${$v-<none>}\\\"\"; done; echo DONE; sleep 10"};
        session->workingDirectory = "/";
        HeadlessSurfaceView view;
        session->surfaceContext().nsView = &view;
        session->start();
        ASSERT_TRUE(screenShows(*session, "DONE"));
        // Long values wrap at the screen's edge: read the lines joined.
        auto text = *session->surface()->readText(TextRegion::screen);
        std::erase(text, '\n');
        auto shows = [&](const std::string& var, const std::string& value) {
            EXPECT_NE(text.find(var + "=[" + value + "]"), std::string::npos) << var << " in\n" << text;
        };
        // A tab without a stored project reports its own id instead.
        shows("ORVANE_PROJECT_ID", tab->projectID.value_or(tab->id).uuidString());
        shows("ORVANE_PROJECT_NAME", c.name);
        shows("ORVANE_PROJECT_PATH", c.path);
        shows("ORVANE_CONNECTION_KEY", c.key);
        shows("ORVANE_WORKSPACE_ID", c.workspaceID);
        shows("ORVANE_WORKSPACE_PATH", c.workspacePath);
        shows("ORVANE_SSH_HOST", c.sshHost);
        // At the end of each pass the view is destroyed before the session, as it was declared
        // later, so the surface is stopped first.
        session->stop();
    }

    // The values are the tab's at the moment the shell starts, not when the pane was made.
    auto tab = ProjectTab::makeProject(folder);
    auto session = std::dynamic_pointer_cast<GhosttySession>(tab->terminal());
    tab->setName("renamed");
    session->launchArguments = {"sh", "-c", "echo \"NAME=$ORVANE_PROJECT_NAME\"; echo \"PATH=$PATH\"; sleep 10"};
    HeadlessSurfaceView view;
    session->surfaceContext().nsView = &view;
    session->start();
    EXPECT_TRUE(screenShows(*session, "NAME=renamed"));
    // This profile's shims and tools come before the application's own PATH.
    auto root = OrvaneStorageIdentity::storageRoot();
    auto screen = *session->surface()->readText(TextRegion::screen);
    std::erase(screen, '\n');
    EXPECT_NE(screen.find("PATH=" + (root / "shims").string() + ":" + (root / "bin").string() + ":"), std::string::npos)
        << screen;
    session->stop();
}

TEST_F(GhosttySessionTest, CoreLabelsReachTheProjectTab) {
    std::vector<UUID> asked;
    auto& services = TabServices::shared();
    // The services object is shared and the handler below captures a local, so the previous
    // handler is put back at the end.
    auto previous = services.requestMulvoCoreLabels;
    services.requestMulvoCoreLabels = [&](const UUID& tabID) { asked.push_back(tabID); };
    auto folder = home_ / "core";
    std::filesystem::create_directories(folder);
    auto tab = ProjectTab::makeProject(folder);
    auto session = std::dynamic_pointer_cast<GhosttySession>(tab->terminal());
    ASSERT_NE(session, nullptr);
    // Lets requests caused by making the tab arrive and then discards them, so that later entries
    // stem from the labels.
    runMainLoopFor(0.1);
    asked.clear();

    // New labels from the core make the tab push its own.
    session->setCoreTerminalAddress("mac/t1");
    // The label equals the name the tab already has from its folder, so this step checks the
    // request without a rename.
    session->followCoreLabels({{"orvane.tab", "core"}});
    ASSERT_TRUE(runMainLoopUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked.front(), tab->id);

    // A name the core gives the tab's first core terminal becomes the tab's own.
    session->followCoreLabels({{"orvane.tab", "named on the core"}});
    // Checked without running the main loop: the rename has to be done by the time
    // followCoreLabels returns.
    EXPECT_EQ(tab->name, "named on the core");
    EXPECT_TRUE(tab->hasCustomName);
    services.requestMulvoCoreLabels = previous;
}
