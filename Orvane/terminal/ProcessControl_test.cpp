// Process inspection and pausing against real shells in real panes.
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/PastedImages.h"
#include "terminal/ProcessInspector.h"
#include "terminal/TTYProcessSuspender.h"
#include "terminal/TerminalProcessServices.h"
#include "terminal/patches/TerminalSurface.h"

#include "platform/MainLoopTestHelper.h"
#include "workspace/ProjectTab.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary directory and, once shell() is called, a live bash in a pane
// without a display. The shell works in that directory, so what it writes there can be read back
// as plain files.
class ProcessControl : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orvane-proc-" + UUID::random().uuidString());
        fs::create_directories(dir_);
        GhosttyApp::shared().initialize();
    }
    void TearDown() override {
        // Null in a test that never calls shell(). The shell is stopped before its working
        // directory is deleted.
        if (session_) session_->stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Startup files are skipped and the prompt is fixed, so the text to wait for does not depend
    // on the user's setup. It returns after the prompt was seen or the wait ran out, and callers
    // can type at once. The check is an EXPECT because ASSERT needs a function returning void.
    GhosttySession& shell() {
        session_ = GhosttySession::make(UUID::random());
        session_->launchArguments = {"bash", "--norc", "--noprofile", "-i"};
        session_->launchEnvironment = {{"PS1", "READY> "}};
        session_->workingDirectory = dir_.string();
        session_->surfaceContext().nsView = &view_;
        session_->start();
        EXPECT_TRUE(shows("READY>"));
        return *session_;
    }
    // Reads the screen again while the main loop runs, until the text appears or the time is up. A
    // missing surface or unreadable screen counts as not yet shown.
    bool shows(const std::string& text, double seconds = 20) {
        return runMainLoopUntil(
            [&] {
                auto t = session_->surface() ? session_->surface()->readText(TextRegion::screen) : std::nullopt;
                return t && t->find(text) != std::string::npos;
            },
            seconds);
    }
    // Gives -1 while the file is missing or empty. The shell's redirection empties it before each
    // write, so a read can fall in between, and callers poll for a larger number.
    long count() {
        std::ifstream in(dir_ / "count");
        long n = -1;
        in >> n;
        return n;
    }
    fs::path dir_;
    HeadlessSurfaceView view_;
    // Declared after view_, so this reference is released before the view is destroyed.
    std::shared_ptr<GhosttySession> session_;
};

// A process that cannot be read gives '?', so a comparison with 'T', the stopped state, holds only
// for a process that exists.
char stateOf(pid_t pid) {
    auto p = ProcessInspector::process(pid);
    return p ? p->state : '?';
}

} // namespace

TEST_F(ProcessControl, AServerStartedInAPaneIsFoundWithItsPort) {
    auto& s = shell();
    pid_t shellPID = s.surface()->childPID();
    // With the shell itself in front there is no job to name.
    EXPECT_EQ(ProcessInspector::foregroundJob(shellPID, s.surface()->foregroundPID()), std::nullopt);
    // Port 0 lets the system choose a free port, so the real number has to be read from the
    // screen. The carriage return acts as the Enter key.
    s.sendInputRaw("python3 -m http.server 0 --bind 127.0.0.1\r");
    ASSERT_TRUE(shows("Serving HTTP on 127.0.0.1 port"));
    auto screen = s.surface()->readText(TextRegion::screen).value_or("");
    std::smatch m;
    // A line ending in "port 43817 ..." puts "43817" into m[1]. The match points into screen,
    // which therefore has to stay a named variable.
    ASSERT_TRUE(std::regex_search(screen, m, std::regex("port (\\d+)")));
    int port = std::stoi(m[1]);

    EXPECT_EQ(ProcessInspector::foregroundJob(shellPID, s.surface()->foregroundPID()), "python3");
    auto below = ProcessInspector::descendants(shellPID);
    std::vector<pid_t> pids;
    pid_t python = 0;
    for (auto& p : below) {
        pids.push_back(p.pid);
        if (p.name == "python3") python = p.pid;
    }
    ASSERT_NE(python, 0);
    auto ports = ProcessInspector::listeningPorts(pids);
    // Stops the test here unless there is exactly one, since the next lines index the first
    // element.
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].port, port);
    EXPECT_EQ(ports[0].pid, python);
    // The shell itself listens on nothing.
    EXPECT_TRUE(ProcessInspector::listeningPorts({shellPID}).empty());
    s.sendInputRaw("\x03");
}

