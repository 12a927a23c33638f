// The canvas engine's throughput and memory beside the terminals users would pick instead.
// Prints one line per measure; `run` adds the peers that run as their own programs.
#include "pty/PtyHost.h"
#include "view/CanvasView.h"
#include "vt/VtCore.h"

#include <gtkmm.h>
#include <gtk/gtk.h>
#include <vte/vte.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <mutex>
#include <optional>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace orvane;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The core alone: the parser and screen over the bytes in memory, in the host's 16 KiB chunks,
// with line ends as a pseudo-terminal delivers them.
double coreParse(const std::string& text) {
    std::string bytes;
    // Leaves room for one added carriage return per 16 bytes; text with shorter lines makes the
    // string grow further.
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    vt::Core core(80, 24, 10000);
    // The clock starts after the line ends are converted and the core is built, so only the writes
    // are timed.
    auto start = Clock::now();
    for (std::size_t i = 0; i < bytes.size(); i += 16384)
        core.write(bytes.data() + i, std::min<std::size_t>(16384, bytes.size() - i));
    // Counts the added carriage returns too, in millions of bytes per second.
    return bytes.size() / 1e6 / seconds(start);
}

// Times cat through a pseudo-terminal with a reader that only counts bytes. Nothing is parsed or
// stored, so the result shows what the transfer costs by itself, to set beside canvasPane.
double bareReader(const char* file) {
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execlp("cat", "cat", file, (char*)nullptr);
        // Reached only when cat could not be started; leaving at once keeps the child from running
        // on as a second copy of the benchmark.
        _exit(127);
    }
    auto start = Clock::now();
    std::vector<char> buffer(65536);
    std::size_t total = 0;
    for (;;) {
        // On Linux, reading the master side fails once the child has closed its end, so an error
        // ends the loop just as a zero does. Only an interrupted read is tried again.
        ssize_t n = read(master, buffer.data(), buffer.size());
        if (n > 0)
            total += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    // Taken before waitpid, so reaping the child is not part of the time.
    double s = seconds(start);
    waitpid(pid, nullptr, 0);
    close(master);
    return total / 1e6 / s;
}

// Our host and core: the pane's reader, parse thread and VT state.
double canvasPane(const char* file) {
    vt::Core core(80, 24, 10000);
    std::mutex lock;
    std::size_t total = 0;
    bool done = false;
    std::deque<std::function<void()>> posted;
    canvas::TerminalLaunchSpec launch;
    launch.argv = {"cat", file};
    launch.workingDirectory = "/";
    auto start = Clock::now();
    // Declared after everything its callbacks capture by reference, so it is destroyed before the
    // core, the mutex and the queue they use.
    canvas::PtyHost host(
        launch, 80, 24,
        [&](const char* d, std::size_t n) {
            std::lock_guard l(lock);
            core.write(d, n);
            total += n;
        },
        [&](std::optional<int>) { done = true; },
        [&](std::function<void()> job) {
            // Jobs are only queued here; the loop below runs them on the calling thread, which
            // stands in for an application's main loop.
            std::lock_guard l(lock);
            posted.push_back(std::move(job));
        });
    while (!done) {
        std::function<void()> job;
        {
            std::lock_guard l(lock);
            if (!posted.empty()) {
                job = std::move(posted.front());
                posted.pop_front();
            }
        }
        // The job runs after the lock is released. A job that posts another one, or waits for a
        // write to the core, would otherwise block on the mutex this thread holds.
        if (job)
            job();
        else
            usleep(200);
    }
    return total / 1e6 / seconds(start);
}

// Runs the GLib main loop for about s seconds without blocking in it. When nothing was ready it
// sleeps 200 microseconds, so waiting does not keep a processor busy.
void pump(double s) {
    auto end = Clock::now() + std::chrono::duration<double>(s);
    while (Clock::now() < end)
        g_main_context_iteration(nullptr, FALSE) || (usleep(200), true);
}

