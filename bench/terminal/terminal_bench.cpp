// Throughput and memory of the pane pipeline against its two references, in one run.
#include "platform/MainLoopTestHelper.h"
#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/patches/TerminalSurface.h"
#include "terminal/views/GhosttyNSView.h"
#include "terminal/views/GhosttyTerminalView.h"

#include <gtkmm.h>
#include <vte/vte.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

// Decimal megabytes, matching the 1e6 in mbps.
constexpr std::size_t kBytes = 64ull * 1000 * 1000;
const char* kMarker = "END-OF-BENCH";

std::filesystem::path makeText(const std::filesystem::path& folder) {
    auto file = folder / "text.txt";
    std::ofstream out(file, std::ios::binary);
    std::string line;
    std::size_t written = 0;
    for (int i = 0; written < kBytes; ++i) {
        line = "line " + std::to_string(i) +
               " the quick brown fox jumps over the lazy dog 0123456789 abcdefghij\n";
        out << line;
        written += line.size();
    }
    out << kMarker << "\n";
    return file;
}

// 64,000,000 bytes in 2 seconds give 32.0.
double mbps(std::size_t bytes, double seconds) {
    return bytes / 1e6 / seconds;
}

// (a) A bare reader: the child writes into a pseudo-terminal and the bytes are thrown away.
double bareReader(const std::filesystem::path& file) {
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // Runs in the child, whose output is the pseudo-terminal. If cat cannot be started, _exit
        // leaves at once without running the exit handlers or flushing the buffers inherited from
        // the parent.
        execlp("cat", "cat", file.c_str(), (char*)nullptr);
        _exit(127);
    }
    auto start = Clock::now();
    std::vector<char> buffer(65536);
    std::size_t total = 0;
    while (true) {
        // On Linux the read fails with EIO once the child is gone and its side of the terminal is
        // closed, so an error other than EINTR is the normal end of the data, just like a zero.
        ssize_t n = read(master, buffer.data(), buffer.size());
        if (n > 0)
            total += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Reaps the child after the clock has stopped, so that no zombie is left and the wait is not
    // measured.
    waitpid(pid, nullptr, 0);
    close(master);
    return mbps(total, seconds);
}

// Our gathering reader with its taps and scanners, without the screen or the widget.
double ourReader(const std::filesystem::path& file, bool withScreen) {
    TerminalSurfaceConfig config;
    // With exec, cat takes the place of the shell, so the exit that is reported is cat's own. The
    // quotes keep a path with spaces in one piece.
    config.command = "exec cat '" + file.string() + "'";
    config.workingDirectory = "/";
    // The one setting that differs between the two calls in main, so the gap between their rates
    // is the cost of the screen.
    config.keepsScreen = withScreen;
    bool done = false;
    TerminalRuntime runtime;
    // The callback holds done by reference. Both done and runtime are declared before the surface
    // and so are destroyed after it.
    runtime.childExited = [&](TerminalSurface&, int) { done = true; };
    auto start = Clock::now();
    auto surface = TerminalSurface::create(config, runtime);
    // A surface that could not be created shows up as a rate of 0.
    if (!surface) return 0;
    runMainLoopUntil([&] { return done; }, 600);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return mbps((*surface)->bytesRead(), seconds);
}

