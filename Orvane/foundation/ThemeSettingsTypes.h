#pragma once

#include "JSONValue.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

// A font choice of the terminal or of the code preview. Both JSON keys are required.
struct TerminalFontConfig {
    std::string family = "JetBrains Mono";
    int size = 12;
    bool operator==(const TerminalFontConfig&) const = default;

    static const std::vector<int>& fontSizes();
    // Fixed-pitch families, computed once per process.
    static const std::vector<std::string>& availableFonts();
};

struct PreviewFontConfig {
    std::string family = "JetBrains Mono";
    int size = 13;
    bool operator==(const PreviewFontConfig&) const = default;

    static const std::vector<int>& fontSizes() { return TerminalFontConfig::fontSizes(); }
    static const std::vector<std::string>& availableFonts() { return TerminalFontConfig::availableFonts(); }
};

namespace FontLookup {
// Whether asking for this family gives that family rather than a substitute.
bool isAvailable(const std::string& family);
// The fixed-pitch rule over the installed families, before any caching.
std::vector<std::string> computeAvailableFonts();
} // namespace FontLookup

// Colours of a terminal: "#RRGGBB" or "#RRGGBBAA" texts. All 23 keys are required when reading.
struct TerminalThemeColors {
    std::string background, foreground, cursor, cursorText, selection, selectedText, bold;
    std::string ansi0, ansi1, ansi2, ansi3, ansi4, ansi5, ansi6, ansi7, ansi8, ansi9, ansi10, ansi11, ansi12,
        ansi13, ansi14, ansi15;
    bool operator==(const TerminalThemeColors&) const = default;

    static TerminalThemeColors defaultDark();
    static TerminalThemeColors defaultLight();
    // The colours of a built-in terminal theme of exactly that name; none for any other name.
    static std::optional<TerminalThemeColors> preset(const std::string& name);
    static constexpr const char* darkPresetName = "Orvane dark";
    static constexpr const char* lightPresetName = "Atom One Light";
};

// Colours of the code editor and file preview. All 15 keys are required when reading.
struct PreviewThemeColors {
    std::string background, foreground, selection, lineNumber, lineNumberBackground, keyword, string, comment,
        number, function, variable, type, constant, operator_, attribute;
    bool operator==(const PreviewThemeColors&) const = default;

    static PreviewThemeColors defaultDark();
    static PreviewThemeColors defaultLight();
    // The colours of a built-in file-preview theme of exactly that name; none for any other name.
    static std::optional<PreviewThemeColors> preset(const std::string& name);
    static constexpr const char* darkPresetName = "Atom One Dark";
    static constexpr const char* lightPresetName = "Atom One Light";
};

// Whether the colours come from a named theme or were edited by the user.
struct ThemeSelection {
    struct Preset {
        std::string name;
        bool operator==(const Preset&) const = default;
    };
    struct Custom {
        bool operator==(const Custom&) const = default;
    };
    std::variant<Preset, Custom> value = Custom{};

    static ThemeSelection preset(std::string name) { return {Preset{std::move(name)}}; }
    static ThemeSelection custom() { return {Custom{}}; }
    const std::string* presetName() const {
        auto* p = std::get_if<Preset>(&value);
        return p ? &p->name : nullptr;
    }
    bool operator==(const ThemeSelection&) const = default;
};

// JSON forms. Readers throw nlohmann's errors on a missing or mistyped key; callers treat that
// as an absent value.
void to_json(JSONValue& j, const TerminalFontConfig& v);
void from_json(const JSONValue& j, TerminalFontConfig& v);
void to_json(JSONValue& j, const PreviewFontConfig& v);
void from_json(const JSONValue& j, PreviewFontConfig& v);
void to_json(JSONValue& j, const TerminalThemeColors& v);
void from_json(const JSONValue& j, TerminalThemeColors& v);
void to_json(JSONValue& j, const PreviewThemeColors& v);
void from_json(const JSONValue& j, PreviewThemeColors& v);
void to_json(JSONValue& j, const ThemeSelection& v);
void from_json(const JSONValue& j, ThemeSelection& v);

} // namespace orvane
