#include "terminal/patches/VtScreen.h"

#include "Utf8.h"

#include <algorithm>
#include <vterm.h>

namespace orvane {
namespace {

struct Style {
    bool bold = false, italic = false, blink = false, reverse = false, strike = false;
    int underline = 0;
    int fgKind = 0, bgKind = 0; // 0 default, 1 indexed, 2 rgb
    std::uint32_t fg = 0, bg = 0;
    bool operator==(const Style&) const = default;
};

Style styleOf(const VTermScreenCell& cell) {
    Style s;
    s.bold = cell.attrs.bold;
    s.italic = cell.attrs.italic;
    s.blink = cell.attrs.blink;
    s.reverse = cell.attrs.reverse;
    s.strike = cell.attrs.strike;
    s.underline = cell.attrs.underline;
    auto colour = [](const VTermColor& c, bool isDefault, int& kind, std::uint32_t& value) {
        if (isDefault) {
            kind = 0;
        } else if (VTERM_COLOR_IS_INDEXED(&c)) {
            kind = 1;
            value = c.indexed.idx;
        } else {
            kind = 2;
            value = (std::uint32_t(c.rgb.red) << 16) | (std::uint32_t(c.rgb.green) << 8) | c.rgb.blue;
        }
    };
    colour(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg), s.fgKind, s.fg);
    colour(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), s.bgKind, s.bg);
    return s;
}

void appendSGR(std::string& out, const Style& s) {
    out += "\x1b[0";
    if (s.bold) out += ";1";
    if (s.italic) out += ";3";
    if (s.underline == 1)
        out += ";4";
    else if (s.underline > 1)
        out += ";4";
    if (s.blink) out += ";5";
    if (s.reverse) out += ";7";
    if (s.strike) out += ";9";
    auto colour = [&](int kind, std::uint32_t v, int base, int brightBase, int ext) {
        if (kind == 1) {
            if (v < 8)
                out += ";" + std::to_string(base + v);
            else if (v < 16)
                out += ";" + std::to_string(brightBase + v - 8);
            else
                out += ";" + std::to_string(ext) + ";5;" + std::to_string(v);
        } else if (kind == 2) {
            out += ";" + std::to_string(ext) + ";2;" + std::to_string((v >> 16) & 0xFF) + ";" +
                   std::to_string((v >> 8) & 0xFF) + ";" + std::to_string(v & 0xFF);
        }
    };
    colour(s.fgKind, s.fg, 30, 90, 38);
    colour(s.bgKind, s.bg, 40, 100, 48);
    out += 'm';
}

bool sameColour(const VTermColor& a, const VTermColor& b) {
    if (a.type != b.type) return false;
    if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

// Cheaper than comparing styles: most neighbouring cells look the same.
bool sameLook(const VTermScreenCell& a, const VTermScreenCell& b) {
    return a.attrs.bold == b.attrs.bold && a.attrs.underline == b.attrs.underline &&
           a.attrs.italic == b.attrs.italic && a.attrs.blink == b.attrs.blink &&
           a.attrs.reverse == b.attrs.reverse && a.attrs.strike == b.attrs.strike && sameColour(a.fg, b.fg) &&
           sameColour(a.bg, b.bg);
}

// One row of cells as text; blanks at the end that carry no style are dropped.
std::string formatCells(const VTermScreenCell* cells, int count, bool styled) {
    std::string out;
    int last = count - 1;
    while (last >= 0) {
        const auto& c = cells[last];
        bool blank = c.chars[0] == 0 || c.chars[0] == ' ';
        if (!blank) break;
        if (styled && (!VTERM_COLOR_IS_DEFAULT_BG(&c.bg) || c.attrs.reverse || c.attrs.underline)) break;
        --last;
    }
    out.reserve(static_cast<std::size_t>(last + 1) + 8);
    Style current;
    bool styledSoFar = false;
    const VTermScreenCell* previous = nullptr;
    for (int i = 0; i <= last; ++i) {
        const auto& c = cells[i];
        if (c.chars[0] == static_cast<std::uint32_t>(-1)) continue; // right half of a wide character
        if (styled && !(previous && sameLook(*previous, c))) {
            Style s = styleOf(c);
            if (!(s == current)) {
                appendSGR(out, s);
                current = s;
                styledSoFar = true;
            }
        }
        previous = &c;
        std::uint32_t first = c.chars[0];
        if (first == 0) {
            out += ' ';
        } else if (first < 0x80 && (VTERM_MAX_CHARS_PER_CELL < 2 || c.chars[1] == 0)) {
            out += static_cast<char>(first);
        } else {
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k]; ++k)
                Utf8::append(out, c.chars[k]);
        }
        if (c.width > 1) i += c.width - 1;
    }
    if (styled && styledSoFar && !(current == Style{})) out += "\x1b[0m";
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
            if (j < styled.size() && styled[j] == 'm') {
                i = j;
                continue;
            }
        }
        out += styled[i];
    }
    return out;
}

