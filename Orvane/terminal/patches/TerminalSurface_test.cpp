#include "terminal/patches/TerminalSurface.h"

#include "platform/MainLoopTestHelper.h"
#include "terminal/patches/OscScanner.h"
#include "vt/SharedTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace orvane;

namespace {

// A real shell on a real pseudo-terminal, with everything the surface reports collected.
struct Harness {
    struct Chunk {
        std::uint64_t offset;
        std::size_t length;
    };
    std::mutex lock;
    std::string output;
    std::vector<Chunk> chunks;
    std::vector<TerminalEvent> events;
    std::optional<int> exitCode;
    // Whether all output had reached the taps when the exit was reported.
    std::optional<std::size_t> outputAtExit;
    std::shared_ptr<TerminalSurface> surface;
    // Runs on the reader thread for each chunk, after it was recorded: a slow or stuck tap.
    std::function<void()> afterChunk;

    static void tap(void* user, const char* bytes, std::size_t count, std::uint64_t offset) {
        auto* self = static_cast<Harness*>(user);
        {
            std::lock_guard l(self->lock);
            self->output.append(bytes, count);
            self->chunks.push_back({offset, count});
        }
        if (self->afterChunk) self->afterChunk();
    }

    explicit Harness(std::optional<std::string> command, std::string cwd = "/",
                     std::function<void()> slowTap = nullptr)
        : afterChunk(std::move(slowTap)) {
        TerminalSurfaceConfig config;
        config.command = std::move(command);
        config.workingDirectory = std::move(cwd);
        config.environment = {{"PS1", "PROMPT>"}, {"ORVANE_TEST_MARK", "yes"}};
        TerminalRuntime runtime;
        runtime.event = [this](TerminalSurface&, const TerminalEvent& e) {
            std::lock_guard l(lock);
            events.push_back(e);
        };
        runtime.childExited = [this](TerminalSurface&, int code) {
            std::lock_guard l(lock);
            outputAtExit = output.size();
            exitCode = code;
        };
        auto made = TerminalSurface::create(config, runtime);
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
        surface = *made;
        surface->setDataOffsetCallback(&Harness::tap, this);
    }
    ~Harness() { surface.reset(); }

    bool screenShows(const std::string& needle, double timeout = 20) {
        return runMainLoopUntil(
            [&] {
                auto text = surface->readText(TextRegion::screen);
                return text && text->find(needle) != std::string::npos;
            },
            timeout);
    }
    bool outputHas(const std::string& needle, double timeout = 20) {
        return runMainLoopUntil(
            [&] {
                std::lock_guard l(lock);
                return output.find(needle) != std::string::npos;
            },
            timeout);
    }
    void type(const std::string& s) { surface->sendInputRaw(s.data(), s.size()); }
};

const char* kBash = "exec bash --norc --noprofile -i";

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

TEST(TerminalSurface, TypingResizeAndEnvironmentInARealShell) {
    Harness h(kBash);
    ASSERT_TRUE(h.screenShows("PROMPT>"));
    h.type("echo sum=$((40+2)) $ORVANE_TEST_MARK $TERM $COLORTERM ${NO_COLOR-unset}\r");
    EXPECT_TRUE(h.screenShows("sum=42 yes xterm-256color truecolor unset"));

    h.surface->setSize(100, 30, 9, 18);
    h.type("stty size\r");
    EXPECT_TRUE(h.screenShows("30 100"));
    auto size = h.surface->size();
    EXPECT_EQ(size.columns, 100);
    EXPECT_EQ(size.widthPx, 900u);
    EXPECT_GT(h.surface->foregroundPID(), 0);
    EXPECT_FALSE(h.surface->ttyName().empty());

    h.type("exit 3\r");
    EXPECT_TRUE(runMainLoopUntil([&] { return h.exitCode.has_value(); }, 20));
    EXPECT_EQ(h.exitCode.value_or(-1), 3);
}

// A canvas view draws the surface's own terminal state: the output is parsed once, what the
// view sees is what the socket reads, and the view learns of each parsed chunk.
TEST(TerminalSurface, ItsParsedStateIsSharedWithAViewThatDrawsIt) {
    Harness h(kBash);
    auto state = h.surface->terminalState();
    ASSERT_TRUE(state);
    std::atomic<int> told{0};
    state->setWatcher([&] { ++told; });
    ASSERT_TRUE(h.screenShows("PROMPT>"));
    h.type("echo shared=$((6*7))\r");
    ASSERT_TRUE(h.screenShows("shared=42"));
    EXPECT_GT(told.load(), 0);
    {
        std::lock_guard l(state->lock);
        EXPECT_NE(state->core.viewportText().find("shared=42"), std::string::npos);
    }
    // The view's resize is the surface's: reads and the program see the same grid.
    {
        std::lock_guard l(state->lock);
        state->core.resize(90, 20);
    }
    h.surface->setSize(90, 20, 9, 18);
    h.type("stty size\r");
    EXPECT_TRUE(h.screenShows("20 90"));
    auto snap = h.surface->snapshotVT(0);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->cols, 90);
    EXPECT_EQ(snap->rows, 20);
    state->setWatcher(nullptr);
}