bool cursorRowsShow(VteTerminal* t, const char* needle) {
    long col = 0, row = 0;
    vte_terminal_get_cursor_position(t, &col, &row);
    // Looks at the cursor's row and up to two above it: row 10 reads rows 8 to 10, row 1 reads 0
    // and 1. A marker printed by echo ends in a newline, which leaves the cursor below it.
    char* text = vte_terminal_get_text_range(t, std::max(0L, row - 2), 0, row, vte_terminal_get_column_count(t),
                                             nullptr, nullptr, nullptr);
    bool found = text && std::strstr(text, needle);
    g_free(text);
    return found;
}

// Looks about every 5 ms while the main loop runs, so a marker can be noticed that much late.
// Returns false when the timeout passes without it.
bool waitFor(VteTerminal* t, const char* needle, double timeout) {
    auto start = Clock::now();
    while (seconds(start) < timeout) {
        if (cursorRowsShow(t, needle)) return true;
        pump(0.005);
    }
    return false;
}

// Opens a shown window of the same size as the canvas ones and hands its terminal back through
// out. The caller ends both with gtk_window_destroy.
GtkWidget* vteWindow(VteTerminal** out) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 500);
    GtkWidget* widget = vte_terminal_new();
    gtk_window_set_child(GTK_WINDOW(window), widget);
    gtk_window_present(GTK_WINDOW(window));
    *out = VTE_TERMINAL(widget);
    // More than the 10,000 lines that vteMemory writes, so none of them is dropped before the
    // measurement.
    vte_terminal_set_scrollback_lines(*out, 100000);
    return window;
}

double vteOwnPty(const char* file, std::size_t bytes) {
    VteTerminal* t;
    GtkWidget* window = vteWindow(&t);
    // Gives the window time to appear, so its creation is not counted in the throughput.
    pump(0.3);
    const char* argv[] = {"sh", "-c", nullptr, nullptr};
    // The marker follows the file's output in the same stream, so once it shows, the terminal has
    // processed everything before it.
    std::string command = std::string("cat '") + file + "'; echo END-OF-BENCH";
    argv[2] = command.c_str();
    auto start = Clock::now();
    vte_terminal_spawn_async(t, VTE_PTY_DEFAULT, "/", const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                             nullptr, nullptr, -1, nullptr, nullptr, nullptr);
    waitFor(t, "END-OF-BENCH", 900);
    // Divides the file's own size by the time, whereas bareReader counts what it reads from the
    // pseudo-terminal, where each line end normally gains a carriage return.
    double mb = bytes / 1e6 / seconds(start);
    gtk_window_destroy(GTK_WINDOW(window));
    pump(0.2);
    return mb;
}

long residentKB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // The file gives pages, so 25,600 pages of 4096 bytes become 102,400 kB. If it cannot be read,
    // the result is 0.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Shared by the three terminal memory measures so that they hold the same text. It has to stay
// free of single quotes, as two of them put it inside a quoted shell word, and at 73 characters it
// fits one row of 80 columns.
const char* kLine = "idle scrollback line with some text 0123456789 abcdefghijklmnopqrstuvwxyz";

