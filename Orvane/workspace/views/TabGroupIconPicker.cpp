/*
 * Draws group icons and offers a searchable chooser for them. The constructor takes its starting
 * tab from the current icon, builds the controls once and then calls fill, which empties the pane
 * and builds it again when the tab or the search text changes. Symbol and letter cells are drawn
 * by tabGroupIconWidget, the function the header also offers. A click only hands the icon to a
 * callback; popUpIconPicker wraps the callbacks so that the popover closes after them.
 */
#include "workspace/views/TabGroupIconPicker.h"
#include "workspace/views/ProjectSidebarRows.h"

#include "shell/IconCatalogs.h"
#include "shell/OrvaneIcons.h"
#include "workspace/TabGroupIconLetters.h"

#include <cmath>

namespace orvane {

namespace {

// An empty search matches everything. Otherwise the search is lowered and looked for anywhere in
// the name or a keyword, both compared as stored, so "ar" finds "star".
bool matches(const std::string& search, const std::string& name, const std::vector<std::string>& keywords) {
    if (search.empty()) return true;
    std::string s = search;
    // The cast matters: std::tolower is undefined for negative values, which the bytes of UTF-8
    // text can be where char is signed.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.find(s) != std::string::npos) return true;
    for (const auto& k : keywords)
        if (k.find(s) != std::string::npos) return true;
    return false;
}

Gtk::FlowBox* grid() {
    auto* g = Gtk::make_managed<Gtk::FlowBox>();
    g->set_selection_mode(Gtk::SelectionMode::NONE);
    g->set_min_children_per_line(8);
    g->set_max_children_per_line(8);
    g->set_column_spacing(4);
    g->set_row_spacing(4);
    g->set_homogeneous(true);
    return g;
}

} // namespace

// Letters also carry the kind "symbol", so they have to be tested for first; otherwise they would
// go to the symbol image lookup. Any other kind is shown as plain text.
Gtk::Widget* tabGroupIconWidget(const TabGroupIcon& icon, int size) {
    if (icon.kind == "symbol" && LetterCatalog::contains(icon.value)) {
        // A letter in its shape, drawn in the text colour.
        auto dot = icon.value.find('.');
        // Splits at the first dot only: "a.circle.fill" gives the letter "a" and the style
        // "circle.fill".
        auto letter = icon.value.substr(0, dot), style = icon.value.substr(dot + 1);
        auto* area = Gtk::make_managed<Gtk::DrawingArea>();
        area->set_content_width(size + 2);
        area->set_content_height(size + 2);
        area->set_valign(Gtk::Align::CENTER);
        // The colour is read at each draw, so the letter follows the theme. The raw area pointer
        // holds because the area owns this function.
        area->set_draw_func([area, letter, style](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            auto fg = area->get_style_context()->get_color();
            bool filled = style.ends_with(".fill"), circle = style.starts_with("circle");
            // The two pixels kept back leave room for the outline, half of whose width falls
            // outside the path. In a 20 by 20 area d is 18 and x and y are 1; the corner radius is
            // 9 for a circle and 3.96 for a square.
            double d = std::min(w, h) - 2.0, x = (w - d) / 2, y = (h - d) / 2, r = circle ? d / 2 : d * 0.22;
            roundedRect(cr, x, y, d, d, r);
            cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), fg.get_alpha());
            if (filled) {
                cr->fill();
            } else {
                cr->set_line_width(1.2);
                cr->stroke();
            }
            auto layout = area->create_pango_layout(letter);
            Pango::FontDescription font("Sans Bold");
            // Absolute sizes are in Pango units, hence the scale; a shape 18 pixels wide gets an
            // 11.16 pixel letter, whatever the font resolution.
            font.set_absolute_size(d * 0.62 * PANGO_SCALE);
            layout->set_font_description(font);
            int lw = 0, lh = 0;
            layout->get_pixel_size(lw, lh);
            if (filled) {
                // The letter is cut out of the filled shape.
                cr->set_operator(Cairo::Context::Operator::CLEAR);
            }
            cr->move_to((w - lw) / 2.0, (h - lh) / 2.0);
            layout->show_in_cairo_context(cr);
        });
        return area;
    }
    if (icon.kind == "symbol") return makeSymbolImage(icon.value.empty() ? "square.stack" : icon.value, size);
    auto* label = Gtk::make_managed<Gtk::Label>(icon.value);
    label->add_css_class("orvane-icon-emoji");
    return label;
}

// Letters and symbols share a kind, so the letter catalog decides between their tabs; a value it
// lacks opens the symbol tab.
TabGroupIconPicker::Mode TabGroupIconPicker::initialMode(const TabGroupIcon& icon) {
    if (icon.kind == "emoji") return Mode::emoji;
    return LetterCatalog::contains(icon.value) ? Mode::letters : Mode::symbol;
}

