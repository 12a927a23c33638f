#pragma once

#include "CanvasApi.h"
#include "VtParser.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane::vt {

// A colour as the program set it: the default, a palette index, or a 24-bit value.
struct Color {
    enum Kind : std::uint8_t { Default, Palette, Rgb };
    static constexpr std::uint32_t make(Kind k, std::uint32_t v) { return (std::uint32_t(k) << 24) | v; }
    static constexpr Kind kind(std::uint32_t c) { return static_cast<Kind>(c >> 24); }
    static constexpr std::uint32_t value(std::uint32_t c) { return c & 0xffffff; }
};

enum Attr : std::uint16_t {
    Bold = 1 << 0,
    Faint = 1 << 1,
    Italic = 1 << 2,
    Underline = 1 << 3,
    Blink = 1 << 4,
    Inverse = 1 << 5,
    Invisible = 1 << 6,
    Strike = 1 << 7,
    Overline = 1 << 8,
    DoubleUnderline = 1 << 9,
    CurlyUnderline = 1 << 10,
    // Layout flags, not styles.
    WideSpacer = 1 << 14,  // right half of a wide character
    WrapSpacer = 1 << 15,  // blank left at a row's end because a wide character did not fit
};

struct ORVANE_CANVAS_API Cell {
    char32_t cp = 0; // 0: empty
    std::uint32_t fg = 0;
    std::uint32_t bg = 0;
    std::uint16_t attrs = 0;
    std::uint16_t link = 0; // hyperlink index, 0: none
    bool operator==(const Cell&) const = default;
    bool isWide() const;
};

struct ORVANE_CANVAS_API Row {
    std::vector<Cell> cells;
    // While the row sits in the scrollback its cells are packed: UTF-8 text (0 for an empty
    // cell, 1 for a wrap spacer, right halves of wide characters left out) with style and link
    // runs by column; `cells` is then empty.
    std::string packedText;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> styleRuns, linkRuns;
    // Extra code points (combining marks, joiners) of cells, by column.
    std::vector<std::pair<std::uint16_t, std::u32string>> extras;
    bool wrapped = false; // the line continues on the next row
    bool dirty = true;
    void clear(const Cell& blank) {
        std::fill(cells.begin(), cells.end(), blank);
        extras.clear();
        wrapped = false;
        dirty = true;
    }
    const std::u32string* extra(int col) const {
        for (auto& [c, s] : extras)
            if (c == col) return &s;
        return nullptr;
    }
    void dropExtra(int col);
};

// The scrollback: a ring of rows whose slots are reused once it is full, so scrolling a line
// off the screen costs no allocation.
class ORVANE_CANVAS_API RowRing {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Row& operator[](std::size_t i) { return slots_[slot(i)]; }
    const Row& operator[](std::size_t i) const { return slots_[slot(i)]; }
    Row& front() { return (*this)[0]; }
    Row& back() { return (*this)[count_ - 1]; }
    // The most rows it will hold: it grows up to that, never past it.
    void setLimit(std::size_t rows) { limit_ = std::max<std::size_t>(rows, 1); }
    void push_back(Row&& r) {
        if (count_ == slots_.size()) {
            std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_), slots_.end());
            head_ = 0;
            std::size_t grown = std::max<std::size_t>(64, slots_.size() * 2);
            slots_.resize(std::max(slots_.size() + 1, std::min(grown, limit_)));
        }
        slots_[slot(count_)] = std::move(r);
        ++count_;
    }
    void pop_front() {
        head_ = slot(1);
        --count_;
    }
    void pop_back() { --count_; }
    // The oldest row leaves and the slot after the newest, its old storage kept for reuse,
    // becomes the newest row; the caller overwrites it whole.
    Row& recycleFront() {
        head_ = slot(1);
        return (*this)[count_ - 1];
    }
    void clear() {
        slots_.clear();
        head_ = count_ = 0;
    }
    template <typename Ring, typename R>
    struct Iter {
        Ring* ring;
        std::size_t i;
        R& operator*() const { return (*ring)[i]; }
        Iter& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const Iter& o) const { return i != o.i; }
    };
    Iter<RowRing, Row> begin() { return {this, 0}; }
    Iter<RowRing, Row> end() { return {this, count_}; }
    Iter<const RowRing, const Row> begin() const { return {this, 0}; }
    Iter<const RowRing, const Row> end() const { return {this, count_}; }

private:
    std::size_t slot(std::size_t i) const {
        std::size_t s = head_ + i;
        return s >= slots_.size() ? s - slots_.size() : s;
    }
    std::vector<Row> slots_;
    std::size_t head_ = 0, count_ = 0;
    std::size_t limit_ = SIZE_MAX;
};

enum class MouseTracking : std::uint8_t { None, X10, Normal, Button, Any };
enum class MouseFormat : std::uint8_t { Default, Utf8, Sgr, Urxvt, SgrPixels };

