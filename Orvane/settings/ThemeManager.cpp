/*
 * Builds two theme catalogues and turns theme JSON into flat colour sets. Terminal themes come
 * from one JSON file, whose raw records are kept as a shared snapshot behind a mutex, while the
 * sorted list and its loaded flag are changed on the main thread. Preview themes combine the
 * palettes compiled in below with the editor theme files, whose JSON is cached by name. Each load
 * stores its new list before telling observers, so they can read it straight away. Colour lookups
 * by name work without a catalogue load, because they fetch the data they need themselves.
 */
#include "settings/ThemeManager.h"

#include "AtomicFileWriter.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneResources.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace orvane {

const char* toRaw(ThemeCategory category) {
    return category == ThemeCategory::dark ? "Dark" : "Light";
}

namespace {

const Color kGrey = Color::rgb(0.5, 0.5, 0.5);

// Gives exactly one colour per text, so an index means the same swatch in both lists of a
// ThemeInfo.
std::vector<Color> parseSwatches(const std::vector<std::string>& hex) {
    std::vector<Color> out;
    for (const auto& h : hex)
        out.push_back(Color::fromHex(h).value_or(kGrey));
    return out;
}

// The returned pointer refers into the given object and is valid only as long as that object lives
// unchanged. A value that is not an object is treated like a missing member, which lets callers
// chain lookups without checking types.
const JSONValue* member(const JSONValue& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const JSONValue& object, const char* key) {
    const auto* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// The "hex" text of a terminal theme's colour entry.
std::optional<std::string> entryHex(const JSONValue& theme, const std::string& entry) {
    const auto* e = member(theme, entry.c_str());
    if (!e) return std::nullopt;
    return text(*e, "hex");
}

// Rule colours may be written without the leading mark: "839496" becomes "#839496", while
// "#002B36" stays as it is.
std::string withHash(std::string s) {
    return (!s.empty() && s[0] == '#') ? s : "#" + s;
}

// The swatches are a separate, shorter selection for the catalogue and are not derived from
// colors, so changing a palette means checking both.
struct BuiltInPalette {
    const char* name;
    ThemeCategory category;
    std::vector<std::string> swatches;
    PreviewThemeColors colors;
};

// The values fill PreviewThemeColors by position, with the background used twice. All parameters
// have the same type, so two swapped arguments would still compile and simply give wrong colours.
PreviewThemeColors palette(const char* bg, const char* fg, const char* sel, const char* ln, const char* kw,
                           const char* str, const char* com, const char* num, const char* fn, const char* var,
                           const char* type, const char* cons, const char* op, const char* attr) {
    return {bg, fg, sel, ln, bg, kw, str, com, num, fn, var, type, cons, op, attr};
}

// Built once on first use and never changed, so the returned reference stays valid. previewTheme
// looks here before the editor themes, so a built-in name wins over a theme file with the same
// name.
const std::vector<BuiltInPalette>& builtIns() {
    using C = ThemeCategory;
    static const std::vector<BuiltInPalette> list = {
        {"Atom One Dark",
         C::dark,
         {"#282c34", "#abb2bf", "#c678dd", "#98c379", "#61afef", "#e06c75"},
         palette("#282c34", "#abb2bf", "#3e4451", "#636d83", "#c678dd", "#98c379", "#5c6370", "#d19a66",
                 "#61afef", "#e06c75", "#e5c07b", "#56b6c2", "#abb2bf", "#d19a66")},
        {"Atom One Light",
         C::light,
         {"#fafafa", "#383a42", "#a626a4", "#50a14f", "#4078f2", "#e45649"},
         palette("#fafafa", "#383a42", "#e5e5e6", "#9d9d9f", "#a626a4", "#50a14f", "#a0a1a7", "#986801",
                 "#4078f2", "#e45649", "#c18401", "#0184bc", "#383a42", "#986801")},
        {"Gruvbox Dark",
         C::dark,
         {"#282828", "#ebdbb2", "#fb4934", "#b8bb26", "#83a598", "#d3869b"},
         palette("#282828", "#ebdbb2", "#504945", "#665c54", "#fb4934", "#b8bb26", "#928374", "#d3869b",
                 "#fabd2f", "#83a598", "#8ec07c", "#d3869b", "#fe8019", "#fabd2f")},
        {"Gruvbox Light",
         C::light,
         {"#fbf1c7", "#3c3836", "#cc241d", "#98971a", "#458588", "#b16286"},
         palette("#fbf1c7", "#3c3836", "#d5c4a1", "#928374", "#9d0006", "#79740e", "#928374", "#8f3f71",
                 "#b57614", "#076678", "#427b58", "#8f3f71", "#af3a03", "#b57614")},
        {"Tokyo Night",
         C::dark,
         {"#1a1b26", "#a9b1d6", "#f7768e", "#9ece6a", "#7aa2f7", "#bb9af7"},
         palette("#1a1b26", "#a9b1d6", "#33467c", "#3b4261", "#9d7cd8", "#9ece6a", "#565f89", "#ff9e64",
                 "#7aa2f7", "#c0caf5", "#2ac3de", "#ff9e64", "#89ddff", "#bb9af7")},
        {"One Dark Pro",
         C::dark,
         {"#282c34", "#abb2bf", "#e06c75", "#98c379", "#61afef", "#c678dd"},
         palette("#282c34", "#abb2bf", "#3e4451", "#4b5263", "#c678dd", "#98c379", "#5c6370", "#d19a66",
                 "#61afef", "#e06c75", "#e5c07b", "#d19a66", "#56b6c2", "#61afef")},
        {"Material Dark",
         C::dark,
         {"#263238", "#eeffff", "#f07178", "#c3e88d", "#82aaff", "#c792ea"},
         palette("#263238", "#eeffff", "#314549", "#546e7a", "#c792ea", "#c3e88d", "#546e7a", "#f78c6c",
                 "#82aaff", "#eeffff", "#ffcb6b", "#f78c6c", "#89ddff", "#82aaff")},
        {"Material Light",
         C::light,
         {"#fafafa", "#90a4ae", "#e53935", "#91b859", "#6182b8", "#7c4dff"},
         palette("#fafafa", "#90a4ae", "#cceae7", "#ccd7da", "#7c4dff", "#91b859", "#ccd7da", "#f76d47",
                 "#6182b8", "#90a4ae", "#e2931d", "#f76d47", "#39adb5", "#6182b8")},
        {"VS Code Dark",
         C::dark,
         {"#1e1e1e", "#d4d4d4", "#569cd6", "#6a9955", "#9cdcfe", "#ce9178"},
         palette("#1e1e1e", "#d4d4d4", "#264f78", "#858585", "#569cd6", "#ce9178", "#6a9955", "#b5cea8",
                 "#dcdcaa", "#9cdcfe", "#4ec9b0", "#b5cea8", "#d4d4d4", "#9cdcfe")},
        {"VS Code Light",
         C::light,
         {"#ffffff", "#000000", "#0000ff", "#008000", "#001080", "#a31515"},
         palette("#ffffff", "#000000", "#add6ff", "#237893", "#0000ff", "#a31515", "#008000", "#098658",
                 "#795e26", "#001080", "#267f99", "#098658", "#000000", "#001080")},
    };
    return list;
}

// The first rule whose "token" begins with one of the scopes, in scope order, that has a foreground.
std::optional<std::string> ruleColour(const JSONValue& rules, const std::vector<const char*>& scopes) {
    // Without a rules array there is nothing to search, and the caller's fallback applies.
    if (!rules.is_array()) return std::nullopt;
    // Scopes are the outer loop, so an earlier scope wins even if a later scope's rule stands
    // higher in the file.
    for (const char* scope : scopes) {
        for (const auto& rule : rules) {
            auto token = text(rule, "token");
            // rfind with position 0 tests only the start of the token, so "keyword" also matches
            // "keyword.operator" and "keyword.control", whichever comes first in the rules.
            if (!token || token->rfind(scope, 0) != 0) continue;
            if (auto fg = text(rule, "foreground")) return withHash(*fg);
            break; // this scope has no colour: try the next
        }
    }
    return std::nullopt;
}

// The rule with an empty token carries the theme's general colours. A rule that has no token at
// all does not count, and the pointer refers into the given rules.
const JSONValue* defaultRule(const JSONValue& rules) {
    if (!rules.is_array()) return nullptr;
    for (const auto& rule : rules) {
        auto token = text(rule, "token");
        if (token && token->empty()) return &rule;
    }
    return nullptr;
}

// Keys such as "editor.background" are single member names; the dot is not a path. The text is
// returned as written, with no "#" added.
std::optional<std::string> colorsEntry(const JSONValue& theme, const char* key) {
    const auto* colors = member(theme, "colors");
    if (!colors) return std::nullopt;
    return text(*colors, key);
}

// A theme that names no base counts as dark. "vs-dark" contains "dark", while "vs" does not and
// gives a light theme.
bool isDarkBase(const JSONValue& theme) {
    return text(theme, "base").value_or("vs-dark").find("dark") != std::string::npos;
}

// A missing file, broken JSON and a top level that is not an object all give none, so callers can
// iterate over the members of any result.
std::optional<JSONValue> readJSONObject(const std::filesystem::path& file) {
    auto body = readWholeFile(file);
    if (!body) return std::nullopt;
    auto json = parseJSON(*body);
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

} // namespace

// Both names are case-folded before the locale's collation compares them, so "Alpha Grey" comes
// before "beta" and "beta" before "zeta Mid". Names that differ only in case compare as equal,
// which is why the lists use a stable sort. GLib allocates the folded copies, so they must be
// released with g_free.
bool ThemeManager::catalogueOrder(const std::string& a, const std::string& b) {
    gchar* fa = g_utf8_casefold(a.c_str(), -1);
    gchar* fb = g_utf8_casefold(b.c_str(), -1);
    int c = g_utf8_collate(fa, fb);
    g_free(fa);
    g_free(fb);
    return c < 0;
}

// The instance is never deleted, so references to it stay usable until the process ends, including
// while other static objects are being destroyed.
ThemeManager& ThemeManager::shared() {
    static ThemeManager* instance = new ThemeManager(resourcesDirectory());
    return *instance;
}

ThemeManager::ThemeManager(std::filesystem::path resources) : resources_(std::move(resources)) {}

// Tokens start at 1 and are not reused, so an old token cannot remove a later observer.
ThemeManager::Token ThemeManager::observe(std::function<void()> didChange) {
    observers_.emplace_back(++nextToken_, std::move(didChange));
    return nextToken_;
}

void ThemeManager::removeObserver(Token token) {
    std::erase_if(observers_, [&](const auto& e) { return e.first == token; });
}

void ThemeManager::publish() {
    // Iterating over a copy lets a callback add or remove observers without invalidating the loop.
    // An observer removed during the round may still be called once more in it; one added waits
    // for the next.
    auto snapshot = observers_;
    for (auto& [token, fn] : snapshot)
        fn();
}

// Terminal themes

ThemeInfo ThemeManager::terminalThemeInfo(const std::string& name, const JSONValue& theme) {
    ThemeInfo info;
    info.id = info.name = name;
    // Absent entries are skipped rather than filled in, so the list may hold fewer than six
    // colours and a position does not identify an entry.
    for (const char* entry : {"Background Color", "Foreground Color", "Ansi 1 Color", "Ansi 2 Color",
                              "Ansi 4 Color", "Ansi 5 Color"})
        if (auto hex = entryHex(theme, entry)) info.previewColors.push_back(*hex);
    info.parsedPreviewColors = parseSwatches(info.previewColors);
    info.category = ThemeCategory::dark;
    // A missing or unreadable background leaves the theme dark. The limit lies between two
    // neighbouring greys: #808080 is 128/255, about 0.502, and counts as light, while #7f7f7f is
    // 127/255, about 0.498, and stays dark.
    if (auto bg = entryHex(theme, "Background Color"))
        if (auto c = Color::fromHex(*bg); c && c->perceivedBrightness() >= 0.5)
            info.category = ThemeCategory::light;
    return info;
}

// Touches no member besides the resource path, so it can run on a worker thread. One record that
// is not an object rejects the whole file, and no partial catalogue is returned.
std::optional<ThemeManager::TerminalFile> ThemeManager::readTerminalThemeFile() const {
    auto json = readJSONObject(resources_ / "themes" / "themes.json");
    bool ok = json.has_value();
    if (ok)
        for (auto it = json->begin(); it != json->end(); ++it)
            if (!it->is_object()) ok = false;
    if (!ok) {
        std::printf("ThemeManager: Failed to load themes\n");
        std::fflush(stdout);
        return std::nullopt;
    }
    TerminalFile file;
    for (auto it = json->begin(); it != json->end(); ++it) {
        file.raw[it.key()] = *it;
        file.themes.push_back(terminalThemeInfo(it.key(), *it));
    }
    std::stable_sort(file.themes.begin(), file.themes.end(),
                     [](const ThemeInfo& a, const ThemeInfo& b) { return catalogueOrder(a.name, b.name); });
    return file;
}

// When the list is already loaded, done runs before this returns; otherwise it runs later from the
// main queue. It also runs after a failed read, with whatever list is held. A failure leaves the
// loaded flag false, so the next call tries again.
void ThemeManager::loadTerminalThemesIfNeeded(std::function<void(const std::vector<ThemeInfo>&)> done) {
    if (hasLoadedTerminalThemes_) {
        if (done) done(terminalThemes_);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    std::thread([this, alive, done = std::move(done)] {
        auto file = readTerminalThemeFile();
        MainQueue::async([this, alive, done, file = std::move(file)]() mutable {
            // alive_ is destroyed together with the manager, so an expired pointer means the
            // members must not be touched. In that case done is not called either.
            if (alive.expired()) return;
            if (file) {
                {
                    // The lock covers only the pointer swap. Anyone still holding the previous
                    // snapshot keeps it alive and unchanged.
                    std::lock_guard lock(rawMutex_);
                    rawThemes_ = std::make_shared<RawThemes>(std::move(file->raw));
                }
                terminalThemes_ = std::move(file->themes);
                hasLoadedTerminalThemes_ = true;
                // The list and flag are already set here, so observers see the new state, and they
                // hear of it before done is called.
                publish();
            }
            if (done) done(terminalThemes_);
        });
    }).detach();
}

void ThemeManager::ensureTerminalThemeDataLoaded() {
    // Both conditions matter: raw data loaded off the main thread does not set the flag, so such a
    // load does not stop a later call from reading the file and publishing the list.
    if (hasLoadedTerminalThemes_ && !rawThemes()->empty()) return;
    auto file = readTerminalThemeFile();
    // A failed read keeps the data that was there before.
    if (!file) return;
    {
        std::lock_guard lock(rawMutex_);
        rawThemes_ = std::make_shared<RawThemes>(file->raw);
    }
    // Off the main thread only the raw snapshot is replaced, which is enough for colour lookups.
    // The list, the flag and the observers are left to a call on the main thread.
    if (MainQueue::isCurrent()) {
        terminalThemes_ = std::move(file->themes);
        hasLoadedTerminalThemes_ = true;
        publish();
    }
}

// Returns a shared snapshot that can be searched without holding the lock, even while another
// thread installs a newer one.
std::shared_ptr<const ThemeManager::RawThemes> ThemeManager::rawThemes() const {
    std::lock_guard lock(rawMutex_);
    return rawThemes_;
}

std::optional<TerminalThemeColors> ThemeManager::terminalThemeColors(const std::string& name) {
    ensureTerminalThemeDataLoaded();
    // The local pointer must outlive the iterator below, since it keeps the map alive if the
    // snapshot is replaced meanwhile. The lookup is exact, so "Beta" does not find "beta".
    auto raw = rawThemes();
    auto it = raw->find(name);
    if (it == raw->end()) return std::nullopt;
    return extractTerminalColors(it->second);
}

TerminalThemeColors ThemeManager::extractTerminalColors(const JSONValue& theme) {
    // An absent entry turns into black, so every field of the result is filled.
    auto hex = [&](const std::string& entry) { return entryHex(theme, entry).value_or("#000000"); };
    TerminalThemeColors c;
    c.background = hex("Background Color");
    c.foreground = hex("Foreground Color");
    c.cursor = hex("Cursor Color");
    c.cursorText = hex("Cursor Text Color");
    c.selection = hex("Selection Color");
    // Only a value of exactly seven characters is extended: "#264f78" becomes "#264f7840".
    // "#264f7840" has nine and "264f78" has six, so both stay as they are. The black fallback is
    // extended too.
    if (c.selection.size() == 7) c.selection += "40";
    c.selectedText = hex("Selected Text Color");
    c.bold = hex("Bold Color");
    // The position in this array is the number in the entry name, so the order must stay 0 to 15
    // for the loop below to fill the right fields.
    std::string* ansi[] = {&c.ansi0,  &c.ansi1,  &c.ansi2,  &c.ansi3, &c.ansi4,  &c.ansi5,
                           &c.ansi6,  &c.ansi7,  &c.ansi8,  &c.ansi9, &c.ansi10, &c.ansi11,
                           &c.ansi12, &c.ansi13, &c.ansi14, &c.ansi15};
    for (int i = 0; i < 16; ++i)
        *ansi[i] = hex("Ansi " + std::to_string(i) + " Color");
    return c;
}

// File-preview themes

const std::vector<std::string>& ThemeManager::builtInPreviewThemeNames() {
    // Computed once, in the order of the table above rather than in catalogue order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& p : builtIns())
            v.push_back(p.name);
        return v;
    }();
    return names;
}

std::filesystem::path ThemeManager::monacoFolder() const {
    return resources_ / "monaco-themes";
}

// Uses only the values of the list file: each is both the theme's name and the stem of its JSON
// file. Entries that are not text, or whose file cannot be read, are left out without failing the
// rest. Each theme read also lands in the cache, so previewTheme need not read it again.
std::vector<ThemeInfo> ThemeManager::loadMonacoThemes() {
    std::vector<ThemeInfo> out;
    auto folder = monacoFolder();
    auto list = readJSONObject(folder / "themelist.json");
    if (!list) return out;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (!it->is_string()) continue;
        auto name = it->get<std::string>();
        // The name becomes part of a path, so one that could lead out of the theme folder is
        // skipped.
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) continue;
        auto theme = readJSONObject(folder / (name + ".json"));
        if (!theme) continue;
        monacoThemeCache_[name] = *theme;
        ThemeInfo info;
        info.id = info.name = name;
        info.category = isDarkBase(*theme) ? ThemeCategory::dark : ThemeCategory::light;
        info.previewColors = extractMonacoPreviewColors(*theme);
        info.parsedPreviewColors = parseSwatches(info.previewColors);
        out.push_back(std::move(info));
    }
    return out;
}

