/*
 * Builds a settings pane with three pickers for how git changes are listed and shown. Each picker
 * pairs the values of an enum with their titles and is given a getter and a setter on the git
 * settings, so the pane keeps no state and needs no rebuild method.
 */
#include "settings/views/SettingsPaneSupport.h"

#include "git/GitSettings.h"
#include "platform/ui/OrvaneGtk.h"

namespace orvane {

namespace {

class GitSettingsView : public SettingsPane {
public:
    GitSettingsView() : SettingsPane("Git", "Configure how git changes are displayed") {
        // A reference into the settings, not a copy. The lambdas below capture it by reference and
        // so refer to the settings object itself; they stay valid after the constructor returns,
        // for as long as that object lives.
        auto& git = s.git();
        auto* files = section("Changed files");
        files->addRow(makeSettingsRow(
            "Grouping", "Flat lists every changed file. Tree groups them by directory.",
            enumPicker<GitViewMode>(
                "Grouping", {{GitViewMode::flat, "Flat"}, {GitViewMode::tree, "Tree"}}, 150,
                [&git] { return git.viewMode(); }, [&git](GitViewMode v) { git.setViewMode(v); })));
        auto* diffs = section("Diffs");
        diffs->addRow(makeSettingsRow(
            "Open diffs", "In a window of their own, or inline in the preview pane.",
            enumPicker<GitDiffDisplayMode>(
                "Open diffs",
                {{GitDiffDisplayMode::popup, "Popup Window"}, {GitDiffDisplayMode::preview, "Preview Pane"}},
                150, [&git] { return git.diffDisplayMode(); },
                [&git](GitDiffDisplayMode v) { git.setDiffDisplayMode(v); })));
        diffs->addRow(makeSettingsRow(
            "View style",
            "Side by side puts the two versions next to each other; inline shows changes in one column. A "
            "narrow "
            "pane falls back to inline on its own.",
            enumPicker<GitDiffViewStyle>(
                "View style",
                {{GitDiffViewStyle::split, "Side by Side"}, {GitDiffViewStyle::inlined, "Inline"}}, 150,
                [&git] { return git.diffViewStyle(); },
                [&git](GitDiffViewStyle v) { git.setDiffViewStyle(v); })));
    }
};

} // namespace

Gtk::Widget* makeGitSettingsView() {
    return Gtk::make_managed<GitSettingsView>();
}

} // namespace orvane
