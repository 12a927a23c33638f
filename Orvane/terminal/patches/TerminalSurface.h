#pragma once

#include "terminal/patches/OscScanner.h"
#include "terminal/patches/VtScreen.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace orvane {

// What a surface's child runs and how it starts.
struct TerminalSurfaceConfig {
    std::string workingDirectory;
    std::optional<std::string> command; // run with /bin/sh -c; none: the user's login shell
    std::vector<std::string> arguments; // a program and its arguments, run directly (before command)
    std::vector<std::pair<std::string, std::string>> environment;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    std::uint32_t cellWidth = 8;   // pixels
    std::uint32_t cellHeight = 17; // pixels
    std::size_t scrollbackBytes = 10'000'000;
    void* userdata = nullptr; // handed back to the application's runtime callbacks
    bool keepsScreen = true;  // off only to measure the reader by itself
};

struct SurfaceSize {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::uint32_t widthPx = 0;
    std::uint32_t heightPx = 0;
    std::uint32_t cellWidthPx = 0;
    std::uint32_t cellHeightPx = 0;
};

struct VTSnapshotText {
    std::string data;
    std::uint64_t processed = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

enum class TextRegion { viewport, screen };

// Callbacks the application gives every surface (its runtime record). They are called on
// the reader thread or, for the exit, on the main thread.
struct TerminalRuntime {
    // Output events: bell, title, folder, notifications, program status...
    std::function<void(class TerminalSurface&, const TerminalEvent&)> event;
    // A program asked to read the clipboard (OSC 52 read).
    std::function<void(class TerminalSurface&, const std::string& selection)> clipboardRead;
    // The child ended and its output has been delivered (main thread).
    std::function<void(class TerminalSurface&, int exitCode)> childExited;
};

// One terminal of the pane engine: the child on a pseudo-terminal that we open, the
// gathering reader that drains it, the taps on its output, the scanners for the sequences
// the application acts on, and a VT screen fed from the same bytes. The drawing
// widget is attached as a renderer that receives the same chunks on the main thread.
class TerminalSurface : public std::enable_shared_from_this<TerminalSurface> {
public:
    using DataCallback = void (*)(void* userdata, const char* bytes, std::size_t count);
    using DataOffsetCallback = void (*)(void* userdata, const char* bytes, std::size_t count,
                                        std::uint64_t offset);
    using RendererSink = std::function<void(std::shared_ptr<const std::string> chunk)>;

    static std::expected<std::shared_ptr<TerminalSurface>, std::string> create(TerminalSurfaceConfig config,
                                                                               TerminalRuntime runtime);
    ~TerminalSurface();
    TerminalSurface(const TerminalSurface&) = delete;
    TerminalSurface& operator=(const TerminalSurface&) = delete;

    void* userdata() const { return config_.userdata; }
    pid_t childPID() const { return childPID_; }
    std::optional<int> exitCode() const;

    // Input. Raw bytes reach the child unchanged; text goes through the paste path and is
    // bracketed while the program asked for bracketed paste.
    void sendInputRaw(const char* bytes, std::size_t count);
    void text(const char* bytes, std::size_t count);
    void pasteText(const char* bytes, std::size_t count) { text(bytes, count); }
    bool bracketedPasteEnabled() const { return bracketedPaste_.load(); }
    // Key entry for the keys the application presses itself.
    bool pressReturn();

    // Taps on the output stream (plain stores; read afresh for each chunk).
    void setDataCallback(DataCallback callback, void* userdata);
    void setDataOffsetCallback(DataOffsetCallback callback, void* userdata);
    std::uint64_t bytesRead() const { return bytesRead_.load(); }
    std::uint64_t bytesProcessed() const;

    // The drawing widget. At most window bytes are in flight to it; consumed() gives them back.
    void setRenderer(RendererSink sink, std::size_t window);
    void clearRenderer();
    void rendererConsumed(std::size_t bytes);
    // The parsed terminal state, for a view that draws it instead of parsing the output again.
    std::shared_ptr<vt::SharedTerminal> terminalState() const { return screen_.shared(); }
    // While nothing draws the terminal, the VT screen answers terminal queries.
    void setAnswersQueries(bool answers) { answersQueries_.store(answers); }