void ThemeManager::loadPreviewThemesIfNeeded() {
    // A call from another thread only queues the work and returns, so the list is not ready when
    // it comes back. On the main thread the list is built before returning.
    if (!MainQueue::isCurrent()) {
        std::weak_ptr<bool> alive = alive_;
        MainQueue::async([this, alive] {
            if (!alive.expired()) loadPreviewThemesIfNeeded();
        });
        return;
    }
    if (hasBuiltPreviewThemes_) return;
    // Set before the work, so an observer that calls back in from publish returns at once. It also
    // means the files are read a single time: if the theme list is missing, the catalogue stays
    // with the built-ins.
    hasBuiltPreviewThemes_ = true;
    std::vector<ThemeInfo> list;
    for (const auto& p : builtIns()) {
        ThemeInfo info{p.name, p.name, p.category, p.swatches, parseSwatches(p.swatches)};
        list.push_back(std::move(info));
    }
    auto monaco = loadMonacoThemes();
    list.insert(list.end(), monaco.begin(), monaco.end());
    // Built-ins were added first, so the stable sort keeps them ahead of an editor theme whose
    // name compares as equal.
    std::stable_sort(list.begin(), list.end(),
                     [](const ThemeInfo& a, const ThemeInfo& b) { return catalogueOrder(a.name, b.name); });
    previewThemes_ = std::move(list);
    publish();
}