TEST(TerminalSurface, BracketedPasteTextAndRawWritesReachTheChild) {
    // The child turns bracketed paste on, then shows exactly which bytes it received.
    Harness h("stty raw -echo; printf 'ready\\033[?2004h'; head -c 30 | od -An -tx1 | tr -d ' \\n'; "
              "printf '\\r\\nend\\r\\n'; sleep 5");
    ASSERT_TRUE(h.outputHas("ready"));
    ASSERT_TRUE(runMainLoopUntil([&] { return h.surface->bracketedPasteEnabled(); }, 10));
    std::string pasted = "a\x1b[201~b"; // an embedded end marker must not end the paste
    h.surface->text(pasted.data(), pasted.size());
    h.surface->sendInputRaw("cd", 2);
    std::string rest(14, 'z'); // 2 + 6 + 6 + 2 = 16, then 14 more
    h.surface->sendInputRaw(rest.data(), rest.size());
    std::string expected = hex("\x1b[200~ab\x1b[201~cd" + rest);
    EXPECT_TRUE(h.outputHas(expected)) << h.output;
}

TEST(TerminalSurface, ExitCodesAndStartFailuresShowInThePane) {
    struct Case {
        std::string command;
        int code;
    };
    for (const auto& c : std::vector<Case>{{"exit 7", 7}, {"kill -TERM $$", 128 + 15}, {"true", 0}}) {
        SCOPED_TRACE(c.command);
        Harness h(c.command);
        EXPECT_TRUE(runMainLoopUntil([&] { return h.exitCode.has_value(); }, 20));
        EXPECT_EQ(h.exitCode.value_or(-1), c.code);
    }
    // A folder that is gone: the child says so in the pane and starts elsewhere.
    Harness missing("echo started; sleep 5", "/nonexistent/orvane-folder");
    EXPECT_TRUE(missing.screenShows("cannot enter /nonexistent/orvane-folder"));
    EXPECT_TRUE(missing.screenShows("started"));
}

TEST(TerminalSurface, ReportsTitleFolderBellNotificationsAndProgramStatus) {
    Harness h(
        "printf '\\033]0;first\\007\\033]2;second\\033\\\\\\033]7;file://localhost/tmp/a%%20b\\007'; "
        "printf '\\007\\033]777;notify;Build;done\\007\\033]9;4;1;40\\007\\033]133;D;2\\007'; "
        "printf '\\033]7501;state=working:app=x\\007\\033]7501;state=nope\\007\\033]75010;state=idle\\007'; "
        "printf 'END'; sleep 5");
    ASSERT_TRUE(h.outputHas("END"));
    ASSERT_TRUE(runMainLoopUntil([&] {
        std::lock_guard l(h.lock);
        return h.events.size() >= 8;
    }));
    std::lock_guard l(h.lock);
    using K = TerminalEvent::Kind;
    std::vector<std::pair<K, std::string>> expected = {
        {K::title, "first"},        {K::title, "second"},
        {K::pwd, "/tmp/a b"},       {K::bell, ""},
        {K::notification, "Build"}, {K::progress, ""},
        {K::commandFinished, ""},   {K::programStatus, "state=working:app=x"},
    };
    ASSERT_EQ(h.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(h.events[i].kind, expected[i].first) << i;
        if (!expected[i].second.empty()) {
            EXPECT_EQ(h.events[i].text, expected[i].second) << i;
        }
    }
    EXPECT_EQ(h.events[4].text2, "done");
    EXPECT_EQ(h.events[5].number, 1);
    EXPECT_EQ(h.events[5].value, 40);
    EXPECT_EQ(h.events[6].value, 2);
}

