#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace orvane {

namespace vt {
class Core;
class SharedTerminal;
}

// The canvas library's VT core fed from a pane's reader: the terminal state that the drawing
// widget does not expose (styled text, VT snapshots, the grid independent of the view).
// Not thread-safe: its owner serialises access under lock(), which a canvas view drawing the
// same state shares, so the output is parsed once.
class VtScreen {
public:
    VtScreen(int rows, int cols, std::size_t scrollbackBytes);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void write(const char* bytes, std::size_t length);
    void resize(int rows, int cols);
    int rows() const;
    int cols() const;
    bool isAltScreen() const;

    // Rows of the active area, lines joined by LF, trailing blanks of each line dropped.
    std::string viewportText() const;
    std::string viewportTextStyled() const;
    // Scrollback and active area.
    std::string screenText() const;
    // The same with SGR sequences for the cells' styles.
    std::string screenTextStyled() const;
    // Escape text that redraws up to historyRows of scrollback and the active area.
    std::string snapshotVT(std::size_t historyRows) const;
    // Cursor column and row in the active area, from 0.
    std::pair<int, int> cursor() const;
    std::size_t scrollbackLines() const;

    // The terminal's own answers to queries (device attributes, cursor reports).
    void setReplyHandler(std::function<void(const char*, std::size_t)> handler);

    std::mutex& lock();
    const std::shared_ptr<vt::SharedTerminal>& shared() const { return terminal_; }

private:
    std::shared_ptr<vt::SharedTerminal> terminal_;
    vt::Core* core_;
};

// Removes SGR sequences from styled text.
std::string stripSGR(std::string_view styled);

} // namespace orvane
