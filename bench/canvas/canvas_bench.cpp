// The canvas engine's throughput and memory beside the terminals users would pick instead.
// Prints one line per measure; `run` adds the peers that run as their own programs.
#include "pty/PtyHost.h"
#include "vt/VtCore.h"

#include <gtk/gtk.h>
#include <vte/vte.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace orvane;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The core alone: the parser and screen over the bytes in memory, in the host's 16 KiB chunks,
// with line ends as a pseudo-terminal delivers them.
double coreParse(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    vt::Core core(80, 24, 10000);
    auto start = Clock::now();
    for (std::size_t i = 0; i < bytes.size(); i += 16384)
        core.write(bytes.data() + i, std::min<std::size_t>(16384, bytes.size() - i));
    return bytes.size() / 1e6 / seconds(start);
}

double bareReader(const char* file) {
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execlp("cat", "cat", file, (char*)nullptr);
        _exit(127);
    }
    auto start = Clock::now();
    std::vector<char> buffer(65536);
    std::size_t total = 0;
    for (;;) {
        ssize_t n = read(master, buffer.data(), buffer.size());
        if (n > 0)
            total += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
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
    canvas::TerminalLaunchSpec spec;
    spec.argv = {"cat", file};
    spec.workingDirectory = "/";
    auto start = Clock::now();
    canvas::PtyHost host(
        spec, 80, 24,
        [&](const char* d, std::size_t n) {
            std::lock_guard l(lock);
            core.write(d, n);
            total += n;
        },
        [&](std::optional<int>) { done = true; },
        [&](std::function<void()> job) {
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
        if (job)
            job();
        else
            usleep(200);
    }
    return total / 1e6 / seconds(start);
}

void pump(double s) {
    auto end = Clock::now() + std::chrono::duration<double>(s);
    while (Clock::now() < end)
        g_main_context_iteration(nullptr, FALSE) || (usleep(200), true);
}

bool cursorRowsShow(VteTerminal* t, const char* needle) {
    long col = 0, row = 0;
    vte_terminal_get_cursor_position(t, &col, &row);
    char* text = vte_terminal_get_text_range(t, std::max(0L, row - 2), 0, row, vte_terminal_get_column_count(t),
                                             nullptr, nullptr, nullptr);
    bool found = text && std::strstr(text, needle);
    g_free(text);
    return found;
}

bool waitFor(VteTerminal* t, const char* needle, double timeout) {
    auto start = Clock::now();
    while (seconds(start) < timeout) {
        if (cursorRowsShow(t, needle)) return true;
        pump(0.005);
    }
    return false;
}

GtkWidget* vteWindow(VteTerminal** out) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 500);
    GtkWidget* widget = vte_terminal_new();
    gtk_window_set_child(GTK_WINDOW(window), widget);
    gtk_window_present(GTK_WINDOW(window));
    *out = VTE_TERMINAL(widget);
    vte_terminal_set_scrollback_lines(*out, 100000);
    return window;
}

double vteOwnPty(const char* file, std::size_t bytes) {
    VteTerminal* t;
    GtkWidget* window = vteWindow(&t);
    pump(0.3);
    const char* argv[] = {"sh", "-c", nullptr, nullptr};
    std::string command = std::string("cat '") + file + "'; echo END-OF-BENCH";
    argv[2] = command.c_str();
    auto start = Clock::now();
    vte_terminal_spawn_async(t, VTE_PTY_DEFAULT, "/", const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                             nullptr, nullptr, -1, nullptr, nullptr, nullptr);
    waitFor(t, "END-OF-BENCH", 900);
    double mb = bytes / 1e6 / seconds(start);
    gtk_window_destroy(GTK_WINDOW(window));
    pump(0.2);
    return mb;
}

long residentKB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

const char* kLine = "idle scrollback line with some text 0123456789 abcdefghijklmnopqrstuvwxyz";

// Resident memory per idle terminal holding 10,000 lines.
double coreMemory(int count) {
    malloc_trim(0);
    long before = residentKB();
    std::vector<std::unique_ptr<vt::Core>> cores;
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += std::string(kLine) + "\r\n";
    for (int i = 0; i < count; ++i) {
        cores.push_back(std::make_unique<vt::Core>(80, 24, 10000));
        cores.back()->write(text);
    }
    return double(residentKB() - before) / count / 1024.0;
}

double vteMemory(int count) {
    malloc_trim(0);
    pump(0.5);
    long before = residentKB();
    std::vector<GtkWidget*> windows;
    std::vector<VteTerminal*> terms;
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
    pump(2.0);
    double mb = double(residentKB() - before) / count / 1024.0;
    for (auto* w : windows)
        gtk_window_destroy(GTK_WINDOW(w));
    pump(0.5);
    return mb;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: canvas_bench FILE\n");
        return 2;
    }
    const char* file = argv[1];
    std::string bytes = readAll(file);
    std::printf("core-parse %.1f\n", coreParse(bytes));
    std::printf("bare-reader %.1f\n", bareReader(file));
    std::printf("canvas-pane-no-renderer %.1f\n", canvasPane(file));
    gtk_init();
    std::printf("vte-own-pty %.1f\n", vteOwnPty(file, bytes.size()));
    std::printf("core-memory-mb %.2f\n", coreMemory(10));
    std::printf("vte-memory-mb %.2f\n", vteMemory(10));
    return 0;
}