TEST(TerminalSurface, AnswersTheProgramStatusQuery) {
    for (std::string terminator : {"\\007", "\\033\\\\"}) {
        SCOPED_TRACE(terminator);
        std::size_t length = terminator == "\\007" ? 79 : 80;
        Harness h("stty raw -echo; printf '\\033]7501;?" + terminator + "'; head -c " +
                  std::to_string(length) + " | od -An -tx1 | tr -d ' \\n'; printf '\\r\\nEND'; sleep 5");
        auto reply = ProgramStatus::capabilityReply(terminator == "\\007" ? ProgramStatus::Terminator::bel
                                                                          : ProgramStatus::Terminator::st);
        EXPECT_TRUE(h.outputHas(hex(reply) + "\r\nEND")) << h.output;
    }
}

TEST(TerminalSurface, GathersOutputIntoContiguousBoundedChunks) {
    Harness small("printf 0123456789; sleep 5");
    ASSERT_TRUE(small.outputHas("0123456789"));
    {
        std::lock_guard l(small.lock);
        ASSERT_FALSE(small.chunks.empty());
        EXPECT_EQ(small.chunks[0].offset, 0u);
        EXPECT_EQ(small.chunks[0].length, 10u);
    }

    Harness bulk("head -c 1048576 /dev/zero | tr '\\0' 'x'; printf DONE; sleep 5");
    ASSERT_TRUE(bulk.outputHas("DONE", 30));
    std::lock_guard l(bulk.lock);
    std::uint64_t expectedOffset = 0;
    for (const auto& c : bulk.chunks) {
        EXPECT_EQ(c.offset, expectedOffset);
        EXPECT_GE(c.length, 1u);
        EXPECT_LE(c.length, 65536u);
        expectedOffset += c.length;
    }
    EXPECT_EQ(expectedOffset, bulk.output.size());
    EXPECT_GE(bulk.output.size(), 1048576u + 4);
    EXPECT_LT(bulk.chunks.size(), 1048576u / 1024); // gathered, not byte by byte
    EXPECT_TRUE(
        runMainLoopUntil([&] { return bulk.surface->bytesProcessed() == bulk.surface->bytesRead(); }));
}

