// The VTE panes' shadow screen against a real tmux pane: the same byte streams, recorded here
// and in the canvas library's fixtures, must leave the same visible text.
#include "OrvaneUUID.h"
#include "platform/MainLoopTestHelper.h"
#include "terminal/patches/TerminalSurface.h"
#include "terminal/patches/VtScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <mutex>

using namespace orvane;

namespace {

// Collects raw output through a plain callback, with the recorder itself passed as the user
// pointer. The lock covers bytes both in tap and when record() copies them out.
struct Recorder {
    std::mutex lock;
    std::string bytes;
    static void tap(void* user, const char* data, std::size_t n, std::uint64_t) {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard l(self->lock);
        self->bytes.append(data, n);
    }
};

// Runs a real program on our pseudo-terminal at 80x24, types the inputs, and keeps what it printed.
std::string record(const std::string& command, const std::vector<std::pair<std::string, std::string>>& steps,
                   const std::string& finalText) {
    TerminalSurfaceConfig config;
    config.command = command;
    config.workingDirectory = "/";
    // A fixed prompt gives the steps a text to wait for, and the UTF-8 locale makes programs print
    // accented and wide characters as such.
    config.environment = {{"PS1", "rec$ "}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    auto surface = TerminalSurface::create(config, {});
    EXPECT_TRUE(surface.has_value());
    Recorder rec;
    (*surface)->setDataOffsetCallback(&Recorder::tap, &rec);
    // Runs the main loop while looking for the text, because the terminal's output can only reach
    // the screen while the loop runs.
    auto shows = [&](const std::string& needle) {
        return runMainLoopUntil(
            [&] {
                auto text = (*surface)->readText(TextRegion::screen);
                return text && text->find(needle) != std::string::npos;
            },
            20);
    };
    // Each input is typed only after the previous step's text has shown up, so the program is
    // ready for it. An empty input types nothing and just waits, as for the first prompt.
    for (const auto& [input, waitFor] : steps) {
        if (!input.empty()) (*surface)->sendInputRaw(input.data(), input.size());
        EXPECT_TRUE(shows(waitFor)) << waitFor;
    }
    EXPECT_TRUE(shows(finalText));
    runMainLoopFor(0.3); // let the last redraw arrive
    std::lock_guard l(rec.lock);
    return rec.bytes;
}

// Runs a program without a shell, so arguments need no quoting, and returns its standard output.
// The pointers in args borrow from argv, which outlives the blocking call.
std::string run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status,
                 nullptr);
    // When the program could not be started, out is still null and the answer is empty.
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

// Makes two screen dumps comparable: trailing spaces and trailing blank lines go, while blank
// lines in between stay so that rows keep their place. "a  \n\nb\n\n" becomes "a", "", "b".
std::vector<std::string> normalised(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // On a line of spaces only, npos + 1 wraps to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Plays the bytes into a detached tmux pane of the same size and reads back what it shows.
std::string tmuxScreen(const std::string& bytes) {
    // Random names for the folder, the server socket and the channel keep parallel runs apart and
    // leave a developer's own tmux server alone.
    auto dir = std::filesystem::temp_directory_path() / ("orvane-diff-" + UUID::random().uuidString());
    std::filesystem::create_directories(dir);
    auto file = dir / "stream.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // tmux starts reading it.
    std::ofstream(file, std::ios::binary) << bytes;
    std::string socket = "orvane-diff-" + UUID::random().uuidString();
    std::string channel = "played-" + socket;
    // The recorded bytes already went through a terminal's output processing, so it is turned off
    // here; otherwise a line feed would get a second carriage return. The signal comes after cat
    // has ended, and the sleep keeps the pane open for the capture.
    std::string script = "stty raw -opost -echo; cat '" + file.string() + "'; tmux -L " + socket +
                         " wait-for -S " + channel + "; sleep 60";
    // An empty configuration and a fixed 80x24 size keep personal tmux settings from changing the
    // result.
    run({"tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24", "sh", "-c",
         script});
    run({"tmux", "-L", socket, "wait-for", channel});
    std::string screen = run({"tmux", "-L", socket, "capture-pane", "-p", "-t", "0"});
    // Ends the pane's remaining sleep along with the server.
    run({"tmux", "-L", socket, "kill-server"});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return screen;
}

} // namespace

TEST(ScreenDifferential, ShadowScreenMatchesTmuxOnStreamsRecordedNow) {
    auto home = std::filesystem::temp_directory_path() / ("orvane-diff-home-" + UUID::random().uuidString());
    std::filesystem::create_directories(home);
    auto textFile = home / "notes.txt";
    {
        std::ofstream out(textFile);
        // Sixty lines overfill the 24 rows, so vim has something to scroll; the tab and the
        // multi-byte characters test column counting.
        for (int i = 1; i <= 60; ++i)
            out << "line " << i << " of the file, with a tab\there and caf\u00e9 \u2713\n";
    }
    struct Stream {
        const char* name;
        std::string bytes;
    };
    std::vector<Stream> streams;
    // The typed loop contains "row $i", so "row 30" can only come from its output. The zero-padded
    // number is 100 digits wide and has to wrap at column 80.
    streams.push_back(
        {"shell session",
         record("exec bash --norc --noprofile -i",
                {{"", "rec$"},
                 {"for i in $(seq 1 30); do echo \"row $i $(printf '%*s' $i x)\"; done\r", "row 30"},
                 {"printf 'wide \\u65e5\\u672c\\u8a9e|\\ttab|%0100d\\n' 7\r", "tab|"},
                 {"echo done-shell\r", "done-shell"}},
                "done-shell")});
    // No input is needed here, only the final text; the closing sleep keeps the program running
    // while its screen is read.
    streams.push_back(
        {"colour output",
         record("ls --color=always -la /usr/bin | head -n 12; "
                "for c in 31 32 33 34 35 36; do printf '\\033[1;%sm bold%s \\033[0;48;5;%sm bg \\033[0m\\n' "
                "$c $c $c; done; printf '\\033[38;2;10;200;30mrgb\\033[0m end-colour\\n'; sleep 30",
                {}, "end-colour")});
    streams.push_back(
        {"vim", record("exec vim -u NONE -N -i NONE -n '" + textFile.string() + "'",
                       {{"", "line 1 of"}, {"20Gdd", "line 21 of"}, {"ojust typed\x1b", "just typed"}},
                       "just typed")});
    streams.push_back({"top", record("exec top -d 5", {{"", "PID"}}, std::string("PID"))});

    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        ASSERT_FALSE(stream.bytes.empty());
        VtScreen screen(24, 80, 1'000'000);
        screen.write(stream.bytes.data(), stream.bytes.size());
        auto ours = normalised(screen.viewportText());
        auto theirs = normalised(tmuxScreen(stream.bytes));
        // Two blank screens would match, so a failed tmux run must be caught before the
        // comparison.
        ASSERT_GE(theirs.size(), 5u);
        EXPECT_EQ(ours, theirs);
        if (getenv("ORVANE_SHOW_DIFF_SCREENS"))
            for (auto& line : ours)
                std::printf("%s| %s\n", stream.name, line.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

TEST(ScreenDifferential, ShadowScreenMatchesTmuxOnRecordedFixtures) {
    for (const char* name : {"shell", "colour", "vim", "top", "htop", "wide", "regions", "altscreen", "reflow"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::filesystem::path(ORVANE_CANVAS_STREAMS) / (std::string(name) + ".bin"), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // A missing fixture reads as empty and would otherwise pass as two equal blank screens.
        ASSERT_FALSE(bytes.empty());
        VtScreen screen(24, 80, 1'000'000);
        screen.write(bytes.data(), bytes.size());
        EXPECT_EQ(normalised(screen.viewportText()), normalised(tmuxScreen(bytes)));
        // The styled text without its colour codes must equal the plain text, which ties the two
        // ways of reading the screen together.
        EXPECT_EQ(normalised(stripSGR(screen.viewportTextStyled())), normalised(screen.viewportText()));
    }
}