// 64 MB through one canvas pane to the screen: until the last line is drawn.
double canvasToScreen(const char* file, std::size_t bytes) {
    canvas::TerminalLaunchSpec launch;
    // The sleep keeps the child alive after the marker, so the pane does not end while its text is
    // still being looked at.
    launch.argv = {"sh", "-c", std::string("cat '") + file + "'; echo END-OF-BENCH; exec sleep 1000"};
    launch.workingDirectory = "/";
    // Unlike in vteOwnPty, the time includes creating the window and starting the pane.
    auto start = Clock::now();
    auto* window = new Gtk::Window;
    window->set_default_size(800, 500);
    auto* view = Gtk::make_managed<canvas::CanvasView>(launch);
    window->set_child(*view);
    window->present();
    // The pane's change count when the marker was first found in its text. Finding it does not
    // mean it was drawn: if it was found at change 500, the loop goes on until changesDrawn
    // reaches 500.
    std::optional<std::uint64_t> endAt;
    std::uint64_t framesLooked = 0;
    while (seconds(start) < 900) {
        // The text is looked at once per drawn frame, as a person sees it; looking more often
        // would only take the terminal's lock from the pane's own threads.
        if (!endAt && view->framesDrawn() != framesLooked) {
            framesLooked = view->framesDrawn();
            auto [text, changes] = view->visibleTextAndChanges();
            if (text.find("END-OF-BENCH") != std::string::npos) endAt = changes;
        }
        if (endAt && view->changesDrawn() >= *endAt) break; // a frame with it has been drawn
        g_main_context_iteration(nullptr, FALSE) || (usleep(100), true);
    }
    // Worked out before the window is deleted, which also destroys the managed view inside it.
    double mb = bytes / 1e6 / seconds(start);
    delete window;
    pump(0.3);
    return mb;
}

// Key to pixel: a typed character's echo, from the write to the first frame drawn with it.
double keyLatencyMedianMs() {
    canvas::TerminalLaunchSpec launch;
    launch.argv = {"cat"};
    launch.workingDirectory = "/";
    auto* window = new Gtk::Window;
    window->set_default_size(800, 500);
    auto* view = Gtk::make_managed<canvas::CanvasView>(launch);
    window->set_child(*view);
    window->present();
    // Lets the window appear and cat start, so the first sample does not include them.
    pump(0.5);
    std::vector<double> samples;
    for (int i = 0; i < 40; ++i) {
        // Neighbouring samples use different letters: sample 0 types a, sample 25 types z and
        // sample 26 starts again at a.
        std::string mark(1, static_cast<char>('a' + i % 26));
        std::string before = view->visibleText();
        auto start = Clock::now();
        view->paste(mark);
        std::uint64_t frames = 0;
        bool seen = false;
        while (seconds(start) < 2) {
            // A sample has two stages. First the text must differ from what it was before the key,
            // then the frame count must pass the value read at that moment, so a frame drawn
            // earlier cannot end the sample.
            if (!seen && view->visibleText() != before) {
                seen = true;
                frames = view->framesDrawn();
            }
            if (seen && view->framesDrawn() > frames) break;
            // No sleep here, unlike in pump, because even a short one would add to the latency
            // being measured.
            g_main_context_iteration(nullptr, FALSE);
        }
        // A key whose echo never shows is kept as a sample of about 2000 ms.
        samples.push_back(seconds(start) * 1000);
        // Starts a new line after every ten keys; the pause that follows gives cat's copy of the
        // line time to arrive before the next sample reads its starting text.
        if (i % 10 == 9) view->paste("\n");
        pump(0.02);
    }
    std::sort(samples.begin(), samples.end());
    delete window;
    pump(0.2);
    // With 40 samples this is index 20, the upper of the two middle values.
    return samples[samples.size() / 2];
}

// Resident kilobytes by mapping (anonymous ones together), to see where a pane's memory goes.
std::map<std::string, long> residentByMapping() {
    std::map<std::string, long> out;
    std::ifstream smaps("/proc/self/smaps");
    std::string line, name;
    while (std::getline(smaps, line)) {
        if (line.empty()) continue;
        // A mapping starts with a line holding its address range, so a hex digit and an early dash
        // mark it. The dash is needed because a field such as Anonymous also begins with a hex
        // digit.
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            auto slash = line.find_first_of("/[");
            // The name stays in force for the field lines that follow, up to the next address
            // range.
            name = slash == std::string::npos ? "[anon]" : line.substr(slash);
        } else if (line.rfind("Rss:", 0) == 0) {
            // Adds up, as one library usually has several mappings under the same path. The number
            // is read up to the unit after it.
            out[name] += std::stol(line.substr(4));
        }
    }
    return out;
}