TEST_F(ProcessControl, PausingATabStopsItsCountingLoopAndResumingGoesOn) {
    auto& s = shell();
    auto ledger = dir_ / "paused" / "processes.json";
    s.sendInputRaw("i=0; while true; do i=$((i+1)); echo $i > count; sleep 0.2; done\r");
    ASSERT_TRUE(runMainLoopUntil([&] { return count() > 2; }, 10));
    UUID tab = UUID::random();
    pid_t shellPID = s.surface()->childPID();
    pauseTabProcesses(tab, {shellPID}, ledger);
    EXPECT_EQ(stateOf(shellPID), 'T');
    // A short settling time before the baseline is read. The wait after it spans about two rounds
    // of the loop's 0.2 second sleep, so a loop still running would change the number.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    long stopped = count();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(count(), stopped);

    auto recorded = PausedProcessLedger::load(ledger);
    ASSERT_EQ(recorded.entries.size(), 1u);
    EXPECT_EQ(recorded.entries[0].tabID, tab);
    ASSERT_FALSE(recorded.entries[0].terminals.empty());
    EXPECT_EQ(recorded.entries[0].terminals[0].processes.front().pid, shellPID) << "the shell continues first";
    EXPECT_EQ(fs::status(ledger).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The owner is this process, still running: a launch now leaves the tab alone.
    EXPECT_TRUE(PausedProcessLedger::recoverAfterCrash(ledger).empty());
    EXPECT_EQ(stateOf(shellPID), 'T');

    resumeTabProcesses(tab, ledger);
    // More than one further step is asked for: stopped at 5, the count must reach 8, which shows
    // the loop going round again and not just finishing the round it was in.
    EXPECT_TRUE(runMainLoopUntil([&] { return count() > stopped + 2; }, 10));
    EXPECT_FALSE(fs::exists(ledger)) << "nothing is paused any more";
    s.sendInputRaw("\x03");
}

// A paused tab whose panes change resumes first, also when the window left it no resume of its own.
TEST_F(ProcessControl, APausedTabContinuesItsProcessesBeforeItsPanesChange) {
    auto& s = shell();
    auto ledger = dir_ / "paused" / "processes.json";
    // A job the user suspended before the pause stays suspended after it.
    s.sendInputRaw("sleep 300 & held=$!; kill -STOP $held; echo $held > held\r");
    // The shell creates the file before echo fills it, so existing is not enough; the size shows
    // that the pid has been written.
    ASSERT_TRUE(runMainLoopUntil([&] { return fs::exists(dir_ / "held") && fs::file_size(dir_ / "held") > 0; }, 10));
    pid_t held = 0;
    std::ifstream(dir_ / "held") >> held;
    ASSERT_TRUE(runMainLoopUntil([&] { return stateOf(held) == 'T'; }, 5));
    s.sendInputRaw("i=0; while true; do i=$((i+1)); echo $i > count; sleep 0.2; done\r");
    ASSERT_TRUE(runMainLoopUntil([&] { return count() > 2; }, 10));

    auto tab = ProjectTab::makeWithSession(dir_, session_, std::nullopt, TerminalEngine::ghostty);
    EXPECT_TRUE(tab->canPause());
    pid_t shellPID = s.surface()->childPID();
    // Puts the tab into its paused state by hand: the processes are stopped and recorded in the
    // ledger, and the tab's fields name the terminal and the job that was already stopped. The
    // count is returned after the loop has come to rest.
    auto pause = [&] {
        pauseTabProcesses(tab->id, {shellPID}, ledger);
        tab->pausedTTYs = {*TTYProcessSuspender::ttyOf(shellPID)};
        tab->pausedPreStoppedPIDs = {held};
        tab->hibernation = TabHibernation::paused;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return count();
    };

    // The window's resume ran and resumed the tab: the tab does not continue anything again.
    long stopped = pause();
    int resumes = 0;
    // Stands in for the window's resume. It marks the tab live but continues no process, so any
    // movement of the count afterwards would come from the tab itself.
    tab->resumeBeforePaneChange = [&] {
        ++resumes;
        tab->hibernation = TabHibernation::live;
    };
    tab->resumeIfPausedBeforePaneChange(ledger);
    EXPECT_EQ(resumes, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(count(), stopped) << "continued a second time";
    EXPECT_EQ(stateOf(shellPID), 'T');
    // Continues the processes for real, so the second half starts from a counting loop again.
    tab->continuePausedProcesses(ledger);
    ASSERT_TRUE(runMainLoopUntil([&] { return count() > stopped + 1; }, 10));

    // No resume of the window's: the tab continues its own processes and is live again.
    tab->resumeBeforePaneChange = nullptr;
    // The same pause once more, now without a window callback, so the call below has to do the
    // continuing and clear the tab's paused fields itself.
    stopped = pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(count(), stopped);
    tab->resumeIfPausedBeforePaneChange(ledger);
    EXPECT_EQ(tab->hibernation, TabHibernation::live);
    EXPECT_TRUE(tab->pausedTTYs.empty());
    EXPECT_TRUE(tab->pausedPreStoppedPIDs.empty());
    EXPECT_TRUE(runMainLoopUntil([&] { return count() > stopped + 2; }, 10)) << "the counting loop stayed stopped";
    EXPECT_NE(stateOf(shellPID), 'T');
    EXPECT_EQ(stateOf(held), 'T') << "the suspended job was continued";
    EXPECT_TRUE(PausedProcessLedger::load(ledger).entries.empty());
    s.sendInputRaw("\x03");
    ::kill(held, SIGKILL);
}

// A pane whose foreground job is a session manager keeps its tab from pausing, however it is spelt.
TEST_F(ProcessControl, ATabRunningTmuxInFrontCannotPause) {
    auto& s = shell();
    auto tab = ProjectTab::makeWithSession(dir_, session_, std::nullopt, TerminalEngine::ghostty);
    EXPECT_TRUE(tab->canPause()) << "only the shell is in front";
    // The job is named as it was started, so a link names it.
    fs::create_symlink("/bin/sleep", dir_ / " Tmux ");
    // The quotes keep the blanks that belong to the link's name. The name differs from the plain
    // one in case and in blanks at both ends, and the tab must still refuse to pause.
    s.sendInputRaw("'./ Tmux ' 300\r");
    std::string front;
    // Until the shell has started the job, the shell is still the process in front, so the name is
    // polled before canPause() is asked.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            auto fg = ProcessInspector::process(s.surface()->foregroundPID());
            front = fg ? fg->name : "";
            return front == " Tmux ";
        },
        10))
        << "in front: " << front << "\n"
        << s.surface()->readText(TextRegion::screen).value_or("");
    EXPECT_FALSE(tab->canPause());
    s.sendInputRaw("\x03");
    EXPECT_TRUE(runMainLoopUntil([&] { return tab->canPause(); }, 10));
}

