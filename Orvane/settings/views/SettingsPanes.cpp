#include "settings/views/SettingsPanes.h"

#include "editor/FileIconPackManager.h"
#include "foundation/AppSettings.h"
#include "foundation/OrvaneConfigFile.h"
#include "git/GitSettings.h"
#include "notes/NotesSettings.h"
#include "platform/OrvaneNotificationCenter.h"
#include "shell/AppearanceManager.h"
#include "platform/ui/OrvaneGtk.h"
#include "platform/ui/X11HotKey.h"
#include "settings/SettingsEditing.h"
#include "settings/ThemeManager.h"
#include "settings/views/SettingsBlocks.h"
#include "settings/views/SettingsControls.h"

#include <glib.h>

#include <algorithm>
#include <thread>

namespace orvane {

namespace {

// Every pane: a column of a header and section boxes, with its own binder to the model.
class SettingsPane : public Gtk::Box {
public:
    SettingsPane(const std::string& title, const std::string& subtitle) : Gtk::Box(Gtk::Orientation::VERTICAL, 24) {
        add_css_class("settings-pane");
        set_hexpand(true);
        append(*makeSettingsPageHeader(title, subtitle));
    }
    SettingsSectionBox* section(const std::string& title, const std::string& footnote = {}) {
        auto* box = Gtk::make_managed<SettingsSectionBox>(title, footnote);
        append(*box);
        return box;
    }
    Gtk::Widget* toggle(const std::string& title, const std::string& description, std::function<bool()> get,
                        std::function<void(bool)> set) {
        return makeSettingsToggleRow(binder, title, description, std::move(get), std::move(set));
    }
    template <typename E>
    Gtk::DropDown* enumPicker(const std::string& name, std::vector<std::pair<E, std::string>> choices, int width,
                              std::function<E()> get, std::function<void(E)> set) {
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
    SettingsBinder binder{AppSettings::shared()};
};

Gtk::Button* linkButton(const std::string& symbol, const std::string& text) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    button->add_css_class("settings-link-button");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    row->append(*makeSymbolImage(symbol, 12));
    row->append(*Gtk::make_managed<Gtk::Label>(text));
    button->set_child(*row);
    setAccessibleName(*button, text);
    return button;
}

Gtk::Window* transientRoot(Gtk::Widget& w) {
    return dynamic_cast<Gtk::Window*>(w.get_root());
}

// A modal sheet over the settings window.
Gtk::Window* makeSheet(Gtk::Widget& owner, const std::string& title, Gtk::Widget& content) {
    auto* sheet = new Gtk::Window();
    sheet->set_title(title);
    sheet->set_modal(true);
    if (auto* parent = transientRoot(owner)) sheet->set_transient_for(*parent);
    sheet->set_default_size(360, -1);
    sheet->set_child(content);
    sheet->add_css_class("settings-sheet");
    sheet->signal_hide().connect([sheet] { Glib::signal_idle().connect_once([sheet] { delete sheet; }); });
    return sheet;
}

// A family picker: loading first, then the installed fixed-pitch families, found off the main thread.
Gtk::DropDown* fontFamilyPicker(SettingsPane& pane, std::function<std::string()> get,
                                std::function<void(const std::string&)> set) {
    auto list = Gtk::StringList::create({"Fonts loading..."});
    auto* dd = Gtk::make_managed<Gtk::DropDown>(list, nullptr);
    dd->set_size_request(180, -1);
    dd->set_sensitive(false);
    setAccessibleName(*dd, "Family");
    auto fonts = std::make_shared<std::vector<std::string>>();
    auto& binder = pane.binder;
    dd->property_selected().signal_changed().connect([&binder, dd, fonts, set] {
        binder.write([&] {
            auto i = dd->get_selected();
            if (!fonts->empty() && i < fonts->size()) set((*fonts)[i]);
        });
    });
    binder.add([dd, fonts, get] {
        if (fonts->empty()) return;
        auto it = std::find(fonts->begin(), fonts->end(), get());
        guint want = it == fonts->end() ? GTK_INVALID_LIST_POSITION : static_cast<guint>(it - fonts->begin());
        if (dd->get_selected() != want) dd->set_selected(want);
    });
    auto alive = std::make_shared<bool>(true);
    dd->signal_destroy().connect([alive] { *alive = false; });
    std::thread([dd, fonts, list, alive, &binder] {
        auto found = TerminalFontConfig::availableFonts();
        Glib::signal_idle().connect_once([dd, fonts, list, alive, found, &binder] {
            if (!*alive) return;
            *fonts = found;
            std::vector<Glib::ustring> names(found.begin(), found.end());
            binder.quietly([&] { list->splice(0, list->get_n_items(), names); });
            dd->set_sensitive(true);
            binder.refreshAll();
        });
    }).detach();
    return dd;
}

std::vector<std::string> fontSizeLabels() {
    std::vector<std::string> out;
    for (int size : TerminalFontConfig::fontSizes())
        out.push_back(std::to_string(size) + " pt");
    return out;
}

int fontSizeIndex(int size) {
    const auto& sizes = TerminalFontConfig::fontSizes();
    auto it = std::find(sizes.begin(), sizes.end(), size);
    return it == sizes.end() ? -1 : static_cast<int>(it - sizes.begin());
}

bool containsLight(const std::string& name) {
    gchar* folded = g_utf8_casefold(name.c_str(), -1);
    bool found = std::string(folded).find("light") != std::string::npos;
    g_free(folded);
    return found;
}

ThemeCategory categoryFor(const ThemeSelection& selection, const std::string& background) {
    if (const auto* name = selection.presetName(); name && containsLight(*name)) return ThemeCategory::light;
    auto c = Color::fromHex(background);
    if (!c || c->isLabel) return ThemeCategory::dark;
    return c->perceivedBrightness() > 0.5 ? ThemeCategory::light : ThemeCategory::dark;
}

// The theme half of the terminal and preview panes: a Themes/Custom picker, then either the
// catalogue (category, search, cards) or the colour editor.
struct ThemeArea {
    SettingsPane& pane;
    bool preview;
    ThemeCategory category = ThemeCategory::dark;
    bool customTab = false;
    std::string search;
    Gtk::Box* themesBox = nullptr;
    Gtk::Widget* editor = nullptr;
    Gtk::FlowBox* grid = nullptr;
    Gtk::Stack* gridStack = nullptr;
    std::map<std::string, Gtk::Button*> cards;

    ThemeArea(SettingsPane& p, bool isPreview) : pane(p), preview(isPreview) {}

