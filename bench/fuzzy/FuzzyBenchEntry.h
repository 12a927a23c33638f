#pragma once

#include "foundation/FuzzyMatcher.h"

#include <iostream>
#include <string>
#include <vector>

namespace orvane::bench {

// A file-index entry as the quick-open palette hands it to the matcher.
struct PathEntry {
    std::string id;
    std::string path;
    std::u32string nameLower;
    std::u32string nameChars;
};

inline PathEntry makeEntry(std::string path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto chars = FuzzyMatcher::characters(name);
    return {path, path, FuzzyMatcher::lowered(chars), std::move(chars)};
}

inline std::vector<PathEntry> readEntries(std::istream& in) {
    std::vector<PathEntry> entries;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) entries.push_back(makeEntry(std::move(line)));
    return entries;
}

} // namespace orvane::bench
