/*
 * Finds and launches editor applications through GIO's desktop-file registry. A fixed table
 * supplies the candidates, and a private lookup turns an identifier into an application object,
 * which both the installed check and the launch go through. Nothing is cached between calls, so an
 * editor removed after it was listed is noticed when it is opened. The JSON functions carry an
 * editor to and from storage with its three fields.
 */
#include "foundation/ExternalEditor.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace orvane {

namespace {

// The application of an identifier, as given or with ".desktop" added; null when not installed.
GAppInfo* findApplication(const std::string& identifier) {
    // Only a bare identifier is looked up; an empty one or one written as a path counts as not
    // installed.
    if (identifier.empty() || identifier.find('/') != std::string::npos) return nullptr;
    if (GDesktopAppInfo* info = g_desktop_app_info_new(identifier.c_str())) return G_APP_INFO(info);
    // "code" fails the first lookup and is tried again as "code.desktop"; a name that already ends
    // that way gets no second try.
    if (!identifier.ends_with(".desktop")) {
        std::string withSuffix = identifier + ".desktop";
        if (GDesktopAppInfo* info = g_desktop_app_info_new(withSuffix.c_str())) return G_APP_INFO(info);
    }
    return nullptr;
}

} // namespace

// Built on the first call and shared afterwards, so callers hold a reference to one table that
// lasts until the process ends.
const std::vector<ExternalEditor>& ExternalEditor::knownEditors() {
    // Editors that exist only on another platform keep their entry; they are never found here.
    static const std::vector<ExternalEditor> editors = {
        {"Visual Studio Code", "code.desktop", false},
        {"VS Code Insiders", "code-insiders.desktop", false},
        {"Cursor", "cursor.desktop", false},
        {"Xcode", "com.apple.dt.Xcode", false},
        {"IntelliJ IDEA", "jetbrains-idea.desktop", false},
        {"IntelliJ IDEA CE", "jetbrains-idea-ce.desktop", false},
        {"WebStorm", "jetbrains-webstorm.desktop", false},
        {"PyCharm", "jetbrains-pycharm.desktop", false},
        {"PyCharm CE", "jetbrains-pycharm-ce.desktop", false},
        {"CLion", "jetbrains-clion.desktop", false},
        {"GoLand", "jetbrains-goland.desktop", false},
        {"RubyMine", "jetbrains-rubymine.desktop", false},
        {"PhpStorm", "jetbrains-phpstorm.desktop", false},
        {"Android Studio", "android-studio.desktop", false},
        {"Sublime Text", "sublime_text.desktop", false},
        {"Atom", "atom.desktop", false},
        {"Nova", "com.panic.Nova", false},
        {"BBEdit", "com.barebones.bbedit", false},
        {"TextMate", "com.macromates.TextMate", false},
        {"Zed", "dev.zed.Zed.desktop", false},
    };
    return editors;
}

std::vector<ExternalEditor> ExternalEditor::installedEditors() {
    std::vector<ExternalEditor> out;
    for (const auto& editor : knownEditors())
        if (editor.isInstalled()) out.push_back(editor);
    return out;
}

bool ExternalEditor::isInstalled() const {
    // The lookup hands over a reference that the caller must release, even when only its presence
    // matters.
    GAppInfo* app = findApplication(bundleIdentifier);
    if (!app) return false;
    g_object_unref(app);
    return true;
}

void ExternalEditor::open(const std::string& path) const {
    GAppInfo* app = findApplication(bundleIdentifier);
    if (!app) return;
    GFile* file = g_file_new_for_path(path.c_str());
    GList* files = g_list_append(nullptr, file);
    // The path goes to the application as a file argument, never through a shell.
    g_app_info_launch(app, files, nullptr, nullptr);
    // Frees the list cells alone; the file object inside has its own reference, released next.
    g_list_free(files);
    g_object_unref(file);
    g_object_unref(app);
}

void to_json(JSONValue& j, const ExternalEditor& v) {
    j = {{"name", v.name}, {"bundleIdentifier", v.bundleIdentifier}, {"isCustom", v.isCustom}};
}

void from_json(const JSONValue& j, ExternalEditor& v) {
    // Filled aside first: a missing key or wrong type throws, and the target then keeps its old
    // value.
    ExternalEditor out;
    out.name = j.at("name").get<std::string>();
    out.bundleIdentifier = j.at("bundleIdentifier").get<std::string>();
    out.isCustom = j.at("isCustom").get<bool>();
    v = std::move(out);
}

} // namespace orvane
