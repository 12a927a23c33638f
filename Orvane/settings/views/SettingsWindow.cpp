/*
 * Shows one settings window with a sidebar of tabs and a single pane at a time. Sidebar clicks and
 * requests for a tab end in select, which takes a prepared pane from spares_ or builds one and
 * releases the old pane later. While the window is visible, idle turns fill spares_ to make
 * switching quick; hiding the window discards them. The rest of the application can open it with
 * the notification that installOpener listens for.
 */
#include "settings/views/SettingsWindow.h"

#include "platform/OrvaneLog.h"
#include "platform/OrvaneNotificationCenter.h"
#include "platform/ui/OrvaneGtk.h"
#include "settings/views/SettingsBlocks.h"
#include "settings/views/SettingsPanes.h"

namespace orvane {

// The tab last asked for through open; a hidden window uses it and clears it as it opens.
std::optional<PreferencesTab> SettingsWindow::requestedTab;

SettingsWindow& SettingsWindow::shared() {
    // Created on first use and never deleted here. Closing only hides the window, so the reference
    // stays usable.
    static SettingsWindow* window = new SettingsWindow();
    return *window;
}

SettingsWindow::SettingsWindow() {
    set_title("Settings");
    set_default_size(940, 720);
    set_hide_on_close(true);
    add_css_class("orvane-settings");
    root_.append(*makeSidebar());
    detail_.set_hexpand(true);
    detail_.set_vexpand(true);
    detail_.add_css_class("settings-detail");
    detail_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    viewport_.set_scroll_to_focus(true);
    detail_.set_child(viewport_);
    root_.append(detail_);
    set_child(root_);
    // Panes built ahead go with the window, so that each opening shows what is there now.
    signal_hide().connect([this] {
        // Stops the idle builder before the map is emptied, and lets prepareSparesWhenIdle start
        // anew at the next opening.
        sparing_.disconnect();
        for (auto& [tab, pane] : spares_)
            delete pane;
        spares_.clear();
    });
    // Comes last because select needs the buttons in items_ and the viewport in place.
    select(PreferencesTab::general);
}

Gtk::Widget* SettingsWindow::makeSidebar() {
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_size_request(216, -1);
    scroll->add_css_class("settings-sidebar");
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    column->add_css_class("settings-sidebar-column");
    column->append(*makeSettingsLabel("Settings", "settings-sidebar-title"));
    for (const auto& [group, tabs] : preferencesSidebar()) {
        column->append(*makeSettingsLabel(toRaw(group), "settings-sidebar-caption"));
        for (auto tab : tabs) {
            const auto& t = info(tab);
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->add_css_class("settings-sidebar-item");
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 9);
            auto* icon = makeSymbolImage(t.icon, 14);
            icon->set_size_request(18, -1);
            row->append(*icon);
            row->append(*makeSettingsLabel(t.title, nullptr));
            button->set_child(*row);
            setAccessibleLabel(*button, t.title);
            button->signal_clicked().connect([this, tab] { select(tab); });
            items_[tab] = button;
            column->append(*button);
        }
    }
    scroll->set_child(*column);
    return scroll;
}

void SettingsWindow::select(PreferencesTab tab) {
    selected_ = tab;
    for (auto& [t, button] : items_) {
        if (t == tab)
            button->add_css_class("selected");
        else
            button->remove_css_class("selected");
    }
    // The old pane goes with its view state; the new one starts at the top. The old one is
    // taken apart once the new one is on screen.
    auto* pane = takePane(tab);
    if (auto* old = viewport_.get_child()) {
        // The extra reference keeps the old pane alive when set_child drops it. The low-priority
        // idle call gives it back, so taking the pane apart does not hold up the switch.
        g_object_ref(old->gobj());
        Glib::signal_idle().connect_once([old] { g_object_unref(old->gobj()); }, Glib::PRIORITY_LOW);
    }
    viewport_.set_child(*pane);
    pane_ = pane;
    detail_.get_vadjustment()->set_value(0);
    prepareSparesWhenIdle();
}

Gtk::Widget* SettingsWindow::takePane(PreferencesTab tab) {
    auto it = spares_.find(tab);
    if (it == spares_.end()) return makeSettingsPane(tab);
    auto* pane = it->second;
    // Once out of the map, the pane is no longer deleted by the hide handler, which matters
    // because the viewport is about to show it.
    spares_.erase(it);
    return pane;
}

void SettingsWindow::prepareSparesWhenIdle() {
    // One idle source is enough: it looks for missing panes afresh on every turn, so it also
    // refills the place of a pane just taken.
    if (sparing_.connected()) return;
    // One pane per idle turn, so that no frame waits long for it.
    sparing_ = Glib::signal_idle().connect(
        [this] {
            if (!get_visible()) return false;
            for (const auto& [group, tabs] : preferencesSidebar())
                for (auto tab : tabs)
                    // The host list follows its own store, so its pane is always built on demand.
                    if (tab != PreferencesTab::ssh && !spares_.count(tab)) {
                        // Returning true asks for another turn. With three panes missing, three
                        // turns build one each, and the fourth finds none and ends the source.
                        spares_[tab] = makeSettingsPane(tab);
                        return true;
                    }
            return false;
        },
        Glib::PRIORITY_LOW);
}

// A visible window asked for no tab keeps its page and is only brought forward.
void SettingsWindow::open(std::optional<PreferencesTab> tab) {
    if (tab) requestedTab = tab;
    if (!get_visible()) {
        // A fresh page opens on a pending request, else on General.
        select(requestedTab.value_or(PreferencesTab::general));
        requestedTab.reset();
    } else if (tab) {
        select(*tab);
    }
    present();
}

void SettingsWindow::installOpener(const Glib::RefPtr<Gtk::Application>& app) {
    // The static observer is made on the first call only, so calling again adds no second listener
    // and keeps the first app.
    static OrvaneObservation opener("orvane.openPreferencesPane", [app](const OrvaneNotification& n) {
        // "pane" is read after "tab" and so wins if both hold text: with "git" under "tab" and
        // "editor" under "pane", the result for "editor" is used.
        std::optional<PreferencesTab> tab;
        for (const char* key : {"tab", "pane"})
            if (n.userInfo.is_object() && n.userInfo.contains(key) && n.userInfo[key].is_string())
                tab = preferencesTabFromKey(n.userInfo[key].get<std::string>());
        auto& window = shared();
        // The window joins the application once, before it is first shown from here.
        if (!window.get_application()) app->add_window(window);
        window.open(tab);
        OrvaneLog::console("[Settings] opened on " + info(window.selectedTab()).title);
    });
}

} // namespace orvane
