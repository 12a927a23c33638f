/*
 * Builds widgets and lookups that the settings panes have in common. The family picker starts
 * disabled with a placeholder, has a worker thread collect the font names, then returns to the
 * main loop to fill its list and let the pane's binder select the stored family. The two font size
 * functions read the same list, so a label's position and a size's index agree.
 */
#include "settings/views/SettingsPaneSupport.h"

#include "platform/ui/OrvaneGtk.h"

#include <algorithm>
#include <thread>

namespace orvane {

Gtk::Button* linkButton(const std::string& symbol, const std::string& text) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    button->add_css_class("settings-link-button");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    row->append(*makeSymbolImage(symbol, 12));
    row->append(*Gtk::make_managed<Gtk::Label>(text));
    button->set_child(*row);
    setAccessibleLabel(*button, text);
    return button;
}

Gtk::Window* transientRoot(Gtk::Widget& w) {
    return dynamic_cast<Gtk::Window*>(w.get_root());
}

// A modal sheet over the settings window.
Gtk::Window* makeSheet(Gtk::Widget& owner, const std::string& title, Gtk::Widget& content) {
    // No parent manages the sheet, so it deletes itself after hiding. The deletion waits for an
    // idle turn because the hide signal is still being emitted at that point. Callers must not use
    // the pointer once the sheet is hidden.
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
    setAccessibleLabel(*dd, "Family");
    auto fonts = std::make_shared<std::vector<std::string>>();
    auto& binder = pane.binder;
    dd->property_selected().signal_changed().connect([&binder, dd, fonts, set] {
        binder.write([&] {
            auto i = dd->get_selected();
            // While fonts is empty the selected row is only the placeholder and must not be
            // stored. The bounds check also drops GTK_INVALID_LIST_POSITION, which is larger than
            // any index.
            if (!fonts->empty() && i < fonts->size()) set((*fonts)[i]);
        });
    });
    binder.add([dd, fonts, get] {
        if (fonts->empty()) return;
        auto it = std::find(fonts->begin(), fonts->end(), get());
        guint want = it == fonts->end() ? GTK_INVALID_LIST_POSITION : static_cast<guint>(it - fonts->begin());
        if (dd->get_selected() != want) dd->set_selected(want);
    });
    // The font search may outlast the picker. Destruction clears this flag, and the idle callback
    // reads it before touching dd or the binder.
    auto alive = std::make_shared<bool>(true);
    dd->signal_destroy().connect([alive] { *alive = false; });
    std::thread([dd, fonts, list, alive, &binder] {
        auto found = TerminalFontConfig::availableFonts();
        Glib::signal_idle().connect_once([dd, fonts, list, alive, found, &binder] {
            if (!*alive) return;
            *fonts = found;
            std::vector<Glib::ustring> names(found.begin(), found.end());
            // Replacing the placeholder can move the selection, so it is done quietly; refreshAll
            // then selects the stored family.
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

// A result of -1 means the size is not offered. With sizes 10, 11 and 12, a size of 12 gives 2,
// the position of "12 pt".
int fontSizeIndex(int size) {
    const auto& sizes = TerminalFontConfig::fontSizes();
    auto it = std::find(sizes.begin(), sizes.end(), size);
    return it == sizes.end() ? -1 : static_cast<int>(it - sizes.begin());
}

static bool containsLight(const std::string& name) {
    gchar* folded = g_utf8_casefold(name.c_str(), -1);
    bool found = std::string(folded).find("light") != std::string::npos;
    g_free(folded);
    return found;
}

ThemeCategory categoryFor(const ThemeSelection& selection, const std::string& background) {
    if (const auto* name = selection.presetName(); name && containsLight(*name)) return ThemeCategory::light;
    auto c = Color::fromHex(background);
    // Text that is no hex colour, or a colour marked isLabel, counts as dark, as does a brightness
    // of exactly 0.5.
    if (!c || c->isLabel) return ThemeCategory::dark;
    return c->perceivedBrightness() > 0.5 ? ThemeCategory::light : ThemeCategory::dark;
}

} // namespace orvane