void printGrowth(const std::map<std::string, long>& before, int count) {
    std::vector<std::pair<long, std::string>> grown;
    for (auto& [name, kb] : residentByMapping()) {
        auto it = before.find(name);
        long d = kb - (it == before.end() ? 0 : it->second);
        // Keeps growth above 100 kB per pane, which is 1000 kB in total for 10 panes. A mapping
        // that was not there before counts from zero, and one that shrank is left out.
        if (d > 100 * count) grown.emplace_back(d, name);
    }
    // Sorting through reverse iterators puts the largest growth first.
    std::sort(grown.rbegin(), grown.rend());
    for (auto& [d, name] : grown)
        std::fprintf(stderr, "  %8.2f MB per pane  %s\n", d / 1024.0 / count, name.c_str());
}

// Resident memory per idle canvas pane holding 10,000 lines, drawn in its window.
double canvasMemory(int count) {
    // Hands free heap pages back to the system, so memory left from an earlier measure is less
    // likely to be reused and hide growth in this one.
    malloc_trim(0);
    pump(0.5);
    long before = residentKB();
    auto mappings = residentByMapping();
    std::vector<Gtk::Window*> windows;
    std::vector<canvas::CanvasView*> views;
    for (int i = 0; i < count; ++i) {
        canvas::TerminalLaunchSpec launch;
        // The pipe writes 10,000 lines, the marker tells when they are done, and the sleep leaves
        // the pane idle but alive.
        launch.argv = {"/bin/sh", "-c", std::string("yes '") + kLine + "' | head -n 10000; echo READY; exec sleep 100000"};
        launch.workingDirectory = "/";
        auto* w = new Gtk::Window;
        w->set_default_size(800, 500);
        auto* v = Gtk::make_managed<canvas::CanvasView>(launch);
        w->set_child(*v);
        w->present();
        windows.push_back(w);
        views.push_back(v);
    }
    // All panes are started before any is waited for, and the main loop serves them together. Each
    // wait has its own limit of 120 seconds.
    for (auto* v : views) {
        auto start = Clock::now();
        while (v->visibleText().find("READY") == std::string::npos && seconds(start) < 120)
            pump(0.01);
    }
    pump(2.0);
    // Growth of 20,480 kB over 10 panes gives 2 MB for each, with the window's own cost included.
    double mb = double(residentKB() - before) / count / 1024.0;
    if (getenv("ORVANE_BENCH_MAPPINGS")) {
        // Has to come before the windows are deleted, while the panes still hold their memory.
        printGrowth(mappings, count);
        auto info = mallinfo2();
        std::fprintf(stderr, "  malloc in use %.2f MB, free in the heap %.2f MB, mapped %.2f MB (all panes)\n",
                     info.uordblks / 1048576.0, info.fordblks / 1048576.0, info.hblkhd / 1048576.0);
    }
    if (getenv("ORVANE_BENCH_KEEP_PANES")) {
        // What the idle panes hold shows as never freed under a heap profiler.
        std::printf("canvas-memory-mb %.2f\n", mb);
        std::fflush(stdout);
        // Ends the process with the windows still allocated; the figure is printed above because
        // the caller never gets it.
        std::exit(0);
    }
    for (auto* w : windows)
        delete w;
    pump(0.5);
    return mb;
}

// Resident memory per window of the same size holding only a label: what every pane's window
// costs, whatever draws in it.
double windowMemory(int count) {
    malloc_trim(0);
    pump(0.5);
    // Same steps as in canvasMemory with a label in place of the terminal, so the difference
    // between the two figures is roughly what the pane itself adds.
    long before = residentKB();
    std::vector<Gtk::Window*> windows;
    for (int i = 0; i < count; ++i) {
        auto* w = new Gtk::Window;
        w->set_default_size(800, 500);
        w->set_child(*Gtk::make_managed<Gtk::Label>("idle"));
        w->present();
        windows.push_back(w);
    }
    pump(2.0);
    double mb = double(residentKB() - before) / count / 1024.0;
    for (auto* w : windows)
        delete w;
    pump(0.5);
    return mb;
}

