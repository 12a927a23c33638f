#include "GlyphAtlas.h"

#include "vt/VtWidth.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace orvane::canvas {

struct FontFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Face bold = nullptr;
    double pixelSize = 0;
    std::string family;
    std::map<std::string, FT_Face> fallbacks; // by file
    std::unordered_map<char32_t, FT_Face> fallbackFor;

    ~Impl() {
        for (auto& [f, face] : fallbacks)
            FT_Done_Face(face);
        if (bold) FT_Done_Face(bold);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    FT_Face openFile(const std::string& file, int index) {
        FT_Face f = nullptr;
        if (FT_New_Face(library, file.c_str(), index, &f) != 0) return nullptr;
        FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(std::lround(pixelSize)));
        return f;
    }

    // The best installed font for the family (and weight), optionally one holding `cp`.
    std::pair<std::string, int> match(int weight, std::optional<char32_t> cp) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, weight);
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
        if (cp) {
            FcCharSet* set = FcCharSetCreate();
            FcCharSetAddChar(set, *cp);
            FcPatternAddCharSet(pattern, FC_CHARSET, set);
            FcCharSetDestroy(set);
        }
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* found = FcFontMatch(nullptr, pattern, &result);
        std::pair<std::string, int> out{"", 0};
        if (found) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) out.first = reinterpret_cast<char*>(file);
            FcPatternGetInteger(found, FC_INDEX, 0, &index);
            out.second = index;
            FcPatternDestroy(found);
        }
        FcPatternDestroy(pattern);
        return out;
    }
};

std::unique_ptr<FontFace> FontFace::open(const std::string& family, double pixelSize) {
    std::unique_ptr<FontFace> font(new FontFace);
    font->impl_ = std::make_unique<Impl>();
    auto& impl = *font->impl_;
    impl.pixelSize = std::max(4.0, pixelSize);
    impl.family = family;
    if (FT_Init_FreeType(&impl.library) != 0) return nullptr;
    FcInit();
    auto [file, index] = impl.match(FC_WEIGHT_REGULAR, std::nullopt);
    if (file.empty() || !(impl.face = impl.openFile(file, index))) return nullptr;
    font->file_ = file;
    auto [boldFile, boldIndex] = impl.match(FC_WEIGHT_BOLD, std::nullopt);
    if (!boldFile.empty() && boldFile != file) impl.bold = impl.openFile(boldFile, boldIndex);

    FT_Face f = impl.face;
    int advance = 0;
    if (FT_Load_Char(f, 'M', FT_LOAD_DEFAULT) == 0) advance = static_cast<int>((f->glyph->advance.x + 63) >> 6);
    auto& m = font->metrics_;
    m.width = std::max(1, advance);
    int ascender = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
    int descender = static_cast<int>((-f->size->metrics.descender + 63) >> 6);
    m.height = std::max(1, ascender + descender);
    m.baseline = ascender;
    double scale = f->size->metrics.y_scale / 65536.0 / 64.0;
    m.underlinePosition = std::clamp(ascender - static_cast<int>(std::lround(f->underline_position * scale)), 0, m.height - 1);
    m.underlineThickness = std::max(1, static_cast<int>(std::lround(f->underline_thickness * scale)));
    return font;
}

FontFace::~FontFace() = default;

std::optional<FontFace::Bitmap> FontFace::render(char32_t cp, bool bold) {
    auto& impl = *impl_;
    FT_Face f = bold && impl.bold ? impl.bold : impl.face;
    if (FT_Get_Char_Index(f, cp) == 0) {
        f = nullptr;
        if (auto it = impl.fallbackFor.find(cp); it != impl.fallbackFor.end()) {
            f = it->second;
        } else {
            auto [file, index] = impl.match(bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR, cp);
            if (!file.empty()) {
                auto& slot = impl.fallbacks[file + "#" + std::to_string(index)];
                if (!slot) slot = impl.openFile(file, index);
                if (slot && FT_Get_Char_Index(slot, cp) != 0) f = slot;
            }
            impl.fallbackFor[cp] = f;
        }
        if (!f) return std::nullopt;
    }
    if (FT_Load_Char(f, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return std::nullopt;
    FT_GlyphSlot g = f->glyph;
    Bitmap b;
    b.width = static_cast<int>(g->bitmap.width);
    b.height = static_cast<int>(g->bitmap.rows);
    b.bearingX = g->bitmap_left;
    b.bearingY = g->bitmap_top;
    b.pixels.resize(static_cast<std::size_t>(b.width * b.height));
    for (int y = 0; y < b.height; ++y)
        std::memcpy(b.pixels.data() + y * b.width, g->bitmap.buffer + y * g->bitmap.pitch, static_cast<std::size_t>(b.width));
    return b;
}

GlyphAtlas::GlyphAtlas(FontFace& face, int size) : face_(face), size_(size) { reset(); }

void GlyphAtlas::reset() {
    pixels_.assign(static_cast<std::size_t>(size_ * size_), 0);
    entries_.clear();
    shelfX_ = shelfY_ = 1;
    shelfH_ = 0;
    ++generation_;
    ++contentVersion_;
}

bool GlyphAtlas::place(int w, int h, int& x, int& y) {
    if (w + 2 > size_ || h + 2 > size_) return false;
    if (shelfX_ + w + 1 > size_) {
        shelfY_ += shelfH_ + 1;
        shelfX_ = 1;
        shelfH_ = 0;
    }
    if (shelfY_ + h + 1 > size_) return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w + 1;
    shelfH_ = std::max(shelfH_, h);
    return true;
}

const AtlasEntry& GlyphAtlas::entry(char32_t cp, bool bold) {
    std::uint64_t key = (std::uint64_t(cp) << 1) | (bold ? 1 : 0);
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    AtlasEntry e;
    const CellMetrics& m = face_.metrics();
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    if (isSprite(cp)) {
        auto sprite = drawSprite(cp, m.width, m.height);
        w = sprite.width, h = sprite.height;
        pixels = std::move(sprite.pixels);
        e.offsetX = 0;
        e.offsetY = 0;
    } else if (cp > ' ') {
        if (auto glyph = face_.render(cp, bold)) {
            w = glyph->width, h = glyph->height;
            pixels = std::move(glyph->pixels);
            e.offsetX = glyph->bearingX;
            e.offsetY = m.baseline - glyph->bearingY;
        } else {
            // No installed font has it: an empty box, so the character is seen to be there.
            w = m.width * (vt::charWidth(cp) == 2 ? 2 : 1) - 2;
            h = m.height - 4;
            pixels.assign(static_cast<std::size_t>(std::max(0, w * h)), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) pixels[static_cast<std::size_t>(y * w + x)] = 255;
            e.offsetX = 1;
            e.offsetY = 2;
        }
    }
    if (w > 0 && h > 0) {
        int x, y;
        if (!place(w, h, x, y)) {
            // Full: start over. Frames built against the old generation are rebuilt.
            reset();
            if (!place(w, h, x, y)) return entries_[key] = AtlasEntry{};
        }
        for (int row = 0; row < h; ++row)
            std::memcpy(pixels_.data() + (y + row) * size_ + x, pixels.data() + row * w, static_cast<std::size_t>(w));
        e.x = x, e.y = y, e.width = w, e.height = h;
        ++contentVersion_;
    }
    return entries_[key] = e;
}

} // namespace orvane::canvas
