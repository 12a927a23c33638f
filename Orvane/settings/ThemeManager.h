#pragma once

#include "JSONValue.h"
#include "foundation/ThemeSettingsTypes.h"
#include "workspace/Color.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

enum class ThemeCategory { dark, light };
const char* toRaw(ThemeCategory category);

// One catalogue theme with its swatches.
struct ThemeInfo {
    std::string id;
    std::string name;
    ThemeCategory category = ThemeCategory::dark;
    std::vector<std::string> previewColors;
    // previewColors read as colours; grey where a text is no colour.
    std::vector<Color> parsedPreviewColors;
};

// The process-wide catalogue of terminal and file-preview themes, read from the application's
// resources and kept for the life of the process. Catalogues are read and published on the
// main thread; the raw terminal data may be replaced from any thread, always as a whole.
class ThemeManager {
public:
    using RawThemes = std::map<std::string, JSONValue>;

    static ThemeManager& shared();
    explicit ThemeManager(std::filesystem::path resources);

    // Terminal themes
    const std::vector<ThemeInfo>& terminalThemes() const { return terminalThemes_; }
    bool hasLoadedTerminalThemes() const { return hasLoadedTerminalThemes_; }
    // Parses the theme file off the main thread the first time; calls done on the main thread.
    void loadTerminalThemesIfNeeded(std::function<void(const std::vector<ThemeInfo>&)> done);
    // Reads the theme file on the calling thread unless the raw data is already there.
    void ensureTerminalThemeDataLoaded();
    std::shared_ptr<const RawThemes> rawThemes() const;
    // The colours of a named terminal theme after loading its data; none when unknown.
    std::optional<TerminalThemeColors> terminalThemeColors(const std::string& name);
    static TerminalThemeColors extractTerminalColors(const JSONValue& theme);
    static ThemeInfo terminalThemeInfo(const std::string& name, const JSONValue& theme);
    // The theme file's records and catalogue; none when it is missing or malformed.
    struct TerminalFile {
        RawThemes raw;
        std::vector<ThemeInfo> themes;
    };
    std::optional<TerminalFile> readTerminalThemeFile() const;

    // File-preview themes
    void loadPreviewThemesIfNeeded();
    const std::vector<ThemeInfo>& previewThemes() const { return previewThemes_; }
    std::vector<ThemeInfo> previewThemes(ThemeCategory category) const;
    // The full colour set of a built-in or editor-theme palette; none for a name that is neither,
    // so a misspelt name never applies some other theme.
    std::optional<PreviewThemeColors> previewTheme(const std::string& name);
    static PreviewThemeColors monacoThemeToPreviewColors(const JSONValue& theme);
    static std::vector<std::string> extractMonacoPreviewColors(const JSONValue& theme);
    static const std::vector<std::string>& builtInPreviewThemeNames();

    // Observers hear when a published catalogue changed (main thread).
    using Token = std::uint64_t;
    Token observe(std::function<void()> didChange);
    void removeObserver(Token token);

    // Name order of the catalogues: case-insensitive, in the user's locale.
    static bool catalogueOrder(const std::string& a, const std::string& b);

private:
    void publish();
    std::vector<ThemeInfo> loadMonacoThemes();
    std::filesystem::path monacoFolder() const;

    std::filesystem::path resources_;
    std::vector<ThemeInfo> terminalThemes_;
    bool hasLoadedTerminalThemes_ = false;
    mutable std::mutex rawMutex_;
    std::shared_ptr<const RawThemes> rawThemes_ = std::make_shared<RawThemes>();
    std::vector<ThemeInfo> previewThemes_;
    bool hasBuiltPreviewThemes_ = false;
    std::map<std::string, JSONValue> monacoThemeCache_;
    std::vector<std::pair<Token, std::function<void()>>> observers_;
    Token nextToken_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane
