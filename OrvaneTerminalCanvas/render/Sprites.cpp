#include "Sprites.h"

#include <algorithm>
#include <cmath>

namespace orvane::canvas {
namespace {

struct Canvas {
    SpriteBitmap b;
    Canvas(int w, int h) {
        b.width = w;
        b.height = h;
        b.pixels.assign(static_cast<std::size_t>(w * h), 0);
    }
    void fill(int x0, int y0, int x1, int y1, std::uint8_t v = 255) {
        x0 = std::clamp(x0, 0, b.width), x1 = std::clamp(x1, 0, b.width);
        y0 = std::clamp(y0, 0, b.height), y1 = std::clamp(y1, 0, b.height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                b.pixels[static_cast<std::size_t>(y * b.width + x)] = std::max(b.pixels[static_cast<std::size_t>(y * b.width + x)], v);
    }
};

// Light and heavy strokes of U+2500..U+254B: for each code point the weight (0 none, 1 light,
// 2 heavy) of its up, right, down and left arms.
struct Arms {
    std::uint8_t up, right, down, left;
};

Arms boxArms(char32_t cp) {
    static constexpr Arms table[] = {
        {0, 1, 0, 1}, {0, 2, 0, 2}, {1, 0, 1, 0}, {2, 0, 2, 0}, // 2500-2503
        {0, 1, 0, 1}, {0, 2, 0, 2}, {1, 0, 1, 0}, {2, 0, 2, 0}, // 2504-250B: dashed, see drawDashed
        {0, 1, 0, 1}, {0, 2, 0, 2}, {1, 0, 1, 0}, {2, 0, 2, 0},
        {0, 1, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {0, 2, 2, 0}, // 250C-250F
        {0, 0, 1, 1}, {0, 0, 1, 2}, {0, 0, 2, 1}, {0, 0, 2, 2}, // 2510-2513
        {1, 1, 0, 0}, {1, 2, 0, 0}, {2, 1, 0, 0}, {2, 2, 0, 0}, // 2514-2517
        {1, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 1}, {2, 0, 0, 2}, // 2518-251B
        {1, 1, 1, 0}, {1, 2, 1, 0}, {2, 1, 1, 0}, {1, 1, 2, 0}, {2, 1, 2, 0}, {2, 2, 1, 0}, {1, 2, 2, 0}, {2, 2, 2, 0}, // 251C-2523
        {1, 0, 1, 1}, {1, 0, 1, 2}, {2, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 2, 1}, {2, 0, 1, 2}, {1, 0, 2, 2}, {2, 0, 2, 2}, // 2524-252B
        {0, 1, 1, 1}, {0, 1, 1, 2}, {0, 2, 1, 1}, {0, 2, 1, 2}, {0, 1, 2, 1}, {0, 1, 2, 2}, {0, 2, 2, 1}, {0, 2, 2, 2}, // 252C-2533
        {1, 1, 0, 1}, {1, 1, 0, 2}, {1, 2, 0, 1}, {1, 2, 0, 2}, {2, 1, 0, 1}, {2, 1, 0, 2}, {2, 2, 0, 1}, {2, 2, 0, 2}, // 2534-253B
        {1, 1, 1, 1}, {1, 1, 1, 2}, {1, 2, 1, 1}, {1, 2, 1, 2}, {2, 1, 1, 1}, {1, 1, 2, 1}, {2, 1, 2, 1}, {2, 1, 1, 2}, // 253C-2543
        {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 2, 2, 1}, {2, 2, 1, 2}, {1, 2, 2, 2}, {2, 1, 2, 2}, {2, 2, 2, 1}, {2, 2, 2, 2}, // 2544-254B
    };
    return table[cp - 0x2500];
}

void drawArms(Canvas& c, Arms a) {
    int w = c.b.width, h = c.b.height;
    int light = std::max(1, static_cast<int>(std::lround(w / 8.0)));
    int heavy = light * 2;
    int cx = w / 2, cy = h / 2;
    auto thick = [&](int weight) { return weight == 2 ? heavy : light; };
    // Each arm reaches the centre square, so corners close.
    int hw = std::max(thick(a.up), thick(a.down));
    int vw = std::max(thick(a.left), thick(a.right));
    if (a.up) c.fill(cx - thick(a.up) / 2, 0, cx - thick(a.up) / 2 + thick(a.up), cy - vw / 2 + vw);
    if (a.down) c.fill(cx - thick(a.down) / 2, cy - vw / 2, cx - thick(a.down) / 2 + thick(a.down), h);
    if (a.left) c.fill(0, cy - thick(a.left) / 2, cx - hw / 2 + hw, cy - thick(a.left) / 2 + thick(a.left));
    if (a.right) c.fill(cx - hw / 2, cy - thick(a.right) / 2, w, cy - thick(a.right) / 2 + thick(a.right));
}

// U+2550..U+256C: single (1) and double (2) arms, up, right, down, left.
Arms doubleArms(char32_t cp) {
    static constexpr Arms table[] = {
        {0, 2, 0, 2}, {2, 0, 2, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {0, 2, 2, 0}, {0, 0, 1, 2}, {0, 0, 2, 1}, {0, 0, 2, 2}, // 2550-2557
        {1, 2, 0, 0}, {2, 1, 0, 0}, {2, 2, 0, 0}, {1, 0, 0, 2}, {2, 0, 0, 1}, {2, 0, 0, 2},                             // 2558-255D
        {1, 2, 1, 0}, {2, 1, 2, 0}, {2, 2, 2, 0}, {1, 0, 1, 2}, {2, 0, 2, 1}, {2, 0, 2, 2},                             // 255E-2563
        {0, 2, 1, 2}, {0, 1, 2, 1}, {0, 2, 2, 2}, {1, 2, 0, 2}, {2, 1, 0, 1}, {2, 2, 0, 2},                             // 2564-2569
        {1, 2, 1, 2}, {2, 1, 2, 1}, {2, 2, 2, 2},                                                                       // 256A-256C
    };
    return table[cp - 0x2550];
}

// Double arms are two light strokes either side of the centre line. A stroke stops where an arm
// crosses it on its side (so corners and tees keep their inner gap) and otherwise runs on to
// the far stroke; a single arm reaches the strokes it meets.
void drawDouble(Canvas& c, Arms a) {
    const int w = c.b.width, h = c.b.height, t = std::max(1, static_cast<int>(std::lround(w / 8.0)));
    const int cx = w / 2, cy = h / 2, g = t;
    const bool hDouble = a.left == 2 || a.right == 2, vDouble = a.up == 2 || a.down == 2;
    // Where a stroke coming from the low side (top or left) or the high side ends near the
    // centre, given the weight of the arm that crosses it there (0 none, 1 single, 2 double).
    auto nearEdge = [&](int centre, int crossWeight, bool fromLow, bool doubleAcross) {
        if (crossWeight == 2) return fromLow ? centre - g - t / 2 + t : centre + g - t / 2;   // the near stroke
        if (crossWeight == 1) return fromLow ? centre - t / 2 + t : centre - t / 2;           // the single line
        int reach = doubleAcross ? g : 0;                                                     // the far stroke
        return fromLow ? centre + reach - t / 2 + t : centre - reach - t / 2;
    };
    auto vstroke = [&](int x, int y0, int y1) { c.fill(x - t / 2, y0, x - t / 2 + t, y1); };
    auto hstroke = [&](int y, int x0, int x1) { c.fill(x0, y - t / 2, x1, y - t / 2 + t); };
    // One arm: vertical (up or down) or horizontal (left or right), from the low or high side.
    auto arm = [&](bool vertical, bool fromLow) {
        int weight = vertical ? (fromLow ? a.up : a.down) : (fromLow ? a.left : a.right);
        if (!weight) return;
        const int centre = vertical ? cy : cx, across = vertical ? cx : cy, length = vertical ? h : w;
        const bool doubleAcross = vertical ? hDouble : vDouble;
        auto stroke = [&](int at, int end) {
            int from = fromLow ? 0 : end, to = fromLow ? end : length;
            vertical ? vstroke(at, from, to) : hstroke(at, from, to);
        };
        if (weight == 1) {
            bool through = vertical ? (fromLow ? a.down : a.up) != 0 : (fromLow ? a.right : a.left) != 0;
            stroke(across, through || !doubleAcross ? (fromLow ? centre - t / 2 + t : centre - t / 2)
                                                   : nearEdge(centre, 2, fromLow, false));
            return;
        }
        for (int side : {-1, 1}) {
            int cross = vertical ? (side < 0 ? a.left : a.right) : (side < 0 ? a.up : a.down);
            stroke(across + side * g, nearEdge(centre, cross, fromLow, doubleAcross));
        }
    };
    for (bool vertical : {true, false})
        for (bool fromLow : {true, false})
            arm(vertical, fromLow);
}

// U+2504..U+250B and U+254C..U+254F: a light or heavy line broken into 3, 4 or 2 dashes.
void drawDashed(Canvas& c, char32_t cp) {
    const int w = c.b.width, h = c.b.height;
    const int light = std::max(1, static_cast<int>(std::lround(w / 8.0)));
    int dashes = 3;
    bool vertical = false, heavy = false;
    if (cp >= 0x2504 && cp <= 0x250B) {
        unsigned i = cp - 0x2504;
        dashes = i < 4 ? 3 : 4;
        vertical = (i % 4) >= 2;
        heavy = i % 2 == 1;
    } else {
        unsigned i = cp - 0x254C;
        dashes = 2;
        vertical = i >= 2;
        heavy = i % 2 == 1;
    }
    const int t = heavy ? light * 2 : light;
    const int length = vertical ? h : w;
    // Each dash takes its share of the cell with a gap after it, so dashes line up across cells.
    for (int d = 0; d < dashes; ++d) {
        int from = length * d / dashes, to = length * (d + 1) / dashes;
        int gap = std::max(1, (to - from) / 3);
        if (vertical)
            c.fill(w / 2 - t / 2, from, w / 2 - t / 2 + t, to - gap);
        else
            c.fill(from, h / 2 - t / 2, to - gap, h / 2 - t / 2 + t);
    }
}

// U+256D..U+2570: light corners drawn as quarter circles, anti-aliased.
void drawRounded(Canvas& c, char32_t cp) {
    const int w = c.b.width, h = c.b.height;
    const int ti = std::max(1, static_cast<int>(std::lround(w / 8.0)));
    const double t = ti;
    // The straight strokes sit where the box lines of drawArms sit, so the corner meets them.
    const int sx0 = w / 2 - ti / 2, sy0 = h / 2 - ti / 2;
    const double scx = sx0 + t / 2, scy = sy0 + t / 2;
    const bool right = cp == 0x256D || cp == 0x2570, down = cp == 0x256D || cp == 0x256E;
    // The arc's centre lies towards the corner the arms point to.
    const double r = std::min(right ? w - scx : scx, down ? h - scy : scy);
    const double ox = right ? scx + r : scx - r, oy = down ? scy + r : scy - r;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double cover = 0;
            bool inQuadrant = (right ? px <= ox : px >= ox) && (down ? py <= oy : py >= oy);
            if (inQuadrant) cover = std::clamp(t / 2 + 0.5 - std::abs(std::hypot(px - ox, py - oy) - r), 0.0, 1.0);
            bool onRow = y >= sy0 && y < sy0 + ti, onColumn = x >= sx0 && x < sx0 + ti;
            if (onRow && (right ? px > ox : px < ox)) cover = 1;
            if (onColumn && (down ? py > oy : py < oy)) cover = 1;
            if (cover > 0) c.fill(x, y, x + 1, y + 1, static_cast<std::uint8_t>(std::lround(cover * 255)));
        }
}

// U+2571..U+2573: diagonals from corner to corner, anti-aliased.
void drawDiagonal(Canvas& c, char32_t cp) {
    const int w = c.b.width, h = c.b.height;
    const double t = std::max(1.0, std::round(w / 8.0));
    const double len = std::hypot(w, h);
    auto line = [&](bool rising) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double px = x + 0.5, py = y + 0.5;
                // Distance from the line through (0,h)-(w,0) for rising, (0,0)-(w,h) for falling.
                double d = rising ? std::abs(h * px + w * py - w * h) / len : std::abs(h * px - w * py) / len;
                double cover = std::clamp(t / 2 + 0.5 - d, 0.0, 1.0);
                if (cover > 0) c.fill(x, y, x + 1, y + 1, static_cast<std::uint8_t>(std::lround(cover * 255)));
            }
    };
    if (cp != 0x2572) line(true);
    if (cp != 0x2571) line(false);
}

// U+2574..U+257F: half lines, light and heavy.
Arms halfArms(char32_t cp) {
    static constexpr Arms table[] = {
        {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}, {2, 0, 0, 0},
        {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 2, 0, 1}, {1, 0, 2, 0}, {0, 1, 0, 2}, {2, 0, 1, 0},
    };
    return table[cp - 0x2574];
}

void drawBlock(Canvas& c, char32_t cp) {
    int w = c.b.width, h = c.b.height;
    auto eighthsH = [&](int n) { return (h * n + 4) / 8; };
    auto eighthsW = [&](int n) { return (w * n + 4) / 8; };
    if (cp == 0x2580) return c.fill(0, 0, w, h / 2);                                  // upper half
    if (cp >= 0x2581 && cp <= 0x2588) return c.fill(0, h - eighthsH(int(cp - 0x2580)), w, h); // lower eighths
    if (cp >= 0x2589 && cp <= 0x258F) return c.fill(0, 0, eighthsW(int(0x2590 - cp)), h);    // left eighths
    if (cp == 0x2590) return c.fill(w / 2, 0, w, h);                                 // right half
    if (cp >= 0x2591 && cp <= 0x2593) return c.fill(0, 0, w, h, static_cast<std::uint8_t>(64 * (cp - 0x2590))); // shades
    if (cp == 0x2594) return c.fill(0, 0, w, eighthsH(1));
    if (cp == 0x2595) return c.fill(w - eighthsW(1), 0, w, h);
    // Quadrants U+2596..U+259F: bits upper-left, upper-right, lower-left, lower-right.
    static constexpr std::uint8_t quads[] = {0b0010, 0b0001, 0b1000, 0b1011, 0b1001, 0b1110, 0b1101, 0b0100, 0b0110, 0b0111};
    std::uint8_t q = quads[cp - 0x2596];
    if (q & 0b1000) c.fill(0, 0, w / 2, h / 2);
    if (q & 0b0100) c.fill(w / 2, 0, w, h / 2);
    if (q & 0b0010) c.fill(0, h / 2, w / 2, h);
    if (q & 0b0001) c.fill(w / 2, h / 2, w, h);
}

void drawBraille(Canvas& c, char32_t cp) {
    // Eight dots in two columns of four; bit order 1 2 3 7 down the left, 4 5 6 8 down the right.
    unsigned bits = cp - 0x2800;
    static constexpr int col[8] = {0, 0, 0, 1, 1, 1, 0, 1};
    static constexpr int row[8] = {0, 1, 2, 0, 1, 2, 3, 3};
    int w = c.b.width, h = c.b.height;
    int dot = std::max(1, std::min(w / 4, h / 8));
    for (int i = 0; i < 8; ++i) {
        if (!(bits & (1u << i))) continue;
        int x = (w * (1 + 2 * col[i])) / 4 - dot / 2;
        int y = (h * (1 + 2 * row[i])) / 8 - dot / 2;
        c.fill(x, y, x + dot, y + dot);
    }
}

void drawPowerline(Canvas& c, char32_t cp) {
    int w = c.b.width, h = c.b.height;
    for (int y = 0; y < h; ++y) {
        double t = (y + 0.5) / h;
        double reach = (t < 0.5 ? t : 1 - t) * 2 * w; // the triangle's width at this row
        int r = static_cast<int>(std::lround(reach));
        bool filled = cp == 0xE0B0 || cp == 0xE0B2;
        bool right = cp == 0xE0B2 || cp == 0xE0B3;
        if (filled) {
            if (!right)
                c.fill(0, y, r, y + 1);
            else
                c.fill(w - r, y, w, y + 1);
        } else {
            int x = right ? w - r : r - 1;
            c.fill(x, y, x + std::max(1, w / 8), y + 1);
        }
    }
}

// Edges of a band of the cell from fraction a to fraction b, rounded so halves of odd sizes
// overlap by a pixel rather than leave a gap.
int lowEdge(int n, double f) { return n - static_cast<int>(std::lround((1 - f) * n)); }
int highEdge(int n, double f) { return static_cast<int>(std::lround(f * n)); }

// U+1FB00..U+1FB3B: sextants, a 2x3 grid; the patterns already covered by other characters
// (empty, left column, right column, full) are skipped in the numbering.
void drawSextant(Canvas& c, char32_t cp) {
    const int w = c.b.width, h = c.b.height;
    unsigned i = cp - 0x1FB00;
    unsigned bits = i + i / 20 + 1;
    const int colX[3] = {0, w - static_cast<int>(std::lround(w / 2.0)), w};
    const int leftEnd = static_cast<int>(std::lround(w / 2.0));
    const int rowY0[3] = {lowEdge(h, 0), lowEdge(h, 1.0 / 3), lowEdge(h, 2.0 / 3)};
    const int rowY1[3] = {highEdge(h, 1.0 / 3), highEdge(h, 2.0 / 3), highEdge(h, 1)};
    for (int b = 0; b < 6; ++b) {
        if (!(bits & (1u << b))) continue;
        int row = b / 2;
        bool right = b % 2 == 1;
        c.fill(right ? colX[1] : 0, rowY0[row], right ? colX[2] : leftEnd, rowY1[row]);
    }
}

// U+1FB70..U+1FB7B: one-eighth bars at the second to seventh eighth, vertical then horizontal.
void drawEighthBar(Canvas& c, char32_t cp) {
    const int w = c.b.width, h = c.b.height;
    if (cp <= 0x1FB75) {
        int n = static_cast<int>(cp - 0x1FB6F);
        c.fill(lowEdge(w, n / 8.0), 0, highEdge(w, (n + 1) / 8.0), h);
    } else {
        int n = static_cast<int>(cp - 0x1FB75);
        c.fill(0, lowEdge(h, n / 8.0), w, highEdge(h, (n + 1) / 8.0));
    }
}

// U+E0B4..U+E0BF: the round and slanted Powerline separators.
void drawPowerlineExtra(Canvas& c, char32_t cp) {
    const int w = c.b.width, h = c.b.height;
    const double t = std::max(1.0, std::round(w / 8.0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double px = x + 0.5, py = y + 0.5, u = px / w, v = py / h;
            double cover = 0;
            switch (cp) {
            case 0xE0B4: case 0xE0B6: case 0xE0B5: case 0xE0B7: {
                // A half ellipse against the left edge (mirrored for B6 and B7), filling the cell.
                double dx = (cp == 0xE0B4 || cp == 0xE0B5) ? px : w - px;
                double q = std::hypot(dx / w, (py - h / 2.0) / (h / 2.0));
                double scale = std::min<double>(w, h / 2.0); // pixels per unit of q, roughly
                bool filled = cp == 0xE0B4 || cp == 0xE0B6;
                cover = filled ? std::clamp((1 - q) * scale + 0.5, 0.0, 1.0)
                               : std::clamp(t / 2 + 0.5 - std::abs(q - 1) * scale - t / 2, 0.0, 1.0);
                break;
            }
            case 0xE0B8: cover = v >= u; break;            // lower-left triangle
            case 0xE0BA: cover = v >= 1 - u; break;        // lower-right triangle
            case 0xE0BC: cover = v <= 1 - u; break;        // upper-left triangle
            case 0xE0BE: cover = v <= u; break;            // upper-right triangle
            case 0xE0B9: case 0xE0BF:                      // the falling diagonal
                cover = std::clamp(t / 2 + 0.5 - std::abs(h * px - w * py) / std::hypot(w, h), 0.0, 1.0);
                break;
            case 0xE0BB: case 0xE0BD:                      // the rising diagonal
                cover = std::clamp(t / 2 + 0.5 - std::abs(h * px + w * py - w * h) / std::hypot(w, h), 0.0, 1.0);
                break;
            }
            if (cover > 0) c.fill(x, y, x + 1, y + 1, static_cast<std::uint8_t>(std::lround(cover * 255)));
        }
}

} // namespace

bool isSprite(char32_t cp) {
    return (cp >= 0x2500 && cp <= 0x259F) || (cp >= 0x2800 && cp <= 0x28FF) || (cp >= 0xE0B0 && cp <= 0xE0BF) ||
           (cp >= 0x1FB00 && cp <= 0x1FB3B) || (cp >= 0x1FB70 && cp <= 0x1FB7B);
}

SpriteBitmap drawSprite(char32_t cp, int width, int height) {
    Canvas c(std::max(1, width), std::max(1, height));
    if ((cp >= 0x2504 && cp <= 0x250B) || (cp >= 0x254C && cp <= 0x254F))
        drawDashed(c, cp);
    else if (cp >= 0x2500 && cp <= 0x254B)
        drawArms(c, boxArms(cp));
    else if (cp >= 0x2550 && cp <= 0x256C)
        drawDouble(c, doubleArms(cp));
    else if (cp >= 0x256D && cp <= 0x2570)
        drawRounded(c, cp);
    else if (cp >= 0x2571 && cp <= 0x2573)
        drawDiagonal(c, cp);
    else if (cp >= 0x2574 && cp <= 0x257F)
        drawArms(c, halfArms(cp));
    else if (cp >= 0x2580 && cp <= 0x259F)
        drawBlock(c, cp);
    else if (cp >= 0x2800 && cp <= 0x28FF)
        drawBraille(c, cp);
    else if (cp >= 0xE0B0 && cp <= 0xE0B3)
        drawPowerline(c, cp);
    else if (cp >= 0xE0B4 && cp <= 0xE0BF)
        drawPowerlineExtra(c, cp);
    else if (cp >= 0x1FB00 && cp <= 0x1FB3B)
        drawSextant(c, cp);
    else if (cp >= 0x1FB70 && cp <= 0x1FB7B)
        drawEighthBar(c, cp);
    return std::move(c.b);
}

} // namespace orvane::canvas
