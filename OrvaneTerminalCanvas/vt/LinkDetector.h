#pragma once

#include "CanvasApi.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvane::vt {

class Core;

// A link under the pointer: a hyperlink the program attached to cells, or a URL or path
// recognised in the text of the logical line.
struct ORVANE_CANVAS_API VtLink {
    std::string url;
    std::vector<std::pair<int, int>> cells; // (column, row) in the viewport, row-major
    bool isHyperlink = false;
    std::map<int, std::set<int>> hoverCells() const; // row -> columns, for drawing
    bool operator==(const VtLink&) const = default;
};

// The patterns that recognise links in terminal text.
struct ORVANE_CANVAS_API LinkDetector {
    struct Match {
        int start = 0, end = 0; // UTF-16 offsets, half-open
        std::string text;       // UTF-8
    };
    static const std::u16string& pattern();
    static std::vector<Match> matches(const std::u16string& text);
};

// The link at a viewport cell, or nothing.
ORVANE_CANVAS_API std::optional<VtLink> findLink(const Core& core, int col, int row);

// Remembers the last answer, so hovering within one cell costs one comparison; any change of
// the terminal's contents, size or scroll position makes it look again.
class ORVANE_CANVAS_API LinkLookup {
public:
    std::optional<VtLink> link(const Core& core, int col, int row);
    std::uint64_t lookups() const { return lookups_; }

private:
    bool valid_ = false;
    int col_ = -1, row_ = -1;
    std::uint64_t change_ = 0;
    std::optional<VtLink> cached_;
    std::uint64_t lookups_ = 0;
};

// What opening a link reaches: the URL itself for a hyperlink or a known scheme, a file URL for
// a path ("~/" against `home`, relative ones against the terminal's folder `pwd`). "~/" and
// relative paths must exist; nothing when no URL can be formed.
ORVANE_CANVAS_API std::optional<std::string> linkTarget(const std::string& text, bool isHyperlink,
                                                        const std::string& pwd, const std::string& home);

} // namespace orvane::vt
