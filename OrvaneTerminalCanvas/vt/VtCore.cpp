/*
 * Keeps the state of a terminal: two screens of cells, a cursor with its pen, modes, tab stops,
 * links and a scrollback. Bytes enter through write(), which feeds the parser; text ends in
 * printAscii() or putChar(), and escape sequences in execute(), esc(), csi() and osc(), which
 * change cells, move the cursor, send replies or raise events. Rows that scroll off the primary
 * screen are packed into compact text with style and link runs, and unpacked into cache rows when
 * read. Dirty flags, viewMoved_ and changes_ tell a drawing caller what is out of date. Selections
 * use absolute line numbers, which scrolledOff_ ties to rows as old scrollback is dropped.
 */
#include "VtCore.h"

#include "VtWidth.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace orvane::vt {

// The lead byte carries the length and the top bits, and six more bits go in each byte after it.
// For 0xe9 the two bytes are 0xc0 | 3 = 0xc3 and 0x80 | 0x29 = 0xa9. The code point is not
// validated, so a caller has to pass one that is fit for output.
std::string utf8Encode(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
    return out;
}

// True for the left half of a wide character. The right half is a spacer with no code point, so
// both tests exclude it.
bool Cell::isWide() const {
    return cp != 0 && !(attrs & WideSpacer) && charWidth(cp) == 2;
}

// Combining marks live beside the cells, keyed by column, so code that replaces a cell has to drop
// its marks here or they would attach to the new character.
void Row::dropExtra(int col) {
    if (extras.empty()) return;
    std::erase_if(extras, [&](auto& e) { return e.first == col; });
}

namespace {

// DEC special graphics: the line-drawing set that "ESC ( 0" selects.
char32_t decGraphics(char32_t c) {
    static constexpr char32_t map[] = {
        0x00a0, 0x25c6, 0x2592, 0x2409, 0x240c, 0x240d, 0x240a, 0x00b0, 0x00b1, 0x2424, 0x240b, 0x2518,
        0x2510, 0x250c, 0x2514, 0x253c, 0x23ba, 0x23bb, 0x2500, 0x23bc, 0x23bd, 0x251c, 0x2524, 0x2534,
        0x252c, 0x2502, 0x2264, 0x2265, 0x03c0, 0x2260, 0x00a3, 0x00b7};
    // The bounds match the 32 entries of the table: 0x5f reads index 0 and 0x7e index 31. Other
    // characters pass through unchanged.
    if (c >= 0x5f && c <= 0x7e) return map[c - 0x5f];
    return c;
}

// Turns "%41" into "A". On a malformed escape it sets `ok` to false and returns the input
// undecoded, so callers must test `ok` before they use the result.
std::string percentDecode(std::string_view s, bool& ok) {
    std::string out;
    ok = true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        int v = 0;
        // Both digits must be present and consumed: "%4" at the end fails the length test, and
        // "%4g" fails because from_chars stops after one digit.
        if (i + 2 >= s.size() + 0 || std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16).ptr != s.data() + i + 3) {
            ok = false;
            return std::string(s);
        }
        out.push_back(static_cast<char>(v));
        i += 2;
    }
    return out;
}

// Returns nothing for a character outside the alphabet, line breaks included, or once the output
// passes `limit`. Decoding stops at the first '='.
std::optional<std::string> base64Decode(std::string_view in, std::size_t limit) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        int v = val(c);
        if (v < 0) return std::nullopt;
        buf = (buf << 6) | static_cast<unsigned>(v);
        bits += 6;
        // A byte is ready once eight bits have gathered. "TQ==" gives 19 and 16, so buf is 1232
        // with 12 bits; shifting by the 4 left over yields 77, 'M', and those 4 bits are dropped
        // at the '='.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buf >> bits) & 0xff));
            if (out.size() > limit) return std::nullopt;
        }
    }
    return out;
}

} // namespace

// Sizes are raised to at least 1, so indexing the last row or column holds from the start. Both
// screens get their full set of cells here.
Core::Core(int cols, int rows, std::size_t scrollbackLines)
    : cols_(std::max(1, cols)), rows_(std::max(1, rows)), scrollbackLimit_(scrollbackLines) {
    for (Screen* s : {&primary_, &altScreen_}) {
        s->rows.resize(rows_);
        for (auto& r : s->rows)
            r.cells.assign(cols_, Cell{});
    }
    scrollBottom_ = rows_ - 1;
    // Slots past the limit would never be used; a ring grown to twice its rows held a third of
    // an idle pane's scrollback in empty slots.
    scrollback_.setLimit(scrollbackLimit_);
    // Default stops fall at columns 8, 16, 24 and so on; column 0 has none.
    tabs_.assign(cols_, false);
    for (int i = 8; i < cols_; i += 8)
        tabs_[i] = true;
    // One byte less than the buffer is offered, so the zero-filled last byte ends the string even
    // if the name is cut. oscPwd() compares against this name.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) hostName_ = host;
}

void Core::setScrollbackLimit(std::size_t lines) {
    scrollbackLimit_ = lines;
    scrollback_.setLimit(lines);
    // Every row dropped from the front raises scrolledOff_, which keeps the absolute numbers of
    // the remaining lines unchanged for selections.
    while (scrollback_.size() > scrollbackLimit_) {
        scrollback_.pop_front();
        ++scrolledOff_;
    }
    // The view cannot reach further back than the rows that are left.
    viewOffset_ = std::min<int>(viewOffset_, static_cast<int>(scrollback_.size()));
}

void Core::write(const char* data, std::size_t n) {
    // Counted once per call, whether or not the bytes alter a cell, so a caller that compares the
    // counter may look again without need but does not miss output.
    ++changes_;
    parser_.feed(data, n);
}

// back() needs a non-empty stack. The reset leaves one zero entry, and popping stops at one entry.
int Core::keyboardFlags() const { return screen().keyFlags.back(); }

Cell Core::blank() const {
    Cell c;
    c.bg = pen_.bg; // erased cells take the current background
    return c;
}

// ---------------------------------------------------------------------------------------------
// Printing

void Core::fixWideAt(int y, int x) {
    // Overwriting half of a wide character blanks its other half.
    auto& r = row(y);
    // Positions off the row are ignored, so callers may pass the column after the cursor without a
    // check of their own.
    if (x < 0 || x >= cols_) return;
    Cell& c = r.cells[x];
    // x is the right half, so the character's left cell is blanked along with its combining marks.
    if (c.attrs & WideSpacer) {
        if (x > 0) {
            r.cells[x - 1] = blank();
            r.dropExtra(x - 1);
        }
        c = blank();
    } else if (x + 1 < cols_ && (r.cells[x + 1].attrs & WideSpacer)) {
        // x is the left half. Its orphaned spacer is cleared here, while x itself is left for the
        // caller to overwrite.
        r.cells[x + 1] = blank();
    }
}

// The flag is set before index(), because index() may scroll this very row into the scrollback,
// and the packed row carries the flag along. Reflow and selection use it to join the rows of one
// logical line.
void Core::wrapLine() {
    row(cy_).wrapped = true;
    cx_ = 0;
    wrapNext_ = false;
    index();
}

// Writes a run of plain ASCII in row-sized pieces instead of one character at a time. The result
// has to match what print() would give for the same bytes.
void Core::printAscii(const char* run, std::size_t n) {
    // Insert mode shifts cells for each character and a character set other than 'B' may map it,
    // so those cases take the slow path through print().
    if (modes_.insert || charsets_[singleShift_ >= 0 ? singleShift_ : gl_] != 'B') {
        for (std::size_t i = 0; i < n; ++i)
            print(static_cast<unsigned char>(run[i]));
        return;
    }
    while (n > 0) {
        // A full row does not wrap until another character arrives. This lets a program write the
        // last column of the last row without scrolling the screen.
        if (wrapNext_) {
            if (modes_.autowrap)
                wrapLine();
            else
                wrapNext_ = false;
        }
        auto& r = row(cy_);
        // Takes what fits in the row. With 80 columns, the cursor at 75 and 10 characters, k is 5;
        // the next pass wraps and writes the other 5 from column 0. The cursor stays below cols_,
        // so k is at least 1 and the loop advances.
        std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(cols_ - cx_));
        // Only the two ends of the run can cut a wide character in half; those in between are
        // overwritten whole.
        fixWideAt(cy_, cx_);
        fixWideAt(cy_, cx_ + static_cast<int>(k) - 1);
        Cell c = pen_;
        c.link = currentLink_;
        Cell* out = r.cells.data() + cx_;
        for (std::size_t i = 0; i < k; ++i) {
            c.cp = static_cast<unsigned char>(run[i]);
            out[i] = c;
        }
        // Marks of the overwritten cells have to go, or they would be drawn on the new characters.
        if (!r.extras.empty())
            std::erase_if(r.extras, [&](auto& e) { return e.first >= cx_ && e.first < cx_ + static_cast<int>(k); });
        r.dirty = true;
        lastChar_ = static_cast<unsigned char>(run[k - 1]);
        cx_ += static_cast<int>(k);
        run += k;
        n -= k;
        if (cx_ >= cols_) {
            cx_ = cols_ - 1;
            wrapNext_ = modes_.autowrap;
            if (!modes_.autowrap && n > 0) {
                // Without autowrap the rest lands on the last column; only its last character stays.
                Cell last = pen_;
                last.link = currentLink_;
                // `run` has already moved past the written part, so n - 1 indexes the final
                // character of what is left.
                last.cp = static_cast<unsigned char>(run[n - 1]);
                r.cells[cx_] = last;
                lastChar_ = last.cp;
                return;
            }
        }
    }
}

