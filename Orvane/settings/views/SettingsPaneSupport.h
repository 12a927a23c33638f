/*
 * Gives each settings pane its column, its binder and helpers for rows, and runs the theme
 * chooser. Rows take a getter and a setter, so the settings object stays the source of the values
 * and the widgets are brought in line through the binder. ThemeArea itself keeps only view state:
 * a new category or search text rebuilds its grid, while a click on a card writes to the settings.
 * Its build method has to run before the methods that touch the grid or the tabs, since it creates
 * the widgets they use.
 */
#pragma once

// What the panes of the settings window share: the pane column with its binder to the model,
// sheets, font pickers and the theme area of the terminal and preview panes.
#include "foundation/AppSettings.h"
#include "settings/ThemeManager.h"
#include "settings/views/SettingsBlocks.h"
#include "settings/views/SettingsControls.h"

#include <glib.h>
#include <gtkmm.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane {

// Every pane: a column of a header and section boxes, with its own binder to the model.
class SettingsPane : public Gtk::Box {
public:
    SettingsPane(const std::string& title, const std::string& subtitle)
        : Gtk::Box(Gtk::Orientation::VERTICAL, 24) {
        add_css_class("settings-pane");
        set_hexpand(true);
        append(*makeSettingsPageHeader(title, subtitle));
    }
    SettingsSectionBox* section(const std::string& title, const std::string& footnote = {}) {
        auto* box = Gtk::make_managed<SettingsSectionBox>(title, footnote);
        append(*box);
        return box;
    }
    // Returns the row without placing it; the caller adds it to a section.
    Gtk::Widget* toggle(const std::string& title, const std::string& description, std::function<bool()> get,
                        std::function<void(bool)> set) {
        return makeSettingsToggleRow(binder, title, description, std::move(get), std::move(set));
    }
    // Ties a drop-down to an enum by position in choices. With choices for A and B, a stored B
    // shows row 1, and picking row 0 stores A. If a value occurs twice the first row is shown, and
    // a value missing from choices gives -1.
    template <typename E>
    Gtk::DropDown* enumPicker(const std::string& name, std::vector<std::pair<E, std::string>> choices,
                              int width, std::function<E()> get, std::function<void(E)> set) {
        std::vector<std::string> labels;
        for (auto& c : choices)
            labels.push_back(c.second);
        return makeSettingsPicker(
            binder, name, labels, width,
            [choices, get] {
                for (std::size_t i = 0; i < choices.size(); ++i)
                    if (choices[i].first == get()) return static_cast<int>(i);
                return -1;
            },
            [choices, set](int i) { set(choices[static_cast<std::size_t>(i)].first); });
    }

    AppSettings& s = AppSettings::shared();
    // Handlers such as those in fontFamilyPicker keep a reference to this binder, so they may run
    // only while the pane exists.
    SettingsBinder binder{AppSettings::shared()};
};

Gtk::Button* linkButton(const std::string& symbol, const std::string& text);
Gtk::Window* transientRoot(Gtk::Widget& w);
// A modal sheet over the settings window.
Gtk::Window* makeSheet(Gtk::Widget& owner, const std::string& title, Gtk::Widget& content);
// A family picker: loading first, then the installed fixed-pitch families, found off the main thread.
Gtk::DropDown* fontFamilyPicker(SettingsPane& pane, std::function<std::string()> get,
                                std::function<void(const std::string&)> set);
std::vector<std::string> fontSizeLabels();
int fontSizeIndex(int size);
// The category a theme belongs with: "light" in a preset's name, else its background's brightness.
ThemeCategory categoryFor(const ThemeSelection& selection, const std::string& background);

// The theme half of the terminal and preview panes: a Themes/Custom picker, then either the
// catalogue (category, search, cards) or the colour editor.
struct ThemeArea {
    SettingsPane& pane;
    // Chooses between the preview and the terminal catalogue, and with it which stored selection
    // is read and written.
    bool preview;
    ThemeCategory category = ThemeCategory::dark;
    // View state only: changing the tab shows other widgets but leaves the stored theme alone.
    bool customTab = false;
    std::string search;
    Gtk::Box* themesBox = nullptr;
    Gtk::Widget* editor = nullptr;
    Gtk::FlowBox* grid = nullptr;
    Gtk::Stack* gridStack = nullptr;
    // The cards now in the grid, by theme name, for markSelection. The grid holds the widgets, so
    // these pointers are good only until rebuildGrid empties it.
    std::map<std::string, Gtk::Button*> cards;

