/*
 * Finds the link under one cell of the view and turns link text into a URL to open. findLink
 * prefers a hyperlink stored on the cell; otherwise it joins soft-wrapped rows into one UTF-16
 * string, runs the ICU pattern over it and maps the match offsets back to cells. LinkLookup
 * repeats that work only when the cell or the core's change count differs. linkTarget is
 * independent of the grid and needs just the text and two folders.
 */
#include "LinkDetector.h"

#include "VtCore.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace orvane::vt {

namespace {

// URLs of the listed schemes, paths that start with "./", "../", "~/", "$VAR/", a dotted
// folder or "/", and relative paths with a "/" and a "." — tried in that order.
const char16_t* const kURL = uR"re((?:https?://|mailto:|ftp://|file:|ssh:|git://|ssh://|tel:|magnet:|ipfs://|ipns://|gemini://|gopher://|news:)(?:(?:\[[\:0-9a-fA-F]+\](?::[0-9]+)?)|[\w\-.~:/?#@!$&*+,;=%]|(?<=[\w\-.~:/?#@!$&*+,;=%])(?:[\(\[]\w*[\)\]]))+(?<![,.]))re";
// The closing lookbehinds refuse a final colon, so "./a.c:" in a message links as "./a.c". Spaces
// may continue a path, but not where the next word starts another path or URL.
const char16_t* const kPath = uR"re((?:\.\.\/|\.\/|(?<!\w)~\/|(?:[\w][\w\-.]*\/)*(?<!\w)\$[A-Za-z_]\w*\/|\.[\w][\w\-.]*\/|(?<![\w~\/])\/(?!\/))(?:(?=[\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]*[\/.])*(?<!:)|(?![\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]+)*(?<!:)))re";
// The leading lookahead demands a dot somewhere in the run: "src/main.c" matches, "and/or" does
// not.
const char16_t* const kRelative = uR"re((?=[\w\-.~:\/?#@!$&*+;=%]*\.)(?<!\$\d{0,20})(?<!\w)[\w][\w\-.]*\/[\w\-.~:\/?#@!$&*+;=%]+(?<!:))re";

const icu::RegexPattern& compiled() {
    // Compiled once on first use and kept for the life of the process. The pattern is a constant,
    // so a compile error can't be recovered from at run time and aborts.
    static icu::RegexPattern* regex = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse{};
        icu::UnicodeString text(LinkDetector::pattern().data(), static_cast<int32_t>(LinkDetector::pattern().size()));
        auto* p = icu::RegexPattern::compile(text, 0, parse, status);
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "link pattern does not compile at offset %d\n", parse.offset);
            std::abort();
        }
        return p;
    }();
    return *regex;
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Code points past the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600, which
        // gives 0xD83D and 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    }
}

// Zero is refused as well as surrogates, so a cell without a character falls through to the space
// in textLink.
bool isScalar(char32_t cp) { return cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff); }

// Compares URIs rather than link indexes, so every visible cell with the same target lights up
// together, even when the cells are not adjacent.
std::optional<VtLink> hyperlinkLink(const Core& core, const std::string& uri) {
    VtLink link{uri, {}, true};
    for (int y = 0; y < core.rows(); ++y) {
        const Row& row = core.viewRow(y);
        for (int x = 0; x < static_cast<int>(row.cells.size()) && x < core.cols(); ++x) {
            const Cell& c = row.cells[static_cast<std::size_t>(x)];
            if (!c.link) continue;
            const Hyperlink* h = core.hyperlink(c.link);
            if (h && h->uri == uri) link.cells.emplace_back(x, y);
        }
    }
    return link;
}

// Ties a grid cell to its half-open range of UTF-16 units in the joined text.
struct LineCell {
    int x, y, start, end;
    bool wide;
};

std::optional<VtLink> textLink(const Core& core, int px, int py) {
    const int cols = core.cols(), rows = core.rows();
    // Limits how many wrapped rows are joined in each direction, counting the pointer's own row.
    // At 80 columns 1024 / 80 is 12, halved to 6, so up to 5 rows above and 5 below; past 512
    // columns it is 0 and no rows are joined. findLink has checked the cell against the grid, so
    // cols is at least 1 here.
    const int budget = std::max(1, 1024 / cols) / 2;
    int first = py, looked = 1;
    while (looked < budget && first > 0 && core.viewRow(first - 1).wrapped) {
        --first;
        ++looked;
    }
    int last = py;
    looked = 1;
    while (looked < budget && last < rows - 1 && core.viewRow(last).wrapped) {
        ++last;
        ++looked;
    }
    std::u16string text;
    std::vector<LineCell> cells;
    int pointer = -1; // index into cells
    for (int y = first; y <= last; ++y) {
        const Row& row = core.viewRow(y);
        for (int x = 0; x < cols; ++x) {
            const Cell* c = x < static_cast<int>(row.cells.size()) ? &row.cells[static_cast<std::size_t>(x)] : nullptr;
            // Skipped without adding a space, which would cut a link in two at the row break.
            if (c && (c->attrs & WrapSpacer)) continue;
            if (c && (c->attrs & WideSpacer)) {
                // The right half of a wide character has no entry of its own, so pointing at it
                // selects the character just added.
                if (x == px && y == py && !cells.empty()) pointer = static_cast<int>(cells.size()) - 1;
                continue;
            }
            int start = static_cast<int>(text.size());
            bool any = false;
            if (c && isScalar(c->cp)) {
                appendUtf16(text, c->cp);
                any = true;
                if (const auto* extra = row.extra(x))
                    for (char32_t e : *extra)
                        if (isScalar(e)) appendUtf16(text, e);
            }
            // Blank cells and columns past the stored row still add a space, keeping text on
            // either side of a gap apart.
            if (!any) text.push_back(u' ');
            if (x == px && y == py) pointer = static_cast<int>(cells.size());
            cells.push_back({x, y, start, static_cast<int>(text.size()), c && c->isWide()});
        }
    }
    if (pointer < 0) return std::nullopt;
    // Offsets count UTF-16 units, as ICU's do, so they compare directly even after characters
    // outside the 16-bit range.
    const int at = cells[static_cast<std::size_t>(pointer)].start;
    for (const auto& m : LinkDetector::matches(text)) {
        if (at < m.start || at >= m.end) continue;
        VtLink link{m.text, {}, false};
        for (const auto& lc : cells) {
            if (lc.start < m.start || lc.start >= m.end) continue;
            link.cells.emplace_back(lc.x, lc.y);
            // Adds the right half back, since its spacer was left out of cells and would otherwise
            // not be underlined.
            if (lc.wide && lc.x + 1 < cols) link.cells.emplace_back(lc.x + 1, lc.y);
        }
        return link;
    }
    return std::nullopt;
}