VtScreen::VtScreen(int rows, int cols, std::size_t scrollbackBytes)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)), scrollbackBudget_(scrollbackBytes) {
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {
        nullptr,
        nullptr,
        nullptr,
        [](VTermProp prop, VTermValue* val, void* user) { return setTermProp(prop, val, user); },
        nullptr,
        nullptr,
        [](int cols, const VTermScreenCell* cells, void* user) { return pushLine(cols, cells, user); },
        nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_output_set_callback(
        vt_, [](const char* s, size_t len, void* user) { output(s, len, user); }, this);
    vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() {
    if (vt_) vterm_free(vt_);
}

void VtScreen::write(const char* bytes, std::size_t length) {
    if (length) vterm_input_write(vt_, bytes, length);
}

void VtScreen::resize(int rows, int cols) {
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    if (rows == rows_ && cols == cols_) return;
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
}

int VtScreen::pushLine(int cols, const void* cells, void* user) {
    auto* self = static_cast<VtScreen*>(user);
    std::string line = formatCells(static_cast<const VTermScreenCell*>(cells), cols, true);
    self->scrollbackBytes_ += line.size() + 1;
    self->scrollback_.push_back(std::move(line));
    while (self->scrollbackBytes_ > self->scrollbackBudget_ && !self->scrollback_.empty()) {
        self->scrollbackBytes_ -= self->scrollback_.front().size() + 1;
        self->scrollback_.pop_front();
    }
    return 1;
}

int VtScreen::setTermProp(int prop, const void* value, void* user) {
    auto* self = static_cast<VtScreen*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = static_cast<const VTermValue*>(value)->boolean;
    return 1;
}

void VtScreen::output(const char* s, std::size_t len, void* user) {
    auto* self = static_cast<VtScreen*>(user);
    if (self->reply_) self->reply_(s, len);
}

std::string VtScreen::rowText(int row, bool styled) const {
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(cols_));
    for (int col = 0; col < cols_; ++col)
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cells[col]);
    return formatCells(cells.data(), cols_, styled);
}

std::string VtScreen::viewportText() const {
    std::string out;
    for (int row = 0; row < rows_; ++row) {
        if (row) out += '\n';
        out += rowText(row, false);
    }
    return out;
}

std::string VtScreen::viewportTextStyled() const {
    std::string out;
    for (int row = 0; row < rows_; ++row) {
        if (row) out += '\n';
        out += rowText(row, true);
    }
    return out;
}

std::string VtScreen::screenText() const {
    std::string out;
    if (!altScreen_)
        for (const auto& line : scrollback_) {
            out += stripSGR(line);
            out += '\n';
        }
    return out + viewportText();
}

std::string VtScreen::screenTextStyled() const {
    std::string out;
    if (!altScreen_)
        for (const auto& line : scrollback_) {
            out += line;
            out += '\n';
        }
    for (int row = 0; row < rows_; ++row) {
        if (row) out += '\n';
        out += rowText(row, true);
    }
    return out;
}

std::string VtScreen::snapshotVT(std::size_t historyRows) const {
    std::string out = "\x1b[0m\x1b[H\x1b[2J";
    std::size_t history = altScreen_ ? 0 : std::min(historyRows, scrollback_.size());
    for (std::size_t i = scrollback_.size() - history; i < scrollback_.size(); ++i) {
        out += scrollback_[i];
        out += "\x1b[0m\r\n";
    }
    for (int row = 0; row < rows_; ++row) {
        if (row) out += "\r\n";
        out += rowText(row, true);
    }
    auto [col, row] = cursor();
    out += "\x1b[0m\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    return out;
}

std::pair<int, int> VtScreen::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col, pos.row};
}

} // namespace orvane
