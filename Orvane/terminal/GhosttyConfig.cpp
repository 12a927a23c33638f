/*
 * Writes terminal settings out as "key = value" text and parses such text back into a
 * GhosttyConfig. Both halves spell the same key names, so a key added to the generator needs a
 * branch in loadText, or its line comes back as an unknown field. Parsing does not stop at a bad
 * line: the field keeps its earlier value and a numbered diagnostic is appended. Loading twice
 * layers the second text over the first, while keybinds and diagnostics accumulate. loadFile only
 * adds the reading step in front of loadText.
 */
#include "terminal/GhosttyConfig.h"

#include "AtomicFileWriter.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace orvane {
namespace {

// Returns a view into the caller's buffer, so the text must outlive it. A carriage return is
// dropped only at the end, which lets CRLF files parse like LF ones.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Takes three, six or eight hex digits after at most one "#": "#FFF" and "1E1E2E" pass, while
// "##FFF" leaves four characters and fails, as does an empty value.
bool isHexColour(std::string_view v) {
    if (!v.empty() && v[0] == '#') v.remove_prefix(1);
    if (v.size() != 6 && v.size() != 8 && v.size() != 3) return false;
    for (char c : v)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The whole value must be a number: "12px", an empty value, a leading "+" and an overflowing
// number all give nullopt.
std::optional<long long> integer(std::string_view v) {
    long long out = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
    return out;
}

std::optional<bool> boolean(std::string_view v) {
    if (v == "true") return true;
    if (v == "false") return false;
    return std::nullopt;
}

} // namespace

// Only the length is handled, the digits are not checked: "585B70FF" becomes "#585B70", and "#FFF"
// stays "#FFF".
std::string normaliseSelectionColour(std::string colour) {
    if (!colour.empty() && colour[0] == '#') colour.erase(0, 1);
    if (colour.size() == 8) colour.resize(6);
    return "#" + colour;
}

std::string generateGhosttyConfigContent(const GhosttyConfigInputs& in) {
    std::vector<std::string> lines;
    lines.push_back("font-family = " + in.fontFamily);
    lines.push_back(fmt::format("font-size = {}", in.fontSize));
    lines.push_back("background = " + in.background);
    lines.push_back("foreground = " + in.foreground);
    lines.push_back("cursor-color = " + in.cursor);
    lines.push_back("cursor-text = " + in.cursorText);
    lines.push_back("selection-background = " + normaliseSelectionColour(in.selection));
    lines.push_back("selection-foreground = " + in.selectedText);
    // The value holds a second "=", as in "palette = 0=#45475A"; loadText splits it again for this
    // key.
    for (int i = 0; i < 16; ++i)
        lines.push_back(fmt::format("palette = {}={}", i, in.palette[i]));
    lines.push_back(std::string("cursor-style = ") + (in.cursorStyle == 0   ? "block"
                                                      : in.cursorStyle == 1 ? "bar"
                                                                            : "underline"));
    lines.push_back(std::string("cursor-style-blink = ") + (in.cursorBlinks ? "true" : "false"));
    lines.push_back(fmt::format("scrollback-limit-bytes = {}", in.scrollbackLimit));
    lines.push_back("mouse-hide-while-typing = true");
    lines.push_back("copy-on-select = clipboard");
    lines.push_back("confirm-close-surface = false");
    lines.push_back("desktop-notifications = true");
    lines.push_back("window-padding-x = 8");
    lines.push_back("window-padding-y = 8");
    lines.push_back("term = xterm-256color");
    lines.push_back("auto-update = off");
    lines.push_back("keybind = cmd+enter=unbind");
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text + "\n";
}

void GhosttyConfig::loadText(std::string_view text) {
    int lineNumber = 0;
    while (!text.empty()) {
        // With no newline left, find gives npos, so substr takes the rest of the text and the loop
        // ends after this line.
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Counted before blank and comment lines are skipped, so diagnostics match the line
        // numbers of the file.
        ++lineNumber;
        line = trim(line);
        // "#" opens a comment only at the start of a line; after the "=" it belongs to a colour.
        if (line.empty() || line[0] == '#') continue;
        // The first "=" separates key and value, so "keybind = cmd+enter=unbind" keeps
        // "cmd+enter=unbind" whole.
        auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            diagnostics.push_back(fmt::format("line {}: expected key = value", lineNumber));
            continue;
        }
        std::string key(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        auto bad = [&] {
            diagnostics.push_back(fmt::format("line {}: invalid value for {}: {}", lineNumber, key, value));
        };
        auto colour = [&](std::string& field) {
            if (isHexColour(value))
                field = std::string(value);
            else
                bad();
        };
        auto flag = [&](bool& field) {
            if (auto b = boolean(value))
                field = *b;
            else
                bad();
        };
        if (key == "font-family")
            fontFamily = std::string(value);
        else if (key == "font-size") {
            // Sizes 1 to 399 are accepted; for anything else the previous size stays.
            if (auto n = integer(value); n && *n > 0 && *n < 400)
                fontSize = static_cast<int>(*n);
            else
                bad();
        } else if (key == "background")
            colour(background);
        else if (key == "foreground")
            colour(foreground);
        else if (key == "cursor-color")
            colour(cursorColor);
        else if (key == "cursor-text")
            colour(cursorText);
        else if (key == "selection-background")
            colour(selectionBackground);
        else if (key == "selection-foreground")
            colour(selectionForeground);
        else if (key == "palette") {
            auto inner = value.find('=');
            auto index =
                inner == std::string_view::npos ? std::nullopt : integer(trim(value.substr(0, inner)));
            std::string_view c = inner == std::string_view::npos ? value : trim(value.substr(inner + 1));
            if (index && *index >= 0 && *index < 256 && isHexColour(c)) {
                // Indexes 16 to 255 are valid but have no slot in the 16-entry array, so they pass
                // without a diagnostic and are not stored.
                if (*index < 16) palette[static_cast<std::size_t>(*index)] = std::string(c);
            } else {
                bad();
            }
        } else if (key == "cursor-style") {
            if (value == "block" || value == "bar" || value == "underline")
                cursorStyle = std::string(value);
            else
                bad();
        } else if (key == "cursor-style-blink")
            flag(cursorBlink);
        else if (key == "scrollback-limit-bytes") {
            if (auto n = integer(value); n && *n >= 0)
                scrollbackLimitBytes = *n;
            else
                bad();
        } else if (key == "mouse-hide-while-typing")
            flag(mouseHideWhileTyping);
        else if (key == "copy-on-select") {
            if (value == "true" || value == "false" || value == "clipboard")
                copyOnSelect = std::string(value);
            else
                bad();
        } else if (key == "confirm-close-surface")
            flag(confirmCloseSurface);
        else if (key == "desktop-notifications")
            flag(desktopNotifications);
        else if (key == "window-padding-x") {
            if (auto n = integer(value); n && *n >= 0)
                paddingX = static_cast<int>(*n);
            else
                bad();
        } else if (key == "window-padding-y") {
            if (auto n = integer(value); n && *n >= 0)
                paddingY = static_cast<int>(*n);
            else
                bad();
        } else if (key == "term")
            term = std::string(value);
        else if (key == "auto-update") {
            // The value is only checked, since no field holds it.
            if (value != "off" && value != "check" && value != "download") bad();
        } else if (key == "keybind")
            keybinds.emplace_back(value);
        else
            diagnostics.push_back(fmt::format("line {}: unknown field: {}", lineNumber, key));
    }
}

// True means the file was read, not that it parsed without diagnostics. A failed read leaves the
// settings as they were and adds one diagnostic.
bool GhosttyConfig::loadFile(const std::filesystem::path& file) {
    auto text = readWholeFile(file);
    if (!text) {
        diagnostics.push_back("could not read " + file.string());
        return false;
    }
    loadText(*text);
    return true;
}

// The default 10,000,000 bytes give 100,000 lines; 5,000 bytes would give 50 and are raised to
// 100. Clamping before the cast keeps the result within a 32-bit long.
long GhosttyConfig::scrollbackLines() const {
    // About a hundred bytes a line, the size of a typical wide line with its styles.
    return static_cast<long>(std::clamp<std::int64_t>(scrollbackLimitBytes / 100, 100, 1'000'000));
}

} // namespace orvane
