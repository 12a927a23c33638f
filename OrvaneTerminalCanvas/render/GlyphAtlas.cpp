/*
 * Finds fonts with fontconfig, rasterises glyphs with FreeType into 8-bit coverage, and packs them
 * into one square sheet of pixels. FontFace::open sets up the regular and bold faces and derives
 * the cell's metrics from the regular one; faceFor adds fallback faces as characters need them.
 * GlyphAtlas looks up a key, draws the image on a miss from a sprite, a font glyph or the caller's
 * function, and passes it to store(). When the sheet is full, store() empties it, which voids the
 * positions and references handed out before.
 */
#include "GlyphAtlas.h"

#include "vt/VtWidth.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace orvane::canvas {

// Faces are only appended, so an index stays valid for the font's life. Slot 1 repeats slot 0's
// handle when no separate bold file was opened.
struct FontFace::Impl {
    struct Face {
        FT_Face ft = nullptr;
        std::string file;
        int index = 0;
    };
    FT_Library library = nullptr;
    std::vector<Face> faces; // 0 regular, 1 bold, then fallbacks
    double pixelSize = 0;
    std::string family;
    std::map<std::string, int> fallbackByFile;
    std::unordered_map<std::uint64_t, int> faceForCp; // (cp, bold) -> face, -1 none

    ~Impl() {
        // A shared bold handle must be released once only, and faces go before the library that
        // owns them.
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (faces[i].ft && !(i == 1 && faces[1].ft == faces[0].ft)) FT_Done_Face(faces[i].ft);
        if (library) FT_Done_FreeType(library);
    }

    FT_Face openFile(const std::string& file, int index) {
        FT_Face f = nullptr;
        if (FT_New_Face(library, file.c_str(), index, &f) != 0) return nullptr;
        // Colour bitmap fonts have one strike; it is scaled down when drawn.
        if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(std::lround(pixelSize))) != 0 && f->num_fixed_sizes > 0)
            FT_Select_Size(f, 0);
        return f;
    }

    // The best installed font for the family (and weight), optionally one holding `cp`.
    std::pair<std::string, int> match(int weight, std::optional<char32_t> cp) {
        // fontconfig returns its nearest font even when none holds `cp`, so the caller must check
        // for the glyph itself.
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

    // Tries the styled face, then for bold the regular one, then a fallback from fontconfig. The
    // key keeps the style in its lowest bit: 'A' (65) is 130 regular and 131 bold. The answer is
    // cached, -1 included, so a missing character costs one search.
    int faceFor(char32_t cp, bool bold) {
        std::uint64_t key = (std::uint64_t(cp) << 1) | (bold ? 1 : 0);
        if (auto it = faceForCp.find(key); it != faceForCp.end()) return it->second;
        int styled = bold ? 1 : 0;
        int found = -1;
        if (FT_Get_Char_Index(faces[styled].ft, cp) != 0) {
            found = styled;
        } else if (bold && FT_Get_Char_Index(faces[0].ft, cp) != 0) {
            found = 0;
        } else {
            auto [file, index] = match(bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR, cp);
            if (!file.empty()) {
                // One file can hold several faces, so the index is part of the name. A file that
                // failed to open is kept as -1 and not tried again.
                std::string id = file + "#" + std::to_string(index);
                auto it = fallbackByFile.find(id);
                int slot = -1;
                if (it != fallbackByFile.end()) {
                    slot = it->second;
                } else if (FT_Face f = openFile(file, index)) {
                    slot = static_cast<int>(faces.size());
                    faces.push_back({f, file, index});
                    fallbackByFile[id] = slot;
                } else {
                    fallbackByFile[id] = -1;
                }
                if (slot >= 0 && FT_Get_Char_Index(faces[static_cast<std::size_t>(slot)].ft, cp) != 0) found = slot;
            }
        }
        return faceForCp[key] = found;
    }
};

