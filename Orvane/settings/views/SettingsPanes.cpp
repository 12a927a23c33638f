/*
 * Turns a settings tab into a newly built pane. Each call builds again instead of handing out an
 * earlier widget, so view state does not carry over from one visit to the next.
 */
#include "settings/views/SettingsPanes.h"

#include "settings/views/SettingsPaneSupport.h"
#include "ssh/views/SSHBookmarkListView.h"

namespace orvane {

namespace {

// Panes that other parts of the application bring.
class PendingPane : public SettingsPane {
public:
    explicit PendingPane(const std::string& title)
        : SettingsPane(title, "These settings are not available in this version of Orvane yet.") {}
};

} // namespace

Gtk::Widget* makeSettingsPane(PreferencesTab tab) {
    switch (tab) {
    case PreferencesTab::general:
        return makeGeneralSettingsView();
    case PreferencesTab::appearance:
        return makeAppearanceSettingsView();
    case PreferencesTab::terminal:
        return makeTerminalSettingsView();
    case PreferencesTab::preview:
        return makePreviewSettingsView();
    case PreferencesTab::editor:
        return makeEditorSettingsView();
    case PreferencesTab::notes:
        return makeNotesSettingsView();
    case PreferencesTab::git:
        return makeGitSettingsView();
    case PreferencesTab::privacy:
        return makePrivacySettingsView();
    case PreferencesTab::ssh:
        return makeSSHBookmarkListView();
    default:
        // A tab without a builder of its own still gets a pane: its title from info(tab) over a
        // note that the settings are not available.
        return Gtk::make_managed<PendingPane>(info(tab).title);
    }
}

} // namespace orvane