// mode_ is worked out from current_, which works because current_ is declared before it; the
// parameter has been moved from by then.
TabGroupIconPicker::TabGroupIconPicker(TabGroupIcon current, std::function<void()> onClear,
                                       std::function<void(const TabGroupIcon&)> onPick)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), current_(std::move(current)), onClear_(std::move(onClear)),
      onPick_(std::move(onPick)), mode_(initialMode(current_)) {
    set_margin(12);
    set_size_request(380, 440);
    add_css_class("orvane-icon-picker");
    setAccessibleLabel(*this, "Icon Picker");
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* segmented = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    segmented->add_css_class("linked");
    segmented->set_size_request(230, -1);
    Gtk::ToggleButton* first = nullptr;
    for (auto [mode, title] : {std::pair{Mode::emoji, "Emoji"}, {Mode::symbol, "Icon"}, {Mode::letters, "A1"}}) {
        auto* b = Gtk::make_managed<Gtk::ToggleButton>(title);
        setAccessibleLabel(*b, title);
        b->set_hexpand(true);
        if (first) b->set_group(*first);
        else first = b;
        // Set before the handler is connected, so choosing the starting tab does not trigger a
        // fill.
        b->set_active(mode == mode_);
        b->signal_toggled().connect([this, b, mode] {
            // Switching tabs toggles two grouped buttons, the one let go and the one pressed; only
            // the pressed one may refill.
            if (!b->get_active() || mode_ == mode) return;
            mode_ = mode;
            fill();
        });
        segments_.push_back(b);
        segmented->append(*b);
    }
    header->append(*segmented);
    auto* gap = Gtk::make_managed<Gtk::Box>();
    gap->set_hexpand(true);
    header->append(*gap);
    auto* trash = Gtk::make_managed<Gtk::Button>();
    trash->set_child(*makeSymbolImage("trash", 13));
    trash->add_css_class("flat");
    trash->set_tooltip_text("Reset to default");
    setAccessibleLabel(*trash, "Reset to default");
    trash->signal_clicked().connect([this] {
        if (onClear_) onClear_();
    });
    header->append(*trash);
    append(*header);
    search_.set_placeholder_text("Search");
    search_.property_primary_icon_name() = "system-search-symbolic";
    setAccessibleLabel(search_, "Search Icons");
    search_.signal_changed().connect([this] { fill(); });
    append(search_);
    append(*Gtk::make_managed<Gtk::Separator>());
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_vexpand(true);
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_child(pane_);
    append(*scroll);
    fill();
}

void TabGroupIconPicker::fill() {
    while (auto* child = pane_.get_first_child()) pane_.remove(*child);
    auto search = std::string(search_.get_text());
    auto cell = [this](Gtk::FlowBox& g, const TabGroupIcon& icon, const std::string& tip, int size) {
        auto* b = Gtk::make_managed<Gtk::Button>();
        b->add_css_class("flat");
        b->add_css_class("orvane-icon-cell");
        b->set_size_request(36, 36);
        if (icon.kind == "emoji") {
            auto* l = Gtk::make_managed<Gtk::Label>(icon.value);
            l->add_css_class("orvane-icon-cell-emoji");
            b->set_child(*l);
        } else {
            b->set_child(*tabGroupIconWidget(icon, size));
        }
        if (icon == current_) b->add_css_class("selected");
        b->set_tooltip_text(tip);
        setAccessibleLabel(*b, tip.empty() ? icon.value : tip);
        // The icon is captured by value, since the callers pass temporaries that are gone before a
        // click.
        b->signal_clicked().connect([this, icon] {
            if (onPick_) onPick_(icon);
        });
        g.append(*b);
    };
    if (mode_ == Mode::emoji) {
        auto* g = grid();
        for (const auto& e : EmojiCatalog::all())
            if (matches(search, e.glyph, e.keywords))
                cell(*g, {"emoji", e.glyph}, e.keywords.empty() ? "" : e.keywords.front(), 22);
        pane_.append(*g);
    } else if (mode_ == Mode::symbol) {
        auto* g = grid();
        // Only symbols the icon theme can draw are offered.
        auto theme = Gtk::IconTheme::get_for_display(get_display());
        for (const auto& e : SFSymbolCatalog::all())
            if (matches(search, e.name, e.keywords) && theme->has_icon(OrvaneIcons::iconName(e.name)))
                cell(*g, {"symbol", e.name}, e.name, 18);
        pane_.append(*g);
    } else {
        for (const auto& style : LetterCatalog::styles()) {
            auto* g = grid();
            bool any = false;
            for (const auto& c : LetterCatalog::characters()) {
                auto name = c + "." + style.suffix;
                // A search can match the single name or the style's title; a title match keeps the
                // whole style's characters.
                if (!search.empty() && !matches(search, name, {}) && !matches(search, style.title, {})) continue;
                cell(*g, {"symbol", name}, name, 20);
                any = true;
            }
            // A style with no match leaves out its title as well as its grid.
            if (!any) continue;
            auto* title = Gtk::make_managed<Gtk::Label>(style.title);
            title->set_xalign(0);
            title->add_css_class("dim-label");
            pane_.append(*title);
            pane_.append(*g);
        }
    }
}

void popUpIconPicker(Gtk::Widget& anchor, const TabGroupIcon& current, std::function<void(const TabGroupIcon&)> onPick,
                     std::function<void()> onClear) {
    auto* popover = new Gtk::Popover();
    auto close = [popover] { popover->popdown(); };
    auto* picker = Gtk::make_managed<TabGroupIconPicker>(
        current,
        [onClear, close] {
            if (onClear) onClear();
            close();
        },
        [onPick, close](const TabGroupIcon& icon) {
            if (onPick) onPick(icon);
            close();
        });
    popover->set_child(*picker);
    popover->set_parent(anchor);
    // Runs however the popover closes. The popover is not managed, so it is freed here, but only
    // from idle, because it is still emitting its own signal at this point. It must leave its
    // anchor before it is deleted; the picker is a managed child and goes with it.
    popover->signal_closed().connect([popover] {
        Glib::signal_idle().connect_once([popover] {
            popover->unparent();
            delete popover;
        });
    });
    popover->popup();
}

} // namespace orvane
