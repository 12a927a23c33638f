// Our VT core against a real tmux pane: recorded streams of real programs must leave the same
// text on the screen (and, after a resize, in the re-flowed scrollback).
#include "vt/VtCore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace orvane::vt;

namespace {

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Closes the quoted string around each embedded quote, adds an escaped quote and reopens it: it's
// becomes 'it'\''s'. The result is again one shell word, so it can be quoted a second time, as
// tmuxPlay does.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns only what the command writes to standard output. The exit status is dropped, so a
// command that fails without printing, or a popen that fails, looks like empty output to the
// caller.
std::string sh(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Trailing spaces and trailing blank lines are cut because they can't be seen on a screen and the
// two sides may pad differently. Blank lines above the last text stay, so a vertical shift still
// shows up as a difference.
std::vector<std::string> normalised(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // For a line of spaces only, find_last_not_of gives npos; adding 1 wraps to 0 and the
        // whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

struct TmuxResult {
    std::string screen;
    std::string history; // scrollback and screen
};

// Plays the bytes into a detached tmux pane of 80x24, optionally resizes it, and reads back
// what it shows.
TmuxResult tmuxPlay(const std::string& bytes, int resizeCols = 0, int resizeRows = 0) {
    // Seeded once per process. The random id names the tmux socket, the wait channel and the
    // temporary directory, which keeps runs apart from each other and from the user's own tmux
    // server.
    static std::mt19937_64 rng{std::random_device{}()};
    std::string id = "orvane-vt-" + std::to_string(rng());
    auto dir = std::filesystem::temp_directory_path() / id;
    std::filesystem::create_directories(dir);
    auto file = dir / "stream.bin";
    std::ofstream(file, std::ios::binary) << bytes;
    std::string tmux = "tmux -L " + id + " -f /dev/null ";
    // Raw mode without output processing keeps the pane's tty from rewriting newlines, so tmux
    // receives the recorded bytes as they are. The signal goes out once cat has ended, and the
    // sleep keeps the pane alive while it is resized and captured.
    std::string script = "stty raw -opost -echo; cat " + file.string() + "; " + tmux + "wait-for -S " + id +
                         "; sleep 60";
    // Quoted twice: the inner layer is for the shell inside the pane, the outer one for the shell
    // that popen starts.
    sh(tmux + "new-session -d -x 80 -y 24 " + quote("sh -c " + quote(script)) + " >/dev/null 2>&1");
    sh(tmux + "set -g history-limit 10000 >/dev/null 2>&1");
    // Blocks until the pane's script signals the channel; a capture taken earlier could show half
    // a stream.
    sh(tmux + "wait-for " + id);
    if (resizeCols)
        sh(tmux + "resize-window -t 0 -x " + std::to_string(resizeCols) + " -y " + std::to_string(resizeRows) +
           " >/dev/null 2>&1");
    TmuxResult r;
    r.screen = sh(tmux + "capture-pane -p -t 0");
    // "-S -" starts the capture at the oldest line of the scrollback.
    r.history = sh(tmux + "capture-pane -p -S - -t 0");
    sh(tmux + "kill-server >/dev/null 2>&1");
    // With an error code, a failed cleanup does not throw and cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return r;
}

std::string stream(const char* name) { return readFile(std::filesystem::path(ORVANE_CANVAS_STREAMS) / (std::string(name) + ".bin")); }

} // namespace

TEST(VtDifferential, RecordedStreamsMatchTmux) {
    for (const char* name : {"shell", "colour", "vim", "top", "htop", "wide", "regions", "altscreen", "reflow"}) {
        SCOPED_TRACE(name);
        std::string bytes = stream(name);
        // readFile gives an empty string for a missing file, so a lost recording stops the test
        // here.
        ASSERT_FALSE(bytes.empty());
        Core core(80, 24);
        core.write(bytes);
        auto theirs = normalised(tmuxPlay(bytes).screen);
        // A tmux that did not start yields no lines; this stops the test before a comparison with
        // nothing.
        ASSERT_GE(theirs.size(), 3u);
        EXPECT_EQ(normalised(core.viewportText()), theirs);
    }
}

// The same streams split at every byte boundary of a small chunk size land the same: the
// parser keeps its state across writes (UTF-8 and escape sequences cut in the middle).
TEST(VtDifferential, ChunkedWritesMatchWholeWrites) {
    for (const char* name : {"vim", "htop", "wide"}) {
        SCOPED_TRACE(name);
        std::string bytes = stream(name);
        Core whole(80, 24), chunked(80, 24);
        whole.write(bytes);
        // Three bytes are fewer than a four-byte UTF-8 character, so such a character is always
        // cut. The last chunk takes what is left: 8 bytes go in as 3, 3 and 2.
        for (std::size_t i = 0; i < bytes.size(); i += 3)
            chunked.write(bytes.data() + i, std::min<std::size_t>(3, bytes.size() - i));
        EXPECT_EQ(chunked.viewportText(), whole.viewportText());
    }
}

TEST(VtDifferential, ResizeReflowsLikeTmux) {
    struct Case {
        const char* stream;
        int cols, rows;
    };
    // Widths on both sides of the original 80 columns, so lines have to wrap further as well as
    // join again.
    for (Case c : {Case{"reflow", 50, 24}, Case{"reflow", 33, 15}, Case{"reflow", 120, 30}, Case{"shell", 45, 24},
                   Case{"wide", 39, 24}, Case{"shell", 100, 40}}) {
        SCOPED_TRACE(std::string(c.stream) + " at " + std::to_string(c.cols) + "x" + std::to_string(c.rows));
        std::string bytes = stream(c.stream);
        Core core(80, 24);
        core.write(bytes);
        core.resize(c.cols, c.rows);
        auto theirs = tmuxPlay(bytes, c.cols, c.rows);
        EXPECT_EQ(normalised(core.viewportText()), normalised(theirs.screen));
        EXPECT_EQ(normalised(core.screenText()), normalised(theirs.history));
    }
}
