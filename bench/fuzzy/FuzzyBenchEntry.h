#pragma once

#include "foundation/FuzzyMatcher.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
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
    // One path a line. One pass: each name's characters, as written and lowered, are appended
    // to one store; plain ASCII names (nearly all paths) are converted in place, without the
    // two strings per entry that the general conversion makes.
    void load(std::string text) {
        text_ = std::move(text);
        struct Line {
            std::size_t start, length, at, n;
        };
        std::vector<Line> lines;
        lines.reserve(text_.size() / 48 + 16);
        // Room for every name twice, so the store never grows by copying; only the pages
        // written are ever touched.
        chars_ = std::make_unique_for_overwrite<char32_t[]>(2 * text_.size() + 1);
        std::size_t used = 0;
        const char* data = text_.data();
        for (std::size_t start = 0; start < text_.size();) {
            auto* nl = static_cast<const char*>(std::memchr(data + start, '\n', text_.size() - start));
            std::size_t end = nl ? static_cast<std::size_t>(nl - data) : text_.size();
            if (end > start) {
                std::string_view path(data + start, end - start);
                auto slash = path.find_last_of('/');
                auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
                std::size_t at = used, n = 0;
                bool ascii = true;
                for (unsigned char c : name) ascii = ascii && c < 0x80;
                if (ascii) {
                    n = name.size();
                    char32_t* out = chars_.get() + at;
                    for (std::size_t i = 0; i < n; ++i) {
                        char32_t c = static_cast<unsigned char>(name[i]);
                        out[i] = c;
                        out[n + i] = c >= U'A' && c <= U'Z' ? c + 32 : c;
                    }
                } else {
                    // Composition never makes more characters than bytes, so it fits.
                    auto chars = FuzzyMatcher::characters(name);
                    n = chars.size();
                    std::copy(chars.begin(), chars.end(), chars_.get() + at);
                    auto lower = FuzzyMatcher::lowered(chars);
                    std::copy(lower.begin(), lower.end(), chars_.get() + at + n);
                }
                used += 2 * n;
                lines.push_back({start, end - start, at, n});
            }
            start = end + 1;
        }
        entries_.clear();
        entries_.reserve(lines.size());
        std::u32string_view all(chars_.get(), used);
        for (const auto& l : lines) {
            std::string_view path(data + l.start, l.length);
            entries_.push_back({path, path, all.substr(l.at + l.n, l.n), all.substr(l.at, l.n)});
        }
    }
    const std::vector<PathEntry>& entries() const { return entries_; }

private:
    std::string text_;
    std::unique_ptr<char32_t[]> chars_;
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
