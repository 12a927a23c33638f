/*
 * Turns the cell grid of a vt::Core into plain text, SGR-styled text or an escape stream that
 * redraws the screen. The core sits in a SharedTerminal that others can hold too, so size, cursor
 * and scrollback are read from it on each call and no copies are kept here. Output bytes enter
 * through write; each reader then walks scrollback and screen rows through formatRow. None of
 * these methods takes the lock itself, so a caller holds lock() around each call or run of calls
 * that must see one state.
 */
#include "terminal/patches/VtScreen.h"

#include "vt/SharedTerminal.h"

#include <algorithm>

namespace orvane {
namespace {

using vt::Attr;
using vt::Cell;
using vt::Color;
using vt::Row;

// Only these bits count when looks are compared; WideSpacer describes cell layout, so it must not
// cause a new SGR sequence.
constexpr std::uint16_t kStyleAttrs =
    vt::Bold | vt::Italic | vt::Underline | vt::DoubleUnderline | vt::CurlyUnderline | vt::Blink | vt::Inverse | vt::Strike;

bool sameLook(const Cell& a, const Cell& b) {
    return a.fg == b.fg && a.bg == b.bg && (a.attrs & kStyleAttrs) == (b.attrs & kStyleAttrs);
}

// Each sequence starts with 0, a full reset, so it describes the cell completely and attributes of
// the previous cell need no switching off.
void appendSGR(std::string& out, const Cell& c) {
    out += "\x1b[0";
    if (c.attrs & vt::Bold) out += ";1";
    if (c.attrs & vt::Italic) out += ";3";
    if (c.attrs & (vt::Underline | vt::DoubleUnderline | vt::CurlyUnderline)) out += ";4";
    if (c.attrs & vt::Blink) out += ";5";
    if (c.attrs & vt::Inverse) out += ";7";
    if (c.attrs & vt::Strike) out += ";9";
    auto colour = [&](std::uint32_t value, int base, int brightBase, int ext) {
        auto v = Color::value(value);
        // Palette 1 as foreground gives 31, 9 gives 91 and 200 gives 38;5;200. A colour that is
        // neither palette nor RGB adds nothing, as the leading reset already selected the default.
        if (Color::kind(value) == Color::Palette) {
            if (v < 8)
                out += ";" + std::to_string(base + static_cast<int>(v));
            else if (v < 16)
                out += ";" + std::to_string(brightBase + static_cast<int>(v) - 8);
            else
                out += ";" + std::to_string(ext) + ";5;" + std::to_string(v);
        } else if (Color::kind(value) == Color::Rgb) {
            out += ";" + std::to_string(ext) + ";2;" + std::to_string((v >> 16) & 0xFF) + ";" +
                   std::to_string((v >> 8) & 0xFF) + ";" + std::to_string(v & 0xFF);
        }
    };
    colour(c.fg, 30, 90, 38);
    colour(c.bg, 40, 100, 48);
    out += 'm';
}

// One row as text; blanks at the end that carry no style are dropped.
std::string formatRow(const vt::Core& core, const Row& row, bool styled) {
    if (!styled) return core.rowText(row);
    int last = static_cast<int>(row.cells.size()) - 1;
    while (last >= 0) {
        const Cell& c = row.cells[last];
        bool blank = (c.cp == 0 || c.cp == ' ') && !(c.attrs & vt::WideSpacer);
        if (!blank) break;
        // A blank with a background, inverse or underline is visible, so trimming stops there.
        if (c.bg != 0 || (c.attrs & (vt::Inverse | vt::Underline))) break;
        --last;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(last + 1) + 8);
    // Starts as a default cell, so a row that begins unstyled gets no SGR until the look changes.
    Cell current;
    bool styledSoFar = false;
    for (int i = 0; i <= last; ++i) {
        const Cell& c = row.cells[i];
        // The wide character in the cell before already covers this column; output here would
        // shift the rest of the row.
        if (c.attrs & vt::WideSpacer) continue;
        if (!sameLook(c, current)) {
            appendSGR(out, c);
            current = c;
            styledSoFar = true;
        }
        out += core.cellText(row, i);
    }
    // Closes the style so it cannot leak into the next row; a row that ends in the default look
    // needs no reset.
    if (styledSoFar && !sameLook(current, Cell{})) out += "\x1b[0m";
    return out;
}

} // namespace

std::string stripSGR(std::string_view styled) {
    std::string out;
    out.reserve(styled.size());
    for (std::size_t i = 0; i < styled.size(); ++i) {
        if (styled[i] == '\x1b' && i + 1 < styled.size() && styled[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < styled.size() && ((styled[j] >= '0' && styled[j] <= '9') || styled[j] == ';'))
                ++j;
            // Only digits and semicolons ending in 'm' are dropped: "\x1b[1mA\x1b[H" becomes
            // "A\x1b[H". Other or cut-off sequences are copied through unchanged.
            if (j < styled.size() && styled[j] == 'm') {
                i = j;
                continue;
            }
        }
        out += styled[i];
    }
    return out;
}

// The scrollback budget is given in bytes of text; a line is counted at a full row of cells.
VtScreen::VtScreen(int rows, int cols, std::size_t scrollbackBytes)
    : terminal_(std::make_shared<vt::SharedTerminal>(std::max(cols, 1), std::max(rows, 1),
                                                     std::max<std::size_t>(1, scrollbackBytes / 80))),
      core_(&terminal_->core) {}

VtScreen::~VtScreen() = default;

std::mutex& VtScreen::lock() { return terminal_->lock; }
int VtScreen::rows() const { return core_->rows(); }
int VtScreen::cols() const { return core_->cols(); }

void VtScreen::write(const char* bytes, std::size_t length) {
    if (length) core_->write(bytes, length);
}

// Takes rows first while the core takes columns first; both are raised to at least 1.
void VtScreen::resize(int rows, int cols) {
    // The core keeps the size: a canvas view drawing it resizes it too.
    core_->resize(std::max(cols, 1), std::max(rows, 1));
}

bool VtScreen::isAltScreen() const { return core_->isAltScreen(); }

std::size_t VtScreen::scrollbackLines() const { return core_->scrollbackSize(); }

void VtScreen::setReplyHandler(std::function<void(const char*, std::size_t)> handler) {
    // An empty handler clears the hook, since a wrapper around an empty std::function would throw
    // when called.
    if (!handler) {
        core_->events.reply = nullptr;
        return;
    }
    core_->events.reply = [handler = std::move(handler)](std::string_view bytes) { handler(bytes.data(), bytes.size()); };
}

std::string VtScreen::viewportText() const {
    std::string out;
    for (int row = 0; row < rows(); ++row) {
        if (row) out += '\n';
        out += formatRow(*core_, core_->screenRow(row), false);
    }
    return out;
}

std::string VtScreen::viewportTextStyled() const {
    std::string out;
    for (int row = 0; row < rows(); ++row) {
        if (row) out += '\n';
        out += formatRow(*core_, core_->screenRow(row), true);
    }
    return out;
}

std::string VtScreen::screenText() const {
    std::string out;
    // The alternate screen has no history of its own, so scrollback is left out while it is
    // active.
    if (!core_->isAltScreen())
        for (std::size_t i = 0; i < core_->scrollbackSize(); ++i) {
            out += formatRow(*core_, core_->scrollbackRow(i), false);
            out += '\n';
        }
    return out + viewportText();
}

std::string VtScreen::screenTextStyled() const {
    std::string out;
    if (!core_->isAltScreen())
        for (std::size_t i = 0; i < core_->scrollbackSize(); ++i) {
            out += formatRow(*core_, core_->scrollbackRow(i), true);
            out += '\n';
        }
    return out + viewportTextStyled();
}

std::string VtScreen::snapshotVT(std::size_t historyRows) const {
    std::string out = "\x1b[0m\x1b[H\x1b[2J";
    std::size_t total = core_->isAltScreen() ? 0 : core_->scrollbackSize();
    std::size_t history = std::min(historyRows, total);
    // Takes the newest rows: with 100 in scrollback and 30 asked for, rows 70 to 99.
    for (std::size_t i = total - history; i < total; ++i) {
        out += formatRow(*core_, core_->scrollbackRow(i), true);
        out += "\x1b[0m\r\n";
    }
    for (int row = 0; row < rows(); ++row) {
        // No line break follows the last row. On a terminal of equal size it would scroll the
        // screen one row too far.
        if (row) out += "\r\n";
        out += formatRow(*core_, core_->screenRow(row), true);
    }
    auto [col, row] = cursor();
    // The cursor counts from 0 and the escape sequence from 1, row first: column 4, row 2 becomes
    // "\x1b[3;5H".
    out += "\x1b[0m\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    return out;
}

std::pair<int, int> VtScreen::cursor() const { return {core_->cursorX(), core_->cursorY()}; }

} // namespace orvane