void Core::print(char32_t cp) {
    // A single shift overrides the current set for this one character and is then cleared.
    int set = singleShift_ >= 0 ? singleShift_ : gl_;
    singleShift_ = -1;
    if (charsets_[set] == '0') cp = decGraphics(cp);
    // Below 0x300 the width is taken as 1 without a lookup. The test follows the line-drawing
    // mapping, so it sees the character that will be stored.
    int width = cp < 0x300 ? 1 : charWidth(cp);
    putChar(cp, width);
}

// Stores one character that has already been through the character set. Width 0 joins an existing
// cell, 1 fills a cell, and 2 fills a cell plus a spacer to its right.
void Core::putChar(char32_t cp, int width) {
    if (width == 0) {
        // Combining marks join the character before the cursor.
        int x = wrapNext_ ? cx_ : cx_ - 1;
        // At the start of a row there is no character to the left, and the mark is dropped rather
        // than joined to the row above.
        if (x < 0) return;
        auto& r = row(cy_);
        // The mark belongs to the left half of a wide character, since the spacer has no text of
        // its own.
        if ((r.cells[x].attrs & WideSpacer) && x > 0) --x;
        if (r.cells[x].cp == 0) return;
        for (auto& [col, s] : r.extras)
            if (col == x) {
                // A cell keeps at most 16 marks; later ones are ignored, which bounds the memory a
                // stream of marks can take.
                if (s.size() < 16) s.push_back(cp);
                r.dirty = true;
                return;
            }
        r.extras.emplace_back(static_cast<std::uint16_t>(x), std::u32string(1, cp));
        r.dirty = true;
        return;
    }
    if (wrapNext_) {
        if (modes_.autowrap)
            wrapLine();
        else
            wrapNext_ = false;
    }
    // On a one-column screen there is no place for a spacer, so the character is stored as a
    // single cell.
    if (width == 2 && cols_ < 2) width = 1;
    // A wide character cannot straddle the edge. With autowrap the last cell becomes a blank
    // marked WrapSpacer, which reflow later removes, and the character goes to the next row.
    // Without autowrap it is not printed.
    if (width == 2 && cx_ == cols_ - 1) {
        if (!modes_.autowrap) return;
        auto& r = row(cy_);
        fixWideAt(cy_, cx_);
        r.cells[cx_] = blank();
        r.cells[cx_].attrs |= WrapSpacer;
        wrapLine();
    }
    auto& r = row(cy_);
    if (modes_.insert) {
        fixWideAt(cy_, cx_);
        // Shifts the rest of the row right by `width`, and cells pushed past the edge are lost.
        // The copy runs backward because source and target overlap.
        std::move_backward(r.cells.begin() + cx_, r.cells.end() - width, r.cells.end());
        for (auto& e : r.extras)
            e.first = static_cast<std::uint16_t>(e.first >= cx_ ? e.first + width : e.first);
        std::erase_if(r.extras, [&](auto& e) { return e.first >= cols_; });
        // The shift may have pushed a spacer off the edge and left its wide character alone in the
        // last column, so that half is blanked.
        if (r.cells[cols_ - 1].isWide()) r.cells[cols_ - 1] = blank();
    }
    fixWideAt(cy_, cx_);
    // The second cell may be the left half of another wide character, whose spacer would otherwise
    // be orphaned.
    if (width == 2) fixWideAt(cy_, cx_ + 1);
    Cell c = pen_;
    c.cp = cp;
    c.link = currentLink_;
    r.cells[cx_] = c;
    r.dropExtra(cx_);
    if (width == 2) {
        // The spacer copies the colours and link of its character, so the two halves draw and link
        // alike.
        Cell spacer = c;
        spacer.cp = 0;
        spacer.attrs |= WideSpacer;
        r.cells[cx_ + 1] = spacer;
        r.dropExtra(cx_ + 1);
    }
    r.dirty = true;
    lastChar_ = cp;
    // The cursor never leaves the row. In 80 columns a wide character at column 78 puts it at 79
    // with a wrap pending.
    if (cx_ + width >= cols_) {
        cx_ = cols_ - 1;
        wrapNext_ = modes_.autowrap;
    } else {
        cx_ += width;
    }
}

// ---------------------------------------------------------------------------------------------
// Movement and scrolling

void Core::moveTo(int x, int y) {
    // y counts from the top of the screen, so callers that take a row from a sequence add top()
    // first. In origin mode the cursor is held between the scroll margins.
    cx_ = std::clamp(x, 0, cols_ - 1);
    int lo = modes_.origin ? scrollTop_ : 0;
    int hi = modes_.origin ? scrollBottom_ : rows_ - 1;
    cy_ = std::clamp(y, lo, hi);
    wrapNext_ = false;
}

void Core::markAllDirty() {
    for (auto& r : screen().rows)
        r.dirty = true;
}

// Scrolls rows top..bottom up by n lines and fills in at the bottom with blanks in the current
// background. The cursor is left where it is.
void Core::scrollUp(int top, int bottom, int n, bool toHistory) {
    Screen& sc = screen();
    // Scrolling by more than the region's height would clear it just the same, so n is cut to that
    // height.
    n = std::min(n, bottom - top + 1);
    if (n <= 0) return;
    // Rows enter the scrollback only from the primary screen and only when the region starts at
    // row 0; lines leaving a region lower down are discarded.
    bool keep = toHistory && !alt_ && top == 0;
    bool whole = top == 0 && bottom == rows_ - 1;
    for (int i = 0; i < n; ++i) {
        if (whole && keep && scrollbackLimit_ > 0 && scrollback_.size() == scrollbackLimit_) {
            // The steady state of scrolling output: rows and scrollback slots are reused where
            // they are, with no row moved.
            Row& gone = sc.at(0);
            // Turning the base makes the old top slot the new bottom row. `gone` still refers to
            // that slot, so the row is packed first and then cleared in place.
            sc.base = sc.base + 1 == rows_ ? 0 : sc.base + 1;
            pack(gone, scrollback_.recycleFront());
            ++scrolledOff_;
            gone.cells.resize(cols_);
            gone.clear(blank());
            continue;
        }
        Row gone;
        if (whole) {
            // The ring turns: the top row leaves and its slot becomes the new bottom row.
            gone = std::move(sc.at(0));
            sc.base = sc.base + 1 == rows_ ? 0 : sc.base + 1;
        } else {
            // With margins set, the ring cannot turn without moving the rows outside the region,
            // so the rows inside shift up one by one.
            gone = std::move(sc.at(top));
            for (int y = top; y < bottom; ++y)
                sc.at(y) = std::move(sc.at(y + 1));
        }
        Row fresh;
        if (keep && scrollbackLimit_ > 0) {
            Row entry;
            if (scrollback_.size() >= scrollbackLimit_) {
                entry = std::move(scrollback_.front()); // its storage is reused for the new entry
                scrollback_.pop_front();
                // The slot just freed is the one push_back fills below.
                ++scrolledOff_;
            } else if (viewOffset_ > 0) {
                ++viewOffset_; // the view stays on the text it shows
            }
            pack(gone, entry);
            scrollback_.push_back(std::move(entry));
        }
        // The row's cell storage is reused for the new bottom row. Packing copied its text and
        // took its marks, so nothing is lost by clearing it.
        fresh = std::move(gone);
        fresh.cells.resize(cols_);
        fresh.clear(blank());
        sc.at(bottom) = std::move(fresh);
    }
    if (whole)
        viewMoved_ = true; // every row shows another line now
    else
        for (int y = top; y <= bottom; ++y)
            sc.at(y).dirty = true;
}

void Core::scrollDown(int top, int bottom, int n) {
    Screen& sc = screen();
    n = std::min(n, bottom - top + 1);
    for (int i = 0; i < n; ++i) {
        // The bottom row's storage becomes the new top row. Its text is dropped, because downward
        // scrolling does not feed the scrollback.
        Row gone = std::move(sc.at(bottom));
        for (int y = bottom; y > top; --y)
            sc.at(y) = std::move(sc.at(y - 1));
        gone.clear(blank());
        sc.at(top) = std::move(gone);
    }
    for (int y = top; y <= bottom; ++y)
        sc.at(y).dirty = true;
}

// Scrolls only when the cursor sits exactly on the bottom margin. Below the margin it moves down
// until the last row and stays there.
void Core::index() {
    if (cy_ == scrollBottom_)
        scrollUp(scrollTop_, scrollBottom_, 1);
    else if (cy_ < rows_ - 1)
        ++cy_;
}

// The mirror of index(): it scrolls down on the top margin, and above the margin it stops at row
// 0.
void Core::reverseIndex() {
    wrapNext_ = false;
    if (cy_ == scrollTop_)
        scrollDown(scrollTop_, scrollBottom_, 1);
    else if (cy_ > 0)
        --cy_;
}

void Core::linefeed() {
    wrapNext_ = false;
    index();
    // In newline mode a line feed also returns to column 0; otherwise the column is kept.
    if (modes_.newline) cx_ = 0;
}

void Core::eraseCells(int y, int from, int to) {
    auto& r = row(y);
    // The range is half-open, [from, to), and clamped to the row, so callers can pass cx_ + n or
    // cx_ + 1 unchecked.
    from = std::max(from, 0);
    to = std::min(to, cols_);
    if (from >= to) return;
    // Either end may fall inside a wide character; clearing its other half first keeps a lone half
    // from staying outside the range.
    fixWideAt(y, from);
    fixWideAt(y, to - 1);
    Cell b = blank();
    std::fill(r.cells.begin() + from, r.cells.begin() + to, b);
    if (!r.extras.empty()) std::erase_if(r.extras, [&](auto& e) { return e.first >= from && e.first < to; });
    // Once the end of the row is erased, the text no longer runs on, so the row must not be joined
    // to the next by reflow or selection.
    if (to == cols_) r.wrapped = false;
    r.dirty = true;
}