// Returns copies, and nothing until the catalogue has been built.
std::vector<ThemeInfo> ThemeManager::previewThemes(ThemeCategory category) const {
    std::vector<ThemeInfo> out;
    for (const auto& t : previewThemes_)
        if (t.category == category) out.push_back(t);
    return out;
}

// Tries the built-ins, then the cache, then the theme's own file, which does not have to appear in
// the theme list. The cache has no lock, so calls belong on the thread that loads the catalogue.
std::optional<PreviewThemeColors> ThemeManager::previewTheme(const std::string& requested) {
    std::string name = requested;
    // These two spellings are mapped to the file names used in the theme folder; all other names
    // must match exactly.
    if (name == "Solarized Dark") name = "Solarized-dark";
    if (name == "Solarized Light") name = "Solarized-light";
    for (const auto& p : builtIns())
        if (name == p.name) return p.colors;
    if (auto it = monacoThemeCache_.find(name); it != monacoThemeCache_.end())
        return monacoThemeToPreviewColors(it->second);
    // Checked before the name is used in a path: "../themes/themes" gives none instead of reading
    // a file outside the folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return std::nullopt;
    auto theme = readJSONObject(monacoFolder() / (name + ".json"));
    if (!theme) return std::nullopt;
    // The raw JSON is kept and converted on each lookup. A failed read is not remembered, so a
    // file added later is found.
    monacoThemeCache_[name] = *theme;
    return monacoThemeToPreviewColors(*theme);
}