TEST_F(ProcessControl, AnUnreadableLedgerIsKeptAsideAndItsProcessesContinue) {
    pid_t child = ::fork();
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", nullptr);
        // Reached only if exec failed. _exit leaves the copied test process without running its
        // exit handlers or flushing its buffers a second time.
        _exit(127);
    }
    ::kill(child, SIGSTOP);
    // The stop signal takes effect asynchronously, so the recovery starts only once the child is
    // seen stopped.
    ASSERT_TRUE(runMainLoopUntil([&] { return stateOf(child) == 'T'; }, 5));
    auto ledger = dir_ / "paused" / "processes.json";
    fs::create_directories(ledger.parent_path());
    // The terminals list is closed, but the entry, the entries list and the outer object are not,
    // so this does not parse as JSON. The pid and start time in it are intact and belong to the
    // live child.
    std::ofstream(ledger) << "{\"entries\":[{\"tabID\":\"broken\",\"terminals\":[{\"tty\":1,\"processes\":[{\"pid\":"
                          << child << ",\"startTime\":" << TTYProcessSuspender::startTime(child).value_or(0)
                          << "}]}]  <- cut off by a crash";
    std::vector<pid_t> hungUp;
    // Uses the real process table and really sends SIGCONT, but the hang-up is only recorded. A
    // real one would end the sleep before its state could be checked.
    auto continued = PausedProcessLedger::recoverAfterCrash(
        ledger, TTYProcessSuspender::processTable,
        [](const std::vector<pid_t>& p) { TTYProcessSuspender::send(SIGCONT, p); },
        [&](const std::vector<pid_t>& p) { hungUp = p; });
    EXPECT_EQ(continued, std::vector<pid_t>{child});
    EXPECT_EQ(hungUp, std::vector<pid_t>{child});
    EXPECT_TRUE(runMainLoopUntil([&] { return stateOf(child) != 'T'; }, 5));
    EXPECT_FALSE(fs::exists(ledger));
    bool keptAside = false;
    // The end of the name is not fixed here, so the file is looked for by its beginning.
    for (auto& e : fs::directory_iterator(ledger.parent_path()))
        keptAside |= e.path().filename().string().starts_with("processes.json.unreadable-");
    EXPECT_TRUE(keptAside);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Upper-case HTTP counts as a web link too, while other schemes, and text with no scheme at all,