// Gives null when FreeType cannot start or no regular font opens; a missing bold is no failure.
std::unique_ptr<FontFace> FontFace::open(const std::string& family, double pixelSize) {
    std::unique_ptr<FontFace> font(new FontFace);
    font->impl_ = std::make_unique<Impl>();
    auto& impl = *font->impl_;
    impl.pixelSize = std::max(4.0, pixelSize);
    impl.family = family;
    if (FT_Init_FreeType(&impl.library) != 0) return nullptr;
    FcInit();
    auto [file, index] = impl.match(FC_WEIGHT_REGULAR, std::nullopt);
    FT_Face regular = file.empty() ? nullptr : impl.openFile(file, index);
    if (!regular) return nullptr;
    impl.faces.push_back({regular, file, index});
    font->file_ = file;
    auto [boldFile, boldIndex] = impl.match(FC_WEIGHT_BOLD, std::nullopt);
    FT_Face bold = !boldFile.empty() && boldFile != file ? impl.openFile(boldFile, boldIndex) : nullptr;
    if (bold)
        impl.faces.push_back({bold, boldFile, boldIndex});
    else
        impl.faces.push_back(impl.faces[0]);

    FT_Face f = regular;
    // FreeType's 26.6 numbers count 64ths of a pixel; adding 63 before the shift rounds up, so 541
    // (8.45 pixels) becomes 9.
    FT_Pos advance26 = 0;
    if (FT_Load_Char(f, 'M', FT_LOAD_DEFAULT) == 0) advance26 = f->glyph->advance.x;
    auto& m = font->metrics_;
    m.width = std::max(1, static_cast<int>((advance26 + 63) >> 6));
    int ascender = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
    int descender = static_cast<int>((-f->size->metrics.descender + 63) >> 6);
    m.height = std::max(1, ascender + descender);
    m.baseline = ascender;
    // y_scale is a 16.16 factor from font units to 64ths of a pixel; this turns it into pixels per
    // font unit.
    double scale = f->size->metrics.y_scale / 65536.0 / 64.0;
    // The font counts up from the baseline, the cell down from its top: with ascender 15, a
    // position of -2 pixels gives row 17.
    m.underlinePosition = std::clamp(ascender - static_cast<int>(std::lround(f->underline_position * scale)), 0, m.height - 1);
    m.underlineThickness = std::max(1, static_cast<int>(std::lround(f->underline_thickness * scale)));
    double ascent = f->size->metrics.ascender / 64.0, descent = -f->size->metrics.descender / 64.0;
    m.faceWidth = advance26 / 64.0;
    m.faceHeight = ascent + descent;
    // A descent of 3.6 pixels takes 4 rows, which leaves 0.4.
    m.faceY = (m.height - m.baseline) - descent; // the face's bottom above the cell's bottom
    // An estimate for fonts whose OS/2 table gives no capital height.
    double cap = ascent * 0.75;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 && os2->version >= 2 && os2->sCapHeight > 0)
        cap = os2->sCapHeight * scale;
    m.iconHeight = m.faceHeight;
    m.iconHeightSingle = (m.faceHeight + 2 * cap) / 3;
    return font;
}

FontFace::~FontFace() = default;

double FontFace::pixelSize() const { return impl_->pixelSize; }
int FontFace::faceCount() const { return static_cast<int>(impl_->faces.size()); }
int FontFace::faceFor(char32_t cp, bool bold) { return impl_->faceFor(cp, bold); }
bool FontFace::hasGlyph(int face, char32_t cp) const {
    return face >= 0 && face < faceCount() && FT_Get_Char_Index(impl_->faces[static_cast<std::size_t>(face)].ft, cp) != 0;
}
bool FontFace::isBitmapFace(int face) const {
    if (face < 0 || face >= faceCount()) return false;
    FT_Face f = impl_->faces[static_cast<std::size_t>(face)].ft;
    return FT_HAS_FIXED_SIZES(f) && (FT_HAS_COLOR(f) || !FT_IS_SCALABLE(f));
}
std::pair<std::string, int> FontFace::faceFile(int face) const {
    if (face < 0 || face >= faceCount()) return {"", 0};
    auto& f = impl_->faces[static_cast<std::size_t>(face)];
    return {f.file, f.index};
}

namespace {
// Copies out of the glyph slot, which the next load overwrites. Rows are copied one by one because
// the pitch may be wider than the image. Formats other than grey and BGRA give nothing.
std::optional<FontFace::Bitmap> copyBitmap(FT_GlyphSlot g) {
    bool colour = g->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA; // coverage from its alpha
    if (g->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && !colour) return std::nullopt;
    FontFace::Bitmap b;
    b.width = static_cast<int>(g->bitmap.width);
    b.height = static_cast<int>(g->bitmap.rows);
    b.bearingX = g->bitmap_left;
    b.bearingY = g->bitmap_top;
    b.pixels.resize(static_cast<std::size_t>(b.width * b.height));
    for (int y = 0; y < b.height; ++y) {
        const unsigned char* row = g->bitmap.buffer + y * g->bitmap.pitch;
        if (colour)
            for (int x = 0; x < b.width; ++x)
                b.pixels[static_cast<std::size_t>(y * b.width + x)] = row[x * 4 + 3];
        else
            std::memcpy(b.pixels.data() + y * b.width, row, static_cast<std::size_t>(b.width));
    }
    return b;
}
} // namespace