std::vector<std::string> ThemeManager::extractMonacoPreviewColors(const JSONValue& theme) {
    const JSONValue empty = JSONValue::array();
    const auto* rulesPtr = member(theme, "rules");
    // This refers to the theme's own rules or to the local empty array without copying; the empty
    // array must therefore live until the end of the function.
    const JSONValue& rules = rulesPtr ? *rulesPtr : empty;
    const auto* def = defaultRule(rules);
    std::string bg = withHash(colorsEntry(theme, "editor.background")
                                  .or_else([&] { return def ? text(*def, "background") : std::nullopt; })
                                  .value_or("282c34"));
    std::string fg = withHash(colorsEntry(theme, "editor.foreground")
                                  .or_else([&] { return def ? text(*def, "foreground") : std::nullopt; })
                                  .value_or("abb2bf"));
    // The result has six entries in fixed order: background, foreground, keyword, string, function
    // and number. A scope without a colour repeats the foreground, so no position is dropped.
    std::vector<std::string> out{bg, fg};
    for (const auto& scopes :
         std::vector<std::vector<const char*>>{{"keyword"},
                                               {"string"},
                                               {"entity.name.function", "support.function"},
                                               {"constant.numeric", "constant"}})
        out.push_back(ruleColour(rules, scopes).value_or(fg));
    return out;
}

