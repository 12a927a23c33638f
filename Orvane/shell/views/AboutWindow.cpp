/*
 * Builds the About window and, from its button, a modal sheet that lists library credits. The
 * shared controller holds one pointer for each window, and both are built in code each time they
 * are needed. Closing the About window only hides it, so the next call to show can test the
 * pointer, delete the old window and build a new one. Child widgets are managed, which means their
 * parents free them; the two top-level windows are the controller's to delete.
 */
#include "shell/views/AboutWindow.h"
#include "platform/OrvaneResources.h"

#include "OrvaneVersion.h"
#include "shell/LibraryCredit.h"
#include "shell/OrvaneIcons.h"

namespace orvane {

// Created on first call and kept until exit, so the button handler that captures the controller
// stays valid.
AboutWindowController& AboutWindowController::shared() {
    static AboutWindowController instance;
    return instance;
}

// Brings an open window to the front, or builds a new one if there is none or it was closed.
void AboutWindowController::show(Gtk::Application& app) {
    if (window_ && window_->get_visible()) {
        window_->present();
        return;
    }
    // Reached with a null pointer on the first call, where delete does nothing, or with a window
    // that was closed and is only hidden.
    delete window_;
    auto* w = new Gtk::Window();
    w->set_title("About Orvane");
    w->set_resizable(false);
    w->set_default_size(360, 300);
    // Without this, closing would destroy the GTK window while window_ still refers to it, and the
    // visibility check in show relies on that window.
    w->set_hide_on_close(true);
    w->add_css_class("orvane-about");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
    box->set_valign(Gtk::Align::CENTER);
    box->set_margin(8);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    // The theme icon is set first as a fallback; the bundled drawing replaces it if the file
    // exists.
    icon->set_from_icon_name("utilities-terminal");
    auto iconFile = resourcesDirectory() / "icons" / "orvane.svg";
    if (std::filesystem::exists(iconFile)) icon->set(iconFile.string());
    // Set after the source is chosen, so either image gets the same size.
    icon->set_pixel_size(96);
    box->append(*icon);
    auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    auto* name = Gtk::make_managed<Gtk::Label>("Orvane");
    name->add_css_class("about-name");
    names->append(*name);
    auto* version = Gtk::make_managed<Gtk::Label>(std::string("Version ") + kOrvaneVersion);
    version->add_css_class("about-version");
    names->append(*version);
    box->append(*names);
    auto* copyright = Gtk::make_managed<Gtk::Label>("Copyright © 2025 The Orvane developers");
    copyright->add_css_class("about-copyright");
    box->append(*copyright);
    auto* link = Gtk::make_managed<Gtk::Button>("Acknowledgments");
    link->add_css_class("flat");
    link->add_css_class("about-link");
    link->set_halign(Gtk::Align::CENTER);
    link->signal_clicked().connect([this] { showAcknowledgements(); });
    box->append(*link);
    w->set_child(*box);
    // Ties the window to the application, which keeps running while it has windows.
    app.add_window(*w);
    window_ = w;
    w->present();
}

void AboutWindowController::showAcknowledgements() {
    // Read afresh every time the sheet opens.
    auto libraries = LibraryCredit::load(LibraryCredit::bundledFile());
    // Only one sheet is tracked, so the previous one goes before its successor is stored.
    delete sheet_;
    auto* sheet = new Gtk::Window();
    sheet->set_title("Acknowledgments");
    sheet->add_css_class("orvane-acknowledgements");
    sheet->set_modal(true);
    // The method is public and may be called before show, when there is no parent to attach to.
    if (window_) sheet->set_transient_for(*window_);
    sheet->set_default_size(440, 380);
    sheet->set_resizable(false);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* title = Gtk::make_managed<Gtk::Label>("Acknowledgments");
    title->add_css_class("ack-title");
    title->set_margin_top(16);
    title->set_margin_bottom(12);
    box->append(*title);
    // An empty list gets a message in place of the scroller. Both expand vertically, which keeps
    // the Done bar at the bottom of the sheet.
    if (libraries.empty()) {
        auto* empty = Gtk::make_managed<Gtk::Label>("No acknowledgements found.");
        empty->add_css_class("ack-empty");
        empty->set_vexpand(true);
        box->append(*empty);
    } else {
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_vexpand(true);
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        list->set_margin_start(20);
        list->set_margin_end(20);
        list->set_margin_bottom(12);
        for (const auto& lib : libraries) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
            row->add_css_class("ack-row");
            auto* header = Gtk::make_managed<Gtk::Button>();
            header->add_css_class("ack-row-header");
            auto* hbox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            // Points right because a new revealer starts closed; the click handler below keeps the
            // two in step.
            auto* chevron = makeSymbolImage("chevron.right", 9);
            hbox->append(*chevron);
            auto* name = Gtk::make_managed<Gtk::Label>(lib.name);
            name->add_css_class("ack-name");
            // The name takes the spare width, which pushes the badge to the right edge.
            name->set_hexpand(true);
            name->set_halign(Gtk::Align::START);
            hbox->append(*name);
            auto* badge = Gtk::make_managed<Gtk::Label>(lib.badgeText());
            badge->add_css_class("ack-badge");
            hbox->append(*badge);
            header->set_child(*hbox);
            auto* revealer = Gtk::make_managed<Gtk::Revealer>();
            revealer->set_transition_duration(200);
            auto* details = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
            details->add_css_class("ack-details");
            auto* copy = Gtk::make_managed<Gtk::Label>(lib.copyright);
            copy->add_css_class("ack-copyright");
            copy->set_halign(Gtk::Align::START);
            copy->set_wrap(true);
            details->append(*copy);
            auto* url = Gtk::make_managed<Gtk::Button>(lib.url);
            url->add_css_class("ack-url");
            url->set_halign(Gtk::Align::START);
            // The URL is copied into the handler because the list of libraries is local and gone
            // by the time of a click.
            url->signal_clicked().connect([u = lib.url] {
                // Only web addresses are opened. The test is case-sensitive, and a click on
                // anything else does nothing.
                if (u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0)
                    Gio::AppInfo::launch_default_for_uri(u);
            });
            details->append(*url);
            // A library without licence text gets no label, which avoids an empty gap in its
            // details.
            if (!lib.licenseText().empty()) {
                auto* text = Gtk::make_managed<Gtk::Label>(lib.licenseText());
                text->add_css_class("ack-license");
                text->set_wrap(true);
                text->set_xalign(0);
                details->append(*text);
            }
            revealer->set_child(*details);
            // Capturing raw pointers works because the header, revealer and chevron belong to the
            // same row and go together.
            header->signal_clicked().connect([revealer, chevron] {
                // Reads the state the revealer is heading for, not how far the animation has run,
                // so a click during the 200 ms transition reverses it.
                bool open = !revealer->get_reveal_child();
                revealer->set_reveal_child(open);
                chevron->set_from_icon_name(OrvaneIcons::iconName(open ? "chevron.down" : "chevron.right"));
            });
            row->append(*header);
            row->append(*revealer);
            list->append(*row);
        }
        scroller->set_child(*list);
        box->append(*scroller);
    }
    box->append(*Gtk::make_managed<Gtk::Separator>());
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    bar->set_margin(12);
    auto* done = Gtk::make_managed<Gtk::Button>("Done");
    done->set_hexpand(true);
    done->set_halign(Gtk::Align::END);
    done->signal_clicked().connect([sheet] { sheet->close(); });
    bar->append(*done);
    box->append(*bar);
    sheet->set_child(*box);
    auto keys = Gtk::EventControllerKey::create();
    // Returning true stops Escape from travelling further, while false leaves the other keys to
    // their usual handling. The trailing false connects this handler ahead of the default one.
    keys->signal_key_pressed().connect(
        [sheet](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Escape) return false;
            sheet->close();
            return true;
        },
        false);
    sheet->add_controller(keys);
    // Stored so that the next opening can replace this sheet.
    sheet_ = sheet;
    sheet->present();
}

} // namespace orvane