void Core::execute(std::uint8_t c) {
    switch (c) {
    case 0x07:
        if (events.bell) events.bell();
        break;
    case 0x08:
        // With a wrap pending, the cursor is logically past the last column, so a backspace
        // cancels the wrap and stays on that column.
        if (wrapNext_)
            wrapNext_ = false;
        else if (cx_ > 0)
            --cx_;
        break;
    case 0x09: {
        // Moves to the next stop, or to the last column if there is none. From the last column x
        // starts at cols_, which the min below brings back in range.
        int x = cx_ + 1;
        while (x < cols_ - 1 && !tabs_[x])
            ++x;
        cx_ = std::min(x, cols_ - 1);
        break;
    }
    case 0x0a:
    case 0x0b:
    case 0x0c:
        linefeed();
        break;
    case 0x0d:
        cx_ = 0;
        wrapNext_ = false;
        break;
    case 0x0e:
        gl_ = 1;
        break;
    case 0x0f:
        gl_ = 0;
        break;
    default:
        break;
    }
}

void Core::saveCursor() {
    auto& s = screen().saved;
    // The saved state belongs to the active screen, so the primary and alternate screens keep
    // separate saved cursors.
    s = {cx_, cy_, pen_, modes_.origin, wrapNext_, charsets_, gl_};
}

void Core::restoreCursor() {
    auto& s = screen().saved;
    pen_ = s.pen;
    modes_.origin = s.origin;
    charsets_ = s.charsets;
    gl_ = s.gl;
    // The screen may have become smaller since the save, so the position is clamped, and a pending
    // wrap survives only if the cursor is still in the last column.
    cx_ = std::clamp(s.x, 0, cols_ - 1);
    cy_ = std::clamp(s.y, 0, rows_ - 1);
    wrapNext_ = s.wrapNext && cx_ == cols_ - 1;
}

// Cursor, pen and modes are shared by the two screens; rows, saved cursor and keyboard flags are
// per screen. Asking for the screen already in use changes nothing, except that the alternate one
// is cleared on request.
void Core::switchScreen(bool alt, bool save, bool clear) {
    if (alt == alt_) {
        if (alt && clear)
            for (auto& r : altScreen_.rows)
                r.clear(blank());
        return;
    }
    if (alt) {
        // saveCursor() works on the active screen, so it must run before alt_ changes, and
        // restoreCursor() after it. Both then use the primary screen's slot.
        if (save) saveCursor();
        alt_ = true;
        if (clear)
            for (auto& r : altScreen_.rows)
                r.clear(blank());
    } else {
        alt_ = false;
        if (save) restoreCursor();
    }
    // Scrolling back applies to the primary screen alone, so a switch starts at the live rows and
    // redraws them.
    viewOffset_ = 0;
    viewMoved_ = true;
    markAllDirty();
}

void Core::fullReset() {
    for (Screen* s : {&primary_, &altScreen_}) {
        for (auto& r : s->rows)
            r.clear(Cell{});
        s->saved = {};
        // One zero entry has to remain, because keyboardFlags() reads the top of the stack without
        // a check.
        s->keyFlags = {0};
        s->unroll();
    }
    scrollback_.clear();
    alt_ = false;
    viewOffset_ = 0;
    viewMoved_ = true;
    cx_ = cy_ = 0;
    wrapNext_ = false;
    pen_ = {};
    modes_ = {};
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    tabs_.assign(cols_, false);
    for (int i = 8; i < cols_; i += 8)
        tabs_[i] = true;
    charsets_ = {'B', 'B', 'B', 'B'};
    gl_ = 0;
    singleShift_ = -1;
    cursorShape_ = 0;
    currentLink_ = 0;
    title_.clear();
    selection_.reset();
    // Raised last, so a listener that reads the terminal finds the reset state.
    if (events.reset) events.reset();
}

