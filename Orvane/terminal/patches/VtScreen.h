#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

struct VTerm;
struct VTermScreen;

namespace orvane {

// A libvterm screen fed from a pane's reader: the terminal state that the drawing widget
// does not expose (styled text, VT snapshots, the grid independent of the view).
// Not thread-safe: its owner serialises access under its render lock.
class VtScreen {
public:
    VtScreen(int rows, int cols, std::size_t scrollbackBytes);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;

    void write(const char* bytes, std::size_t length);
    void resize(int rows, int cols);
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    bool isAltScreen() const { return altScreen_; }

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
    std::size_t scrollbackLines() const { return scrollback_.size(); }

    // The terminal's own answers to queries (device attributes, cursor reports).
    void setReplyHandler(std::function<void(const char*, std::size_t)> handler) {
        reply_ = std::move(handler);
    }

private:
    static int pushLine(int cols, const void* cells, void* user);
    static int setTermProp(int prop, const void* value, void* user);
    static void output(const char* s, std::size_t len, void* user);
    std::string rowText(int row, bool styled) const;

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int rows_;
    int cols_;
    bool altScreen_ = false;
    std::size_t scrollbackBudget_;
    std::size_t scrollbackBytes_ = 0;
    std::deque<std::string> scrollback_; // styled lines, oldest first
    std::function<void(const char*, std::size_t)> reply_;
};

// Removes SGR sequences from styled text.
std::string stripSGR(std::string_view styled);

} // namespace orvane
