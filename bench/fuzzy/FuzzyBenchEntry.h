#pragma once

#include "foundation/FuzzyMatcher.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::bench {

// A file-index entry as the quick-open palette hands it to the matcher: views into one
// contiguous store, as an index kept in memory would hold them.
struct PathEntry {
    std::string_view id;
    std::string_view path;
    std::u32string_view nameLower;
    std::u32string_view nameChars;
};

class PathIndex {
public:
    // One path a line.
    void load(std::string text) {
        text_ = std::move(text);
        std::vector<std::pair<std::size_t, std::size_t>> lines;
        for (std::size_t start = 0; start < text_.size();) {
            auto end = text_.find('\n', start);
            if (end == std::string::npos) end = text_.size();
            if (end > start) lines.emplace_back(start, end - start);
            start = end + 1;
        }
        std::vector<std::pair<std::size_t, std::size_t>> names;
        names.reserve(lines.size());
        chars_.reserve(2 * text_.size());
        for (auto [start, length] : lines) {
            std::string_view path(text_.data() + start, length);
            auto slash = path.find_last_of('/');
            auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
            auto chars = FuzzyMatcher::characters(name);
            names.emplace_back(chars_.size(), chars.size());
            chars_ += chars;
            chars_ += FuzzyMatcher::lowered(chars);
        }
        entries_.clear();
        entries_.reserve(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string_view path(text_.data() + lines[i].first, lines[i].second);
            std::u32string_view all(chars_);
            auto [at, n] = names[i];
            entries_.push_back({path, path, all.substr(at + n, n), all.substr(at, n)});
        }
    }
    const std::vector<PathEntry>& entries() const { return entries_; }

private:
    std::string text_;
    std::u32string chars_;
    std::vector<PathEntry> entries_;
};

inline std::string readAll(std::FILE* in) {
    std::string out;
    out.reserve(16 << 20);
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        out.append(buffer, n);
    return out;
}

} // namespace orvane::bench