struct Modes {
    bool insert = false;
    bool newline = false; // LNM
    bool cursorKeysApp = false;
    bool keypadApp = false;
    bool autowrap = true;
    bool origin = false;
    bool cursorVisible = true;
    bool reverseVideo = false;
    bool bracketedPaste = false;
    bool focusEvents = false;
    bool altScroll = false;
    bool synchronized = false;
    bool cursorBlink = false;
    MouseTracking mouse = MouseTracking::None;
    MouseFormat mouseFormat = MouseFormat::Default;
};

struct Hyperlink {
    std::string uri;
    std::string id;
};

// What a terminal reports while parsing. Each member may be absent.
struct Events {
    std::function<void(std::string_view)> reply; // bytes for the program
    std::function<void(const std::string&)> title;
    std::function<void()> bell;
    std::function<void(const std::string&)> pwd; // local folders only
    std::function<void(const std::string&)> clipboardWrite;
    std::function<void(const std::string&, const std::string&)> notification;
    // OSC 9;4: state 0 remove, 1 set, 2 error, 3 indeterminate, 4 pause; value -1 when absent.
    std::function<void(int, int)> progress;
    std::function<void(std::string_view)> programStatus; // OSC 7501 payload after "7501;"
    std::function<void(std::optional<int>)> commandFinished;
    std::function<void()> reset;
};

struct SelectionPoint {
    long long line = 0; // absolute line: 0 is the oldest scrollback line
    int col = 0;
    auto operator<=>(const SelectionPoint&) const = default;
};

// One pane's terminal state: the primary screen with its scrollback and the alternate screen,
// fed by `write`. Not thread-safe: its owner serialises access.
class ORVANE_CANVAS_API Core final : private ParserSink {
public:
    Core(int cols, int rows, std::size_t scrollbackLines = 10000);
    void write(const char* data, std::size_t n);
    void write(std::string_view s) { write(s.data(), s.size()); }
    // Columns change the primary screen's wrapping: its lines (scrollback included) are re-flowed.
    void resize(int cols, int rows);

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    bool isAltScreen() const { return alt_; }
    const Modes& modes() const { return modes_; }
    int cursorX() const { return cx_; }
    int cursorY() const { return cy_; }
    int cursorShape() const { return cursorShape_; } // DECSCUSR value
    const std::string& title() const { return title_; }
    const std::string& pwd() const { return pwd_; }
    int keyboardFlags() const; // extended keyboard protocol flags of the active screen
    std::size_t scrollbackSize() const { return scrollback_.size(); }
    const Row& scrollbackRow(std::size_t i) const; // 0: oldest; valid until the next call
    const Row& screenRow(int y) const { return screen().at(y); }               // ignores the view offset
    void setScrollbackLimit(std::size_t lines);
    void setHostName(std::string host) { hostName_ = std::move(host); }
    void setClipboardLimit(std::size_t bytes) { clipboardLimit_ = bytes; }
    Events events;

    // The visible rows: the active screen, or scrollback lines when the view is scrolled back.
    const Row& viewRow(int y) const;
    int viewportOffset() const { return viewOffset_; } // lines scrolled back from the bottom
    void scrollViewport(int delta);                     // positive: further back
    void scrollToBottom();
    bool isAtBottom() const { return viewOffset_ == 0; }
    // Grows with every write, resize and scroll of the view: what was read from the view
    // before is stale once it moved.
    std::uint64_t changeCount() const { return changes_; }

    // Rows whose contents changed since the last call, in the view. All of them after a scroll.
    std::vector<int> takeDirtyRows();
    bool anyDirty() const;

    // Text
    std::string cellText(const Row& row, int col) const;
    std::string rowText(const Row& row) const; // trailing blanks dropped
    std::string viewportText() const;          // rows joined by LF
    std::string screenText() const;            // scrollback and screen
    const Hyperlink* hyperlink(std::uint16_t index) const;

    // Selection, in absolute lines, so it stays on its text while output scrolls.
    void select(SelectionPoint anchor, SelectionPoint head, bool block = false);
    void selectWord(SelectionPoint at);
    void selectLine(SelectionPoint at);
    void clearSelection() { selection_.reset(); }
    bool hasSelection() const { return selection_.has_value(); }
    bool isSelected(long long line, int col) const;
    std::string selectionText() const;
    SelectionPoint pointAtView(int col, int row) const;
    long long totalLines() const { return static_cast<long long>(scrollback_.size()) + rows_; }
    const Row* lineRow(long long line) const;

private:
    struct Saved {
        int x = 0, y = 0;
        Cell pen;
        bool origin = false;
        bool wrapNext = false;
        std::array<char, 4> charsets{'B', 'B', 'B', 'B'};
        int gl = 0;
    };
    struct Screen {
        std::vector<Row> rows; // a ring: screen row y is rows[(base + y) % size]
        int base = 0;
        Row& at(int y) {
            int i = base + y;
            return rows[static_cast<std::size_t>(i >= static_cast<int>(rows.size()) ? i - static_cast<int>(rows.size()) : i)];
        }
        const Row& at(int y) const { return const_cast<Screen*>(this)->at(y); }
        void unroll() {
            std::rotate(rows.begin(), rows.begin() + base, rows.end());
            base = 0;
        }
        Saved saved;
        std::vector<int> keyFlags{0}; // stack of extended keyboard flags
    };