void Core::esc(std::string_view inter, char f) {
    if (!inter.empty()) {
        char i = inter[0];
        if (i >= '(' && i <= '+') {
            // '(' to '+' name slots 0 to 3. The final byte is stored as it comes, but print() maps
            // characters only for '0'.
            charsets_[i - '('] = f;
        } else if (i == '#' && f == '8') {
            Cell e;
            e.cp = 'E';
            // Fills the screen with 'E', a test pattern for alignment. The rows are cleared first,
            // so no marks or wrap flags survive under it.
            for (auto& r : screen().rows) {
                r.clear(Cell{});
                std::fill(r.cells.begin(), r.cells.end(), e);
            }
            moveTo(0, 0);
        }
        return;
    }
    switch (f) {
    case '7':
        saveCursor();
        break;
    case '8':
        restoreCursor();
        break;
    case 'D':
        wrapNext_ = false;
        index();
        break;
    case 'E':
        cx_ = 0;
        linefeed();
        break;
    case 'H':
        // cx_ stays within 0..cols_ - 1, also with a wrap pending, so it is a valid index into
        // tabs_.
        tabs_[cx_] = true;
        break;
    case 'M':
        reverseIndex();
        break;
    case 'N':
        // Names the character set slot for the next character only; print() resets it.
        singleShift_ = 2;
        break;
    case 'O':
        singleShift_ = 3;
        break;
    case 'c':
        fullReset();
        break;
    case '=':
        modes_.keypadApp = true;
        break;
    case '>':
        modes_.keypadApp = false;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Control sequences

void Core::setMode(const CsiParams& p, bool priv, bool on) {
    // An empty list still makes one pass with mode 0, which matches no case.
    for (int i = 0; i < std::max(p.count, 1); ++i) {
        int m = i < p.count ? p.values[i] : 0;
        if (!priv) {
            if (m == 4) modes_.insert = on;
            if (m == 20) modes_.newline = on;
            continue;
        }
        switch (m) {
        case 1: modes_.cursorKeysApp = on; break;
        case 5:
            // The whole screen changes colour, though no cell does, so the rows have to be marked
            // by hand.
            if (modes_.reverseVideo != on) markAllDirty();
            modes_.reverseVideo = on;
            break;
        case 6:
            modes_.origin = on;
            // The flag is set first, so that top() and the clamping in moveTo() follow the new
            // origin.
            moveTo(0, top());
            break;
        case 7: modes_.autowrap = on; break;
        case 12: modes_.cursorBlink = on; break;
        case 25: modes_.cursorVisible = on; break;
        // The tracking modes share one field: the last one set wins, and resetting one of them
        // turns tracking off even if another had been set.
        case 9: modes_.mouse = on ? MouseTracking::X10 : MouseTracking::None; break;
        case 1000: modes_.mouse = on ? MouseTracking::Normal : MouseTracking::None; break;
        case 1002: modes_.mouse = on ? MouseTracking::Button : MouseTracking::None; break;
        case 1003: modes_.mouse = on ? MouseTracking::Any : MouseTracking::None; break;
        case 1005: modes_.mouseFormat = on ? MouseFormat::Utf8 : MouseFormat::Default; break;
        case 1006: modes_.mouseFormat = on ? MouseFormat::Sgr : MouseFormat::Default; break;
        case 1015: modes_.mouseFormat = on ? MouseFormat::Urxvt : MouseFormat::Default; break;
        case 1016: modes_.mouseFormat = on ? MouseFormat::SgrPixels : MouseFormat::Default; break;
        case 1004: modes_.focusEvents = on; break;
        case 1007: modes_.altScroll = on; break;
        case 2004: modes_.bracketedPaste = on; break;
        case 2026: modes_.synchronized = on; break;
        case 47:
        // Neither code saves the cursor. 1047 clears the alternate screen on entry, 47 keeps what
        // was there; 1049 below does both the save and the clearing.
        case 1047: switchScreen(on, false, on && m == 1047); break;
        case 1048:
            if (on)
                saveCursor();
            else
                restoreCursor();
            break;
        case 1049: switchScreen(on, true, true); break;
        default: break;
        }
    }
}

void Core::csi(const CsiParams& p, std::string_view inter, char f) {
    // A private marker is one of '<', '=', '>' or '?', the range 0x3c to 0x3f, in first place.
    // What follows it is the true intermediate and is matched first.
    char marker = !inter.empty() && inter[0] >= '<' && inter[0] <= '?' ? inter[0] : 0;
    std::string_view tail = marker ? inter.substr(1) : inter;
    if (!tail.empty()) {
        if (tail == " " && f == 'q') {
            cursorShape_ = p.get(0, 0);
        } else if (tail == "!" && f == 'p') {
            // Soft reset.
            modes_.insert = false;
            // A soft reset restores modes, margins, pen and character sets but leaves text, cursor
            // position and tab stops as they are.
            modes_.origin = false;
            modes_.autowrap = true;
            modes_.cursorVisible = true;
            modes_.cursorKeysApp = false;
            modes_.keypadApp = false;
            scrollTop_ = 0;
            scrollBottom_ = rows_ - 1;
            pen_ = {};
            charsets_ = {'B', 'B', 'B', 'B'};
            gl_ = 0;
            screen().saved = {};
        } else if (tail == "$" && f == 'p') {
            // Mode query: 1 set, 2 reset, 0 unknown.
            int m = p.get(0, 0);
            int v = 0;
            if (marker == '?') {
                auto b = [](bool x) { return x ? 1 : 2; };
                switch (m) {
                case 1: v = b(modes_.cursorKeysApp); break;
                case 6: v = b(modes_.origin); break;
                case 7: v = b(modes_.autowrap); break;
                case 25: v = b(modes_.cursorVisible); break;
                case 1004: v = b(modes_.focusEvents); break;
                case 1006: v = b(modes_.mouseFormat == MouseFormat::Sgr); break;
                case 1049: v = b(alt_); break;
                case 2004: v = b(modes_.bracketedPaste); break;
                case 2026: v = b(modes_.synchronized); break;
                default: break;
                }
                reply("\x1b[?" + std::to_string(m) + ";" + std::to_string(v) + "$y");
            } else {
                if (m == 4) v = modes_.insert ? 1 : 2;
                if (m == 20) v = modes_.newline ? 1 : 2;
                reply("\x1b[" + std::to_string(m) + ";" + std::to_string(v) + "$y");
            }
        }
        return;
    }
    if (marker == '?' || marker == '>' || marker == '<' || marker == '=') {
        if (marker == '?' && (f == 'h' || f == 'l')) {
            setMode(p, true, f == 'h');
        } else if (marker == '?' && f == 'u') {
            reply("\x1b[?" + std::to_string(keyboardFlags()) + "u");
        } else if (marker == '>' && f == 'u') {
            auto& st = screen().keyFlags;
            // The stack holds at most 16 entries; pushing onto a full one drops the oldest. The
            // mask keeps the five low bits as flags.
            if (st.size() >= 16) st.erase(st.begin());
            st.push_back(p.get(0, 0) & 31);
        } else if (marker == '<' && f == 'u') {
            auto& st = screen().keyFlags;
            // Stops at one entry however large the count, so that back() stays valid.
            for (int i = p.get(0, 1); i > 0 && st.size() > 1; --i)
                st.pop_back();
            if (st.size() == 1 && p.get(0, 1) > 0 && st.back() != 0) st.back() = 0;
        } else if (marker == '=' && f == 'u') {
            int flags = (p.count > 0 ? p.values[0] : 0) & 31;
            int how = p.get(1, 1);
            auto& cur = screen().keyFlags.back();
            // 1 replaces the flags, 2 adds to them and 3 removes from them. With flags of 5 and a
            // value of 1, 3 leaves 4. Another number changes nothing.
            cur = how == 1 ? flags : how == 2 ? (cur | flags) : how == 3 ? (cur & ~flags) : cur;
        } else if (marker == '>' && f == 'c') {
            reply("\x1b[>1;0;0c");
        } else if (marker == '=' && f == 'c') {
            reply("\x1bP!|00000000\x1b\\");
        } else if (marker == '?' && f == 'J') {
            // Selective erase treated as erase.
            CsiParams q = p;
            csi(q, "", 'J');
        } else if (marker == '?' && f == 'K') {
            csi(p, "", 'K');
        }
        return;
    }
    int n = p.get(0, 1);
    switch (f) {
    case '@': {
        auto& r = row(cy_);
        // Limits n to the cells from the cursor to the edge, so the iterators below stay inside
        // the row. With 10 columns, the cursor at 3 and n = 2, cells 3..7 move to 5..9, and 3 and
        // 4 become blank.
        n = std::min(n, cols_ - cx_);
        fixWideAt(cy_, cx_);
        std::move_backward(r.cells.begin() + cx_, r.cells.end() - n, r.cells.end());
        std::fill(r.cells.begin() + cx_, r.cells.begin() + cx_ + n, blank());
        for (auto& e : r.extras)
            if (e.first >= cx_) e.first = static_cast<std::uint16_t>(e.first + n);
        std::erase_if(r.extras, [&](auto& e) { return e.first >= cols_; });
        // A wide character whose spacer was pushed off the edge cannot stay as a half.
        if (r.cells[cols_ - 1].isWide()) r.cells[cols_ - 1] = blank();
        r.dirty = true;
        wrapNext_ = false;
        break;
    }
    case 'A':
        // The top margin stops the cursor if it starts on or below it; from above the margin it
        // can reach row 0. With the margin at row 5, row 10 minus 8 gives 5, but row 3 minus 8
        // gives 0.
        cy_ = std::max(cy_ < scrollTop_ ? 0 : scrollTop_, cy_ - n);
        wrapNext_ = false;
        break;
    case 'B':
    case 'e':
        // The same rule downward: the bottom margin holds the cursor unless it started below it.
        cy_ = std::min(cy_ > scrollBottom_ ? rows_ - 1 : scrollBottom_, cy_ + n);
        wrapNext_ = false;
        break;
    case 'C':
    case 'a':
        cx_ = std::min(cols_ - 1, cx_ + n);
        wrapNext_ = false;
        break;
    case 'D':
        cx_ = std::max(0, cx_ - n);
        wrapNext_ = false;
        break;
    case 'E':
        csi(p, "", 'B');
        cx_ = 0;
        break;
    case 'F':
        csi(p, "", 'A');
        cx_ = 0;
        break;
    case 'G':
    case '`':
        cx_ = std::clamp(n - 1, 0, cols_ - 1);
        wrapNext_ = false;
        break;
    case 'H':
    case 'f':
        // The sequence gives row then column, both from 1, while moveTo() takes column then row
        // from 0.
        moveTo(p.get(1, 1) - 1, top() + p.get(0, 1) - 1);
        break;
    case 'I':
        for (int i = 0; i < n; ++i)
            execute(0x09);
        break;
    case 'J': {
        int mode = p.count > 0 ? p.values[0] : 0;
        if (mode == 0) {
            eraseCells(cy_, cx_, cols_);
            for (int y = cy_ + 1; y < rows_; ++y)
                eraseCells(y, 0, cols_);
        } else if (mode == 1) {
            for (int y = 0; y < cy_; ++y)
                eraseCells(y, 0, cols_);
            eraseCells(cy_, 0, cx_ + 1);
        } else if (mode == 2) {
            if (!alt_) {
                // The cleared text stays reachable in the scrollback.
                int last = -1;
                // Finds the last row with text, so blank rows below it do not fill the scrollback.
                // With text down to row 4, five rows are scrolled off.
                for (int y = 0; y < rows_; ++y) {
                    auto& cells = row(y).cells;
                    if (std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.cp != 0; })) last = y;
                }
                if (last >= 0) {
                    Cell saved = pen_;
                    // scrollUp() fills with the pen's background, so it is cleared for the scroll
                    // and put back afterwards; the erase loop below then paints the screen in the
                    // pen's own colour.
                    pen_.bg = 0;
                    scrollUp(0, rows_ - 1, last + 1);
                    pen_ = saved;
                }
            }
            for (int y = 0; y < rows_; ++y)
                eraseCells(y, 0, cols_);
        } else if (mode == 3) {
            // The dropped rows count as scrolled off, so the lines on the screen keep their
            // absolute numbers.
            scrolledOff_ += static_cast<long long>(scrollback_.size());
            scrollback_.clear();
            viewOffset_ = 0;
            viewMoved_ = true;
        }
        break;
    }
    case 'K': {
        int mode = p.count > 0 ? p.values[0] : 0;
        if (mode == 0)
            eraseCells(cy_, cx_, cols_);
        else if (mode == 1)
            eraseCells(cy_, 0, cx_ + 1);
        else if (mode == 2)
            eraseCells(cy_, 0, cols_);
        break;
    }
    case 'L':
    case 'M':
        // Line insertion and deletion do nothing with the cursor outside the margins. Inside, the
        // cursor row acts as the top of the region, so rows above it stay.
        if (cy_ >= scrollTop_ && cy_ <= scrollBottom_) {
            if (f == 'L')
                scrollDown(cy_, scrollBottom_, n);
            else {
                scrollUp(cy_, scrollBottom_, n, false); // deleted lines never feed the scrollback
            }
            cx_ = 0;
            wrapNext_ = false;
        }
        break;
    case 'P': {
        auto& r = row(cy_);
        // With 10 columns, the cursor at 3 and n = 2, cells 5..9 move to 3..7, and 8 and 9 become
        // blank.
        n = std::min(n, cols_ - cx_);
        fixWideAt(cy_, cx_);
        fixWideAt(cy_, cx_ + n - 1);
        std::move(r.cells.begin() + cx_ + n, r.cells.end(), r.cells.begin() + cx_);
        std::fill(r.cells.end() - n, r.cells.end(), blank());
        // Marks on deleted cells go first; the loop after it moves those further right along with
        // their characters.
        std::erase_if(r.extras, [&](auto& e) { return e.first >= cx_ && e.first < cx_ + n; });
        for (auto& e : r.extras)
            if (e.first >= cx_ + n) e.first = static_cast<std::uint16_t>(e.first - n);
        r.dirty = true;
        wrapNext_ = false;
        break;
    }
    case 'S':
        scrollUp(scrollTop_, scrollBottom_, n);
        break;
    case 'T':
        scrollDown(scrollTop_, scrollBottom_, n);
        break;
    case 'X':
        eraseCells(cy_, cx_, cx_ + n);
        wrapNext_ = false;
        break;
    case 'Z':
        for (int i = 0; i < n && cx_ > 0; ++i) {
            // Steps left at least once, so a cursor already on a stop goes to the one before it.
            // Column 0 ends the search.
            --cx_;
            while (cx_ > 0 && !tabs_[cx_])
                --cx_;
        }
        break;
    case 'b':
        if (lastChar_) {
            // Uses putChar() rather than print(), because lastChar_ was stored after the character
            // set mapping and must not be mapped again. The cap bounds the work of one sequence.
            for (int i = 0; i < std::min(n, 65535); ++i)
                putChar(lastChar_, lastChar_ < 0x300 ? 1 : charWidth(lastChar_));
        }
        break;
    case 'c':
        if (p.get(0, 0) == 0) reply("\x1b[?62;22c");
        break;
    case 'd':
        moveTo(cx_, top() + n - 1);
        break;
    case 'g': {
        int mode = p.count > 0 ? p.values[0] : 0;
        if (mode == 0)
            tabs_[cx_] = false;
        else if (mode == 3)
            std::fill(tabs_.begin(), tabs_.end(), false);
        break;
    }
    case 'h':
    case 'l':
        setMode(p, false, f == 'h');
        break;
    case 'm':
        sgr(p);
        break;
    case 'n':
        if (p.get(0, 0) == 5) reply("\x1b[0n");
        // The reported row and column count from 1, and the row is taken relative to top(),
        // matching how 'H' reads it back.
        if (p.get(0, 0) == 6)
            reply("\x1b[" + std::to_string(cy_ - top() + 1) + ";" + std::to_string(cx_ + 1) + "R");
        break;
    case 'r': {
        int t = p.get(0, 1) - 1;
        int b = p.get(1, rows_) - 1;
        b = std::min(b, rows_ - 1);
        // A region needs two rows or more; otherwise the request is ignored. In 24 rows, "5;20"
        // gives margins 4 and 19. The cursor then goes home.
        if (t < b) {
            scrollTop_ = t;
            scrollBottom_ = b;
            moveTo(0, top());
        }
        break;
    }
    case 's':
        saveCursor();
        break;
    case 'u':
        restoreCursor();
        break;
    case 't':
        if (p.get(0, 0) == 18) reply("\x1b[8;" + std::to_string(rows_) + ";" + std::to_string(cols_) + "t");
        break;
    default:
        break;
    }
}

