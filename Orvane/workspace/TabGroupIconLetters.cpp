/*
 * Builds the lists of letter icons and checks names against them. Both lists are function-local
 * statics, filled on first use and then shared by reference, and contains accepts a name only when
 * each of its two halves is found there.
 */
#include "workspace/TabGroupIconLetters.h"

#include <algorithm>

namespace orvane::LetterCatalog {

const std::vector<std::string>& characters() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (char c = 'a'; c <= 'z'; ++c) out.emplace_back(1, c);
        for (char c = '0'; c <= '9'; ++c) out.emplace_back(1, c);
        return out;
    }();
    return list;
}

const std::vector<Style>& styles() {
    static const std::vector<Style> list = {
        {"Square, filled", "square.fill"}, {"Square", "square"}, {"Circle, filled", "circle.fill"}, {"Circle", "circle"}};
    return list;
}

bool contains(const std::string& name) {
    auto dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
    // The split is at the first dot, so "a.circle.fill" gives "a" and "circle.fill", which must
    // match a whole suffix.
    auto first = name.substr(0, dot), rest = name.substr(dot + 1);
    if (std::ranges::find(characters(), first) == characters().end()) return false;
    return std::ranges::any_of(styles(), [&](const Style& s) { return s.suffix == rest; });
}

} // namespace orvane::LetterCatalog