bool hasScheme(const std::string& text) {
    static const char* const schemes[] = {"http://", "https://", "mailto:", "ftp://",   "file:",
                                          "ssh:",    "git://",   "ssh://",  "tel:",     "magnet:",
                                          "ipfs://", "ipns://",  "gemini://", "gopher://", "news:"};
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    for (const char* s : schemes)
        if (lower.starts_with(s)) return true;
    return false;
}

std::string fileURL(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char ch : path) {
        if (std::isalnum(ch) || std::strchr("/-._~!$&'()*+,;=:@", ch)) {
            out.push_back(static_cast<char>(ch));
        } else {
            out.push_back('%');
            out.push_back(hex[ch >> 4]);
            out.push_back(hex[ch & 15]);
        }
    }
    return out;
}

} // namespace

std::map<int, std::set<int>> VtLink::hoverCells() const {
    std::map<int, std::set<int>> out;
    for (auto [x, y] : cells)
        out[y].insert(x);
    return out;
}

const std::u16string& LinkDetector::pattern() {
    // Alternatives are tried left to right at each position, so a URL wins over a path starting at
    // the same place.
    static const std::u16string joined = std::u16string(kURL) + u"|" + kPath + u"|" + kRelative;
    return joined;
}

std::vector<LinkDetector::Match> LinkDetector::matches(const std::u16string& text) {
    std::vector<Match> out;
    UErrorCode status = U_ZERO_ERROR;
    // The alias borrows the caller's buffer and the matcher refers to input, so both must outlive
    // the search.
    icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size())); // read-only alias
    std::unique_ptr<icu::RegexMatcher> m(compiled().matcher(input, status));
    if (U_FAILURE(status)) return out;
    // Each find resumes after the previous match, so results come in text order and don't overlap.
    while (m->find(status) && U_SUCCESS(status)) {
        int32_t s = m->start(status), e = m->end(status);
        if (U_FAILURE(status)) break;
        std::string utf8;
        input.tempSubStringBetween(s, e).toUTF8String(utf8);
        out.push_back({s, e, std::move(utf8)});
    }
    return out;
}

std::optional<VtLink> findLink(const Core& core, int col, int row) {
    if (col < 0 || row < 0 || col >= core.cols() || row >= core.rows()) return std::nullopt;
    const Row& r = core.viewRow(row);
    if (col < static_cast<int>(r.cells.size())) {
        // Index 0 means no stored hyperlink. An index that resolves to nothing, or to an empty
        // URI, falls back to searching the text.
        if (std::uint16_t index = r.cells[static_cast<std::size_t>(col)].link) {
            if (const Hyperlink* h = core.hyperlink(index); h && !h->uri.empty()) return hyperlinkLink(core, h->uri);
        }
    }
    return textLink(core, col, row);
}

std::optional<VtLink> LinkLookup::link(const Core& core, int col, int row) {
    // An empty result is cached too, so resting on plain text costs no new search until the
    // terminal changes.
    if (valid_ && col == col_ && row == row_ && change_ == core.changeCount()) return cached_;
    ++lookups_;
    cached_ = findLink(core, col, row);
    valid_ = true;
    col_ = col;
    row_ = row;
    change_ = core.changeCount();
    return cached_;
}

std::optional<std::string> linkTarget(const std::string& text, bool isHyperlink, const std::string& pwd,
                                      const std::string& home) {
    namespace fs = std::filesystem;
    if (text.empty()) return std::nullopt;
    if (isHyperlink || hasScheme(text)) return text;
    // Absolute paths are turned into URLs without checking that they exist; only home and relative
    // paths are looked up on disk below.
    if (text.starts_with("/")) return fileURL(text);
    fs::path path;
    if (text.starts_with("~/")) {
        if (home.empty()) return std::nullopt;
        path = fs::path(home) / text.substr(2);
    } else {
        if (pwd.empty()) return std::nullopt;
        path = fs::path(pwd) / text;
    }
    // Resolves dots by text alone, without following symbolic links: "../a" in "/home/u/src"
    // becomes "/home/u/a".
    path = path.lexically_normal();
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so such a path
    // yields no target.
    if (!fs::exists(path, ec)) return std::nullopt;
    std::string s = path.string();
    // Drops a folder's trailing slash, but leaves the root "/" whole.
    if (s.size() > 1 && s.ends_with('/')) s.pop_back();
    return fileURL(s);
}

} // namespace orvane::vt