void Core::sgr(const CsiParams& p) {
    // A sequence without parameters is a full reset, the same as code 0.
    if (p.count == 0) {
        pen_.fg = pen_.bg = 0;
        pen_.attrs = 0;
        return;
    }
    for (int i = 0; i < p.count; ++i) {
        int v = p.values[i];
        // Reads the colour after 38, 48 or 58 and moves `i` past what it consumed, so the main
        // loop goes on with the next code. A cut-off colour leaves the target as it was.
        auto extended = [&](std::uint32_t& target) {
            // 38;5;n  38;2;r;g;b  and the colon forms 38:5:n  38:2:[cs]:r:g:b
            bool colon = p.isSub(i + 1);
            if (i + 1 >= p.count) return;
            int kind = p.values[i + 1];
            if (kind == 5 && i + 2 < p.count) {
                target = Color::make(Color::Palette, static_cast<std::uint32_t>(p.values[i + 2] & 0xff));
                i += 2;
            } else if (kind == 2) {
                int first = i + 2;
                if (colon) {
                    // Counts the values after the kind. "38:2:0:10:20:30" has four, so red is at i
                    // + 3; "38:2:10:20:30" has three, so it is at i + 2. In both cases `i` ends on
                    // the last value.
                    int subs = 0;
                    while (p.isSub(i + 2 + subs))
                        ++subs;
                    if (subs >= 4) first = i + 3; // colour-space identifier present
                    i += 1 + subs;
                } else {
                    i += 4;
                }
                if (first + 2 < p.count || (first + 2 == p.count - 1)) {
                    auto c = [&](int k) { return static_cast<std::uint32_t>(std::clamp(p.values[k], 0, 255)); };
                    if (first + 2 < p.count) target = Color::make(Color::Rgb, (c(first) << 16) | (c(first + 1) << 8) | c(first + 2));
                }
            } else {
                i += 1;
            }
        };
        switch (v) {
        case 0:
            pen_.fg = pen_.bg = 0;
            pen_.attrs = 0;
            break;
        case 1: pen_.attrs |= Bold; break;
        case 2: pen_.attrs |= Faint; break;
        case 3: pen_.attrs |= Italic; break;
        case 4: {
            // A plain 4 means a single underline. The colon form picks the style: 4:0 removes it,
            // 4:2 is double, and 3 or more is curly.
            int style = p.isSub(i + 1) ? p.values[++i] : 1;
            // The old style is cleared first, so that one replaces the other here.
            pen_.attrs &= ~(Underline | DoubleUnderline | CurlyUnderline);
            if (style == 1) pen_.attrs |= Underline;
            if (style == 2) pen_.attrs |= DoubleUnderline;
            if (style >= 3) pen_.attrs |= CurlyUnderline;
            break;
        }
        case 5:
        case 6: pen_.attrs |= Blink; break;
        case 7: pen_.attrs |= Inverse; break;
        case 8: pen_.attrs |= Invisible; break;
        case 9: pen_.attrs |= Strike; break;
        case 21: pen_.attrs |= DoubleUnderline; break;
        case 22: pen_.attrs &= ~(Bold | Faint); break;
        case 23: pen_.attrs &= ~Italic; break;
        case 24: pen_.attrs &= ~(Underline | DoubleUnderline | CurlyUnderline); break;
        case 25: pen_.attrs &= ~Blink; break;
        case 27: pen_.attrs &= ~Inverse; break;
        case 28: pen_.attrs &= ~Invisible; break;
        case 29: pen_.attrs &= ~Strike; break;
        case 38: extended(pen_.fg); break;
        case 39: pen_.fg = 0; break;
        case 48: extended(pen_.bg); break;
        case 49: pen_.bg = 0; break;
        case 53: pen_.attrs |= Overline; break;
        case 55: pen_.attrs &= ~Overline; break;
        case 58: {
            // The underline colour is parsed and thrown away. Without this, the 5 and 1 of
            // "58;5;1" would be read as blink and bold.
            std::uint32_t ignored = 0;
            extended(ignored);
            break;
        }
        default:
            if (v >= 30 && v <= 37) pen_.fg = Color::make(Color::Palette, static_cast<std::uint32_t>(v - 30));
            else if (v >= 40 && v <= 47) pen_.bg = Color::make(Color::Palette, static_cast<std::uint32_t>(v - 40));
            else if (v >= 90 && v <= 97) pen_.fg = Color::make(Color::Palette, static_cast<std::uint32_t>(v - 90 + 8));
            else if (v >= 100 && v <= 107) pen_.bg = Color::make(Color::Palette, static_cast<std::uint32_t>(v - 100 + 8));
            break;
        }
        // Skip sub-parameters of codes that take none.
        while (p.isSub(i + 1))
            ++i;
    }
}

// ---------------------------------------------------------------------------------------------
// Operating system commands

std::uint16_t Core::internLink(std::string_view uri, std::string_view id) {
    // The id is part of the key, so the same address under two ids gives two entries. The
    // separator keeps the id and the address from running together.
    std::string key = std::string(id) + '\x1f' + std::string(uri);
    if (auto it = linkIndex_.find(key); it != linkIndex_.end()) return it->second;
    // Cells store the index in 16 bits. When the table is full, new links come back as 0, which
    // means no link, and the text is printed plain.
    if (links_.size() >= 65535) return 0;
    links_.push_back({std::string(uri), std::string(id)});
    auto index = static_cast<std::uint16_t>(links_.size() - 1);
    linkIndex_.emplace(std::move(key), index);
    return index;
}

const Hyperlink* Core::hyperlink(std::uint16_t index) const {
    // Index 0 stands for no link, so it gives null, as does an index past the table.
    return index > 0 && index < links_.size() ? &links_[index] : nullptr;
}

void Core::oscHyperlink(std::string_view params, std::string_view uri) {
    // An empty address closes the link: cells printed from here on carry none.
    if (uri.empty()) {
        currentLink_ = 0;
        return;
    }
    std::string_view id;
    // The parameters are items separated by ':', as in "id=7:x=1". Only the id is kept, and the
    // last one wins if it is repeated.
    while (!params.empty()) {
        auto colon = params.find(':');
        auto item = params.substr(0, colon);
        if (item.starts_with("id=")) id = item.substr(3);
        if (colon == std::string_view::npos) break;
        params.remove_prefix(colon + 1);
    }
    // An address over 2048 bytes is not stored, and the text after it is printed without a link.
    currentLink_ = uri.size() <= 2048 ? internLink(uri, id) : 0;
}

void Core::oscPwd(std::string_view uri) {
    // Only a folder on this machine becomes the pane's working directory.
    if (!uri.starts_with("file://")) return;
    auto rest = uri.substr(7);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return;
    auto host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost" && host != hostName_) return;
    bool ok = true;
    std::string path = percentDecode(rest.substr(slash), ok);
    // A path with a bad escape or an embedded zero byte is ignored, and the previous folder stays
    // in place.
    if (!ok || path.find('\0') != std::string::npos) return;
    pwd_ = path;
    if (events.pwd) events.pwd(pwd_);
}

void Core::oscClipboard(std::string_view payload) {
    auto semi = payload.find(';');
    if (semi == std::string_view::npos) return;
    auto data = payload.substr(semi + 1);
    if (data == "?") return; // programs never read the clipboard
    // Writes are size-limited: a larger payload is dropped whole.
    if (data.size() > clipboardLimit_ / 3 * 4 + 4) return;
    auto text = base64Decode(data, clipboardLimit_);
    if (text && events.clipboardWrite) events.clipboardWrite(*text);
}