// Resident memory per idle terminal holding 10,000 lines.
double coreMemory(int count) {
    malloc_trim(0);
    long before = residentKB();
    std::vector<std::unique_ptr<vt::Core>> cores;
    std::string text;
    // The carriage return is written out because no pseudo-terminal stands in between to add it.
    for (int i = 0; i < 10000; ++i)
        text += std::string(kLine) + "\r\n";
    for (int i = 0; i < count; ++i) {
        cores.push_back(std::make_unique<vt::Core>(80, 24, 10000));
        cores.back()->write(text);
    }
    // Computed while the cores are still in the vector; they are freed only after the result is
    // known.
    return double(residentKB() - before) / count / 1024.0;
}

double vteMemory(int count) {
    malloc_trim(0);
    pump(0.5);
    long before = residentKB();
    std::vector<GtkWidget*> windows;
    std::vector<VteTerminal*> terms;
    // The same shell command as in canvasMemory, so both terminals hold the same lines and the
    // same kind of idle child.
    std::string command = std::string("yes '") + kLine + "' | head -n 10000; echo READY; exec sleep 100000";
    for (int i = 0; i < count; ++i) {
        VteTerminal* t;
        windows.push_back(vteWindow(&t));
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        vte_terminal_spawn_async(t, VTE_PTY_DEFAULT, "/", const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                                 nullptr, nullptr, -1, nullptr, nullptr, nullptr);
        terms.push_back(t);
    }
    for (auto* t : terms)
        waitFor(t, "READY", 120);
    // Gives late allocations and drawing time to finish before memory is read, for as long as
    // canvasMemory does.
    pump(2.0);
    double mb = double(residentKB() - before) / count / 1024.0;
    for (auto* w : windows)
        gtk_window_destroy(GTK_WINDOW(w));
    pump(0.5);
    return mb;
}

} // namespace