PreviewThemeColors ThemeManager::monacoThemeToPreviewColors(const JSONValue& theme) {
    const JSONValue empty = JSONValue::array();
    const auto* rulesPtr = member(theme, "rules");
    const JSONValue& rules = rulesPtr ? *rulesPtr : empty;
    bool dark = isDarkBase(theme);
    const auto* def = defaultRule(rules);
    // Adds the "#" that rule colours may lack, so they match the form of the fixed fallbacks.
    auto fromDefault = [&](const char* key) -> std::optional<std::string> {
        if (!def) return std::nullopt;
        if (auto t = text(*def, key)) return withHash(*t);
        return std::nullopt;
    };
    PreviewThemeColors c;
    // The theme's own editor colour comes first, then the default rule, then a fixed value chosen
    // by the base. Selection and line number below skip the middle step.
    c.background = colorsEntry(theme, "editor.background")
                       .or_else([&] { return fromDefault("background"); })
                       .value_or(dark ? "#282c34" : "#ffffff");
    c.foreground = colorsEntry(theme, "editor.foreground")
                       .or_else([&] { return fromDefault("foreground"); })
                       .value_or(dark ? "#abb2bf" : "#24292f");
    c.selection = colorsEntry(theme, "editor.selectionBackground").value_or(dark ? "#264f78" : "#add6ff");
    c.lineNumber = colorsEntry(theme, "editorLineNumber.foreground").value_or(dark ? "#636d83" : "#999999");
    // Has to follow the background assignment, since it copies the resolved value.
    c.lineNumberBackground = c.background;
    auto search = [&](std::vector<const char*> scopes, const std::string& fallback) {
        return ruleColour(rules, scopes).value_or(fallback);
    };
    // Foreground must be resolved before these searches because it is their last fallback. Within
    // each list the order sets the preference.
    c.keyword = search({"keyword", "storage.type", "storage"}, c.foreground);
    c.string = search({"string"}, c.foreground);
    c.comment = search({"comment"}, c.foreground);
    c.number = search({"constant.numeric", "constant.language", "constant"}, c.foreground);
    c.function = search({"entity.name.function", "support.function", "entity.name.class"}, c.foreground);
    c.variable = search({"variable", "variable.parameter", "variable.other"}, c.foreground);
    // The inner search is the fallback of the outer one: a tag colour is used only if none of the
    // four type scopes has a colour, and the foreground only after that.
    c.type = search({"entity.name.type", "support.type", "entity.name.class", "support.class"},
                    search({"entity.name.tag"}, c.foreground));
    // Uses the same scopes as number but prefers the language constants, so the two differ only if
    // the theme colours them separately.
    c.constant = search({"constant.language", "constant.numeric", "constant"}, c.foreground);
    c.operator_ = search({"keyword.operator"}, c.foreground);
    c.attribute = search({"entity.other.attribute-name"}, search({"support.function"}, c.foreground));
    return c;
}

} // namespace orvane
