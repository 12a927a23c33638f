/*
 * Builds a settings pane with three switches and a shortcut field, in one section for the global
 * shortcut and one for quitting and closing. Each control is given a getter and a setter on the
 * settings object s, so the pane keeps no state of its own.
 */
#include "settings/views/SettingsPaneSupport.h"

#include "platform/ui/OrvaneGtk.h"
#include "platform/ui/X11HotKey.h"

namespace orvane {

namespace {

class GeneralSettingsView : public SettingsPane {
public:
    GeneralSettingsView() : SettingsPane("General", "How Orvane behaves around your work") {
        auto* hotkey = section("Global shortcut");
        // A std::string and not a literal, because a sentence may be appended below.
        std::string description =
            "One chord, from whatever app you are in. Press it again while you are in "
            "Orvane and it steps back out of the way, the way a drop-down terminal does.";
        // Without key grabs the switch and the recorder are still built and still write their
        // settings; just the description changes to tell the user why the shortcut does nothing.
        if (!X11HotKey::isAvailable())
            description += " This display server does not let applications grab keys, so the shortcut is "
                           "unavailable here.";
        hotkey->addRow(toggle(
            "Bring Orvane forward from anywhere", description, [this] { return s.globalHotKeyEnabled(); },
            [this](bool v) { s.setGlobalHotKeyEnabled(v); }));
        // The recorder is created directly and not through a helper such as toggle, so binder is
        // passed in along with the accessors.
        auto* recorder = Gtk::make_managed<ShortcutRecorderField>(
            binder, [this] { return s.globalHotKeyCombo(); },
            [this](const OrvaneKeyCombo& c) { s.setGlobalHotKeyCombo(c); });
        hotkey->addRow(
            makeSettingsRow("Shortcut",
                            "Click and press the keys. Needs at least one modifier, or a function key "
                            "on its own. Escape leaves it as it was.",
                            recorder));
        auto* quitting = section("Quitting");
        quitting->addRow(toggle(
            "Ask before quitting",
            "Ctrl+Shift+Q closes every window at once and kills whatever is running in them. "
            "This puts a confirmation in front of it, naming the panes and agents that would go.",
            [this] { return s.confirmBeforeQuit(); }, [this](bool v) { s.setConfirmBeforeQuit(v); }));
        quitting->addRow(toggle(
            "Ask before closing the window",
            "Closing the window is not quitting: Orvane keeps running, the panes keep running out of sight, "
            "and "
            "opening it again rebuilds the tabs. Worth a question, since Ctrl+Shift+W is the key you press "
            "to "
            "close a tab.",
            [this] { return s.confirmBeforeClosingWindow(); },
            [this](bool v) { s.setConfirmBeforeClosingWindow(v); }));
    }
};

} // namespace

Gtk::Widget* makeGeneralSettingsView() {
    return Gtk::make_managed<GeneralSettingsView>();
}

} // namespace orvane