void Core::osc(std::string_view s) {
    auto semi = s.find(';');
    std::string_view code = s.substr(0, semi);
    std::string_view rest = semi == std::string_view::npos ? std::string_view{} : s.substr(semi + 1);
    int n = -1;
    // Without a leading number n keeps its -1, and the command falls through to the default case.
    std::from_chars(code.data(), code.data() + code.size(), n);
    switch (n) {
    case 0:
    case 2:
        title_ = std::string(rest);
        if (events.title) events.title(title_);
        break;
    case 7:
        oscPwd(rest);
        break;
    case 8: {
        auto s2 = rest.find(';');
        if (s2 == std::string_view::npos) return;
        oscHyperlink(rest.substr(0, s2), rest.substr(s2 + 1));
        break;
    }
    case 9:
        // "4;state;value" reports progress, and other text is a notification without a title.
        // "4;1;50" gives state 1 and value 50; a missing value is passed on as -1.
        if (rest.starts_with("4;") || rest == "4") {
            int state = 0, value = -1;
            auto body = rest.size() > 2 ? rest.substr(2) : std::string_view{};
            auto s2 = body.find(';');
            std::from_chars(body.data(), body.data() + body.substr(0, s2).size(), state);
            if (s2 != std::string_view::npos) {
                auto v = body.substr(s2 + 1);
                if (!v.empty()) std::from_chars(v.data(), v.data() + v.size(), value);
            }
            if (events.progress) events.progress(state, std::clamp(value, -1, 100));
        } else if (events.notification) {
            events.notification("", std::string(rest));
        }
        break;
    case 10:
    case 11:
        // Only the colour query is answered, with fixed values; a request to set the colour has no
        // effect.
        if (rest == "?") {
            const char* c = n == 10 ? "rgb:dddd/dddd/dddd" : "rgb:1c1c/1c1c/1c1c";
            reply("\x1b]" + std::to_string(n) + ";" + c + "\x1b\\");
        }
        break;
    case 52:
        oscClipboard(rest);
        break;
    case 133:
        if (rest.starts_with("D")) {
            std::optional<int> code;
            // "D;3" reports exit code 3. A bare "D" or one without a number still reports the end
            // of the command, with no code.
            if (rest.size() > 2 && rest[1] == ';') {
                int v = 0;
                auto r = std::from_chars(rest.data() + 2, rest.data() + rest.size(), v);
                if (r.ec == std::errc{}) code = v;
            }
            if (events.commandFinished) events.commandFinished(code);
        }
        break;
    case 777:
        if (rest.starts_with("notify;")) {
            auto body = rest.substr(7);
            auto s2 = body.find(';');
            if (events.notification)
                events.notification(std::string(body.substr(0, s2)),
                                    s2 == std::string_view::npos ? "" : std::string(body.substr(s2 + 1)));
        }
        break;
    case 7501:
        if (events.programStatus) events.programStatus(rest);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Resize with reflow

namespace {

// The number of columns up to the last one that holds text or a spacer. Trailing cells that have a
// background colour but no text are not counted, so packing leaves them out.
int usedWidth(const Row& r) {
    int w = static_cast<int>(r.cells.size());
    // A wrap spacer counts: packed without it, a wide character that wrapped at the edge came
    // back from the scrollback with a blank before it once the line was re-flowed.
    while (w > 0 && r.cells[w - 1].cp == 0 && !(r.cells[w - 1].attrs & (WideSpacer | WrapSpacer)))
        --w;
    return w;
}

// A wrapped row is not blank even without text, since its line goes on in the next row.
bool isBlankRow(const Row& r) { return usedWidth(r) == 0 && !r.wrapped; }

} // namespace

// Fits one screen to the new size and carries its cursor along: the live one if the screen is
// active, its saved one if not. It reads cols_ as the old width, so resize() must not update that
// before both screens are done.
void Core::resizeScreen(Screen& s, int cols, int rows, bool reflow) {
    bool active = (&s == &screen());
    bool primary = &s == &primary_;
    int x = active ? cx_ : s.saved.x;
    int y = active ? cy_ : s.saved.y;
    RowRing* history = primary ? &scrollback_ : nullptr;
    // The code below treats the rows as a plain list with the top row at index 0, so the ring is
    // straightened first.
    s.unroll();
    // The scrollback stays packed throughout: unpacking it whole cost a full row of cells per
    // line at once, which the heap kept long after.
    auto packed = [&](Row& r) {
        Row entry;
        pack(r, entry);
        return entry;
    };

    // Height first, at the old width: shrinking drops blank rows below the cursor, then moves
    // rows off the top into the scrollback; growing brings scrollback rows back first.
    auto& v = s.rows;
    int oldRows = static_cast<int>(v.size());
    if (rows < oldRows) {
        int need = oldRows - rows;
        // Blank rows are taken only from below the cursor. Going from 24 rows to 20 with the
        // cursor on row 23, none can be dropped, so four rows leave at the top and the cursor ends
        // on row 19.
        for (int i = oldRows - 1; i > y && need > 0 && isBlankRow(v[i]); --i) {
            v.pop_back();
            --need;
        }
        for (int i = 0; i < need; ++i) {
            // The alternate screen has no history, so rows that leave it at the top are lost.
            if (history) history->push_back(packed(v.front()));
            v.erase(v.begin());
            --y;
        }
    } else if (rows > oldRows) {
        int need = rows - oldRows;
        // Every row brought back pushes the text and the cursor down by one, so the cursor stays
        // on its line.
        while (need > 0 && history && !history->empty()) {
            Row r;
            unpack(history->back(), r);
            history->pop_back();
            v.insert(v.begin(), std::move(r));
            ++y;
            --need;
        }
        for (int i = 0; i < need; ++i) {
            Row r;
            // New rows still get the old width here; the width step below handles them along with
            // the rest.
            r.cells.assign(cols_, Cell{});
            v.push_back(std::move(r));
        }
    }
    y = std::clamp(y, 0, rows - 1);

    int oldCols = cols_;
    if (cols != oldCols && reflow && history) {
        // Join each line's rows and wrap them again at the new width, scrollback included. The
        // scrollback's rows are unpacked one at a time and the new rows packed as they are made.
        std::vector<Row> all;
        all.reserve(history->size() + v.size());
        for (auto& r : *history)
            all.push_back(std::move(r));
        const std::size_t packedRows = all.size();
        Row unpackedRow;
        // Packed rows are unpacked into one shared buffer, so the returned reference is good only
        // until the next call.
        auto rowAt = [&](std::size_t k) -> Row& {
            if (k >= packedRows) return all[k];
            unpack(all[k], unpackedRow, oldCols);
            return unpackedRow;
        };
        // The cursor's row in the combined list: the scrollback rows come first, then y.
        long long cursorRow = static_cast<long long>(all.size()) + y;
        for (auto& r : v)
            all.push_back(std::move(r));
        std::vector<Row> out;
        out.reserve(all.size());
        long long newCursorRow = -1;
        int newCursorCol = 0;
        std::size_t i = 0;
        while (i < all.size()) {
            // One logical line: rows i..j
            std::size_t j = i;
            while (j + 1 < all.size() && all[j].wrapped)
                ++j;
            std::vector<Cell> cells;
            std::vector<std::pair<int, std::u32string>> extras;
            long long cursorOffset = -1;
            for (std::size_t k = i; k <= j; ++k) {
                auto& r = rowAt(k);
                // A row that wrapped counts in full, since blanks inside the line matter. The last
                // row of the line is cut after its text.
                int w = k == j ? usedWidth(r) : static_cast<int>(r.cells.size());
                // The filler before a wide character that did not fit was not printed text, so it
                // is removed from the joined line.
                if (k != j && w > 0 && (r.cells[w - 1].attrs & WrapSpacer)) --w;
                // The cursor is kept as an offset into the joined line. At column 5 of the second
                // 80-column row it is 85, which lands on column 85 of the first row once the width
                // is 100.
                if (static_cast<long long>(k) == cursorRow) cursorOffset = static_cast<long long>(cells.size()) + x;
                for (auto& [col, e] : r.extras)
                    if (col < w) extras.emplace_back(static_cast<int>(cells.size()) + col, e);
                cells.insert(cells.end(), r.cells.begin(), r.cells.begin() + w);
            }
            std::size_t start = out.size();
            std::size_t pos = 0;
            do {
                Row r;
                r.cells.assign(cols, Cell{});
                std::size_t rowStart = pos;
                int c = 0;
                while (pos < cells.size() && c < cols) {
                    // A spacer in the next cell marks a wide character, which has to be moved as a
                    // pair.
                    bool wide = pos + 1 < cells.size() && (cells[pos + 1].attrs & WideSpacer);
                    if (wide && c == cols - 1) {
                        if (cols == 1) {
                            r.cells[c] = cells[pos];
                            // One column has no room for the spacer, so the character is kept and
                            // its spacer skipped.
                            pos += 2;
                            ++c;
                            continue;
                        }
                        // The pair would not fit, so the last column is marked as filler and `pos`
                        // is left alone; the next row then starts with the character.
                        r.cells[c].attrs |= WrapSpacer;
                        ++c;
                        break;
                    }
                    r.cells[c] = cells[pos];
                    ++c;
                    ++pos;
                    if (wide) {
                        r.cells[c] = cells[pos];
                        ++c;
                        ++pos;
                    }
                }
                for (auto& [off, e] : extras)
                    if (off >= static_cast<int>(rowStart) && off < static_cast<int>(pos))
                        r.extras.emplace_back(static_cast<std::uint16_t>(off - rowStart), e);
                // The cursor goes to the row that covers its offset, or to the line's last row if
                // it stood beyond the text.
                if (cursorOffset >= static_cast<long long>(rowStart) &&
                    (cursorOffset < static_cast<long long>(pos) || pos >= cells.size())) {
                    if (newCursorRow < 0 || static_cast<long long>(out.size()) > newCursorRow) {
                        if (newCursorRow < 0) {
                            newCursorRow = static_cast<long long>(out.size());
                            newCursorCol = static_cast<int>(cursorOffset - static_cast<long long>(rowStart));
                        }
                    }
                }
                // Rows are flagged as wrapped while text remains, so a later resize can join them
                // again. An empty line still yields one row, because the loop tests at its end.
                r.wrapped = pos < cells.size();
                out.push_back(packed(r));
            } while (pos < cells.size());
            (void)start;
            i = j + 1;
        }
        if (static_cast<int>(out.size()) < rows) {
            while (static_cast<int>(out.size()) < rows) {
                Row r;
                r.cells.assign(cols, Cell{});
                out.push_back(packed(r));
            }
        }
        // The last `rows` rows become the screen and what precedes them the scrollback. The
        // padding above ensures that there are enough.
        std::size_t historySize = out.size() - static_cast<std::size_t>(rows);
        history->clear();
        for (std::size_t k = 0; k < historySize; ++k)
            history->push_back(std::move(out[k]));
        v.clear();
        for (std::size_t k = historySize; k < out.size(); ++k) {
            Row r;
            unpack(out[k], r, cols);
            v.push_back(std::move(r));
        }
        while (history->size() > scrollbackLimit_) {
            history->pop_front();
            ++scrolledOff_;
        }
        if (newCursorRow >= 0) {
            y = static_cast<int>(newCursorRow - static_cast<long long>(historySize));
            x = newCursorCol;
            // A cursor beyond the end of the text can be wider than the new row. At offset 130 and
            // 100 columns it moves to column 30 of the next row.
            while (x >= cols && y < rows - 1) {
                x -= cols;
                ++y;
            }
        }
        y = std::clamp(y, 0, rows - 1);
        x = std::clamp(x, 0, cols - 1);
    } else if (cols != oldCols) {
        // Without reflow, rows are cut or padded at the right edge, and a wide character that lost
        // its spacer is blanked.
        auto fit = [&](Row& r) {
            r.cells.resize(cols, Cell{});
            std::erase_if(r.extras, [&](auto& e) { return e.first >= cols; });
            if (!r.cells.empty() && r.cells.back().isWide()) r.cells.back() = Cell{};
            r.dirty = true;
        };
        for (auto& r : v)
            fit(r);
        // Packed scrollback rows are cut to the width when they are unpacked.
        x = std::clamp(x, 0, cols - 1);
    }
    for (auto& r : v)
        r.dirty = true;
    if (active) {
        cx_ = x;
        cy_ = y;
    } else {
        s.saved.x = x;
        s.saved.y = y;
    }
}

void Core::resize(int cols, int rows) {
    // The upper bound also keeps columns well within the 16 bits that marks and runs use for them.
    cols = std::clamp(cols, 1, 4096);
    rows = std::clamp(rows, 1, 4096);
    if (cols == cols_ && rows == rows_) return;
    ++changes_;
    bool wrapWasPending = wrapNext_;
    int pendingX = cx_;
    if (wrapWasPending && !alt_) cx_ = pendingX; // the cursor stays on the cell it had just written
    resizeScreen(primary_, cols, rows, true);
    // The alternate screen is not reflowed, so its rows are cut or padded instead.
    resizeScreen(altScreen_, cols, rows, false);
    cols_ = cols;
    rows_ = rows;
    wrapNext_ = false;
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    std::vector<bool> tabs(cols_, false);
    for (int i = 0; i < cols_; ++i)
        tabs[i] = i < static_cast<int>(tabs_.size()) ? tabs_[i] : (i % 8 == 0 && i > 0);
    tabs_ = std::move(tabs);
    viewOffset_ = std::min<int>(viewOffset_, static_cast<int>(scrollback_.size()));
    viewMoved_ = true;
    // Reflow may give the text other line numbers and columns, so the old end points would no
    // longer mark the same characters.
    selection_.reset();
}

// ---------------------------------------------------------------------------------------------
// Packed scrollback

std::uint16_t Core::styleIndex(const Cell& c) {
    // The spacer bits say what a cell is, not how it looks. pack() records them in the text, so
    // they stay out of the style table.
    Style st{c.fg, c.bg, static_cast<std::uint16_t>(c.attrs & ~(WideSpacer | WrapSpacer))};
    // Looks at the newest style before the map, which saves a search while output keeps one style.
    // It needs a non-empty table, as does unpack(), which starts from entry 0.
    const Style& last = styles_.back();
    if (st == last) return static_cast<std::uint16_t>(styles_.size() - 1);
    if (auto it = styleIndex_.find(st); it != styleIndex_.end()) return it->second;
    if (styles_.size() >= 65535) return 0; // table full: the text stays, the style is lost
    styles_.push_back(st);
    auto index = static_cast<std::uint16_t>(styles_.size() - 1);
    styleIndex_.emplace(st, index);
    return index;
}

// Stores a row as UTF-8 text plus lists of (column, style) and (column, link) where either
// changes. An empty cell becomes byte 0, a wrap filler byte 1, and a wide character's spacer
// nothing at all. `from` loses its marks, so callers clear or discard it afterwards.
void Core::pack(Row& from, Row& into) {
    int w = usedWidth(from);
    // Four bytes is the longest UTF-8 form, so the unchecked writes through `out` cannot pass the
    // end of the buffer.
    packScratch_.resize(static_cast<std::size_t>(w) * 4);
    char* out = packScratch_.data();
    into.styleRuns.clear();
    into.linkRuns.clear();
    int style = -1;
    std::uint16_t link = 0;
    const Cell* previous = nullptr;
    int i = 0;
    if (w > 0) {
        // Fast path: ASCII and empty cells in one style, as most scrolled-off lines are.
        const Cell first = from.cells[0];
        if (!(first.attrs & (WideSpacer | WrapSpacer))) {
            style = styleIndex(first);
            into.styleRuns.emplace_back(0, static_cast<std::uint16_t>(style));
            if (first.link) into.linkRuns.emplace_back(0, first.link);
            link = first.link;
            previous = &from.cells[0];
            const Cell* cells = from.cells.data();
            // Stops at the first cell that differs; the loop below carries on from the same `i`,
            // with the style and link already recorded.
            while (i < w && cells[i].cp < 0x80u && cells[i].fg == first.fg && cells[i].bg == first.bg &&
                   cells[i].attrs == first.attrs && cells[i].link == first.link)
                *out++ = static_cast<char>(cells[i++].cp);
        }
    }
    for (; i < w; ++i) {
        const Cell& c = from.cells[i];
        if (!previous || previous->fg != c.fg || previous->bg != c.bg || previous->attrs != c.attrs) {
            // A spacer's attributes differ from its character's by the spacer bit, which must not
            // start a new run. unpack() rebuilds the spacer from the character's width.
            if (c.attrs & WideSpacer) continue;
            int st = styleIndex(c);
            // Cells can differ in their spacer bits alone and still share a style, so a run is
            // added only if the index changed.
            if (st != style) into.styleRuns.emplace_back(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(st));
            style = st;
            previous = &c;
        }
        if (c.link != link) {
            into.linkRuns.emplace_back(static_cast<std::uint16_t>(i), c.link);
            link = c.link;
        }
        if (c.cp < 0x80 && c.cp != 0) {
            *out++ = static_cast<char>(c.cp);
        } else if (c.attrs & WideSpacer) {
            continue;
        } else if (c.attrs & WrapSpacer) {
            *out++ = '\x01';
        } else if (c.cp == 0) {
            *out++ = '\0';
        } else {
            auto bytes = utf8Encode(c.cp);
            out = std::copy(bytes.begin(), bytes.end(), out);
        }
    }
    std::size_t n = static_cast<std::size_t>(out - packScratch_.data());
    into.packedText.assign(packScratch_.data(), n);
    // A reused slot may hold a buffer from a much longer line. It is given back only when well
    // oversized, so that steady scrolling does not reallocate each time.
    if (into.packedText.capacity() > 2 * n + 32) into.packedText.shrink_to_fit();
    into.cells.clear();
    // A packed row holds no cells, and releasing them is what makes the scrollback compact.
    into.cells.shrink_to_fit();
    into.extras = std::move(from.extras);
    from.extras.clear();
    into.wrapped = from.wrapped;
    into.dirty = false;
}

// Rebuilds cells from a packed row, at `width` columns or the current width if that is 0. Text
// beyond the width is left out and missing columns stay empty. `from` is not changed, so a row can
// be read again.
void Core::unpack(const Row& from, Row& into, int width) const {
    const int cols = width > 0 ? width : cols_;
    into.cells.assign(static_cast<std::size_t>(cols), Cell{});
    const std::string& text = from.packedText;
    std::size_t pos = 0, styleRun = 0, linkRun = 0;
    const Style* st = &styles_[0];
    std::uint16_t link = 0;
    int col = 0;
    while (pos < text.size() && col < cols) {
        auto b = static_cast<unsigned char>(text[pos]);
        char32_t cp;
        // The lead byte gives the length, and the mask keeps its data bits. For 0xe2 0x94 0x80 the
        // length is 3 and the lead gives 2; adding six bits from each of the others makes 0x94 and
        // then 0x2500.
        int len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        cp = len == 1 ? b : b & (0x7f >> len);
        for (int k = 1; k < len && pos + static_cast<std::size_t>(k) < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[pos + static_cast<std::size_t>(k)]) & 0x3f);
        pos += static_cast<std::size_t>(len);
        // Runs are keyed by column, not by byte position, so they are compared with `col`, which
        // also counts the rebuilt spacers.
        while (styleRun < from.styleRuns.size() && from.styleRuns[styleRun].first <= col)
            st = &styles_[from.styleRuns[styleRun++].second];
        while (linkRun < from.linkRuns.size() && from.linkRuns[linkRun].first <= col)
            link = from.linkRuns[linkRun++].second;
        Cell& c = into.cells[static_cast<std::size_t>(col++)];
        c.cp = cp == 1 ? 0 : cp;
        c.fg = st->fg;
        c.bg = st->bg;
        c.attrs = static_cast<std::uint16_t>(st->attrs | (cp == 1 ? WrapSpacer : 0));
        c.link = link;
        // This must agree with the width used when the character was printed, or the columns after
        // it would shift against the style runs and marks.
        if (cp >= 0x300 && charWidth(cp) == 2 && col < cols) {
            Cell& spacer = into.cells[static_cast<std::size_t>(col++)];
            spacer = c;
            spacer.cp = 0;
            spacer.attrs |= WideSpacer;
        }
    }
    // `into` is often a cache row used before, so packed data left in it is cleared.
    into.packedText.clear();
    into.styleRuns.clear();
    into.linkRuns.clear();
    into.extras = from.extras;
    if (!into.extras.empty()) std::erase_if(into.extras, [&](auto& e) { return e.first >= cols; });
    into.wrapped = from.wrapped;
    into.dirty = true;
}

// The reference points into `cache` and is overwritten when the same cache is filled again.
const Row& Core::unpacked(std::size_t index, Row& cache) const {
    unpack(scrollback_[index], cache);
    return cache;
}

// Calls share a single cache row, so a caller that needs two rows at once must copy the first.
const Row& Core::scrollbackRow(std::size_t i) const { return unpacked(i, scrollbackCache_); }

// ---------------------------------------------------------------------------------------------
// Viewport, dirty rows and text

const Row& Core::viewRow(int y) const {
    if (!alt_ && viewOffset_ > 0) {
        // With 100 scrollback rows and an offset of 10, y = 0 reads scrollback row 90, and y = 10
        // reaches 100, which is row 0 of the screen.
        long long back = static_cast<long long>(scrollback_.size()) - viewOffset_ + y;
        if (back < static_cast<long long>(scrollback_.size())) {
            // Each viewport row has its own cache slot, so reading one row does not overwrite
            // another.
            if (static_cast<int>(viewCache_.size()) < rows_) viewCache_.resize(static_cast<std::size_t>(rows_));
            return unpacked(static_cast<std::size_t>(back), viewCache_[static_cast<std::size_t>(y)]);
        }
        return screen().at(static_cast<int>(back - static_cast<long long>(scrollback_.size())));
    }
    return screen().at(y);
}

// A positive delta goes back into the scrollback. The offset is held between 0, the live screen,
// and the number of stored rows; the alternate screen does not scroll back.
void Core::scrollViewport(int delta) {
    if (alt_) return;
    int v = std::clamp(viewOffset_ + delta, 0, static_cast<int>(scrollback_.size()));
    // At either end nothing moves, and then no redraw or new lookup is asked for.
    if (v != viewOffset_) {
        viewOffset_ = v;
        viewMoved_ = true;
        ++changes_;
    }
}

void Core::scrollToBottom() { scrollViewport(-viewOffset_); }

// Reading clears the flags, so a change is reported once and a second reader would miss it.
// anyDirty() asks without clearing.
std::vector<int> Core::takeDirtyRows() {
    std::vector<int> dirty;
    auto& sc = screen();
    for (int y = 0; y < rows_; ++y) {
        if (viewMoved_ || sc.at(y).dirty) dirty.push_back(y);
        sc.at(y).dirty = false;
    }
    viewMoved_ = false;
    return dirty;
}

bool Core::anyDirty() const {
    if (viewMoved_) return true;
    for (auto& r : screen().rows)
        if (r.dirty) return true;
    return false;
}

std::string Core::cellText(const Row& r, int col) const {
    const Cell& c = r.cells[col];
    // The spacer gives no text, because its character already stands for both columns. An empty
    // cell gives a space, which keeps the columns aligned.
    if (c.attrs & WideSpacer) return {};
    std::string out = c.cp ? utf8Encode(c.cp) : std::string(" ");
    if (auto* e = r.extra(col))
        for (char32_t x : *e)
            out += utf8Encode(x);
    return out;
}

std::string Core::rowText(const Row& r) const {
    int w = usedWidth(r);
    std::string out;
    out.reserve(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        const Cell& c = r.cells[x];
        if (c.attrs & WideSpacer) continue;
        // Plain ASCII is appended directly; a row with marks goes through cellText(), which looks
        // them up per column.
        if (c.cp < 0x80 && c.cp != 0 && r.extras.empty()) {
            out.push_back(static_cast<char>(c.cp));
            continue;
        }
        out += cellText(r, x);
    }
    // Trailing blanks are removed even if the program printed them.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string Core::viewportText() const {
    std::string out;
    for (int y = 0; y < rows_; ++y) {
        if (y) out.push_back('\n');
        out += rowText(viewRow(y));
    }
    return out;
}

std::string Core::screenText() const {
    std::string out;
    // The alternate screen has no history of its own, so the scrollback is left out while it is
    // shown. Wrapped rows appear as separate lines here, unlike in selectionText().
    if (!alt_)
        for (std::size_t i = 0; i < scrollback_.size(); ++i) {
            out += rowText(scrollbackRow(i));
            out.push_back('\n');
        }
    for (int y = 0; y < rows_; ++y) {
        if (y) out.push_back('\n');
        out += rowText(screen().at(y));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Selection

const Row* Core::lineRow(long long line) const {
    long long idx = line - scrolledOff_;
    long long sb = alt_ ? 0 : static_cast<long long>(scrollback_.size());
    if (idx < 0 || idx >= sb + rows_) return nullptr;
    // Scrollback lines share one cache row, so the pointer is overwritten by the next call that
    // reads one.
    if (idx < sb) return &unpacked(static_cast<std::size_t>(idx), lineCache_);
    return &screen().at(static_cast<int>(idx - sb));
}

SelectionPoint Core::pointAtView(int col, int row) const {
    long long sb = alt_ ? 0 : static_cast<long long>(scrollback_.size());
    // The inverse of lineRow() for a viewport row: the absolute line is fixed, so a selection
    // stays on its text while output scrolls.
    return {scrolledOff_ + sb - viewOffset_ + row, std::clamp(col, 0, cols_ - 1)};
}

void Core::select(SelectionPoint anchor, SelectionPoint head, bool block) {
    selection_ = Selection{anchor, head, block};
}

bool Core::isWordChar(const Row& r, int col) const {
    const Cell& c = r.cells[col];
    // The right half of a wide character takes its answer from the left half, so a word is not
    // split inside a character.
    if (c.attrs & WideSpacer) return col > 0 && isWordChar(r, col - 1);
    if (c.cp == 0 || c.cp == ' ') return false;
    // '/', ':', '.' and '-' are not listed, so paths and addresses are selected as one word.
    static constexpr std::u32string_view delimiters = U"\t\"'`|()[]{}<>;&,";
    return delimiters.find(c.cp) == std::u32string_view::npos;
}

void Core::selectWord(SelectionPoint at) {
    const Row* r = lineRow(at.line);
    if (!r) return;
    // On a blank or delimiter the selection is that one cell. The search stays within the row,
    // even when the line wraps.
    int a = at.col, b = at.col;
    if (isWordChar(*r, at.col)) {
        while (a > 0 && isWordChar(*r, a - 1))
            --a;
        while (b + 1 < cols_ && isWordChar(*r, b + 1))
            ++b;
    }
    select({at.line, a}, {at.line, b});
}

// Extends over the whole logical line: upward while the row above is wrapped, downward while the
// current one is.
void Core::selectLine(SelectionPoint at) {
    long long first = at.line, last = at.line;
    while (const Row* up = lineRow(first - 1)) {
        if (!up->wrapped) break;
        --first;
    }
    while (const Row* r = lineRow(last)) {
        // The flag is tested before the second lineRow() call, which may refill the cache that `r`
        // points to.
        if (!r->wrapped || !lineRow(last + 1)) break;
        ++last;
    }
    select({first, 0}, {last, cols_ - 1});
}

bool Core::isSelected(long long line, int col) const {
    if (!selection_) return false;
    // The head may lie before the anchor when the drag went backward, so the ends are sorted
    // first. Both ends are included.
    auto [a, b] = std::minmax(selection_->anchor, selection_->head);
    if (line < a.line || line > b.line) return false;
    if (selection_->block) {
        // For a block the columns are sorted on their own: from column 20 on the upper line to 5
        // on the lower, it covers 5..20 on every line.
        auto [l, r] = std::minmax(selection_->anchor.col, selection_->head.col);
        return col >= l && col <= r;
    }
    if (line == a.line && col < a.col) return false;
    if (line == b.line && col > b.col) return false;
    return true;
}

std::string Core::selectionText() const {
    if (!selection_) return {};
    auto [a, b] = std::minmax(selection_->anchor, selection_->head);
    std::string out;
    for (long long line = a.line; line <= b.line; ++line) {
        const Row* r = lineRow(line);
        // Lines that have left the scrollback since they were selected are skipped.
        if (!r) continue;
        int from = 0, to = cols_ - 1;
        if (selection_->block) {
            std::tie(from, to) = std::minmax(selection_->anchor.col, selection_->head.col);
        } else {
            if (line == a.line) from = a.col;
            if (line == b.line) to = b.col;
        }
        std::string text;
        // Stops at the end of the row's text, so selecting past it adds no blanks.
        int w = std::min(usedWidth(*r), to + 1);
        for (int x = from; x < w; ++x)
            text += cellText(*r, x);
        // Rows of one wrapped line are joined without a line break and keep their trailing spaces,
        // which are part of the text. Blocks keep one output line per row.
        bool joined = !selection_->block && r->wrapped && line != b.line;
        if (!joined)
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
        out += text;
        if (line != b.line && !joined) out.push_back('\n');
    }
    return out;
}

} // namespace orvane::vt
