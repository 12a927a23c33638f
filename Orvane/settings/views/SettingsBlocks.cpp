/*
 * Supplies the common parts of settings panes: labels, headers, sections, rows, switches, pickers
 * and the binder that links controls to the model. A user's change travels from the control's
 * signal through write() to a setter. A change of the model travels back through an idle call to
 * refreshAll(), which runs the registered refreshers. The flag refreshing_ keeps the second path
 * from setting off the first.
 */
#include "settings/views/SettingsBlocks.h"

#include "foundation/AppSettings.h"

namespace orvane {

SettingsBinder::SettingsBinder(AppSettings& settings) : settings_(settings) {
    // The model announces before it changes: read it once the change is done.
    token_ = settings_.observe([this] {
        // A refresh already queued will read the final values, so a burst of three notices leads
        // to one refresh.
        if (pending_.connected()) return;
        pending_ = Glib::signal_idle().connect([this] {
            refreshAll();
            // Returning false makes the idle call run once and disconnects pending_, so the next
            // change can queue another.
            return false;
        });
    });
}

SettingsBinder::~SettingsBinder() {
    // Both callbacks use this object. The observer goes first so that no new idle call can be
    // queued, then one still waiting is cancelled.
    settings_.removeObserver(token_);
    pending_.disconnect();
}

void SettingsBinder::add(std::function<void()> refresh) {
    refreshing_ = true;
    // Run before the move below, which leaves refresh empty.
    refresh();
    refreshing_ = false;
    refreshers_.push_back(std::move(refresh));
}

void SettingsBinder::write(const std::function<void()>& fn) {
    if (!refreshing_) fn();
}

void SettingsBinder::quietly(const std::function<void()>& fn) {
    // The former value is put back instead of false, so a call made from inside a refresher leaves
    // the rest of that refresh guarded.
    bool was = refreshing_;
    refreshing_ = true;
    fn();
    refreshing_ = was;
}

void SettingsBinder::refreshAll() {
    refreshing_ = true;
    // Adding to refreshers_ may reallocate it, which would break a loop over the vector itself. A
    // refresher added meanwhile is not in the copy, but add() has already run it.
    auto list = refreshers_; // a refresher may add controls
    for (auto& r : list)
        r();
    refreshing_ = false;
}

Gtk::Label* makeSettingsLabel(const std::string& text, const char* cssClass) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    if (cssClass) label->add_css_class(cssClass);
    return label;
}

Gtk::Widget* makeSettingsPageHeader(const std::string& title, const std::string& subtitle) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    box->add_css_class("settings-page-header");
    auto* t = makeSettingsLabel(title, "settings-page-title");
    box->append(*t);
    if (!subtitle.empty()) {
        auto* s = makeSettingsLabel(subtitle, "settings-page-subtitle");
        s->set_wrap(true);
        box->append(*s);
    }
    return box;
}

SettingsSectionBox::SettingsSectionBox(const std::string& title, const std::string& footnote)
    : Gtk::Box(Gtk::Orientation::VERTICAL) {
    add_css_class("settings-section");
    if (!title.empty()) append(*makeSettingsLabel(title, "settings-section-title"));
    rows_.add_css_class("settings-section-box");
    append(rows_);
    if (!footnote.empty()) {
        auto* f = makeSettingsLabel(footnote, "settings-section-footnote");
        f->set_wrap(true);
        append(*f);
    }
}

void SettingsSectionBox::addRow(Gtk::Widget* row) {
    // Stays null for the first row; later rows own the line above them.
    Gtk::Separator* sep = nullptr;
    if (!entries_.empty()) {
        sep = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
        sep->add_css_class("settings-hairline");
        rows_.append(*sep);
    }
    rows_.append(*row);
    entries_.emplace_back(sep, row);
    updateSeparators();
}

// A line shows when its row is visible and some row above it is too. With rows A, B and C and A
// hidden, B's line is hidden and C's is shown.
void SettingsSectionBox::updateSeparators() {
    bool seenVisible = false;
    for (auto& [sep, row] : entries_) {
        bool visible = row->get_visible();
        if (sep) sep->set_visible(visible && seenVisible);
        seenVisible = seenVisible || visible;
    }
}

Gtk::Widget* makeSettingsRow(const std::string& title, const std::string& description, Gtk::Widget* control,
                             Gtk::Label** descriptionLabel) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    row->add_css_class("settings-row");
    auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    text->set_hexpand(true);
    text->set_valign(Gtk::Align::CENTER);
    text->append(*makeSettingsLabel(title, "settings-row-title"));
    if (!description.empty()) {
        auto* d = makeSettingsLabel(description, "settings-row-description");
        d->set_wrap(true);
        d->set_max_width_chars(70);
        text->append(*d);
        // Written only when there is a description, so a caller passing an empty one must not
        // count on the pointer being set.
        if (descriptionLabel) *descriptionLabel = d;
    }
    row->append(*text);
    if (control) {
        control->set_valign(Gtk::Align::CENTER);
        control->set_halign(Gtk::Align::END);
        row->append(*control);
    }
    return row;
}

Gtk::Widget* makeSettingsToggleRow(SettingsBinder& binder, const std::string& title,
                                   const std::string& description, std::function<bool()> get,
                                   std::function<void(bool)> set) {
    auto* sw = Gtk::make_managed<Gtk::Switch>();
    setAccessibleLabel(*sw, title);
    sw->property_active().signal_changed().connect(
        [&binder, sw, set] { binder.write([&] { set(sw->get_active()); }); });
    // The refresher keeps a raw pointer, so the switch must still exist whenever the binder
    // refreshes. Setting the switch only on a difference avoids needless change signals.
    binder.add([sw, get] {
        if (sw->get_active() != get()) sw->set_active(get());
    });
    return makeSettingsRow(title, description, sw);
}

Gtk::DropDown* makeSettingsPicker(SettingsBinder& binder, const std::string& accessibleName,
                                  const std::vector<std::string>& labels, int width,
                                  std::function<int()> getIndex, std::function<void(int)> setIndex) {
    std::vector<Glib::ustring> strings(labels.begin(), labels.end());
    auto* dd = Gtk::make_managed<Gtk::DropDown>(strings);
    setAccessibleLabel(*dd, accessibleName);
    if (width > 0) dd->set_size_request(width, -1);
    dd->property_selected().signal_changed().connect([&binder, dd, setIndex] {
        binder.write([&] {
            auto i = dd->get_selected();
            // An empty selection is not a position, so it is not passed on to setIndex.
            if (i != GTK_INVALID_LIST_POSITION) setIndex(static_cast<int>(i));
        });
    });
    auto count = static_cast<int>(labels.size());
    binder.add([dd, getIndex, count] {
        int i = getIndex();
        // With four labels, index 3 selects the last one, while -1 or 4 clears the selection.
        guint want = (i >= 0 && i < count) ? static_cast<guint>(i) : GTK_INVALID_LIST_POSITION;
        if (dd->get_selected() != want) dd->set_selected(want);
    });
    return dd;
}

} // namespace orvane
