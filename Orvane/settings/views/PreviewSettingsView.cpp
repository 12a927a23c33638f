/*
 * Builds the settings pane for the code preview: fonts, themes, custom colours, editor options and
 * the click that opens it. Controls get a getter that reads the settings model and a setter that
 * writes to it, so the pane keeps no copy of the values. The font and the colours are stored as
 * whole values, so a setter copies the current one, changes one field and stores the copy.
 */
#include "settings/views/SettingsPaneSupport.h"

#include "platform/ui/OrvaneGtk.h"

namespace orvane {

namespace {

class PreviewColorsEditor : public Gtk::Box {
public:
    PreviewColorsEditor(SettingsPane& pane) : Gtk::Box(Gtk::Orientation::VERTICAL, 16) {
        add_css_class("settings-color-panel");
        append(*makeSettingsLabel("Custom Colors", "settings-panel-title"));
        // The lambdas below capture s by reference and so refer to the model itself, not to this
        // constructor's locals; the model must outlive the panel.
        auto& s = pane.s;
        using Field = std::string PreviewThemeColors::*;
        // Makes one grid from label and member-pointer pairs. The pointer lets the same two
        // lambdas serve all the colours: for "Keyword", f is &PreviewThemeColors::keyword, and .*f
        // reads or replaces just that string.
        auto grid = [&](std::vector<std::pair<const char*, Field>> fields) {
            auto* g = Gtk::make_managed<Gtk::FlowBox>();
            g->set_selection_mode(Gtk::SelectionMode::NONE);
            g->set_column_spacing(16);
            g->set_row_spacing(10);
            g->set_max_children_per_line(4);
            for (auto [label, f] : fields)
                g->append(*Gtk::make_managed<ColorEditor>(
                    pane.binder, label, [&s, f] { return s.previewThemeColors().*f; },
                    [&s, f](const std::string& hex) {
                        auto c = s.previewThemeColors();
                        c.*f = hex;
                        s.setPreviewThemeColors(c);
                        // Changing a single colour also selects the custom theme. The colours are
                        // stored first, so they are in place when the selection switches.
                        s.setPreviewThemeSelection(ThemeSelection::custom());
                    }));
            return g;
        };
        append(*grid({{"Background", &PreviewThemeColors::background},
                      {"Foreground", &PreviewThemeColors::foreground},
                      {"Selection", &PreviewThemeColors::selection},
                      {"Line Numbers", &PreviewThemeColors::lineNumber}}));
        append(*Gtk::make_managed<Gtk::Separator>());
        append(*makeSettingsLabel("Syntax Colors", "settings-panel-heading"));
        append(*grid({{"Keyword", &PreviewThemeColors::keyword},
                      {"String", &PreviewThemeColors::string},
                      {"Comment", &PreviewThemeColors::comment},
                      {"Number", &PreviewThemeColors::number},
                      {"Function", &PreviewThemeColors::function},
                      {"Variable", &PreviewThemeColors::variable},
                      {"Type", &PreviewThemeColors::type},
                      {"Constant", &PreviewThemeColors::constant}}));
    }
};

class PreviewSettingsView : public SettingsPane {
public:
    PreviewSettingsView()
        : SettingsPane("Preview", "Customize code preview appearance"), themes(*this, true) {
        auto* font = section("Font");
        font->addRow(makeSettingsRow("Family", "Used by the code preview and the built-in editor.",
                                     fontFamilyPicker(
                                         *this, [this] { return s.previewFont().family; },
                                         [this](const std::string& f) {
                                             // Family and size share one font value. Reading it at
                                             // the moment of the choice keeps a size picked
                                             // earlier; a copy taken when the pane was built would
                                             // undo it.
                                             auto c = s.previewFont();
                                             c.family = f;
                                             s.setPreviewFont(c);
                                         })));
        font->addRow(makeSettingsRow(
            "Size", "",
            makeSettingsPicker(
                binder, "Size", fontSizeLabels(), 90, [this] { return fontSizeIndex(s.previewFont().size); },
                [this](int i) {
                    auto c = s.previewFont();
                    // The picker deals in positions, so i is turned back into a size here. This
                    // needs fontSizeLabels() and fontSizes() to have the same order and length.
                    c.size = PreviewFontConfig::fontSizes()[static_cast<std::size_t>(i)];
                    s.setPreviewFont(c);
                })));
        auto* appearance = section("Appearance");
        themes.build(appearance, Gtk::make_managed<PreviewColorsEditor>(*this));
        auto* options = section("Editor options");
        options->addRow(toggle(
            "Show the minimap", "", [this] { return s.previewMinimap(); },
            [this](bool v) { s.setPreviewMinimap(v); }));
        options->addRow(toggle(
            "Show line numbers", "", [this] { return s.previewLineNumbers(); },
            [this](bool v) { s.setPreviewLineNumbers(v); }));
        options->addRow(toggle(
            "Wrap long lines", "", [this] { return s.previewWordWrap(); },
            [this](bool v) { s.setPreviewWordWrap(v); }));
        auto* behaviour = section(
            "Behaviour", "Once the preview is open, selecting a file always updates it, whichever of these "
                         "you pick.");
        // A boolean offered as two named choices: picking "Double click" calls the setter with
        // false.
        behaviour->addRow(
            makeSettingsRow("Open preview with", "",
                            enumPicker<bool>(
                                "Open preview with", {{true, "Single click"}, {false, "Double click"}}, 150,
                                [this] { return s.previewOpenOnSingleClick(); },
                                [this](bool v) { s.setPreviewOpenOnSingleClick(v); })));
    }
    // Initialised from *this once the SettingsPane base is complete, and before the constructor
    // body calls build() on it.
    ThemeArea themes;
};

} // namespace

Gtk::Widget* makePreviewSettingsView() {
    // The widget is managed, so the container the caller puts it in takes over its lifetime.
    return Gtk::make_managed<PreviewSettingsView>();
}

} // namespace orvane