    void setSize(std::uint16_t cols, std::uint16_t rows, std::uint32_t cellWidthPx,
                 std::uint32_t cellHeightPx);
    SurfaceSize size() const;

    std::optional<std::string> readText(TextRegion region);
    std::optional<std::string> readTextStyled(TextRegion region);
    std::optional<VTSnapshotText> snapshotVT(std::uint32_t historyRows);
    std::pair<std::uint16_t, std::uint16_t> cursor();
    pid_t foregroundPID() const;
    std::string ttyName() const { return ttyName_; }

    // Hang-up to the child's process group and stop reading; no exit is reported after it.
    void terminate();

private:
    TerminalSurface(TerminalSurfaceConfig config, TerminalRuntime runtime);
    std::optional<std::string> spawn();
    void readerMain();
    void gatherMain();
    void screenMain();
    // Hands a chunk to the screen thread; waits while its backlog is full.
    void queueForScreen(std::shared_ptr<const std::string> chunk);
    void closeScreenQueue();
    // Waits a short while for the screen to take in what the reader has handed it.
    void waitForScreen();
    void writerMain();
    void queueWrite(std::string bytes);
    void deliverEvents(std::vector<TerminalEvent>& events);
    void noteReaderFinished();
    void maybeAnnounceExit();
    static void childWatch(pid_t pid, int status, void* data);
    void closeSlaveKeep();

    TerminalSurfaceConfig config_;
    TerminalRuntime runtime_;
    int master_ = -1;
    std::atomic<int> slaveKeep_{-1};
    pid_t childPID_ = -1;
    std::string ttyName_;
    int quitPipe_[2] = {-1, -1};
    int idlePipe_[2] = {-1, -1};

    // The gathering ring.
    static constexpr int kSlots = 4;
    static constexpr std::size_t kSlotSize = 65536;
    struct Ring {
        std::mutex lock;
        std::condition_variable data;
        std::condition_variable space;
        std::uint64_t lengths[kSlots] = {};
        int writeIndex = 0;
        int readIndex = 0;
        int filled = 0;
        bool idleWanted = false;
        bool finished = false;
        std::unique_ptr<char[]> buffers;
    } ring_;

    std::thread reader_;
    std::thread gatherer_;
    std::thread writer_;
    std::mutex writeLock_;
    std::condition_variable writeReady_;
    std::deque<std::string> writes_;
    bool writerStop_ = false;

    std::mutex tapLock_;
    DataCallback dataCallback_ = nullptr;
    void* dataUserdata_ = nullptr;
    DataOffsetCallback offsetCallback_ = nullptr;
    void* offsetUserdata_ = nullptr;
    std::atomic<std::uint64_t> bytesRead_{0};

    VtScreen screen_;
    // The render lock, the screen's own: the screen parses under it and the read functions
    // (and a canvas view drawing the screen) take it.
    std::mutex& renderLock_ = screen_.lock();
    std::uint64_t bytesProcessed_ = 0;
    OscScanner scanner_; // reader thread only

    // The screen parses on its own thread, fed through a bounded backlog, so that neither the
    // reader nor the drawing widget waits for it chunk by chunk.
    static constexpr std::size_t kScreenBacklog = 4 * 1024 * 1024;
    std::thread screenThread_;
    std::mutex screenQueueLock_;
    std::condition_variable screenData_, screenSpace_, screenDrained_;
    std::deque<std::shared_ptr<const std::string>> screenQueue_;
    std::size_t screenBacklog_ = 0;
    std::uint64_t screenQueued_ = 0, screenDone_ = 0;
    bool screenClosed_ = false;
    SurfaceSize size_;
    std::atomic<bool> bracketedPaste_{false};
    std::atomic<bool> answersQueries_{true};

    std::mutex rendererLock_;
    std::condition_variable rendererSpace_;
    RendererSink renderer_;
    std::size_t rendererWindow_ = 0;
    std::size_t rendererInFlight_ = 0;
    std::uint64_t rendererGeneration_ = 0;
    // Chunks waiting for the main thread are fed to the widget together.
    std::string rendererPending_;
    bool rendererPosted_ = false;

    std::atomic<bool> terminated_{false};
    // Exit bookkeeping, main thread only.
    struct ExitState;
    std::shared_ptr<ExitState> exit_;
};

} // namespace orvane