    // ParserSink
    void printAscii(const char* run, std::size_t n) override;
    void print(char32_t cp) override;
    void execute(std::uint8_t control) override;
    void csi(const CsiParams& p, std::string_view inter, char final) override;
    void esc(std::string_view inter, char final) override;
    void osc(std::string_view payload) override;

    Screen& screen() { return alt_ ? altScreen_ : primary_; }
    const Screen& screen() const { return alt_ ? altScreen_ : primary_; }
    Row& row(int y) { return screen().at(y); }
    Cell blank() const;
    void putChar(char32_t cp, int width);
    void wrapLine();
    void linefeed();
    void index();        // down one row, scrolling the region
    void reverseIndex(); // up one row, scrolling the region
    void scrollUp(int top, int bottom, int n, bool toHistory = true);
    void scrollDown(int top, int bottom, int n);
    void moveTo(int x, int y); // y in screen rows, clamped
    void eraseCells(int y, int from, int to);
    void fixWideAt(int y, int x);
    void sgr(const CsiParams& p);
    void setMode(const CsiParams& p, bool priv, bool on);
    void switchScreen(bool alt, bool saveCursor, bool clear);
    void saveCursor();
    void restoreCursor();
    void fullReset();
    void resizeScreen(Screen& s, int cols, int rows, bool reflow);
    void markAllDirty();
    void oscHyperlink(std::string_view params, std::string_view uri);
    void oscPwd(std::string_view uri);
    void oscClipboard(std::string_view payload);
    void reply(std::string_view bytes) {
        if (events.reply) events.reply(bytes);
    }
    int top() const { return modes_.origin ? scrollTop_ : 0; }
    std::uint16_t internLink(std::string_view uri, std::string_view id);
    bool isWordChar(const Row& r, int col) const;
    // Scrollback rows are kept packed: their used cells only, styles shared through a table.
    void pack(Row& from, Row& into);
    void unpack(const Row& from, Row& into, int width = 0) const; // width 0: the screen's
    const Row& unpacked(std::size_t index, Row& cache) const;
    struct Style {
        std::uint32_t fg, bg;
        std::uint16_t attrs;
        bool operator==(const Style&) const = default;
    };
    struct StyleHash {
        std::size_t operator()(const Style& s) const {
            return std::hash<std::uint64_t>()((std::uint64_t(s.fg) << 32 | s.bg) ^ (std::uint64_t(s.attrs) << 48));
        }
    };
    std::uint16_t styleIndex(const Cell& c);
    std::vector<Style> styles_{Style{0, 0, 0}};
    std::unordered_map<Style, std::uint16_t, StyleHash> styleIndex_{{Style{0, 0, 0}, 0}};
    mutable std::vector<Row> viewCache_;
    mutable Row lineCache_;
    mutable Row scrollbackCache_;
    std::string packScratch_;

    Parser parser_{*this};
    int cols_, rows_;
    Screen primary_, altScreen_;
    bool alt_ = false;
    RowRing scrollback_;
    std::size_t scrollbackLimit_;
    int viewOffset_ = 0;
    bool viewMoved_ = true;
    int cx_ = 0, cy_ = 0;
    bool wrapNext_ = false;
    Cell pen_;
    Modes modes_;
    int scrollTop_ = 0, scrollBottom_ = 0;
    std::vector<bool> tabs_;
    std::array<char, 4> charsets_{'B', 'B', 'B', 'B'};
    int gl_ = 0;
    int singleShift_ = -1;
    int cursorShape_ = 0;
    char32_t lastChar_ = 0;
    std::string title_;
    std::string pwd_;
    std::string hostName_;
    std::size_t clipboardLimit_ = 1 << 20;
    std::vector<Hyperlink> links_{Hyperlink{}};
    std::unordered_map<std::string, std::uint16_t> linkIndex_;
    std::uint16_t currentLink_ = 0;
    struct Selection {
        SelectionPoint anchor, head;
        bool block = false;
    };
    std::optional<Selection> selection_;
    std::uint64_t changes_ = 0;
    long long scrolledOff_ = 0; // scrollback lines dropped from the top, to keep selections in place
};

ORVANE_CANVAS_API std::string utf8Encode(char32_t cp);

} // namespace orvane::vt
