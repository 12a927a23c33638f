#pragma once

#include "JSONValue.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane::OutputFormatter {

// Text from the workspace made safe for a terminal: control characters (C0 but tab and
// line feed, DEL, C1) become visible escapes such as "\x1b", so a name cannot move the
// cursor or colour the user's terminal.
std::string printable(std::string_view text);

// Pretty JSON with sorted keys; "null" for what cannot be encoded.
std::string json(const JSONValue& value);

// Tab-like rows (#, TYPE, NAME, PATH/URL, ACTIVE) as tab-separated lines, no header.
std::string tabTSV(const JSONValue& rows);

// Cells padded or cut to their widths (UTF-16 code units, 10 past the list), joined by two spaces.
std::string formatRow(const std::vector<std::string>& cells, const std::vector<int>& widths, bool useColor);

// The aligned table of tab-like rows with its header; the active row in green.
std::string tabTable(const JSONValue& rows, bool useColor);

inline constexpr const char* kBold = "\x1b[1m";
inline constexpr const char* kGreen = "\x1b[32m";
inline constexpr const char* kReset = "\x1b[0m";

} // namespace orvane::OutputFormatter