// The gathering rules as the child and the taps see them: what is handed over at once, what
// is coalesced while the reader is busy and for how long, how a stuck reader holds the child
// back, and that nothing is lost when the child exits.
TEST(TerminalSurface, GatheringReaderCoalescesWhileBusyAndHoldsTheChildBack) {
    // An idle reader gets a whole burst of 2,000 bytes as one chunk, without waiting for more.
    Harness idle("printf '%02000d' 0; sleep 5");
    ASSERT_TRUE(idle.outputHas(std::string(2000, '0')));
    {
        std::lock_guard l(idle.lock);
        ASSERT_EQ(idle.chunks.size(), 1u);
        EXPECT_EQ(idle.chunks[0].length, 2000u);
    }

    // A steady stream of 1,500 bytes a millisecond while every chunk keeps the reader busy for
    // 2 ms: partial slots wait for more (chunks larger than one write) but only a few
    // milliseconds (far from the 64 KiB a full slot would take 40 ms to gather).
    Harness busy("python3 -c \"import os,time\nfor i in range(400):\n os.write(1, b'y'*1500); "
                 "time.sleep(0.001)\nos.write(1, b'END')\"; sleep 5",
                 "/", [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    ASSERT_TRUE(busy.outputHas("END", 60));
    {
        std::lock_guard l(busy.lock);
        std::vector<std::size_t> lengths;
        for (const auto& c : busy.chunks)
            lengths.push_back(c.length);
        std::sort(lengths.begin(), lengths.end());
        auto median = lengths[lengths.size() / 2];
        EXPECT_GT(median, 1500u) << "no coalescing while the reader is busy";
        EXPECT_LT(median, 32768u) << "partial chunks waited for a full slot";
    }

    // A stuck reader: after four slots (and what the pseudo-terminal buffers) the gatherer
    // stops reading, so the child blocks; releasing the reader lets everything through.
    std::mutex gate;
    std::unique_lock<std::mutex> stuck(gate);
    auto marks = std::filesystem::temp_directory_path() / ("orvane-gather-" + std::to_string(::getpid()));
    std::string writer = "i=0; while [ $i -lt 64 ]; do head -c 65536 /dev/zero | tr '\\0' z; i=$((i+1)); "
                         "echo $i > " + marks.string() + "; done; printf FINISHED; sleep 5";
    Harness held(writer, "/", [&gate] { std::lock_guard wait(gate); });
    auto written = [&] {
        std::ifstream in(marks);
        int n = 0;
        in >> n;
        return n;
    };
    runMainLoopFor(1.5);
    int early = written();
    runMainLoopFor(1.0);
    EXPECT_EQ(written(), early) << "the child kept writing while the reader was stuck";
    EXPECT_LE(early, 12) << "more than the ring and the terminal's buffer were taken in";
    stuck.unlock();
    ASSERT_TRUE(held.outputHas("FINISHED", 60));
    {
        std::lock_guard l(held.lock);
        std::uint64_t expected = 0;
        for (const auto& c : held.chunks) {
            EXPECT_EQ(c.offset, expected);
            expected += c.length;
        }
        EXPECT_EQ(std::count(held.output.begin(), held.output.end(), 'z'), 64 * 65536);
    }
    std::filesystem::remove(marks);

    // The child exits with output still pending behind a slow reader: every byte is delivered,
    // in order, before the exit is reported.
    Harness leaving("head -c 300000 /dev/zero | tr '\\0' q; exit 3", "/",
                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    ASSERT_TRUE(runMainLoopUntil([&] { return leaving.exitCode.has_value(); }, 60));
    std::lock_guard l(leaving.lock);
    EXPECT_EQ(leaving.exitCode, 3);
    EXPECT_EQ(std::count(leaving.output.begin(), leaving.output.end(), 'q'), 300000);
    EXPECT_EQ(leaving.outputAtExit, leaving.output.size());
}

TEST(OscScanner, FollowsSequencesSplitAcrossChunks) {
    std::string stream = "a\x1b]2;split title\x1b\\b\x1b[?2004hc\x1b]7501;?\x07"
                         "\x1b]0;cancel\x18\x1bP+q\x07\x1b\\\x1b]52;c;aGk=\x07";
    // Fed one byte at a time, the scanner finds the same events as in one piece.
    for (std::size_t step : {stream.size(), std::size_t(1), std::size_t(3)}) {
        SCOPED_TRACE(step);
        OscScanner scanner;
        std::vector<TerminalEvent> events;
        for (std::size_t i = 0; i < stream.size(); i += step)
            scanner.feed(stream.data() + i, std::min(step, stream.size() - i), events);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].kind, TerminalEvent::Kind::title);
        EXPECT_EQ(events[0].text, "split title");
        EXPECT_EQ(events[1].kind, TerminalEvent::Kind::programStatusQuery);
        EXPECT_EQ(events[2].kind, TerminalEvent::Kind::clipboardWrite);
        EXPECT_EQ(events[2].text, "hi");
        EXPECT_TRUE(scanner.bracketedPaste());
    }
}
