/*
 * Draws small round swatches whose colour is worked out at paint time, and builds the panel shown
 * when no project is open. A swatch holds a colour function instead of a colour, so one object can
 * serve both the light and the dark theme. Swatches for ordinary colour texts are shared through a
 * map that lives as long as the process, while label and no-colour swatches are made on request.
 */
#include "shell/views/ColorSwatch.h"

#include "workspace/Color.h"

#include <glib.h>

#include <cmath>
#include <map>

namespace orvane {
namespace {

// Asked again on each call, so a theme switch shows at the next draw. Without default settings the
// light colours are used.
bool drawsDark() {
    auto settings = Gtk::Settings::get_default();
    return settings && settings->property_gtk_application_prefer_dark_theme().get_value();
}

Gdk::RGBA rgba(double r, double g, double b, double a = 1) {
    Gdk::RGBA c;
    c.set_rgba(r, g, b, a);
    return c;
}

// The palette's label, tertiary label and accent colours, light and dark.
Gdk::RGBA labelColor() {
    // Channels run from 0 to 1: 0xEC / 255.0 is 236 / 255, about 0.925. The divisor must stay
    // floating point, since integer division would give 0.
    return drawsDark() ? rgba(0xEC / 255.0, 0xEE / 255.0, 0xF2 / 255.0)
                       : rgba(0x1F / 255.0, 0x1E / 255.0, 0x1C / 255.0);
}
Gdk::RGBA tertiaryLabelColor() {
    auto c = labelColor();
    c.set_alpha(0.42);
    return c;
}
Gdk::RGBA accentColor() {
    return drawsDark() ? rgba(0x5B / 255.0, 0x8D / 255.0, 0xEF / 255.0)
                       : rgba(0x2F / 255.0, 0x6F / 255.0, 0xEB / 255.0);
}

class SwatchPaintable : public Gdk::Paintable, public Glib::Object {
public:
    // Passing a typeid to ObjectBase registers a GType for this class, which the overrides below
    // need in order to be called by GTK.
    SwatchPaintable(std::function<Gdk::RGBA()> color, bool ring)
        : Glib::ObjectBase(typeid(SwatchPaintable)), Gdk::Paintable(), Glib::Object(),
          color_(std::move(color)), ring_(ring) {}

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gdk::Snapshot>& snapshot, double width, double height) override {
        auto gtkSnapshot = std::dynamic_pointer_cast<Gtk::Snapshot>(snapshot);
        if (!gtkSnapshot) return;
        graphene_rect_t bounds =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        auto cr = gtkSnapshot->append_cairo(&bounds);
        auto c = color_();
        cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
        // The ring needs more inset because its stroke spreads to both sides of the path. At 12 x
        // 12 its radius is 4.5 and the 1.4 line reaches 5.2, inside the edge at 6; the filled disc
        // has radius 5.
        double inset = ring_ ? 1.5 : 1.0;
        double rx = width / 2 - inset, ry = height / 2 - inset;
        if (rx <= 0 || ry <= 0) return;
        cr->save();
        cr->translate(width / 2, height / 2);
        cr->scale(rx, ry);
        cr->arc(0, 0, 1, 0, 2 * M_PI);
        // The unit circle is scaled to fit the area, then the scale is dropped before stroking.
        // The path keeps its shape, while the line width stays 1.4 instead of being multiplied by
        // the radii.
        cr->restore();
        if (ring_) {
            cr->set_line_width(1.4);
            cr->stroke();
        } else {
            cr->fill();
        }
    }
    int get_intrinsic_width_vfunc() const override { return 12; }
    int get_intrinsic_height_vfunc() const override { return 12; }
    // Promises a fixed size only. The contents must not be declared static, because the colour can
    // change with the theme.
    Flags get_flags_vfunc() const override { return Flags::STATIC_SIZE; }

private:
    std::function<Gdk::RGBA()> color_;
    bool ring_;
};

std::map<std::string, Glib::RefPtr<Gdk::Paintable>>& cache() {
    static std::map<std::string, Glib::RefPtr<Gdk::Paintable>> c;
    return c;
}

// Ignores ASCII case, so "Label" and "LABEL" match too. The lowered copy belongs to the caller and
// is freed after the comparison.
bool isLabel(const std::string& text) {
    gchar* lower = g_ascii_strdown(text.c_str(), -1);
    bool label = std::string(lower) == "label";
    g_free(lower);
    return label;
}

} // namespace

Gdk::RGBA ColorSwatch::fillColor(const std::string& hex) {
    if (isLabel(hex)) return labelColor();
    if (auto c = Color::fromHex(hex)) return rgba(c->red, c->green, c->blue, c->alpha);
    return accentColor();
}

// The map key is the text exactly as given, so "#FF0000" and "#ff0000" get separate entries. Label
// texts return before the map and don't count in cacheSize.
Glib::RefPtr<Gdk::Paintable> ColorSwatch::image(const std::string& hex) {
    if (isLabel(hex))
        return Glib::make_refptr_for_instance(new SwatchPaintable([] { return labelColor(); }, false));
    auto& c = cache();
    if (auto it = c.find(hex); it != c.end()) return it->second;
    Glib::RefPtr<Gdk::Paintable> image =
        Glib::make_refptr_for_instance(new SwatchPaintable([hex] { return fillColor(hex); }, false));
    c[hex] = image;
    return image;
}

Glib::RefPtr<Gdk::Paintable> ColorSwatch::noneImage() {
    return Glib::make_refptr_for_instance(new SwatchPaintable([] { return tertiaryLabelColor(); }, true));
}

std::size_t ColorSwatch::cacheSize() {
    return cache().size();
}

EmptyStateView::EmptyStateView(std::function<void()> onOpenProject)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12) {
    add_css_class("empty-state");
    set_hexpand(true);
    set_vexpand(true);
    auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    inner->set_valign(Gtk::Align::CENTER);
    inner->set_halign(Gtk::Align::CENTER);
    // Takes the full height of the outer box, so that centring has room to work; otherwise the
    // group would sit at the top.
    inner->set_vexpand(true);
    auto* symbol = makeSymbolImage("folder", 36);
    symbol->add_css_class("empty-state-symbol");
    inner->append(*symbol);
    auto* title = Gtk::make_managed<Gtk::Label>("No project open");
    title->add_css_class("empty-state-title");
    inner->append(*title);
    auto* button = Gtk::make_managed<Gtk::Button>("Open Project");
    button->set_halign(Gtk::Align::CENTER);
    button->signal_clicked().connect([onOpenProject] {
        if (onOpenProject) onOpenProject();
    });
    inner->append(*button);
    append(*inner);
}

} // namespace orvane