    ThemeArea(SettingsPane& p, bool isPreview) : pane(p), preview(isPreview) {}

    // A theme passes when its category matches and its name contains the search text in any letter
    // case: "SOL" finds a dark theme named "Solarized Dark" while category is dark. An empty
    // search keeps the whole category, in catalogue order.
    std::vector<ThemeInfo> filtered() const {
        auto& m = ThemeManager::shared();
        std::vector<ThemeInfo> all = preview ? m.previewThemes(category) : m.terminalThemes();
        std::vector<ThemeInfo> out;
        // g_utf8_casefold returns newly allocated memory, so needle and every hay must be released
        // with g_free, hay before the loop can continue.
        gchar* needle = g_utf8_casefold(search.c_str(), -1);
        for (auto& t : all) {
            if (t.category != category) continue;
            if (!search.empty()) {
                gchar* hay = g_utf8_casefold(t.name.c_str(), -1);
                bool hit = std::string(hay).find(needle) != std::string::npos;
                g_free(hay);
                if (!hit) continue;
            }
            out.push_back(t);
        }
        g_free(needle);
        return out;
    }
    const ThemeSelection& selection() const {
        return preview ? pane.s.previewThemeSelection() : pane.s.terminalThemeSelection();
    }
    // For the preview, selection and colours are stored as a pair, and a name that yields no
    // colours changes neither. For the terminal the settings get just the name.
    void choose(const std::string& name) {
        if (preview) {
            if (auto colors = ThemeManager::shared().previewTheme(name)) {
                pane.s.setPreviewThemeSelection(ThemeSelection::preset(name));
                pane.s.setPreviewThemeColors(*colors);
            }
        } else {
            pane.s.applyTerminalPreset(name);
        }
    }
    void rebuildGrid() {
        // Removing a child moves the next one to index 0, so the loop ends once the grid is empty.
        while (auto* child = grid->get_child_at_index(0))
            grid->remove(*child);
        cards.clear();
        for (const auto& theme : filtered()) {
            // The handler copies the name because the list from filtered() is gone after the loop,
            // while the card can be clicked much later.
            auto* card = makeThemeCard(theme, preview, [this, name = theme.name] { choose(name); });
            cards[theme.name] = card;
            grid->append(*card);
        }
        markSelection();
    }
    // Runs after each rebuild and as a binder callback, so the mark can follow a selection changed
    // elsewhere. With no preset name, or with the chosen theme filtered out, no card is marked.
    void markSelection() {
        const auto* name = selection().presetName();
        for (auto& [n, card] : cards) {
            if (name && *name == n)
                card->add_css_class("selected");
            else
                card->remove_css_class("selected");
        }
    }
    void showTab() {
        themesBox->set_visible(!customTab);
        editor->set_visible(customTab);
    }

