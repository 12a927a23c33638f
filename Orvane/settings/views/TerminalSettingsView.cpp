/*
 * Builds the Terminal pane of the settings window, with its font, links, notification and
 * appearance sections. Most controls receive a pair of functions, one reading the current value
 * from the settings object s and one writing the new value back, so the pane holds no copy of a
 * setting that could go stale. Controls that must follow a change are registered with the pane's
 * binder. The Claude hooks row is the exception: its state comes from ClaudeGlobalHooks and is
 * read again each time the row is mapped. Pickers work by index, so each list of labels has to
 * stay in step with the list of values behind it.
 */
#include "settings/views/SettingsPaneSupport.h"

#include "agents/ClaudeGlobalHooks.h"
#include "agents/views/ClaudeHooksDialogs.h"
#include "platform/ui/OrvaneGtk.h"
#include "settings/SettingsEditing.h"

#include <algorithm>

namespace orvane {

namespace {

// Edits the custom terminal colours, one ColorEditor per field of TerminalThemeColors. It stores
// nothing itself: its functions keep a reference to the pane's settings object, which must
// therefore outlive the editor.
class TerminalColorsEditor : public Gtk::Box {
public:
    TerminalColorsEditor(SettingsPane& pane) : Gtk::Box(Gtk::Orientation::VERTICAL, 16) {
        add_css_class("settings-color-panel");
        append(*makeSettingsLabel("Custom Colors", "settings-panel-title"));
        auto& s = pane.s;
        using Field = std::string TerminalThemeColors::*;
        // Turns a field of the colour struct into a setter for that field, so that every editor
        // below shares one write path. The returned function holds the member pointer by value,
        // because f is gone once edit returns.
        auto edit = [&s](Field f) {
            return [&s, f](const std::string& hex) {
                // The settings take the whole set of colours, so it is read afresh, changed in one
                // field and written back. Reusing a set read earlier would undo edits made to the
                // other colours since then.
                auto c = s.terminalThemeColors();
                c.*f = hex;
                s.setTerminalThemeColors(c);
                // Changing any colour also selects the custom theme. The colours are stored first,
                // so whatever reacts to the new selection already finds the new value.
                s.setTerminalThemeSelection(ThemeSelection::custom());
            };
        };
        // The matching getter for a field, which asks the settings on each call and so also sees
        // colours changed by something other than this editor.
        auto read = [&s](Field f) { return [&s, f] { return s.terminalThemeColors().*f; }; };
        auto* base = Gtk::make_managed<Gtk::FlowBox>();
        base->set_selection_mode(Gtk::SelectionMode::NONE);
        base->set_column_spacing(16);
        base->set_row_spacing(12);
        base->set_max_children_per_line(4);
        for (auto [label, field] :
             std::vector<std::pair<const char*, Field>>{{"Background", &TerminalThemeColors::background},
                                                        {"Foreground", &TerminalThemeColors::foreground},
                                                        {"Cursor", &TerminalThemeColors::cursor},
                                                        {"Selection", &TerminalThemeColors::selection}})
            base->append(*Gtk::make_managed<ColorEditor>(pane.binder, label, read(field), edit(field)));
        append(*base);
        append(*Gtk::make_managed<Gtk::Separator>());
        append(*makeSettingsLabel("ANSI Colors", "settings-panel-heading"));
        auto* ansi = Gtk::make_managed<Gtk::FlowBox>();
        ansi->set_selection_mode(Gtk::SelectionMode::NONE);
        ansi->set_column_spacing(8);
        ansi->set_row_spacing(8);
        ansi->set_max_children_per_line(8);
        // The order follows the ANSI colour numbers, 0 for black to 7 for white. Eight entries at
        // up to eight per line fit on one row when the pane is wide enough and wrap when it is
        // not.
        for (auto [label, field] :
             std::vector<std::pair<const char*, Field>>{{"Black", &TerminalThemeColors::ansi0},
                                                        {"Red", &TerminalThemeColors::ansi1},
                                                        {"Green", &TerminalThemeColors::ansi2},
                                                        {"Yellow", &TerminalThemeColors::ansi3},
                                                        {"Blue", &TerminalThemeColors::ansi4},
                                                        {"Magenta", &TerminalThemeColors::ansi5},
                                                        {"Cyan", &TerminalThemeColors::ansi6},
                                                        {"White", &TerminalThemeColors::ansi7}})
            ansi->append(*Gtk::make_managed<ColorEditor>(pane.binder, label, read(field), edit(field), true));
        append(*ansi);
    }
};

// A settings row for one notification sound: a picker that stores and previews the choice, and a
// Play button that repeats it. An empty string from get, or passed to set, means no sound.
Gtk::Widget* soundRow(SettingsPane& pane, const std::string& title, const std::string& description,
                      std::function<std::string()> get, std::function<void(std::string)> set) {
    auto presets = SoundPresets::presets();
    // Worked out once, from the presets and the sound stored at this moment. Both picker functions
    // below copy this list, so their indices keep matching the labels for as long as the row
    // exists.
    auto choices = SoundPresets::choices(presets, get());
    std::vector<std::string> labels{"None"};
    labels.insert(labels.end(), choices.begin(), choices.end());
    auto* control = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* picker = makeSettingsPicker(
        pane.binder, title + " sound", labels, 150,
        [get, choices] {
            // "None" takes index 0, so each choice sits one place later in the labels than in
            // choices. With choices {A, B} the labels are None, A, B, and a stored B is found at 1
            // and reported as 2. A stored name that is not in the list gives -1, which keeps it
            // distinct from "None".
            auto current = get();
            if (current.empty()) return 0;
            auto it = std::find(choices.begin(), choices.end(), current);
            return it == choices.end() ? -1 : static_cast<int>(it - choices.begin()) + 1;
        },
        [set, choices](int i) {
            // The reverse of the shift above: index 2 gives choices[1], and index 0 gives the
            // empty name. The index must be a position in labels.
            std::string name = i == 0 ? std::string() : choices[static_cast<std::size_t>(i - 1)];
            set(name);
            SoundPresets::preview(name);
        });
    control->append(*picker);
    auto* play = Gtk::make_managed<Gtk::Button>("Play");
    play->add_css_class("flat");
    setAccessibleLabel(*play, "Play " + title);
    // Reads the setting at the click, so it plays the sound chosen last and not the one the row
    // was built with.
    play->signal_clicked().connect([get] { SoundPresets::preview(get()); });
    // Goes through the binder because the stored sound can change while the row is showing; with
    // "None" there is nothing to play.
    pane.binder.add([play, get] { play->set_sensitive(!get().empty()); });
    control->append(*play);
    return makeSettingsRow(title, description, control);
}

// Adds Orvane's hook to Claude Code's own settings, or takes it out, after asking. The state is
// read from the file whenever the row is shown, so edits made elsewhere show on coming back.
Gtk::Widget* claudeHooksRow() {
    auto* button = Gtk::make_managed<Gtk::Button>();
    Gtk::Label* description = nullptr;
    // Fills in description, which the functions below copy as a plain pointer, so the row has to
    // be made before they are.
    auto* row = makeSettingsRow("Claude Code hooks for mulvo", " ", button, &description);
    // Words the button and the text from the state ClaudeGlobalHooks already holds. It does not
    // read the file; refresh below does that first and then calls this.
    auto show = [button, description] {
        bool installed = ClaudeGlobalHooks::shared().isInstalled();
        button->set_label(installed ? "Remove…" : "Add…");
        setAccessibleLabel(*button, installed ? "Remove Claude Code hooks" : "Add Claude Code hooks");
        description->set_text(installed ? "In Claude Code's settings: Claude reports its exact state from mulvo "
                                          "panes whose server was started outside Orvane."
                                        : "Off: Claude in a mulvo server started outside Orvane is read from its "
                                          "screen. Adding Orvane's hooks to Claude Code's settings makes it exact.");
    };
    auto refresh = [show] {
        ClaudeGlobalHooks::shared().refresh();
        show();
    };
    // The first call gives the button its label before the row is ever mapped. The signal then
    // repeats it each time the row comes on screen, which matters for a pane built ahead and shown
    // later.
    refresh();
    row->signal_map().connect(refresh);
    // The confirmation may finish after the row has been destroyed, and show holds bare pointers
    // to its button and label. This flag is shared with the callbacks and outlives the row, so a
    // late answer finds it false and touches no widget.
    auto alive = std::make_shared<bool>(true);
    row->signal_destroy().connect([alive] { *alive = false; });
    button->signal_clicked().connect([alive, show] {
        // Decided by the state at the click, not when the row was drawn.
        auto after = [alive, show] {
            if (*alive) show();
        };
        if (ClaudeGlobalHooks::shared().isInstalled())
            ClaudeHooksDialogs::confirmAndRemove(after);
        else
            ClaudeHooksDialogs::confirmAndInstall(after);
    });
    return row;
}

// The pane itself. The constructor adds the sections in the order they appear, and its functions
// capture this, so they are valid only while the pane exists.
class TerminalSettingsView : public SettingsPane {
public:
    TerminalSettingsView()
        : SettingsPane("Terminal", "Customize terminal appearance and font"), themes(*this, false) {
        auto* font = section("Font");
        font->addRow(makeSettingsRow("Family", "Used by every terminal pane.",
                                     fontFamilyPicker(
                                         *this, [this] { return s.terminalFont().family; },
                                         [this](const std::string& f) {
                                             // Family and size are stored together as one font
                                             // setting, so the current font is read first and only
                                             // the family replaced; the size picker below does the
                                             // same the other way round.
                                             auto c = s.terminalFont();
                                             c.family = f;
                                             s.setTerminalFont(c);
                                         })));
        font->addRow(makeSettingsRow(
            "Size", "",
            makeSettingsPicker(
                binder, "Size", fontSizeLabels(), 90, [this] { return fontSizeIndex(s.terminalFont().size); },
                [this](int i) {
                    auto c = s.terminalFont();
                    // The index is used directly on fontSizes(), so fontSizeLabels() and
                    // fontSizeIndex() must follow the same order as that list.
                    c.size = TerminalFontConfig::fontSizes()[static_cast<std::size_t>(i)];
                    s.setTerminalFont(c);
                })));
        // Labels are taken in the order of scrollbackChoices(), which lets the picker's index lead
        // straight back to the byte count of the same entry.
        std::vector<std::string> scrollLabels;
        for (const auto& [label, bytes] : scrollbackChoices())
            scrollLabels.push_back(label);
        font->addRow(makeSettingsRow(
            "Scrollback", "How much history a pane keeps, measured in bytes rather than lines.",
            makeSettingsPicker(
                binder, "Scrollback", scrollLabels, 160,
                [this] {
                    const auto& c = scrollbackChoices();
                    // Looks for an exact match in bytes. A stored limit that is none of the
                    // choices gives -1 rather than the nearest entry, so the picker does not claim
                    // a value that is not set.
                    for (std::size_t i = 0; i < c.size(); ++i)
                        if (c[i].second == s.terminalScrollbackLimit()) return static_cast<int>(i);
                    return -1;
                },
                [this](int i) {
                    s.setTerminalScrollbackLimit(scrollbackChoices()[static_cast<std::size_t>(i)].second);
                })));
        font->addRow(makeSettingsRow("Terminal engine", "Applies to new tabs.",
                                     enumPicker<TerminalEngine>(
                                         "Terminal engine",
                                         {{TerminalEngine::ghostty, "Ghostty"},
                                          {TerminalEngine::canvas, "Orvane Canvas (experimental)"}},
                                         240, [this] { return s.terminalEngine(); },
                                         [this](TerminalEngine e) { s.setTerminalEngine(e); })));

        auto* links = section("Links");
        links->addRow(
            makeSettingsRow("Clicking a link opens it in",
                            "Where Ctrl-clicked URLs in a terminal pane go. \"Ask Every Time\" shows a "
                            "chooser with a \"Remember my "
                            "choice\" box.",
                            enumPicker<TerminalLinkBehavior>(
                                "Clicking a link opens it in",
                                {{TerminalLinkBehavior::ask, "Ask Every Time"},
                                 {TerminalLinkBehavior::defaultBrowser, "Default Browser"},
                                 {TerminalLinkBehavior::orvaneTab, "Orvane Browser Tab"},
                                 {TerminalLinkBehavior::orvaneSplit, "Orvane Pane Beside the Terminal"}},
                                240, [this] { return s.terminalLinkBehavior(); },
                                [this](TerminalLinkBehavior b) { s.setTerminalLinkBehavior(b); })));

        auto* notifications = section("Notifications");
        notifications->addRow(toggle(
            "Play notification sounds",
            "A sound when an agent or a terminal needs you, when an agent finishes, and for "
            "any other notification. One sound each, picked below.",
            [this] { return s.enableBellSound(); }, [this](bool v) { s.setEnableBellSound(v); }));
        // The three rows are kept in a list as well as added to the section, because the binder
        // function below shows and hides them together.
        std::vector<Gtk::Widget*> sounds = {
            soundRow(
                *this, "Waiting for you",
                "An agent asks for a permission or an answer, or a terminal rings its bell.",
                [this] { return s.soundWaiting(); }, [this](std::string v) { s.setSoundWaiting(v); }),
            soundRow(
                *this, "Finished", "An agent finished its turn, or a task you asked to hear about is done.",
                [this] { return s.soundFinished(); }, [this](std::string v) { s.setSoundFinished(v); }),
            soundRow(
                *this, "Other notifications", "Web pages and scripts that post a notification.",
                [this] { return s.soundOther(); }, [this](std::string v) { s.setSoundOther(v); }),
        };
        for (auto* row : sounds)
            notifications->addRow(row);
        notifications->addRow(claudeHooksRow());
        notifications->addRow(toggle(
            "Show requests in the title bar",
            "A pill beside the tab picker for each tab that needs you or has finished: where "
            "it is, the message on hover, the tab on click. The tab badge and colour stay on "
            "either way.",
            [this] { return s.showNotificationBubble(); },
            [this](bool v) { s.setShowNotificationBubble(v); }));
        // The sound rows are visible only while notification sounds are on; the switch itself is
        // not in the list, so it stays reachable. Separators are updated last, once each row has
        // its new visibility.
        binder.add([this, sounds, notifications] {
            for (auto* row : sounds)
                row->set_visible(s.enableBellSound());
            notifications->updateSeparators();
        });

        auto* appearance = section("Appearance");
        themes.build(appearance, Gtk::make_managed<TerminalColorsEditor>(*this));
    }
    // A member, so that it lives as long as the pane whose appearance section it builds. It is
    // constructed after the SettingsPane base, which it is given a reference to.
    ThemeArea themes;
};

} // namespace

// The pane is a managed widget: the container it is placed in takes over its lifetime.
Gtk::Widget* makeTerminalSettingsView() {
    return Gtk::make_managed<TerminalSettingsView>();
}

} // namespace orvane