    std::vector<ThemeInfo> filtered() const {
        auto& m = ThemeManager::shared();
        std::vector<ThemeInfo> all = preview ? m.previewThemes(category) : m.terminalThemes();
        std::vector<ThemeInfo> out;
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
        while (auto* child = grid->get_child_at_index(0))
            grid->remove(*child);
        cards.clear();
        for (const auto& theme : filtered()) {
            auto* card = makeThemeCard(theme, preview, [this, name = theme.name] { choose(name); });
            cards[theme.name] = card;
            grid->append(*card);
        }
        markSelection();
    }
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

    void build(SettingsSectionBox* box, Gtk::Widget* customEditor) {
        auto* tabPicker = makeSettingsPicker(
            pane.binder, "Theme", {"Themes", "Custom"}, 150, [this] { return customTab ? 1 : 0; },
            [this](int i) {
                customTab = i == 1;
                showTab();
            });
        box->addRow(makeSettingsRow("Theme", "A ready-made palette, or colours you pick yourself.", tabPicker));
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
        light->set_group(*dark);
        setAccessibleName(*dark, "Dark themes");
        setAccessibleName(*light, "Light themes");
        segments->append(*dark);
        segments->append(*light);
        bar->append(*segments);
        auto* spacer = Gtk::make_managed<Gtk::Box>();
        spacer->set_hexpand(true);
        bar->append(*spacer);
        if (!preview) {
            auto* entry = Gtk::make_managed<Gtk::SearchEntry>();
            entry->set_property("placeholder-text", Glib::ustring("Search themes…"));
            entry->set_size_request(190, -1);
            setAccessibleName(*entry, "Search themes");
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
        grid->set_valign(Gtk::Align::START);
        scroll->set_child(*grid);
        gridStack->add(*scroll, "grid");
        themesBox->append(*gridStack);
        box->addRow(themesBox);

        auto setCategory = [this](ThemeCategory c) {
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

        auto alive = std::make_shared<bool>(true);
        themesBox->signal_destroy().connect([alive] { *alive = false; });
        if (preview) {
            ThemeManager::shared().loadPreviewThemesIfNeeded();
            gridStack->set_visible_child("grid");
            rebuildGrid();
        } else {
            gridStack->set_visible_child("loading");
            ThemeManager::shared().loadTerminalThemesIfNeeded([this, alive](const std::vector<ThemeInfo>&) {
                if (!*alive) return;
                gridStack->set_visible_child("grid");
                rebuildGrid();
            });
        }
    }
};

// General

class GeneralPane : public SettingsPane {
public:
    GeneralPane() : SettingsPane("General", "How Orvane behaves around your work") {
        auto* hotkey = section("Global shortcut");
        std::string description = "One chord, from whatever app you are in. Press it again while you are in "
                                  "Orvane and it steps back out of the way, the way a drop-down terminal does.";
        if (!X11HotKey::isAvailable())
            description += " This display server does not let applications grab keys, so the shortcut is "
                           "unavailable here.";
        hotkey->addRow(toggle(
            "Bring Orvane forward from anywhere", description, [this] { return s.globalHotKeyEnabled(); },
            [this](bool v) { s.setGlobalHotKeyEnabled(v); }));
        auto* recorder = Gtk::make_managed<ShortcutRecorderField>(
            binder, [this] { return s.globalHotKeyCombo(); },
            [this](const OrvaneKeyCombo& c) { s.setGlobalHotKeyCombo(c); });
        hotkey->addRow(makeSettingsRow("Shortcut",
                                       "Click and press the keys. Needs at least one modifier, or a function key "
                                       "on its own. Escape leaves it as it was.",
                                       recorder));
        auto* quitting = section("Quitting");
        quitting->addRow(toggle("Ask before quitting",
                                "Ctrl+Shift+Q closes every window at once and kills whatever is running in them. "
                                "This puts a confirmation in front of it, naming the panes and agents that would go.",
                                [this] { return s.confirmBeforeQuit(); },
                                [this](bool v) { s.setConfirmBeforeQuit(v); }));
        quitting->addRow(toggle(
            "Ask before closing the window",
            "Closing the window is not quitting: Orvane keeps running, the panes keep running out of sight, and "
            "opening it again rebuilds the tabs. Worth a question, since Ctrl+Shift+W is the key you press to "
            "close a tab.",
            [this] { return s.confirmBeforeClosingWindow(); },
            [this](bool v) { s.setConfirmBeforeClosingWindow(v); }));
    }
};

// Appearance

class AppearancePane : public SettingsPane {
public:
    AppearancePane() : SettingsPane("Appearance", "Customize how Orvane looks") {
        auto* theme = section("App theme");
        auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
        cards->add_css_class("settings-inset");
        struct Mode {
            AppAppearanceMode mode;
            const char* title;
            const char* symbol;
        };
        for (auto m : {Mode{AppAppearanceMode::system, "System", "circle.lefthalf.filled"},
                       Mode{AppAppearanceMode::light, "Light", "sun.max.fill"},
                       Mode{AppAppearanceMode::dark, "Dark", "moon.fill"}}) {
            auto* card = Gtk::make_managed<Gtk::Button>();
            card->add_css_class("settings-mode-card");
            auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
            auto* preview = Gtk::make_managed<Gtk::DrawingArea>();
            preview->set_content_width(100);
            preview->set_content_height(70);
            auto mode = m.mode;
            preview->set_draw_func([mode](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
                bool dark = mode == AppAppearanceMode::dark ||
                            (mode == AppAppearanceMode::system && AppSettings::systemUsesDarkAppearance());
                cr->rectangle(0, 0, w, h);
                if (dark)
                    cr->set_source_rgb(0.10, 0.10, 0.12);
                else
                    cr->set_source_rgb(1, 1, 1);
                cr->fill();
                double alphas[] = {0.30, 0.20, 0.15};
                for (int i = 0; i < 3; ++i) {
                    cr->rectangle(12, 12 + i * 12, w - 24, 8);
                    double v = dark ? 1 : 0;
                    cr->set_source_rgba(v, v, v, alphas[i]);
                    cr->fill();
                }
            });
            column->append(*preview);
            auto* caption = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            caption->set_halign(Gtk::Align::CENTER);
            caption->append(*makeSymbolImage(m.symbol, 12));
            caption->append(*Gtk::make_managed<Gtk::Label>(m.title));
            column->append(*caption);
            card->set_child(*column);
            setAccessibleName(*card, m.title);
            card->signal_clicked().connect([this, mode] {
                s.setAppearanceMode(mode);
                AppearanceManager::shared().applyAppearance();
            });
            binder.add([this, card, mode] {
                if (s.appearanceMode() == mode)
                    card->add_css_class("selected");
                else
                    card->remove_css_class("selected");
            });
            cards->append(*card);
        }
        theme->addRow(cards);

        auto* patterns = section("Color patterns");
        patterns->addRow(toggle("Patterns on group colors",
                                "Each sidebar group color also gets a faint texture of its own (lines, dots, a "
                                "grid), so two groups can be told apart without telling their colors apart.",
                                [this] { return s.groupColorPatterns(); },
                                [this](bool v) { s.setGroupColorPatterns(v); }));
        patterns->addRow(toggle("Patterns on space colors",
                                "The same textures on the spaces at the top of the sidebar.",
                                [this] { return s.spaceColorPatterns(); },
                                [this](bool v) { s.setSpaceColorPatterns(v); }));

        auto* icons = section("File icons");
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        column->add_css_class("settings-inset");
        packList_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        column->append(*packList_);
        auto* install = linkButton("plus", "Install from file…");
        install->set_halign(Gtk::Align::START);
        install->signal_clicked().connect([this] { chooseAndInstall(); });
        column->append(*install);
        auto* browse = Gtk::make_managed<Gtk::LinkButton>("https://orvane.dev/repository/icon-packs",
                                                          "Browse icon packs on orvane.dev");
        browse->set_halign(Gtk::Align::START);
        column->append(*browse);
        icons->addRow(column);
        binder.add([this] { rebuildPacks(); });

        auto* note = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        note->add_css_class("settings-note");
        note->append(*makeSymbolImage("info.circle.fill", 16));
        auto* text = makeSettingsLabel("Terminal and Preview themes are independent of the app appearance. You can "
                                       "use a dark terminal with a light app or vice versa.",
                                       "settings-row-description");
        text->set_wrap(true);
        note->append(*text);
        append(*note);
    }

private:
    void rebuildPacks() {
        auto& manager = FileIconPackManager::shared();
        std::vector<std::string> key;
        for (const auto& p : manager.installedPacks())
            key.push_back(p.id + "|" + p.manifest.name);
        key.push_back(s.activeFileIconPackID().value_or(""));
        if (shownPacks_ && *shownPacks_ == key) return;
        shownPacks_ = key;
        while (auto* child = packList_->get_first_child())
            packList_->remove(*child);
        Gtk::CheckButton* group = nullptr;
        auto option = [this, &group](const std::string& name, std::optional<std::string> id) {
            auto* b = Gtk::make_managed<Gtk::CheckButton>(name);
            setAccessibleName(*b, name);
            if (group)
                b->set_group(*group);
            else
                group = b;
            binder.quietly([&] { b->set_active(s.activeFileIconPackID() == id); });
            b->signal_toggled().connect([this, b, id] {
                binder.write([&] {
                    if (b->get_active()) s.setActiveFileIconPackID(id);
                });
            });
            return b;
        };
        packList_->append(*option("System (default)", std::nullopt));
        for (const auto& pack : manager.installedPacks()) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->append(*option(pack.manifest.name, pack.id));
            if (const auto& rec = pack.manifest.recommendedAppearance) {
                row->append(*makeSettingsLabel(*rec == "dark" ? "Dark" : "Light", "settings-badge"));
                row->append(*makeSettingsLabel("Best with " + *rec + " theme", "settings-caption"));
            }
            auto* gap = Gtk::make_managed<Gtk::Box>();
            gap->set_hexpand(true);
            row->append(*gap);
            auto* trash = Gtk::make_managed<Gtk::Button>();
            trash->set_icon_name("user-trash-symbolic");
            trash->add_css_class("flat");
            trash->set_tooltip_text("Remove " + pack.manifest.name);
            setAccessibleName(*trash, "Remove " + pack.manifest.name);
            trash->signal_clicked().connect([this, id = pack.id, name = pack.manifest.name] { confirmRemove(id, name); });
            row->append(*trash);
            packList_->append(*row);
        }
    }

    void alert(const std::string& message, const std::string& detail) {
        auto* dialog = new Gtk::MessageDialog(*transientRoot(*this), message, false, Gtk::MessageType::WARNING,
                                              Gtk::ButtonsType::OK, true);
        dialog->set_title(message);
        dialog->set_secondary_text(detail);
        dialog->signal_response().connect([dialog](int) {
            dialog->hide();
            Glib::signal_idle().connect_once([dialog] { delete dialog; });
        });
        dialog->present();
    }

    void confirmRemove(const std::string& id, const std::string& name) {
        auto* dialog = new Gtk::MessageDialog(*transientRoot(*this), "Remove \"" + name + "\"?", false,
                                              Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
        dialog->set_title("Remove Icon Pack");
        dialog->set_secondary_text("The icon pack will be deleted from this computer.");
        dialog->add_button("Remove", Gtk::ResponseType::OK)->add_css_class("destructive-action");
        dialog->add_button("Cancel", Gtk::ResponseType::CANCEL);
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        dialog->signal_response().connect([this, alive, dialog, id](int r) {
            dialog->hide();
            Glib::signal_idle().connect_once([dialog] { delete dialog; });
            if (!*alive || r != Gtk::ResponseType::OK) return;
            auto& manager = FileIconPackManager::shared();
            manager.didRemove = [this](const std::string& removed) {
                if (s.activeFileIconPackID() == removed) s.setActiveFileIconPackID(std::nullopt);
            };
            auto result = manager.remove(id);
            manager.didRemove = nullptr;
            shownPacks_.reset();
            rebuildPacks();
            // A pack that could not be deleted says so instead of staying silently.
            if (!result) alert("The icon pack could not be removed", result.error().message);
        });
        dialog->present();
    }

    void chooseAndInstall() {
        auto* chooser = new Gtk::FileChooserDialog(*transientRoot(*this), "Select an icon pack folder",
                                                   Gtk::FileChooser::Action::SELECT_FOLDER, true);
        chooser->add_button("Cancel", Gtk::ResponseType::CANCEL);
        chooser->add_button("Install", Gtk::ResponseType::ACCEPT);
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        chooser->signal_response().connect([this, alive, chooser](int r) {
            auto file = chooser->get_file();
            chooser->hide();
            Glib::signal_idle().connect_once([chooser] { delete chooser; });
            if (!*alive || r != Gtk::ResponseType::ACCEPT || !file) return;
            auto result = FileIconPackManager::shared().install(file->get_path());
            if (!result) return alert("Installation Failed", result.error().message);
            s.setActiveFileIconPackID(result->id);
            shownPacks_.reset();
            rebuildPacks();
        });
        chooser->present();
    }

    Gtk::Box* packList_ = nullptr;
    std::optional<std::vector<std::string>> shownPacks_;
};

// Terminal

class TerminalColorsEditor : public Gtk::Box {
public:
    TerminalColorsEditor(SettingsPane& pane) : Gtk::Box(Gtk::Orientation::VERTICAL, 16) {
        add_css_class("settings-color-panel");
        append(*makeSettingsLabel("Custom Colors", "settings-panel-title"));
        auto& s = pane.s;
        using Field = std::string TerminalThemeColors::*;
        auto edit = [&s](Field f) {
            return [&s, f](const std::string& hex) {
                auto c = s.terminalThemeColors();
                c.*f = hex;
                s.setTerminalThemeColors(c);
                s.setTerminalThemeSelection(ThemeSelection::custom());
            };
        };
        auto read = [&s](Field f) { return [&s, f] { return s.terminalThemeColors().*f; }; };
        auto* base = Gtk::make_managed<Gtk::FlowBox>();
        base->set_selection_mode(Gtk::SelectionMode::NONE);
        base->set_column_spacing(16);
        base->set_row_spacing(12);
        base->set_max_children_per_line(4);
        for (auto [label, field] : std::vector<std::pair<const char*, Field>>{
                 {"Background", &TerminalThemeColors::background},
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
        for (auto [label, field] : std::vector<std::pair<const char*, Field>>{
                 {"Black", &TerminalThemeColors::ansi0},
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

Gtk::Widget* soundRow(SettingsPane& pane, const std::string& title, const std::string& description,
                      std::function<std::string()> get, std::function<void(std::string)> set) {
    auto presets = SoundPresets::presets();
    auto choices = SoundPresets::choices(presets, get());
    std::vector<std::string> labels{"None"};
    labels.insert(labels.end(), choices.begin(), choices.end());
    auto* control = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* picker = makeSettingsPicker(
        pane.binder, title + " sound", labels, 150,
        [get, choices] {
            auto current = get();
            if (current.empty()) return 0;
            auto it = std::find(choices.begin(), choices.end(), current);
            return it == choices.end() ? -1 : static_cast<int>(it - choices.begin()) + 1;
        },
        [set, choices](int i) {
            std::string name = i == 0 ? std::string() : choices[static_cast<std::size_t>(i - 1)];
            set(name);
            SoundPresets::preview(name);
        });
    control->append(*picker);
    auto* play = Gtk::make_managed<Gtk::Button>("Play");
    play->add_css_class("flat");
    setAccessibleName(*play, "Play " + title);
    play->signal_clicked().connect([get] { SoundPresets::preview(get()); });
    pane.binder.add([play, get] { play->set_sensitive(!get().empty()); });
    control->append(*play);
    return makeSettingsRow(title, description, control);
}

class TerminalPane : public SettingsPane {
public:
    TerminalPane() : SettingsPane("Terminal", "Customize terminal appearance and font"), themes(*this, false) {
        auto* font = section("Font");
        font->addRow(makeSettingsRow("Family", "Used by every terminal pane.",
                                     fontFamilyPicker(
                                         *this, [this] { return s.terminalFont().family; },
                                         [this](const std::string& f) {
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
                    c.size = TerminalFontConfig::fontSizes()[static_cast<std::size_t>(i)];
                    s.setTerminalFont(c);
                })));
        std::vector<std::string> scrollLabels;
        for (const auto& [label, bytes] : scrollbackChoices())
            scrollLabels.push_back(label);
        font->addRow(makeSettingsRow(
            "Scrollback", "How much history a pane keeps, measured in bytes rather than lines.",
            makeSettingsPicker(
                binder, "Scrollback", scrollLabels, 160,
                [this] {
                    const auto& c = scrollbackChoices();
                    for (std::size_t i = 0; i < c.size(); ++i)
                        if (c[i].second == s.terminalScrollbackLimit()) return static_cast<int>(i);
                    return -1;
                },
                [this](int i) { s.setTerminalScrollbackLimit(scrollbackChoices()[static_cast<std::size_t>(i)].second); })));
        font->addRow(makeSettingsRow(
            "Terminal engine", "Applies to new tabs.",
            enumPicker<TerminalEngine>(
                "Terminal engine", {{TerminalEngine::ghostty, "Ghostty"}, {TerminalEngine::canvas, "Orvane Canvas (experimental)"}},
                240, [this] { return s.terminalEngine(); }, [this](TerminalEngine e) { s.setTerminalEngine(e); })));

        auto* links = section("Links");
        links->addRow(makeSettingsRow(
            "Clicking a link opens it in",
            "Where Ctrl-clicked URLs in a terminal pane go. \"Ask Every Time\" shows a chooser with a \"Remember my "
            "choice\" box.",
            enumPicker<TerminalLinkBehavior>("Clicking a link opens it in",
                                             {{TerminalLinkBehavior::ask, "Ask Every Time"},
                                              {TerminalLinkBehavior::defaultBrowser, "Default Browser"},
                                              {TerminalLinkBehavior::orvaneTab, "Orvane Browser Tab"},
                                              {TerminalLinkBehavior::orvaneSplit, "Orvane Pane Beside the Terminal"}},
                                             240, [this] { return s.terminalLinkBehavior(); },
                                             [this](TerminalLinkBehavior b) { s.setTerminalLinkBehavior(b); })));

        auto* notifications = section("Notifications");
        notifications->addRow(toggle("Play notification sounds",
                                     "A sound when an agent or a terminal needs you, when an agent finishes, and for "
                                     "any other notification. One sound each, picked below.",
                                     [this] { return s.enableBellSound(); },
                                     [this](bool v) { s.setEnableBellSound(v); }));
        std::vector<Gtk::Widget*> sounds = {
            soundRow(*this, "Waiting for you",
                     "An agent asks for a permission or an answer, or a terminal rings its bell.",
                     [this] { return s.soundWaiting(); }, [this](std::string v) { s.setSoundWaiting(v); }),
            soundRow(*this, "Finished", "An agent finished its turn, or a task you asked to hear about is done.",
                     [this] { return s.soundFinished(); }, [this](std::string v) { s.setSoundFinished(v); }),
            soundRow(*this, "Other notifications", "Web pages and scripts that post a notification.",
                     [this] { return s.soundOther(); }, [this](std::string v) { s.setSoundOther(v); }),
        };
        for (auto* row : sounds)
            notifications->addRow(row);
        notifications->addRow(toggle("Show requests in the title bar",
                                     "A pill beside the tab picker for each tab that needs you or has finished: where "
                                     "it is, the message on hover, the tab on click. The tab badge and colour stay on "
                                     "either way.",
                                     [this] { return s.showNotificationBubble(); },
                                     [this](bool v) { s.setShowNotificationBubble(v); }));
        binder.add([this, sounds, notifications] {
            for (auto* row : sounds)
                row->set_visible(s.enableBellSound());
            notifications->updateSeparators();
        });

        auto* appearance = section("Appearance");
        themes.build(appearance, Gtk::make_managed<TerminalColorsEditor>(*this));
    }
    ThemeArea themes;
};

// Preview

class PreviewColorsEditor : public Gtk::Box {
public:
    PreviewColorsEditor(SettingsPane& pane) : Gtk::Box(Gtk::Orientation::VERTICAL, 16) {
        add_css_class("settings-color-panel");
        append(*makeSettingsLabel("Custom Colors", "settings-panel-title"));
        auto& s = pane.s;
        using Field = std::string PreviewThemeColors::*;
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

class PreviewPane : public SettingsPane {
public:
    PreviewPane() : SettingsPane("Preview", "Customize code preview appearance"), themes(*this, true) {
        auto* font = section("Font");
        font->addRow(makeSettingsRow("Family", "Used by the code preview and the built-in editor.",
                                     fontFamilyPicker(
                                         *this, [this] { return s.previewFont().family; },
                                         [this](const std::string& f) {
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
                    c.size = PreviewFontConfig::fontSizes()[static_cast<std::size_t>(i)];
                    s.setPreviewFont(c);
                })));
        auto* appearance = section("Appearance");
        themes.build(appearance, Gtk::make_managed<PreviewColorsEditor>(*this));
        auto* options = section("Editor options");
        options->addRow(toggle("Show the minimap", "", [this] { return s.previewMinimap(); },
                               [this](bool v) { s.setPreviewMinimap(v); }));
        options->addRow(toggle("Show line numbers", "", [this] { return s.previewLineNumbers(); },
                               [this](bool v) { s.setPreviewLineNumbers(v); }));
        options->addRow(toggle("Wrap long lines", "", [this] { return s.previewWordWrap(); },
                               [this](bool v) { s.setPreviewWordWrap(v); }));
        auto* behaviour =
            section("Behaviour", "Once the preview is open, selecting a file always updates it, whichever of these "
                                 "you pick.");
        behaviour->addRow(makeSettingsRow(
            "Open preview with", "",
            enumPicker<bool>("Open preview with", {{true, "Single click"}, {false, "Double click"}}, 150,
                             [this] { return s.previewOpenOnSingleClick(); },
                             [this](bool v) { s.setPreviewOpenOnSingleClick(v); })));
    }
    ThemeArea themes;
};

// Editor

class EditorPane : public SettingsPane {
public:
    EditorPane() : SettingsPane("Editor", "Configure built-in and external editors") {
        auto* builtIn = section("Built-in editor");
        builtIn->addRow(toggle("Edit files in the preview pane",
                               "Turns the preview into an editor, with syntax highlighting.",
                               [this] { return s.builtInEditorEnabled(); },
                               [this](bool v) { s.setBuiltInEditorEnabled(v); }));
        auto* mode = makeSettingsRow(
            "Default mode", "What a file opens as when you select it.",
            enumPicker<DefaultPreviewMode>("Default mode",
                                           {{DefaultPreviewMode::preview, "Preview"}, {DefaultPreviewMode::edit, "Edit"}},
                                           150, [this] { return s.defaultPreviewMode(); },
                                           [this](DefaultPreviewMode m) { s.setDefaultPreviewMode(m); }));
        auto* autosave = toggle("Save when switching files",
                                "Writes your changes as you move to another file, instead of asking.",
                                [this] { return s.autoSaveEnabled(); }, [this](bool v) { s.setAutoSaveEnabled(v); });
        builtIn->addRow(mode);
        builtIn->addRow(autosave);
        binder.add([this, mode, autosave, builtIn] {
            mode->set_visible(s.builtInEditorEnabled());
            autosave->set_visible(s.builtInEditorEnabled());
            builtIn->updateSeparators();
        });

        auto* external = section("External editor");
        auto* none = Gtk::make_managed<Gtk::Button>("Use none");
        setAccessibleName(*none, "Use none");
        none->signal_clicked().connect([this] { s.setSelectedEditor(std::nullopt); });
        binder.add([this, none] { none->set_sensitive(s.selectedEditor().has_value()); });
        external->addRow(makeSettingsRow("Use an external editor",
                                         "Opens projects and files in another app instead of the built-in editor.",
                                         none));
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
        column->add_css_class("settings-inset");
        auto* detected = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        detected->append(*makeSettingsLabel("Detected on this computer", "settings-caption"));
        badges_ = Gtk::make_managed<Gtk::FlowBox>();
        badges_->set_selection_mode(Gtk::SelectionMode::NONE);
        badges_->set_column_spacing(8);
        badges_->set_row_spacing(8);
        badges_->set_max_children_per_line(3);
        detected->append(*badges_);
        column->append(*detected);
        column->append(*Gtk::make_managed<Gtk::Separator>());
        auto* custom = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        custom->append(*makeSettingsLabel("Custom Editors", "settings-caption"));
        customList_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        custom->append(*customList_);
        auto* add = linkButton("plus", "Add Custom Editor");
        add->set_halign(Gtk::Align::START);
        add->signal_clicked().connect([this] { showAddSheet(); });
        custom->append(*add);
        column->append(*custom);
        external->addRow(column);
        binder.add([this] { rebuildEditors(); });
    }

private:
    void rebuildEditors() {
        auto editors = s.allAvailableEditors();
        auto key = std::make_tuple(editors, s.customEditors(), s.selectedEditor());
        if (shown_ && *shown_ == key) return;
        shown_ = key;
        while (auto* child = badges_->get_child_at_index(0))
            badges_->remove(*child);
        if (editors.empty())
            badges_->append(*makeSettingsLabel("No editors detected on this computer", "settings-row-description"));
        for (const auto& editor : editors) {
            auto* badge = Gtk::make_managed<Gtk::Button>();
            badge->add_css_class("settings-editor-badge");
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->append(*makeSymbolImage("app.fill", 14));
            auto* name = Gtk::make_managed<Gtk::Label>(editor.name);
            name->set_ellipsize(Pango::EllipsizeMode::END);
            name->set_hexpand(true);
            name->set_xalign(0);
            row->append(*name);
            bool selected = s.selectedEditor() == editor;
            if (selected) {
                badge->add_css_class("selected");
                row->append(*makeSymbolImage("checkmark", 10));
            }
            badge->set_child(*row);
            badge->set_size_request(180, -1);
            setAccessibleName(*badge, editor.name);
            badge->signal_clicked().connect([this, editor] { s.setSelectedEditor(editor); });
            badges_->append(*badge);
        }
        while (auto* child = customList_->get_first_child())
            customList_->remove(*child);
        for (const auto& editor : s.customEditors()) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->append(*makeSettingsLabel(editor.name, nullptr));
            row->append(*makeSettingsLabel("(" + editor.bundleIdentifier + ")", "settings-row-description"));
            auto* gap = Gtk::make_managed<Gtk::Box>();
            gap->set_hexpand(true);
            row->append(*gap);
            if (editor.isInstalled())
                row->append(*makeSymbolImage("checkmark.circle.fill", 12));
            else
                row->append(*makeSettingsLabel("Not installed", "settings-caption"));
            auto* trash = Gtk::make_managed<Gtk::Button>();
            trash->set_icon_name("user-trash-symbolic");
            trash->add_css_class("flat");
            trash->set_tooltip_text("Remove " + editor.name);
            setAccessibleName(*trash, "Remove " + editor.name);
            trash->signal_clicked().connect([this, id = editor.bundleIdentifier] { s.removeCustomEditor(id); });
            row->append(*trash);
            customList_->append(*row);
        }
    }

    void showAddSheet() {
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
        content->add_css_class("settings-sheet-content");
        content->append(*makeSettingsLabel("Add Custom Editor", "settings-panel-title"));
        auto field = [content](const std::string& label, const std::string& placeholder, const std::string& text) {
            auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
            group->append(*makeSettingsLabel(label, "settings-caption"));
            auto* entry = Gtk::make_managed<Gtk::Entry>();
            entry->set_placeholder_text(placeholder);
            entry->set_text(text);
            setAccessibleName(*entry, label);
            group->append(*entry);
            content->append(*group);
            return entry;
        };
        auto* name = field("Name", "Editor name", draftName_);
        auto* id = field("Application ID", "org.example.Editor.desktop", draftID_);
        auto* help = makeSettingsLabel("The application ID is the name of the application's .desktop file, as found "
                                       "in /usr/share/applications or ~/.local/share/applications.",
                                       "settings-caption");
        help->set_wrap(true);
        help->set_max_width_chars(44);
        content->append(*help);
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        buttons->set_halign(Gtk::Align::CENTER);
        auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
        auto* addButton = Gtk::make_managed<Gtk::Button>("Add");
        addButton->add_css_class("suggested-action");
        buttons->append(*cancel);
        buttons->append(*addButton);
        content->append(*buttons);
        auto* sheet = makeSheet(*this, "Add Custom Editor", *content);
        auto update = [name, id, addButton] {
            addButton->set_sensitive(!name->get_text().empty() && !id->get_text().empty());
        };
        name->signal_changed().connect(update);
        id->signal_changed().connect(update);
        update();
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        auto add = [this, alive, sheet, name, id] {
            if (!*alive) return sheet->hide();
            std::string n = name->get_text(), i = id->get_text();
            if (!n.empty() && !i.empty()) {
                s.addCustomEditor(n, i);
                draftName_.clear();
                draftID_.clear();
            } else {
                draftName_ = n;
                draftID_ = i;
            }
            sheet->hide();
        };
        addButton->signal_clicked().connect(add);
        name->signal_activate().connect([addButton, add] {
            if (addButton->get_sensitive()) add();
        });
        id->signal_activate().connect([addButton, add] {
            if (addButton->get_sensitive()) add();
        });
        cancel->signal_clicked().connect([this, alive, sheet] {
            if (*alive) draftName_.clear(), draftID_.clear();
            sheet->hide();
        });
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [cancel](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape) return false;
                cancel->activate();
                return true;
            },
            false);
        sheet->add_controller(keys);
        sheet->present();
    }

    Gtk::FlowBox* badges_ = nullptr;
    Gtk::Box* customList_ = nullptr;
    std::optional<std::tuple<std::vector<ExternalEditor>, std::vector<ExternalEditor>, std::optional<ExternalEditor>>>
        shown_;
    std::string draftName_, draftID_;
};

// Git

class GitPane : public SettingsPane {
public:
    GitPane() : SettingsPane("Git", "Configure how git changes are displayed") {
        auto& git = s.git();
        auto* files = section("Changed files");
        files->addRow(makeSettingsRow(
            "Grouping", "Flat lists every changed file. Tree groups them by directory.",
            enumPicker<GitViewMode>("Grouping", {{GitViewMode::flat, "Flat"}, {GitViewMode::tree, "Tree"}}, 150,
                                    [&git] { return git.viewMode(); }, [&git](GitViewMode v) { git.setViewMode(v); })));
        auto* diffs = section("Diffs");
        diffs->addRow(makeSettingsRow(
            "Open diffs", "In a window of their own, or inline in the preview pane.",
            enumPicker<GitDiffDisplayMode>(
                "Open diffs", {{GitDiffDisplayMode::popup, "Popup Window"}, {GitDiffDisplayMode::preview, "Preview Pane"}},
                150, [&git] { return git.diffDisplayMode(); },
                [&git](GitDiffDisplayMode v) { git.setDiffDisplayMode(v); })));
        diffs->addRow(makeSettingsRow(
            "View style",
            "Side by side puts the two versions next to each other; inline shows changes in one column. A narrow "
            "pane falls back to inline on its own.",
            enumPicker<GitDiffViewStyle>("View style",
                                         {{GitDiffViewStyle::split, "Side by Side"}, {GitDiffViewStyle::inlined, "Inline"}},
                                         150, [&git] { return git.diffViewStyle(); },
                                         [&git](GitDiffViewStyle v) { git.setDiffViewStyle(v); })));
    }
};

// Privacy

class PrivacyPane : public SettingsPane {
public:
    PrivacyPane() : SettingsPane("Privacy", "What Orvane sends home, and what it never does") {
        auto& file = OrvaneConfigFile::shared();
        crashOptOut_ = file.boolValue("orvane.crash.optOut");
        analyticsOptOut_ = file.boolValue("orvane.analytics.optOut");
        auto* diagnostics = section("Diagnostics");
        diagnostics->addRow(toggle(
            "Crash reporting",
            "Anonymised crash reports, so bugs get fixed. No file paths, hostnames or personal data: the error type, "
            "a sanitised stack trace and the app version.",
            [this] { return !crashOptOut_; },
            [this](bool v) {
                crashOptOut_ = !v;
                OrvaneConfigFile::shared().set(JSONValue(crashOptOut_), "orvane.crash.optOut");
            }));
        diagnostics->addRow(makeSettingsRow("Details", "How crash reports are handled.", link("#crash-reporting")));
        auto* usage = section("Usage");
        usage->addRow(toggle(
            "Usage analytics",
            "Anonymised statistics about which features get used and how long actions take. Never file names, paths, "
            "queries or anything personal.",
            [this] { return !analyticsOptOut_; },
            [this](bool v) {
                analyticsOptOut_ = !v;
                OrvaneConfigFile::shared().set(JSONValue(analyticsOptOut_), "orvane.analytics.optOut");
            }));
        usage->addRow(makeSettingsRow("Details",
                                      "No analytics service is built into this version of Orvane, so nothing is sent.",
                                      link("#analytics")));
        auto* agents = section("Agent tools");
        struct Consent {
            const char* key;
            bool fallback;
            const char* title;
            const char* description;
        };
        for (auto c : {
                 Consent{"orvane.agentTools.mcpEnabled", true, "Let agents use Orvane",
                         "Agents can see the workspace they run in: open a browser pane, draw on a canvas, take notes, "
                         "send you a notification. They cannot run commands, change settings or touch git. Claude "
                         "Code gets this only in the panes Orvane starts. Codex, Gemini, opencode, Copilot and "
                         "Antigravity are registered in their own config file, so they can reach this Orvane from any "
                         "terminal, not only from a pane."},
                 Consent{"orvane.agentTools.allowBrowserEval", false, "Allow running JavaScript in the browser pane",
                         "Off by default. A page an agent is reading can try to talk it into running code, and that "
                         "code would run inside whatever you are logged into."},
                 Consent{"orvane.agentTools.allowBrowserHistory", false, "Allow reading and clearing browsing history",
                         "Off by default. Covers both looking at where you have been and deleting the record of it."},
                 Consent{"orvane.agentTools.allowPaneSend", false, "Allow agents to type into each other's panes",
                         "Off by default. Lets an agent send a message to another one and wait for its answer. What it "
                         "sends lands in whatever is running in that pane: an agent reads it, a shell runs it."},
                 Consent{"orvane.agentTools.allowAgentSpawn", false, "Allow agents to start other agents",
                         "Off by default. Lets an agent open a pane beside itself and start another agent in it for a "
                         "piece of work. Each one costs tokens and runs on your machine, so they are capped: two deep, "
                         "four at a time."},
             }) {
            std::string key = c.key;
            bool fallback = c.fallback;
            agents->addRow(toggle(
                c.title, c.description,
                [key, fallback] {
                    auto& f = OrvaneConfigFile::shared();
                    return f.object(key) ? f.boolValue(key) : fallback;
                },
                [key](bool v) {
                    OrvaneConfigFile::shared().set(JSONValue(v), key);
                    if (key == "orvane.agentTools.mcpEnabled")
                        OrvaneNotificationCenter::shared().post("orvane.agentTools.mcpEnabledDidChange");
                }));
        }
        agents->addRow(makeSettingsRow("Details", "What agents can reach, and what they cannot.", link("#agent-tools")));
    }

private:
    Gtk::Widget* link(const std::string& fragment) {
        auto* l = Gtk::make_managed<Gtk::LinkButton>("https://orvane.dev/privacy" + fragment, "Read more");
        setAccessibleName(*l, "Read more");
        return l;
    }
    bool crashOptOut_ = false, analyticsOptOut_ = false;
};

// Notes

const std::vector<std::string>& commonIcons() {
    static const std::vector<std::string> icons = {
        "ladybug", "checklist", "lightbulb", "bookmark", "flag", "star", "heart", "bolt", "exclamationmark.triangle",
        "wrench", "doc", "link", "tag", "pin", "flame", "leaf", "questionmark.circle", "info.circle",
        "arrow.up.circle", "clock"};
    return icons;
}

Color tagColor(const std::string& hex) {
    auto c = Color::fromHex(hex);
    return (c && !c->isLabel) ? *c : Color::rgb(0.5, 0.5, 0.5);
}

class NotesPane : public SettingsPane {
public:
    NotesPane() : SettingsPane("Notes", "Configure the built-in scratch pad and notes") {
        auto& notes = s.notes();
        auto* general = section("General");
        general->addRow(toggle("Show the Notes panel",
                               "A scratch pad that travels with the project. Turn it on here, then open it from the "
                               "sidebar's + menu.",
                               [&notes] { return notes.enableNotes(); }, [&notes](bool v) { notes.setEnableNotes(v); }));
        auto* addButtonRow = toggle("Show the Add Note button", "Puts a shortcut in the title bar.",
                                    [&notes] { return notes.showAddNoteButton(); },
                                    [&notes](bool v) { notes.setShowAddNoteButton(v); });
        general->addRow(addButtonRow);
        binder.add([&notes, addButtonRow] { addButtonRow->set_sensitive(notes.enableNotes()); });

        auto* tags = section("Tags");
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        column->add_css_class("settings-inset");
        list_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        column->append(*list_);
        auto* add = linkButton("plus", "Add Tag");
        add->set_halign(Gtk::Align::CENTER);
        add->signal_clicked().connect([&notes] {
            auto list = notes.noteTags();
            list.push_back(NoteTagEditing::newTag());
            notes.setNoteTags(list);
        });
        column->append(*add);
        auto* reset = Gtk::make_managed<Gtk::Button>("Reset to Defaults");
        reset->add_css_class("flat");
        reset->set_halign(Gtk::Align::CENTER);
        setAccessibleName(*reset, "Reset to Defaults");
        reset->signal_clicked().connect([this] { confirmReset(); });
        column->append(*reset);
        tags->addRow(column);
        binder.add([this] { rebuildTags(); });
    }

private:
    void rebuildTags() {
        const auto& tags = s.notes().noteTags();
        if (shown_ && *shown_ == tags) return;
        shown_ = tags;
        while (auto* child = list_->get_first_child())
            list_->remove(*child);
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const auto& tag = tags[i];
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->add_css_class("settings-tag-row");
            auto color = tagColor(tag.colorHex);
            auto* dot = Gtk::make_managed<Gtk::DrawingArea>();
            dot->set_content_width(12);
            dot->set_content_height(12);
            dot->set_valign(Gtk::Align::CENTER);
            dot->set_draw_func([color](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
                cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
                cr->set_source_rgba(color.red, color.green, color.blue, 1);
                cr->fill();
            });
            row->append(*dot);
            auto* icon = makeSymbolImage(tag.icon, 12);
            icon->set_size_request(16, -1);
            row->append(*icon);
            auto* name = makeSettingsLabel(tag.displayName, nullptr);
            name->set_hexpand(true);
            row->append(*name);
            auto* edit = Gtk::make_managed<Gtk::Button>();
            edit->set_icon_name("document-edit-symbolic");
            edit->add_css_class("flat");
            edit->set_tooltip_text("Edit " + tag.displayName);
            setAccessibleName(*edit, "Edit " + tag.displayName);
            edit->signal_clicked().connect([this, i] { openEditor(i); });
            row->append(*edit);
            if (tags.size() >= 2) {
                auto* del = Gtk::make_managed<Gtk::Button>();
                del->set_icon_name("list-remove-symbolic");
                del->add_css_class("flat");
                del->set_tooltip_text("Delete " + tag.displayName);
                setAccessibleName(*del, "Delete " + tag.displayName);
                del->signal_clicked().connect([this, i] {
                    auto list = s.notes().noteTags();
                    if (i < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                    s.notes().setNoteTags(list);
                });
                row->append(*del);
            }
            list_->append(*row);
        }
    }

    void confirmReset() {
        auto* dialog = new Gtk::MessageDialog(*transientRoot(*this), "Reset Tags?", false, Gtk::MessageType::WARNING,
                                              Gtk::ButtonsType::NONE, true);
        dialog->set_title("Reset Tags?");
        dialog->set_secondary_text(
            "All custom tags will be replaced with the default tags. Notes will keep their tag associations.");
        dialog->add_button("Cancel", Gtk::ResponseType::CANCEL);
        dialog->add_button("Reset", Gtk::ResponseType::OK)->add_css_class("destructive-action");
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        dialog->signal_response().connect([this, alive, dialog](int r) {
            if (*alive && r == Gtk::ResponseType::OK) s.notes().setNoteTags(NoteTagConfig::defaults());
            dialog->hide();
            Glib::signal_idle().connect_once([dialog] { delete dialog; });
        });
        dialog->present();
    }

    void openEditor(std::size_t index) {
        const auto& tags = s.notes().noteTags();
        if (index >= tags.size()) return;
        auto color = std::make_shared<Color>(tagColor(tags[index].colorHex));
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
        content->add_css_class("settings-sheet-content");
        content->append(*makeSettingsLabel("Edit Tag", "settings-panel-title"));
        auto labelled = [content](const std::string& label, Gtk::Widget& w) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            auto* l = Gtk::make_managed<Gtk::Label>(label);
            l->set_size_request(50, -1);
            l->set_xalign(1);
            row->append(*l);
            row->append(w);
            content->append(*row);
        };
        auto* name = Gtk::make_managed<Gtk::Entry>();
        name->set_placeholder_text("Tag name");
        name->set_text(tags[index].displayName);
        name->set_hexpand(true);
        setAccessibleName(*name, "Tag name");
        labelled("Name:", *name);
        auto* well = Gtk::make_managed<Gtk::Button>();
        auto* wellArea = Gtk::make_managed<Gtk::DrawingArea>();
        wellArea->set_content_width(28);
        wellArea->set_content_height(18);
        wellArea->set_draw_func([color](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            cr->rectangle(0, 0, w, h);
            cr->set_source_rgba(color->red, color->green, color->blue, 1);
            cr->fill();
        });
        well->set_child(*wellArea);
        setAccessibleName(*well, "Tag colour");
        labelled("Color:", *well);
        auto* icon = Gtk::make_managed<Gtk::Entry>();
        icon->set_placeholder_text("Symbol name");
        icon->set_text(tags[index].icon);
        icon->set_hexpand(true);
        setAccessibleName(*icon, "Symbol name");
        labelled("Icon:", *icon);
        auto* grid = Gtk::make_managed<Gtk::Grid>();
        grid->set_column_spacing(4);
        grid->set_row_spacing(4);
        std::vector<Gtk::ToggleButton*> cells;
        for (std::size_t i = 0; i < commonIcons().size(); ++i) {
            auto* cell = Gtk::make_managed<Gtk::ToggleButton>();
            cell->set_child(*makeSymbolImage(commonIcons()[i], 12));
            cell->add_css_class("flat");
            cell->set_size_request(28, 28);
            setAccessibleName(*cell, commonIcons()[i]);
            cell->signal_clicked().connect([icon, i] { icon->set_text(commonIcons()[i]); });
            grid->attach(*cell, static_cast<int>(i % 10), static_cast<int>(i / 10));
            cells.push_back(cell);
        }
        content->append(*grid);
        auto markCells = [icon, cells] {
            for (std::size_t i = 0; i < cells.size(); ++i)
                cells[i]->set_active(commonIcons()[i] == std::string(icon->get_text()));
        };
        icon->signal_changed().connect(markCells);
        markCells();
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
        auto* save = Gtk::make_managed<Gtk::Button>("Save");
        save->add_css_class("suggested-action");
        buttons->append(*cancel);
        buttons->append(*save);
        content->append(*buttons);
        auto* sheet = makeSheet(*this, "Edit Tag", *content);
        auto update = [name, save] {
            std::string t = name->get_text();
            save->set_sensitive(t.find_first_not_of(" \t\r\n") != std::string::npos);
        };
        name->signal_changed().connect(update);
        update();
        well->signal_clicked().connect([sheet, color, wellArea] {
            auto* dialog = new Gtk::ColorChooserDialog("Tag colour", *sheet);
            dialog->set_modal(true);
            dialog->set_use_alpha(false);
            Gdk::RGBA rgba;
            rgba.set_rgba(color->red, color->green, color->blue, 1);
            dialog->set_rgba(rgba);
            dialog->signal_response().connect([dialog, color, wellArea](int r) {
                if (r == Gtk::ResponseType::OK) {
                    auto p = dialog->get_rgba();
                    *color = Color::rgb(p.get_red(), p.get_green(), p.get_blue());
                    wellArea->queue_draw();
                }
                dialog->hide();
                Glib::signal_idle().connect_once([dialog] { delete dialog; });
            });
            dialog->show();
        });
        auto alive = std::make_shared<bool>(true);
        signal_destroy().connect([alive] { *alive = false; });
        auto doSave = [this, alive, sheet, index, name, icon, color, save] {
            if (!save->get_sensitive()) return;
            if (!*alive) return sheet->hide();
            auto list = s.notes().noteTags();
            if (index >= list.size()) return; // the tag went meanwhile: the sheet stays open
            list[index].displayName = name->get_text();
            list[index].icon = icon->get_text();
            list[index].colorHex = ColorText::fromRGB(color->red, color->green, color->blue);
            s.notes().setNoteTags(list);
            sheet->hide();
        };
        save->signal_clicked().connect(doSave);
        name->signal_activate().connect(doSave);
        cancel->signal_clicked().connect([sheet] { sheet->hide(); });
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [sheet](guint keyval, guint, Gdk::ModifierType) {
                if (keyval != GDK_KEY_Escape) return false;
                sheet->hide();
                return true;
            },
            false);
        sheet->add_controller(keys);
        sheet->present();
    }

    Gtk::Box* list_ = nullptr;
    std::optional<std::vector<NoteTagConfig>> shown_;
};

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
        return Gtk::make_managed<GeneralPane>();
    case PreferencesTab::appearance:
        return Gtk::make_managed<AppearancePane>();
    case PreferencesTab::terminal:
        return Gtk::make_managed<TerminalPane>();
    case PreferencesTab::preview:
        return Gtk::make_managed<PreviewPane>();
    case PreferencesTab::editor:
        return Gtk::make_managed<EditorPane>();
    case PreferencesTab::notes:
        return Gtk::make_managed<NotesPane>();
    case PreferencesTab::git:
        return Gtk::make_managed<GitPane>();
    case PreferencesTab::privacy:
        return Gtk::make_managed<PrivacyPane>();
    default:
        return Gtk::make_managed<PendingPane>(info(tab).title);
    }
}

} // namespace orvane
