/*
 * Turns a posted notification about failed hook installation into a warning dialog. install()
 * registers the observer, which joins the failure lines into one text and passes it to show(). As
 * that can happen before a window is on screen, show() puts itself back on the main queue until
 * one is visible or its attempts run out.
 */
#include "agents/views/HookInstallNotice.h"

#include "platform/MainQueue.h"
#include "platform/OrvaneNotificationCenter.h"
#include "platform/ui/OrvaneGtk.h"

#include <memory>

namespace orvane {
namespace {

void show(const std::string& text, int attempts) {
    auto app = Gtk::Application::get_default();
    auto* gtkApp = dynamic_cast<Gtk::Application*>(app.get());
    Gtk::Window* window = gtkApp ? gtkApp->get_active_window() : nullptr;
    if (!window && gtkApp && !gtkApp->get_windows().empty()) window = gtkApp->get_windows().front();
    // With 20 attempts at 0.5 seconds apart, the wait is about 10 seconds. At 0 the dialog is
    // shown regardless, with a hidden window as parent or with none, so the message is not lost.
    if ((!window || !window->get_visible()) && attempts > 0) {
        // The first window may still be on its way.
        MainQueue::after(0.5, [text, attempts] { show(text, attempts - 1); });
        return;
    }
    auto* dialog = window ? new Gtk::MessageDialog(*window, "Agent hooks were not fully installed", false,
                                                   Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true)
                          : new Gtk::MessageDialog("Agent hooks were not fully installed", false,
                                                   Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    // A plain label, so the button is named "OK" for screen readers too.
    auto* ok = Gtk::make_managed<Gtk::Button>("OK");
    dialog->add_action_widget(*ok, Gtk::ResponseType::OK);
    dialog->set_secondary_text(text + "\n\nAgents running in Orvane may not report their state until this is fixed. "
                                      "Orvane tries again at its next start.");
    dialog->signal_response().connect([dialog](int) { delete dialog; });
    dialog->show();
}

} // namespace

void HookInstallNotice::install() {
    // Static, so the observation outlives this call and a second install() does not register
    // another one.
    static OrvaneObservation observation("orvane.hookInstallationFailed", [](const OrvaneNotification& n) {
        std::string text;
        if (auto it = n.userInfo.find("failures"); it != n.userInfo.end() && it->is_array())
            for (const auto& line : *it)
                if (line.is_string()) text += (text.empty() ? "" : "\n") + line.get<std::string>();
        // Entries "a" and "b" give "a\nb" and entries that aren't strings are skipped. A missing
        // list, or one without usable text, shows no dialog.
        if (!text.empty()) show(text, 20);
    });
}

} // namespace orvane