    // The handlers made here capture this, so the ThemeArea must stay at one address for as long
    // as its widgets live. customEditor must not be null.
    void build(SettingsSectionBox* box, Gtk::Widget* customEditor) {
        auto* tabPicker = makeSettingsPicker(
            pane.binder, "Theme", {"Themes", "Custom"}, 150, [this] { return customTab ? 1 : 0; },
            [this](int i) {
                customTab = i == 1;
                showTab();
            });
        box->addRow(
            makeSettingsRow("Theme", "A ready-made palette, or colours you pick yourself.", tabPicker));
        editor = customEditor;
        editor->add_css_class("settings-inset");
        box->addRow(editor);

        themesBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        bar->add_css_class("settings-theme-filter");
        auto* segments = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
        segments->add_css_class("linked");
        auto* dark = Gtk::make_managed<Gtk::ToggleButton>("Dark");
        auto* light = Gtk::make_managed<Gtk::ToggleButton>("Light");
        // Grouping makes the two buttons exclusive. Switching turns one off and the other on, so
        // both signal, and each handler acts only if its own button has become active.
        light->set_group(*dark);
        setAccessibleLabel(*dark, "Dark themes");
        setAccessibleLabel(*light, "Light themes");
        segments->append(*dark);
        segments->append(*light);
        bar->append(*segments);
        auto* spacer = Gtk::make_managed<Gtk::Box>();
        spacer->set_hexpand(true);
        bar->append(*spacer);
        // The preview gets no search field, so search stays empty there and filtered() goes by
        // category alone.
        if (!preview) {
            auto* entry = Gtk::make_managed<Gtk::SearchEntry>();
            entry->set_property("placeholder-text", Glib::ustring("Search themes…"));
            entry->set_size_request(190, -1);
            setAccessibleLabel(*entry, "Search themes");
            entry->signal_search_changed().connect([this, entry] {
                search = entry->get_text();
                rebuildGrid();
            });
            bar->append(*entry);
        }
        themesBox->append(*bar);
        gridStack = Gtk::make_managed<Gtk::Stack>();
        auto* loading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        loading->set_valign(Gtk::Align::CENTER);
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->start();
        loading->append(*spinner);
        loading->append(*makeSettingsLabel("Themes loading…", "settings-row-description"));
        gridStack->add(*loading, "loading");
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_size_request(-1, 320);
        scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::ALWAYS);
        grid = Gtk::make_managed<Gtk::FlowBox>();
        grid->set_selection_mode(Gtk::SelectionMode::NONE);
        grid->set_column_spacing(12);
        grid->set_row_spacing(12);
        grid->set_homogeneous(true);
        grid->set_max_children_per_line(6);
        grid->add_css_class("settings-theme-grid");
        // Start alignment keeps a few cards at the top instead of stretching their rows over the
        // full height.
        grid->set_valign(Gtk::Align::START);
        scroll->set_child(*grid);
        gridStack->add(*scroll, "grid");
        themesBox->append(*gridStack);
        box->addRow(themesBox);

        auto setCategory = [this](ThemeCategory c) {
            // This also absorbs the signal from set_active below: category already holds the new
            // value by then, so no grid is built before the themes have been loaded.
            if (category == c) return;
            category = c;
            rebuildGrid();
        };
        dark->signal_toggled().connect([dark, setCategory] {
            if (dark->get_active()) setCategory(ThemeCategory::dark);
        });
        light->signal_toggled().connect([light, setCategory] {
            if (light->get_active()) setCategory(ThemeCategory::light);
        });

        // On showing: the tab follows the stored selection, the category the current theme.
        customTab = std::holds_alternative<ThemeSelection::Custom>(selection().value);
        category = categoryFor(selection(), preview ? pane.s.previewThemeColors().background
                                                    : pane.s.terminalThemeColors().background);
        (category == ThemeCategory::dark ? dark : light)->set_active(true);
        showTab();
        pane.binder.add([this] { markSelection(); });

        // Loading may finish after the pane is gone; the flag stops the callback from using this
        // or the widgets.
        auto alive = std::make_shared<bool>(true);
        themesBox->signal_destroy().connect([alive] { *alive = false; });
        if (preview) {
            // Preview themes are read straight after this call, while the terminal ones arrive
            // through a callback, behind the spinner page.
            ThemeManager::shared().loadPreviewThemesIfNeeded();
            gridStack->set_visible_child("grid");
            rebuildGrid();
        } else {
            // Set before loading starts, so that a callback arriving at once still leaves the grid
            // page in front.
            gridStack->set_visible_child("loading");
            ThemeManager::shared().loadTerminalThemesIfNeeded([this, alive](const std::vector<ThemeInfo>&) {
                if (!*alive) return;
                gridStack->set_visible_child("grid");
                rebuildGrid();
            });
        }
    }
};

// The panes, each built afresh.
Gtk::Widget* makeGeneralSettingsView();
Gtk::Widget* makeAppearanceSettingsView();
Gtk::Widget* makeTerminalSettingsView();
Gtk::Widget* makePreviewSettingsView();
Gtk::Widget* makeEditorSettingsView();
Gtk::Widget* makeGitSettingsView();
Gtk::Widget* makePrivacySettingsView();
Gtk::Widget* makeNotesSettingsView();

} // namespace orvane
