#pragma once

#include "settings/PreferencesTab.h"

#include <gtkmm.h>

#include <map>
#include <optional>

namespace orvane {

// The settings window: a sidebar of panes beside the selected pane. A pane is built afresh each
// time it is selected; everything it changes is already in the settings model. Fresh panes are
// built ahead, while the window is idle, so that selecting one only shows it.
class SettingsWindow : public Gtk::Window {
public:
    static SettingsWindow& shared();
    // Opens the window from "orvane.openPreferencesPane" (the menu, the palette, its shortcut).
    static void installOpener(const Glib::RefPtr<Gtk::Application>& app);

    // Brings the window forward, on the given pane or as the protocol decides.
    void open(std::optional<PreferencesTab> tab);
    void select(PreferencesTab tab);
    PreferencesTab selectedTab() const { return selected_; }

    // A pane asked for while the window is hidden, taken by the next opening.
    static std::optional<PreferencesTab> requestedTab;

private:
    SettingsWindow();
    Gtk::Widget* makeSidebar();
    // A fresh pane of the tab: the one built ahead when there is one.
    Gtk::Widget* takePane(PreferencesTab tab);
    void prepareSparesWhenIdle();

    PreferencesTab selected_ = PreferencesTab::general;
    Gtk::Box root_{Gtk::Orientation::HORIZONTAL};
    Gtk::ScrolledWindow detail_;
    Gtk::Viewport viewport_{Glib::RefPtr<Gtk::Adjustment>(), Glib::RefPtr<Gtk::Adjustment>()};
    // Panes built ahead and never shown, one per tab at most; owned here until shown.
    std::map<PreferencesTab, Gtk::Widget*> spares_;
    sigc::connection sparing_;
    Gtk::Widget* pane_ = nullptr;
    std::map<PreferencesTab, Gtk::Button*> items_;
};

} // namespace orvane
