/*
 * Holds the built-in colour themes and the font choices, and reads and writes them as JSON. Each
 * colour struct has a table that pairs a JSON key with a member pointer, and two templates walk
 * it, one per direction, so a new colour has to go into the struct, its table and its default
 * palettes. Readers build a separate value and assign it only once the input has passed, so a
 * throw leaves the target as it was. Font families come from fontconfig: the list is gathered on
 * first use and kept, while FontLookup queries afresh on each call.
 */
#include "foundation/ThemeSettingsTypes.h"

#include <algorithm>
#include <array>
#include <fontconfig/fontconfig.h>
#include <set>
#include <utility>

namespace orvane {

namespace {

using TerminalField = std::pair<const char*, std::string TerminalThemeColors::*>;
// Drives both reading and writing, so a colour missing here would be neither saved nor required.
// The stated size must equal the number of rows: a larger one would compile and leave null keys
// and null member pointers at the end.
constexpr std::array<TerminalField, 23> kTerminalFields{{
    {"background", &TerminalThemeColors::background},
    {"foreground", &TerminalThemeColors::foreground},
    {"cursor", &TerminalThemeColors::cursor},
    {"cursorText", &TerminalThemeColors::cursorText},
    {"selection", &TerminalThemeColors::selection},
    {"selectedText", &TerminalThemeColors::selectedText},
    {"bold", &TerminalThemeColors::bold},
    {"ansi0", &TerminalThemeColors::ansi0},
    {"ansi1", &TerminalThemeColors::ansi1},
    {"ansi2", &TerminalThemeColors::ansi2},
    {"ansi3", &TerminalThemeColors::ansi3},
    {"ansi4", &TerminalThemeColors::ansi4},
    {"ansi5", &TerminalThemeColors::ansi5},
    {"ansi6", &TerminalThemeColors::ansi6},
    {"ansi7", &TerminalThemeColors::ansi7},
    {"ansi8", &TerminalThemeColors::ansi8},
    {"ansi9", &TerminalThemeColors::ansi9},
    {"ansi10", &TerminalThemeColors::ansi10},
    {"ansi11", &TerminalThemeColors::ansi11},
    {"ansi12", &TerminalThemeColors::ansi12},
    {"ansi13", &TerminalThemeColors::ansi13},
    {"ansi14", &TerminalThemeColors::ansi14},
    {"ansi15", &TerminalThemeColors::ansi15},
}};

using PreviewField = std::pair<const char*, std::string PreviewThemeColors::*>;
// The JSON key "operator_" carries the same underscore as the member, which needs it because
// operator is a C++ keyword.
constexpr std::array<PreviewField, 15> kPreviewFields{{
    {"background", &PreviewThemeColors::background},
    {"foreground", &PreviewThemeColors::foreground},
    {"selection", &PreviewThemeColors::selection},
    {"lineNumber", &PreviewThemeColors::lineNumber},
    {"lineNumberBackground", &PreviewThemeColors::lineNumberBackground},
    {"keyword", &PreviewThemeColors::keyword},
    {"string", &PreviewThemeColors::string},
    {"comment", &PreviewThemeColors::comment},
    {"number", &PreviewThemeColors::number},
    {"function", &PreviewThemeColors::function},
    {"variable", &PreviewThemeColors::variable},
    {"type", &PreviewThemeColors::type},
    {"constant", &PreviewThemeColors::constant},
    {"operator_", &PreviewThemeColors::operator_},
    {"attribute", &PreviewThemeColors::attribute},
}};

template <typename T, std::size_t N>
void fieldsToJSON(JSONValue& j, const T& v,
                  const std::array<std::pair<const char*, std::string T::*>, N>& fields) {
    j = JSONValue::object();
    for (const auto& [key, member] : fields)
        j[key] = v.*member;
}

template <typename T, std::size_t N>
void fieldsFromJSON(const JSONValue& j, T& v,
                    const std::array<std::pair<const char*, std::string T::*>, N>& fields) {
    // Filled aside because at() throws on a missing key and get() on a value that is not a string;
    // v then still holds its old colours rather than a mix.
    T out;
    for (const auto& [key, member] : fields)
        out.*member = j.at(key).template get<std::string>();
    v = std::move(out);
}

template <typename Font> void fontFromJSON(const JSONValue& j, Font& v) {
    Font out;
    out.family = j.at("family").get<std::string>();
    const auto& size = j.at("size");
    // get<int>() would also accept a boolean and turn true into 1, so anything but a number is
    // refused first.
    if (!size.is_number()) throw JSONValue::type_error::create(302, "size must be a number", &size);
    if (size.is_number_float()) {
        double d = size.get<double>();
        // A float is accepted if it survives the trip through int: 13.0 does, while 12.5 becomes
        // 12 and is refused.
        if (d != static_cast<double>(static_cast<int>(d)))
            throw JSONValue::type_error::create(302, "size must be a whole number", &size);
    }
    out.size = size.is_number_float() ? static_cast<int>(size.get<double>()) : size.get<int>();
    v = std::move(out);
}

bool isFixedPitch(FcPattern* font) {
    int spacing = FC_PROPORTIONAL;
    // A font that states no spacing counts as proportional.
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch) return false;
    return spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
}

std::string lowered(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which the
    // bytes of a UTF-8 name are where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

const std::vector<int>& TerminalFontConfig::fontSizes() {
    // Sizes 9 to 24 inclusive, built on the first call; the returned reference stays valid because
    // the vector is static.
    static const std::vector<int> sizes = [] {
        std::vector<int> out;
        for (int s = 9; s <= 24; ++s)
            out.push_back(s);
        return out;
    }();
    return sizes;
}

namespace FontLookup {

bool isAvailable(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddDouble(pattern, FC_SIZE, 12.0);
    // FcFontMatch expects a pattern that has been through both substitutions, the configuration's
    // rules first and the defaults after.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Fontconfig answers with its closest font even when the family is not installed, so a match
    // alone proves nothing; the returned family name has to equal the requested one, ignoring
    // case.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool available = false;
    if (match) {
        // Points into match, so the comparison must finish before match is destroyed.
        FcChar8* matched = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched)
            available = lowered(reinterpret_cast<const char*>(matched)) == lowered(family);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return available;
}

std::vector<std::string> computeAvailableFonts() {
    // A family is listed once per style, such as regular and bold; the set keeps one copy of each
    // name.
    std::set<std::string> fixed;
    FcPattern* pattern = FcPatternCreate();
    // Listed fonts carry only the properties asked for here. Without FC_SPACING, isFixedPitch
    // would reject every one of them.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            // The string belongs to the font set. Inserting it copies it into a std::string before
            // the set is destroyed.
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family)
                continue;
            if (isFixedPitch(set->fonts[i])) fixed.insert(reinterpret_cast<const char*>(family));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::vector<std::string> out(fixed.begin(), fixed.end());
    // These two are offered whenever they are installed, even if their spacing entry kept them out
    // of the scan. The find avoids a duplicate, and the sort afterwards is needed because they are
    // appended at the end.
    for (const char* wanted : {"JetBrains Mono", "Geist Mono"}) {
        if (std::find(out.begin(), out.end(), wanted) == out.end() && isAvailable(wanted))
            out.push_back(wanted);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace FontLookup

const std::vector<std::string>& TerminalFontConfig::availableFonts() {
    // Fonts installed while the program runs do not show up until it restarts.
    static const std::vector<std::string> fonts = FontLookup::computeAvailableFonts();
    return fonts;
}

TerminalThemeColors TerminalThemeColors::defaultDark() {
    // Values go by position and must follow the declaration order: seven named colours from
    // background to bold, then ansi0 to ansi15. The fifth, selection, has an alpha part, 40.
    // Leaving one out would still compile, but shift the later colours and leave ansi15 empty.
    return {"#0b1118", "#d7e5ed", "#73e0d6", "#0b1118", "#73e0d640", "#ffffff", "#ffffff", "#000000",
            "#ff5555", "#50fa7b", "#f1fa8c", "#bd93f9", "#ff79c6",   "#8be9fd", "#bbbbbb", "#555555",
            "#ff5555", "#50fa7b", "#f1fa8c", "#bd93f9", "#ff79c6",   "#8be9fd", "#ffffff"};
}

TerminalThemeColors TerminalThemeColors::defaultLight() {
    return {"#F9F9F9", "#2A2C33", "#BBBBBB", "#FFFFFF", "#EDEDED", "#2A2C33", "#000000", "#000000",
            "#DE3E35", "#3F953A", "#D2B67C", "#2F5AF3", "#950095", "#3F953A", "#BBBBBB", "#000000",
            "#DE3E35", "#3F953A", "#D2B67C", "#2F5AF3", "#A00095", "#3F953A", "#FFFFFF"};
}

PreviewThemeColors PreviewThemeColors::defaultDark() {
    // Also positional. The fifth value, lineNumberBackground, repeats the first, background, so
    // the number column blends into the page; the light palette does the same.
    return {"#282c34", "#abb2bf", "#3e4451", "#636d83", "#282c34", "#c678dd", "#98c379", "#5c6370",
            "#d19a66", "#61afef", "#e06c75", "#e5c07b", "#56b6c2", "#abb2bf", "#d19a66"};
}

PreviewThemeColors PreviewThemeColors::defaultLight() {
    return {"#fafafa", "#383a42", "#e5e5e6", "#9d9d9f", "#fafafa", "#a626a4", "#50a14f", "#a0a1a7",
            "#986801", "#4078f2", "#e45649", "#c18401", "#0184bc", "#383a42", "#986801"};
}

std::optional<TerminalThemeColors> TerminalThemeColors::preset(const std::string& name) {
    // The match is exact, including case. "Atom One Light" names a preset of both structs with
    // different colours, so a name has meaning only together with its struct.
    if (name == darkPresetName) return defaultDark();
    if (name == lightPresetName) return defaultLight();
    return std::nullopt;
}

std::optional<PreviewThemeColors> PreviewThemeColors::preset(const std::string& name) {
    if (name == darkPresetName) return defaultDark();
    if (name == lightPresetName) return defaultLight();
    return std::nullopt;
}

void to_json(JSONValue& j, const TerminalFontConfig& v) {
    j = {{"family", v.family}, {"size", v.size}};
}
void from_json(const JSONValue& j, TerminalFontConfig& v) {
    fontFromJSON(j, v);
}
void to_json(JSONValue& j, const PreviewFontConfig& v) {
    j = {{"family", v.family}, {"size", v.size}};
}
void from_json(const JSONValue& j, PreviewFontConfig& v) {
    fontFromJSON(j, v);
}
void to_json(JSONValue& j, const TerminalThemeColors& v) {
    fieldsToJSON(j, v, kTerminalFields);
}
void from_json(const JSONValue& j, TerminalThemeColors& v) {
    fieldsFromJSON(j, v, kTerminalFields);
}
void to_json(JSONValue& j, const PreviewThemeColors& v) {
    fieldsToJSON(j, v, kPreviewFields);
}
void from_json(const JSONValue& j, PreviewThemeColors& v) {
    fieldsFromJSON(j, v, kPreviewFields);
}

void to_json(JSONValue& j, const ThemeSelection& v) {
    // Writes {"preset":{"name":"Atom One Dark"}} for a named theme and {"custom":{}} for edited
    // colours. The custom form carries no colours itself.
    if (const auto* name = v.presetName())
        j = {{"preset", {{"name", *name}}}};
    else
        j = {{"custom", JSONValue::object()}};
}

void from_json(const JSONValue& j, ThemeSelection& v) {
    if (!j.is_object()) throw JSONValue::type_error::create(302, "Expected an object.", &j);
    bool hasPreset = j.contains("preset"), hasCustom = j.contains("custom");
    // Equal flags mean both keys or neither, and each is an error. Other keys beside the one
    // expected are ignored.
    if (hasPreset == hasCustom)
        throw JSONValue::type_error::create(302, "Invalid number of keys found, expected one.", &j);
    if (hasPreset) {
        const auto& preset = j.at("preset");
        if (!preset.is_object()) throw JSONValue::type_error::create(302, "Expected an object.", &preset);
        // The name is not compared with the built-in ones, so an unknown name loads here and
        // yields nothing only when preset() of a colour struct is asked for it.
        v = ThemeSelection::preset(preset.at("name").get<std::string>());
    } else {
        if (!j.at("custom").is_object()) throw JSONValue::type_error::create(302, "Expected an object.", &j);
        v = ThemeSelection::custom();
    }
}

} // namespace orvane