// have to ask.
TEST(TerminalLinks, OnlyWebLinksOpenWithoutAsking) {
    struct Case {
        const char* url;
        bool opensAtOnce;
    };
    for (auto c : std::vector<Case>{{"https://example.org/a", true},
                                    {"HTTP://example.org", true},
                                    {"mailto:someone@example.org", false},
                                    {"file:///etc/passwd", false},
                                    {"ssh://host", false},
                                    {"no scheme", false}})
        EXPECT_EQ(TerminalLinkOpener::opensWithoutAsking(c.url), c.opensAtOnce) << c.url;

    std::vector<std::string> opened, asked;
    TerminalLinkOpener::openInApplication = [&](const std::string& u, GhosttySession*) { opened.push_back(u); };
    // Always answers no, so the file link must turn up in asked and stay out of opened.
    TerminalLinkOpener::confirmOpen = [&](const std::string& u, std::function<void(bool)> done) {
        asked.push_back(u);
        done(false);
    };
    TerminalLinkOpener::handle("https://example.org", nullptr);
    TerminalLinkOpener::handle("file:///etc/passwd", nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org"});
    EXPECT_EQ(asked, std::vector<std::string>{"file:///etc/passwd"});
    // The hooks outlive this test but hold references to its local vectors, so they are cleared
    // before those go.
    TerminalLinkOpener::openInApplication = nullptr;
    TerminalLinkOpener::confirmOpen = nullptr;
}

TEST(PastedImagesFolder, PrivateToTheUserAndEmptiedWithTheTab) {
    auto runtime = fs::temp_directory_path() / ("orvane-rt-" + UUID::random().uuidString());
    fs::create_directories(runtime);
    // Set before the first save, because the folder is worked out from this variable at each call.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto tab = ProjectTab::makeProject(runtime);
    auto other = UUID::random();
    auto mine = PastedImages::save("\x89PNG fake", tab->id);
    // A second tab's file shows that removal goes by tab and does not empty the whole folder.
    auto theirs = PastedImages::save("\x89PNG other", other);
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ(fs::status(mine->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(mine->filename().string().starts_with("screenshot-"));
    // Destroying the tab is what removes its file; nothing here calls the removal for it.
    tab.reset();
    EXPECT_FALSE(fs::exists(*mine)) << "closing the tab removes what was pasted into it";
    EXPECT_TRUE(fs::exists(*theirs));
    PastedImages::removeForTab(other);
    EXPECT_FALSE(fs::exists(*theirs));

    // A folder under that name that is not a private folder of ours is never written into.
    auto dir = mine->parent_path();
    fs::remove_all(dir);
    // With the link in place mkdir fails, lstat sees a link and not a directory, folder() yields
    // none, and so save returns none without writing to the target.
    fs::create_symlink("/tmp", dir);
    EXPECT_FALSE(PastedImages::save("x", other));
    unsetenv("XDG_RUNTIME_DIR");
    // Deletes the link itself and does not follow it into /tmp.
    fs::remove_all(runtime);
}
