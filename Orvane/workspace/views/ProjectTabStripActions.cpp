/*
 * Builds the row of action buttons and keeps the settings button's lit look in step with the
 * settings window. A click only runs the callback given to the constructor and never lights the
 * button itself. The lit state starts from the notification that asks for the settings pane: an
 * idle step then hooks the settings window's visibility, which drives the look from there on.
 */
#include "workspace/views/ProjectTabStripActions.h"

#include "platform/ui/OrvaneGtk.h"
#include "settings/views/SettingsWindow.h"

namespace orvane {

namespace {

Gtk::Button* actionButton(Gtk::Widget& label, const std::string& name, std::function<void()> action) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_child(label);
    button->add_css_class("flat");
    button->add_css_class("orvane-sidebar-action");
    button->set_cursor("pointer");
    // Two of the buttons hold only an icon, so the name for assistive tools is set here and not
    // taken from the child.
    setAccessibleLabel(*button, name);
    button->signal_clicked().connect(std::move(action));
    return button;
}

} // namespace

SidebarActionButtons::SidebarActionButtons(std::function<void()> onNewTab, std::function<void()> onNewProject,
                                           std::function<void()> onPreferences)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
    add_css_class("orvane-sidebar-actions");
    setAccessibleLabel(*this, "Sidebar Actions");
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    label->set_halign(Gtk::Align::CENTER);
    label->append(*makeSymbolImage("plus", 11));
    auto* text = Gtk::make_managed<Gtk::Label>("New Tab");
    text->set_ellipsize(Pango::EllipsizeMode::END);
    label->append(*text);
    auto* newTab = actionButton(*label, "New Tab", std::move(onNewTab));
    // Only "New Tab" gives up width in a narrow sidebar.
    newTab->set_hexpand(true);
    append(*newTab);

    auto* project = actionButton(*makeSymbolImage("folder.badge.plus", 12), "New Project", std::move(onNewProject));
    project->add_css_class("square");
    project->set_tooltip_text("New Project");
    append(*project);

    preferences_ = actionButton(*makeSymbolImage("slider.horizontal.3", 12), "App Preferences", std::move(onPreferences));
    preferences_->add_css_class("square");
    preferences_->set_tooltip_text("App Preferences");
    append(*preferences_);

    opened_.emplace("orvane.openPreferencesPane", [this](const OrvaneNotification&) {
        // After the window's own opener has shown it; a slot of ours, gone with the buttons.
        Glib::signal_idle().connect_once(sigc::mem_fun(*this, &SidebarActionButtons::followPreferences));
    });
}

void SidebarActionButtons::followPreferences() {
    auto& settings = SettingsWindow::shared();
    // The connection is made once and kept, since each further opening runs this again and would
    // otherwise stack up handlers.
    if (!visibility_.connected())
        visibility_ = settings.property_visible().signal_changed().connect(
            [this, &settings] { setPreferencesOpen(settings.get_visible()); });
    // The window may already be visible when the handler is connected, and no change signal would
    // follow, so the state is read directly too.
    setPreferencesOpen(settings.get_visible());
}

SidebarActionButtons::~SidebarActionButtons() {
    // The handler is a plain lambda holding this, which sigc does not track, so it must be cut by
    // hand before the buttons go.
    visibility_.disconnect();
}

void SidebarActionButtons::setPreferencesOpen(bool open) {
    open ? preferences_->add_css_class("lit") : preferences_->remove_css_class("lit");
    setAccessibleSelected(*preferences_, open);
}

} // namespace orvane
