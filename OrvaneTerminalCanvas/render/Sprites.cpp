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
        {0, 1, 0, 1}, {0, 2, 0, 2}, {1, 0, 1, 0}, {2, 0, 2, 0}, // dashed: drawn solid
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

void drawDouble(Canvas& c, char32_t cp) {
    // U+2550..U+256C: double lines, drawn as two light strokes either side of the centre.
    int w = c.b.width, h = c.b.height, t = std::max(1, static_cast<int>(std::lround(w / 8.0)));
    int cx = w / 2, cy = h / 2, g = t;
    auto hline = [&](int y, int x0, int x1) { c.fill(x0, y, x1, y + t); };
    auto vline = [&](int x, int y0, int y1) { c.fill(x, y0, x + t, y1); };
    switch (cp) {
    case 0x2550: hline(cy - g - t / 2, 0, w), hline(cy + g - t / 2, 0, w); break;
    case 0x2551: vline(cx - g - t / 2, 0, h), vline(cx + g - t / 2, 0, h); break;
    case 0x2554: hline(cy - g, cx - g, w), hline(cy + g, cx + g, w), vline(cx - g, cy - g, h), vline(cx + g, cy + g, h); break;
    case 0x2557: hline(cy - g, 0, cx + g + t), hline(cy + g, 0, cx - g + t), vline(cx + g, cy - g, h), vline(cx - g, cy + g, h); break;
    case 0x255A: hline(cy + g, cx - g, w), hline(cy - g, cx + g, w), vline(cx - g, 0, cy + g + t), vline(cx + g, 0, cy - g + t); break;
    case 0x255D: hline(cy + g, 0, cx + g + t), hline(cy - g, 0, cx - g + t), vline(cx + g, 0, cy + g + t), vline(cx - g, 0, cy - g + t); break;
    default:
        // The mixed single and double forms fall back to their single-line shape.
        hline(cy - g, 0, w), hline(cy + g, 0, w);
        break;
    }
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

} // namespace

bool isSprite(char32_t cp) {
    return (cp >= 0x2500 && cp <= 0x254B) || (cp >= 0x2550 && cp <= 0x256C) || (cp >= 0x2580 && cp <= 0x259F) ||
           (cp >= 0x2800 && cp <= 0x28FF) || (cp >= 0xE0B0 && cp <= 0xE0B3);
}

SpriteBitmap drawSprite(char32_t cp, int width, int height) {
    Canvas c(std::max(1, width), std::max(1, height));
    if (cp >= 0x2500 && cp <= 0x254B)
        drawArms(c, boxArms(cp));
    else if (cp >= 0x2550 && cp <= 0x256C)
        drawDouble(c, cp);
    else if (cp >= 0x2580 && cp <= 0x259F)
        drawBlock(c, cp);
    else if (cp >= 0x2800 && cp <= 0x28FF)
        drawBraille(c, cp);
    else if (cp >= 0xE0B0 && cp <= 0xE0B3)
        drawPowerline(c, cp);
    return std::move(c.b);
}

} // namespace orvane::canvas