// Returns the text from two rows above the cursor down to the cursor's row. The marker ends with a
// newline and so sits just above the cursor, inside that window. Near the top the start is held at
// row 0. The text belongs to the caller and is freed here; g_free accepts null.
std::string lastRows(VteTerminal* t) {
    long rows = vte_terminal_get_row_count(t);
    long col = 0, row = 0;
    vte_terminal_get_cursor_position(t, &col, &row);
    char* text = vte_terminal_get_text_range(t, std::max(0L, row - 2), 0, row,
                                             vte_terminal_get_column_count(t), nullptr, nullptr, nullptr);
    (void)rows;
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// Looks for the marker every 5 ms rather than on every turn of the main loop: reading the
// widget's text costs the same for both terminals then, instead of more for the one whose
// output arrives in more main-loop tasks.
bool waitForMarker(VteTerminal* t, double timeout) {
    auto deadline = Clock::now() + std::chrono::duration<double>(timeout);
    // Output can only reach the widget while the main loop runs, so each failed look is followed
    // by a 5 ms turn. That step also bounds how late the marker is normally noticed.
    while (Clock::now() < deadline) {
        if (lastRows(t).find(kMarker) != std::string::npos) return true;
        runMainLoopFor(0.005);
    }
    return false;
}

// (b) VTE spawning and reading its own pseudo-terminal.
double vteOwnPty(const std::filesystem::path& file) {
    Gtk::Window window;
    window.set_default_size(800, 500);
    GtkWidget* widget = vte_terminal_new();
    // The window takes over the widget here, so the raw pointer t is good only while the window
    // lives.
    window.set_child(*Glib::wrap(widget));
    window.present();
    // Lets the window appear and settle before the clock starts, so its set-up is not measured.
    runMainLoopFor(0.3);
    auto* t = VTE_TERMINAL(widget);
    // Far fewer lines than the text holds, so old lines are being dropped for most of the run. The
    // memory measure uses the same limit, where 10,000 lines fit whole.
    vte_terminal_set_scrollback_lines(t, 100000);
    const char* argv[] = {"cat", file.c_str(), nullptr};
    auto start = Clock::now();
    // Returns at once; the child starts and is read while waitForMarker runs the main loop. The
    // search flag is needed because "cat" is given without a folder.
    vte_terminal_spawn_async(t, VTE_PTY_DEFAULT, "/", const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, nullptr, -1, nullptr, nullptr, nullptr);
    waitForMarker(t, 900);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The rate uses the nominal size of the text, not a count of bytes read.
    return mbps(kBytes, seconds);
}

// The whole pane pipeline: reader, taps, ring, shadow screen and the VTE widget.
double ourPipeline(const std::filesystem::path& file) {
    auto session = GhosttySession::make(UUID::random());
    session->launchCommand = "exec cat '" + file.string() + "'";
    session->workingDirectory = "/";
    Gtk::Window window;
    window.set_default_size(800, 500);
    // The view is managed, so the window that takes it as a child also frees it. It is built on
    // the session before start, so the widget is in place when output begins.
    auto* view = Gtk::make_managed<GhosttyTerminalView>(session);
    window.set_child(*view);
    window.present();
    runMainLoopFor(0.3);
    auto start = Clock::now();
    session->start();
    waitForMarker(view->terminalView()->terminal(), 900);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The byte count is taken before stop, while the surface is still there to ask; with no
    // surface the rate is 0.
    double result = mbps(session->surface() ? session->surface()->bytesRead() : 0, seconds);
    session->stop();
    return result;
}

// The second number in statm is the resident size in pages. With 4096-byte pages, 2560 pages
// become 2560 * 4 = 10240 KB. Only this process is counted, not the shells it starts.
long residentKB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Fills the scrollback with 10,000 lines, then prints the word that memoryPerTerminal waits for.
// The final exec turns the shell into a sleep, so the terminal stays open and silent while memory
// is read.
const char* kScrollbackCommand =
    "yes 'idle scrollback line with some text 0123456789 abcdefghijklmnopqrstuvwxyz' "
    "| head -n 10000; echo READY; exec sleep 100000";

// Opens count terminals and divides the growth in resident memory among them; count must be above
// zero. Growth from 50,000 KB to 90,960 KB over 8 terminals is 40,960 / 8 / 1024 = 5.0 MB each.
double memoryPerTerminal(bool ours, int count) {
    // Gives freed heap pages back to the system first. Otherwise new terminals could reuse pages
    // already counted as resident, and the growth would look too small.
    malloc_trim(0);
    runMainLoopFor(0.5);
    long before = residentKB();
    std::vector<std::unique_ptr<Gtk::Window>> windows;
    std::vector<std::shared_ptr<GhosttySession>> sessions;
    std::vector<VteTerminal*> terminals;
    for (int i = 0; i < count; ++i) {
        auto window = std::make_unique<Gtk::Window>();
        window->set_default_size(800, 500);
        if (ours) {
            auto session = GhosttySession::make(UUID::random());
            session->launchCommand = kScrollbackCommand;
            session->workingDirectory = "/";
            auto* view = Gtk::make_managed<GhosttyTerminalView>(session);
            window->set_child(*view);
            window->present();
            session->start();
            terminals.push_back(view->terminalView()->terminal());
            // Keeps each session reachable so that it can be stopped after the reading.
            sessions.push_back(session);
        } else {
            GtkWidget* widget = vte_terminal_new();
            window->set_child(*Glib::wrap(widget));
            window->present();
            auto* t = VTE_TERMINAL(widget);
            vte_terminal_set_scrollback_lines(t, 100000);
            const char* argv[] = {"/bin/sh", "-c", kScrollbackCommand, nullptr};
            vte_terminal_spawn_async(t, VTE_PTY_DEFAULT, "/", const_cast<char**>(argv), nullptr,
                                     G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, -1, nullptr, nullptr,
                                     nullptr);
            terminals.push_back(t);
        }
        windows.push_back(std::move(window));
    }
    // Waits for one terminal at a time, but the main loop serves all of them, so later ones are
    // often ready already.
    for (auto* t : terminals)
        runMainLoopUntil([&] { return lastRows(t).find("READY") != std::string::npos; }, 120);
    runMainLoopFor(2.0); // idle
    long after = residentKB();
    // Sessions are stopped before their windows go. The short loop run afterwards lets pending
    // clean-up finish before the next measure takes its own baseline.
    for (auto& s : sessions)
        s->stop();
    sessions.clear();
    windows.clear();
    runMainLoopFor(0.5);
    return double(after - before) / count / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    auto app = Gtk::Application::create("dev.orvane.terminal-bench", Gio::Application::Flags::NON_UNIQUE);
    // The application object is never run here, so GTK is initialized directly.
    gtk_init();
    auto folder = std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto file = makeText(folder);
    GhosttyApp::shared().initialize();
    int terminals = argc > 1 ? std::atoi(argv[1]) : 8;

    // ORVANE_BENCH_ONLY=pipeline (or vte) runs that measure alone, for profiling.
    std::string only = getenv("ORVANE_BENCH_ONLY") ? getenv("ORVANE_BENCH_ONLY") : "";
    // A single measure prints just its rate, then removes the folder and leaves before the
    // comparisons and the memory part.
    if (only == "pipeline" || only == "vte") {
        std::printf("%.1f MB/s\n", only == "vte" ? vteOwnPty(file) : ourPipeline(file));
        std::filesystem::remove_all(folder);
        return 0;
    }
    double a = bareReader(file);
    double reader = ourReader(file, false);
    double readerWithScreen = ourReader(file, true);
    double b = vteOwnPty(file);
    double ours = ourPipeline(file);
    std::printf("64 MB through one pane under Xvfb (MB/s)\n");
    std::printf("  (a) bare reader, bytes discarded      %8.1f\n", a);
    std::printf("  our reader with taps and scanners     %8.1f  (%.0f%% of a)\n", reader, 100 * reader / a);
    std::printf("  our reader with the shadow screen    %8.1f\n", readerWithScreen);
    std::printf("  (b) VTE reading its own PTY           %8.1f\n", b);
    std::printf("  our whole pipeline                    %8.1f  (%.2fx b)\n", ours, ours / b);

    double vteMB = memoryPerTerminal(false, terminals);
    double ourMB = memoryPerTerminal(true, terminals);
    std::printf("Resident memory per idle terminal with 10,000 lines of scrollback (%d terminals)\n",
                terminals);
    std::printf("  (b) VTE with its own PTY              %8.2f MB\n", vteMB);
    std::printf("  our pane                              %8.2f MB  (%.2fx b)\n", ourMB, ourMB / vteMB);
    // The error_code form does not throw on a file system error, so a failed clean-up cannot spoil
    // a run whose results are already printed.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
