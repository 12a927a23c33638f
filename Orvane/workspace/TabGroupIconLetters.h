#pragma once

// Letter and digit icons of groups and spaces: a character in a circle or a square, named like
// "a.circle.fill" or "7.square".
#include <string>
#include <vector>

namespace orvane::LetterCatalog {

struct Style {
    std::string title, suffix;
};
// a…z then 0…9.
const std::vector<std::string>& characters();
const std::vector<Style>& styles();
bool contains(const std::string& symbolName);

} // namespace orvane::LetterCatalog