// Typed keys into a pane running cat, with xdotool, while the pane's own latency probe
// (ORVANE_LATENCY_PROBE=1) records each key press to the frame that shows its echo.
int typeIntoPane() {
    // The application is never run. Creating it sets up gtkmm, gtk_init starts the toolkit, and
    // the loops below turn the main context by hand.
    auto app = Gtk::Application::create("dev.orvane.canvas-bench-keys", Gio::Application::Flags::NON_UNIQUE);
    gtk_init();
    canvas::TerminalLaunchSpec launch;
    launch.argv = {"cat"};
    launch.workingDirectory = "/";
    auto* window = new Gtk::Window;
    // Without a title bar, the point 400, 250 is the middle of the content, provided the window
    // stands at the screen's top left corner. The click there comes before the typing, to give the
    // pane the keyboard.
    window->set_decorated(false);
    window->set_default_size(800, 500);
    auto* view = Gtk::make_managed<canvas::CanvasView>(launch);
    window->set_child(*view);
    window->present();
    pump(0.5);
    bool done = false;
    GPid pid;
    const char* argv[] = {"/bin/sh", "-c", "xdotool mousemove 400 250 click 1 sleep 0.3 type --delay 60 "
                                           "abcdefghijklmnopqrstuvwxyzabcdefghijklmn", nullptr};
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr))
        return 1;
    // Works only because the child was started with the flag that leaves reaping to the caller;
    // the watch then reaps it and sets done.
    g_child_watch_add(pid, [](GPid, gint, gpointer d) { *static_cast<bool*>(d) = true; }, &done);
    auto start = Clock::now();
    // Forty keys at 60 ms take about 2.4 seconds, so the limit of 30 matters only if xdotool
    // hangs.
    while (!done && seconds(start) < 30)
        g_main_context_iteration(nullptr, FALSE) || (usleep(500), true);
    // Lets the last keys' echo be drawn before the window goes away.
    pump(0.5);
    delete window;
    return done ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--type-keys") return typeIntoPane();
    if (argc == 2 && std::string(argv[1]) == "--memory") {
        // Only the idle panes' memory, for a quick look while working on it.
        auto app = Gtk::Application::create("dev.orvane.canvas-bench", Gio::Application::Flags::NON_UNIQUE);
        gtk_init();
        // The figure of this first round is dropped: it also holds what the toolkit loads once per
        // process, which would make the next round look dearer.
        windowMemory(10);
        std::printf("window-memory-mb %.2f\n", windowMemory(10));
        std::printf("core-memory-mb %.2f\ncanvas-memory-mb %.2f\n", coreMemory(10), canvasMemory(10));
        std::printf("vte-memory-mb %.2f\n", vteMemory(10));
        // Windows and panes are measured again after the other terminals, to compare with the
        // earlier figures from the same process.
        std::printf("window-memory-mb %.2f\n", windowMemory(10));
        std::printf("canvas-memory-mb %.2f\n", canvasMemory(10));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: canvas_bench FILE | --type-keys | --memory\n");
        return 2;
    }
    const char* file = argv[1];
    // Read in full even where only its size is used, since the screen and VTE measures divide by
    // that size.
    std::string bytes = readAll(file);
    // Only the pane to the screen, for profiling that path alone.
    if (const char* only = getenv("ORVANE_BENCH_ONLY"); only && std::string(only) == "screen") {
        auto app = Gtk::Application::create("dev.orvane.canvas-bench", Gio::Application::Flags::NON_UNIQUE);
        gtk_init();
        std::printf("canvas-to-screen %.1f\n", canvasToScreen(file, bytes.size()));
        return 0;
    }
    if (const char* only = getenv("ORVANE_BENCH_ONLY"); only && std::string(only) == "host") {
        // Needs no toolkit, as canvasPane runs the posted jobs in its own loop.
        std::printf("canvas-pane-no-renderer %.1f\n", canvasPane(file));
        return 0;
    }
    // The bare reader, our host and core, and the pane to the screen, one after the other.
    if (const char* only = getenv("ORVANE_BENCH_ONLY"); only && std::string(only) == "throughput") {
        std::printf("bare-reader %.1f\n", bareReader(file));
        std::printf("canvas-pane-no-renderer %.1f\n", canvasPane(file));
        auto app = Gtk::Application::create("dev.orvane.canvas-bench", Gio::Application::Flags::NON_UNIQUE);
        gtk_init();
        std::printf("canvas-to-screen %.1f\n", canvasToScreen(file, bytes.size()));
        return 0;
    }
    // The full run, also taken when ORVANE_BENCH_ONLY holds a value not matched above. The three
    // measures that need no toolkit come first, before GTK is started.
    std::printf("core-parse %.1f\n", coreParse(bytes));
    std::printf("bare-reader %.1f\n", bareReader(file));
    std::printf("canvas-pane-no-renderer %.1f\n", canvasPane(file));
    auto app = Gtk::Application::create("dev.orvane.canvas-bench", Gio::Application::Flags::NON_UNIQUE);
    gtk_init();
    std::printf("canvas-to-screen %.1f\n", canvasToScreen(file, bytes.size()));
    std::printf("vte-own-pty %.1f\n", vteOwnPty(file, bytes.size()));
    std::printf("key-to-pixel-median-ms %.2f\n", keyLatencyMedianMs());
    std::printf("core-memory-mb %.2f\n", coreMemory(10));
    std::printf("window-memory-mb %.2f\n", windowMemory(10));
    std::printf("canvas-memory-mb %.2f\n", canvasMemory(10));
    std::printf("vte-memory-mb %.2f\n", vteMemory(10));
    return 0;
}
