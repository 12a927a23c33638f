/*
 * Turns a colour text into one of the fill patterns and a pattern into the lines and circles that
 * draw it. forHex looks in a fixed palette first and falls back to a hash of the text, so the same
 * text gives the same pattern each time. shapes then lays the pattern out with through, which
 * steps along an axis and calls back for each position. No state is kept between calls.
 */
#include "workspace/TabGroupPattern.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace orvane::TabGroupPatterns {

namespace {

// Each pattern occurs once here, so no two palette colours look alike.
constexpr std::array<std::pair<std::string_view, TabGroupPattern>, 13> palette = {{
    {"label", TabGroupPattern::none},          {"#8E8E93", TabGroupPattern::horizontal},
    {"#FF3B30", TabGroupPattern::diagonal},    {"#FF9500", TabGroupPattern::dots},
    {"#FFCC00", TabGroupPattern::backDiagonal}, {"#34C759", TabGroupPattern::vertical},
    {"#00C7BE", TabGroupPattern::crosshatch},  {"#30B0C7", TabGroupPattern::grid},
    {"#007AFF", TabGroupPattern::rings},       {"#5856D6", TabGroupPattern::dashes},
    {"#AF52DE", TabGroupPattern::waves},       {"#FF2D55", TabGroupPattern::offsetDots},
    {"#A2845E", TabGroupPattern::plus},
}};

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts keep bytes above 0x7F from reaching tolower as negative values, which it does not
    // accept.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Unicode scalar values of UTF-8 text; a malformed byte counts as itself.
std::vector<std::uint32_t> scalars(const std::string& text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length; 0 marks a byte that cannot start one.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte, then adds six from each following byte. For
        // 0xC3 0xA9 the mask is 0x1F, so v goes from 3 to (3 << 6) | 0x29 = 0xE9.
        std::uint32_t v = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

// a, a+s, … while not past b.
template <typename F> void through(double a, double b, double s, F f) {
    // Multiplying by i instead of adding s repeatedly keeps rounding errors from building up, and
    // the 1e-9 slack keeps a last position that lands on b. s must be positive, or the loop may
    // never pass b.
    for (int i = 0;; ++i) {
        double v = a + i * s;
        if (v > b + 1e-9) break;
        f(v, i);
    }
}

} // namespace

TabGroupPattern forHex(const std::string& hex) {
    for (const auto& [text, pattern] : palette)
        if (equalIgnoringCase(hex, text)) return pattern;
    // The remainder keeps the hash below 2^31, so the next multiplication cannot overflow 64 bits.
    // Adding 1 to hash % 12 gives 1 to 12, which skips none; "abc" hashes to 96354, remainder 6,
    // so pattern 7, dots. Reordering the enum would change these results.
    std::uint64_t hash = 0;
    for (auto c : scalars(hex)) hash = (hash * 31 + c) % 2147483648ull;
    return static_cast<TabGroupPattern>(1 + hash % 12);
}

bool isFilled(TabGroupPattern pattern) {
    return pattern == TabGroupPattern::dots || pattern == TabGroupPattern::offsetDots;
}

std::vector<Shape> shapes(TabGroupPattern pattern, double w, double h, double s) {
    std::vector<Shape> out;
    // through would not end with a zero step.
    if (s <= 0) return out;
    auto line = [&](double x1, double y1, double x2, double y2) {
        out.push_back({Shape::Kind::polyline, {{x1, y1}, {x2, y2}}});
    };
    auto circle = [&](double x, double y, double r) { out.push_back({Shape::Kind::circle, {}, x, y, r}); };
    // Starting at -h covers the left corner: with h = 20 the first line runs from (-20, 20) to (0,
    // 0). Lines may therefore reach past the sides of the surface.
    auto diagonal = [&](double spacing) { through(-h, w, spacing, [&](double x, int) { line(x, h, x + h, 0); }); };
    auto backDiagonal = [&](double spacing) { through(-h, w, spacing, [&](double x, int) { line(x, 0, x + h, h); }); };
    switch (pattern) {
    case TabGroupPattern::none: break;
    case TabGroupPattern::horizontal: through(s / 2, h, s, [&](double y, int) { line(0, y, w, y); }); break;
    case TabGroupPattern::vertical: through(s / 2, w, s, [&](double x, int) { line(x, 0, x, h); }); break;
    case TabGroupPattern::diagonal: diagonal(s); break;
    case TabGroupPattern::backDiagonal: backDiagonal(s); break;
    case TabGroupPattern::crosshatch:
        diagonal(1.6 * s);
        backDiagonal(1.6 * s);
        break;
    case TabGroupPattern::grid: {
        double S = 1.4 * s;
        through(S / 2, h, S, [&](double y, int) { line(0, y, w, y); });
        through(S / 2, w, S, [&](double x, int) { line(x, 0, x, h); });
        break;
    }
    case TabGroupPattern::dots:
    case TabGroupPattern::offsetDots:
        through(s / 2, h, s, [&](double y, int row) {
            // Odd rows start at s instead of s / 2, which puts their dots midway between those of
            // the row above.
            double start = pattern == TabGroupPattern::offsetDots && row % 2 == 1 ? s : s / 2;
            through(start, w, s, [&](double x, int) { circle(x, y, 1); });
        });
        break;
    case TabGroupPattern::dashes:
        through(s / 2, h, s, [&](double y, int row) {
            // Dashes and gaps are both s long, so a start at s in odd rows puts each dash under a
            // gap. The last dash of a row may end beyond w.
            through(row % 2 == 0 ? 0 : s, w, 2 * s, [&](double x, int) { line(x, y, x + s, y); });
        });
        break;
    case TabGroupPattern::waves:
        through(s / 2, h, 1.2 * s, [&](double y, int) {
            Shape wave{Shape::Kind::polyline, {{0, y}}};
            // The sine is 0 at x = 0, so the curve joins the first point at (0, y). One full wave
            // is 2 * s wide.
            through(1, w, 1, [&](double x, int) { wave.points.emplace_back(x, y + 1.5 * std::sin(M_PI * x / s)); });
            out.push_back(std::move(wave));
        });
        break;
    case TabGroupPattern::rings: {
        double S = 1.3 * s;
        through(S / 2, h, S, [&](double y, int) { through(S / 2, w, S, [&](double x, int) { circle(x, y, 1.8); }); });
        break;
    }
    case TabGroupPattern::plus: {
        double S = 1.4 * s;
        through(S / 2, h, S, [&](double y, int) {
            through(S / 2, w, S, [&](double x, int) {
                line(x - 1.8, y, x + 1.8, y);
                line(x, y - 1.8, x, y + 1.8);
            });
        });
        break;
    }
    }
    return out;
}

} // namespace orvane::TabGroupPatterns