std::optional<FontFace::Bitmap> FontFace::render(char32_t cp, bool bold) {
    int face = faceFor(cp, bold);
    if (face < 0) return std::nullopt;
    FT_Face f = impl_->faces[static_cast<std::size_t>(face)].ft;
    if (FT_Load_Char(f, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return std::nullopt;
    return copyBitmap(f->glyph);
}

// `place` gets the glyph's box in pixels, with y counted up from the cell's bottom, and answers
// with the box to fill. It is not called for bitmap faces or for outlines under a quarter pixel
// wide or high.
std::optional<FontFace::Bitmap> FontFace::renderGlyph(int face, unsigned glyph, const std::function<Box(Box)>& place) {
    if (face < 0 || face >= faceCount()) return std::nullopt;
    FT_Face f = impl_->faces[static_cast<std::size_t>(face)].ft;
    if (isBitmapFace(face)) {
        if (FT_Load_Glyph(f, glyph, FT_LOAD_RENDER | FT_LOAD_COLOR) != 0) return std::nullopt;
        return copyBitmap(f->glyph);
    }
    if (!place || !FT_IS_SCALABLE(f)) {
        if (FT_Load_Glyph(f, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return std::nullopt;
        return copyBitmap(f->glyph);
    }
    if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_HINTING) != 0 || f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    FT_Outline& outline = f->glyph->outline;
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    const CellMetrics& m = metrics_;
    Box in{(box.xMax - box.xMin) / 64.0, (box.yMax - box.yMin) / 64.0, box.xMin / 64.0,
           box.yMin / 64.0 + (m.height - m.baseline)};
    // Boxes under a quarter pixel would give unbounded scale factors.
    if (in.width >= 0.25 && in.height >= 0.25) {
        // From width 8 to 12 the scale is 1.5. A left edge at 1 then lands on 1.5, so a wanted x
        // of 0 needs a shift of -1.5 pixels, or -96 units.
        Box out = place(in);
        double sx = out.width / in.width, sy = out.height / in.height;
        FT_Matrix matrix{static_cast<FT_Fixed>(sx * 65536), 0, 0, static_cast<FT_Fixed>(sy * 65536)};
        FT_Outline_Transform(&outline, &matrix);
        // After scaling, move the box's corner to where the constraint put it (26.6 units).
        double dx = out.x - in.x * sx, dy = (out.y - (m.height - m.baseline)) - box.yMin / 64.0 * sy;
        FT_Outline_Translate(&outline, static_cast<FT_Pos>(std::lround(dx * 64)), static_cast<FT_Pos>(std::lround(dy * 64)));
    }
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_LIGHT) != 0) return std::nullopt;
    return copyBitmap(f->glyph);
}

GlyphAtlas::GlyphAtlas(FontFace& face, int size) : face_(face), size_(size) { reset(); }

// generation_ marks that old positions are void, contentVersion_ that pixels changed. Shelves
// start at 1 to keep an empty border.
void GlyphAtlas::reset() {
    pixels_.assign(static_cast<std::size_t>(size_ * size_), 0);
    entries_.clear();
    shelfX_ = shelfY_ = 1;
    shelfH_ = 0;
    ++generation_;
    ++contentVersion_;
}

// Fills shelves from left to right and top to bottom, with one empty pixel between images so that
// neighbours do not touch. An 8 by 16 image lands at (1, 1) and the next at x 10; the shelf below
// starts at 18 if 16 was the tallest. An image too large for an empty sheet fails before anything
// moves.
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

// Sprites come before fonts and are drawn for the cell's size. The space and the code points below
// it are cached without pixels.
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
            // With baseline 15 and a bearing of 11 the image starts 4 rows below the cell's top.
            e.offsetY = m.baseline - glyph->bearingY;
        } else {
            // No installed font has it: an empty box, so the character is seen to be there.
            w = m.width * (vt::charWidth(cp) == 2 ? 2 : 1) - 2;
            // A cell 9 wide and 19 high gets a 7 by 15 box, two rows clear at top and bottom.
            h = m.height - 4;
            pixels.assign(static_cast<std::size_t>(std::max(0, w * h)), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) pixels[static_cast<std::size_t>(y * w + x)] = 255;
            e.offsetX = 1;
            e.offsetY = 2;
        }
    }
    return store(key, e, w, h, pixels);
}

// `draw` runs only on a miss. Its bearingY is stored as the offset as it stands, not subtracted
// from the baseline as for font glyphs.
const AtlasEntry& GlyphAtlas::entry(std::uint64_t key, const std::function<FontFace::Bitmap()>& draw) {
    key |= 1ull << 63; // code point keys stay below 2^34
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    FontFace::Bitmap b = draw();
    AtlasEntry e;
    e.offsetX = b.bearingX;
    e.offsetY = b.bearingY;
    return store(key, e, b.width, b.height, b.pixels);
}

const AtlasEntry& GlyphAtlas::store(std::uint64_t key, AtlasEntry e, int w, int h, const std::vector<std::uint8_t>& pixels) {
    if (w > 0 && h > 0) {
        int x, y;
        if (!place(w, h, x, y)) {
            // Full: start over. Frames built against the old generation are rebuilt.
            reset();
            // On an emptied sheet only an image too large for it fails; the blank entry keeps
            // later lookups from drawing it again.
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
