/*
 * Puts up the modal sheet for a new space and turns its answers into a stored one. The handlers of
 * the icon button, the swatches and the profile list share one SheetState: they write the choice
 * into it, and the preview and the swatch rings are drawn from it. Nothing reaches the store until
 * Create Space or Return, when the state and the entry's text go to createSpaceFromSheet. The
 * window is closed before the caller's onCreate gets the result.
 */
#include "workspace/views/SpaceCreationSheet.h"

#include "window/views/WindowSheets.h"

#include "browser/WebBrowserProfile.h"
#include "observability/OrvaneAnalytics.h"
#include "platform/ui/OrvaneGtk.h"
#include "workspace/Color.h"
#include "workspace/views/ProjectTabStrip.h"
#include "workspace/views/TabGroupIconPicker.h"

#include <cmath>
#include <memory>

namespace orvane {

// Uses no widget, so it works on any store handed in. The space is created first because its id is
// needed to set the profile, and it is then read back by that id so that the caller gets the
// stored state after both steps, not the value create returned.
OrvaneSpace createSpaceFromSheet(OrvaneSpaceStore& store, const std::string& name, const TabGroupIcon& icon,
                                 const std::string& colorHex, const std::optional<UUID>& browserProfileID) {
    auto trimmed = name;
    // Taking unsigned char keeps bytes above 127 non-negative; std::isspace is undefined for
    // negative values other than EOF, and UTF-8 names contain such bytes.
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!trimmed.empty() && blank(trimmed.back())) trimmed.pop_back();
    // Counts the leading blanks and erases them in one go: "  Work " is "  Work" by now, lead
    // stops at 2 and "Work" remains. An all-blank name was emptied by the loop above, so lead
    // stays 0.
    std::size_t lead = 0;
    while (lead < trimmed.size() && blank(trimmed[lead])) ++lead;
    trimmed.erase(0, lead);
    // The size is read before create adds the space, hence the + 1: with two spaces stored, a
    // blank name gives "Space 3".
    if (trimmed.empty()) trimmed = "Space " + std::to_string(store.spaces().size() + 1);
    auto space = store.create(trimmed, icon, colorHex);
    OrvaneAnalytics::shared().track("space_created", {{"source", "user"}});
    if (browserProfileID) store.setBrowserProfile(space.id, browserProfileID);
    // If the id cannot be found again the default space is returned, so the caller gets a space in
    // either case.
    if (auto stored = store.space(space.id)) return *stored;
    return store.defaultSpace();
}

namespace {

// Shared by the handlers' closures, which keep it alive. The widget pointers in it are not owned:
// they are valid only while the sheet's window exists.
struct SheetState {
    TabGroupIcon icon{"symbol", "square.stack"};
    std::string colorHex = "label";
    // Empty stands for the "App Default" entry of the list.
    std::optional<UUID> profile;
    Gtk::Button* iconButton = nullptr;
    // The hex of each swatch with its drawing area, so that one click can redraw them all.
    std::vector<std::pair<std::string, Gtk::Widget*>> swatches;
};

// The chosen colour is read from the state at each draw, so a new choice needs only queue_draw,
// not a new draw function.
void drawSwatch(Gtk::DrawingArea& area, const std::string& hex, const std::shared_ptr<SheetState>& state) {
    area.set_draw_func([&area, hex, state](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        auto fg = area.get_style_context()->get_color();
        double cx = w / 2.0, cy = h / 2.0;
        if (hex == "label") {
            cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.42);
            cr->set_line_width(1.4);
            // A stroke is centred on its path: radius 6.8 with a line of 1.4 ends at 7.5, the
            // outer edge of the filled discs.
            cr->arc(cx, cy, 7.5 - 0.7, 0, 2 * M_PI);
            cr->stroke();
        } else {
            // A hex that does not parse is drawn in the accent colour instead of leaving a gap.
            auto c = Color::fromHex(hex).value_or(Color::controlAccent());
            cr->set_source_rgba(c.red, c.green, c.blue, 1);
            cr->arc(cx, cy, 7.5, 0, 2 * M_PI);
            cr->fill();
        }
        if (state->colorHex == hex) {
            cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.55);
            cr->set_line_width(2);
            // Radius 9 with a line of 2 covers 8 to 10: it reaches the edge of the 20-pixel area
            // and leaves half a pixel free around the disc.
            cr->arc(cx, cy, 10 - 1, 0, 2 * M_PI);
            cr->stroke();
        }
    });
}

// Builds a fresh frame and glyph from the state and replaces the button's child with them. Call it
// after each change of icon or colour; iconButton must be set first.
void showPreview(const std::shared_ptr<SheetState>& state) {
    auto* b = state->iconButton;
    auto* frame = Gtk::make_managed<Gtk::Box>();
    frame->set_size_request(30, 22);
    frame->add_css_class("orvane-space-preview");
    auto* glyph = tabGroupIconWidget(state->icon, 13);
    glyph->set_hexpand(true);
    glyph->set_halign(Gtk::Align::CENTER);
    frame->append(*glyph);
    auto color = Color::fromHex(state->colorHex);
    auto css = Gtk::CssProvider::create();
    // Channels from 0 to 1 become 0 to 255 with the fraction cut off, so 0.5 gives 127. An
    // unreadable colour or the label colour falls back to the theme's named colour.
    std::string rgb = color && !color->isLabel
                          ? "rgb(" + std::to_string(int(color->red * 255)) + "," + std::to_string(int(color->green * 255)) +
                                "," + std::to_string(int(color->blue * 255)) + ")"
                          : std::string("@orvane_label");
    css->load_from_data(".orvane-space-preview { border-radius: 6px; background: alpha(" + rgb + ", 0.18); color: " + rgb +
                        "; } .orvane-space-preview * { color: " + rgb + "; }");
    // A provider added to a style context styles that widget alone, not its children, so the glyph
    // needs it as well.
    frame->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    glyph->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    b->set_child(*frame);
}

} // namespace

// Returns once the sheet is shown; onCreate runs later from the main loop and may be empty.
void presentSpaceCreationSheet(Gtk::Window& parent, std::function<void(const OrvaneSpace&)> onCreate) {
    auto* w = new Gtk::Window();
    w->set_title("New Space");
    w->set_transient_for(parent);
    w->set_modal(true);
    w->set_resizable(false);
    w->set_default_size(340, -1);
    // The window came from a plain new, so this handler frees it. close() is called from clicks on
    // the window's own buttons, so the deletion waits for an idle turn, when those handlers have
    // returned. Returning false lets the close go ahead.
    w->signal_close_request().connect(
        [w] {
            Glib::signal_idle().connect_once([w] { delete w; });
            return false;
        },
        false);
    auto state = std::make_shared<SheetState>();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
    box->set_margin(18);
    auto* title = Gtk::make_managed<Gtk::Label>("Create a Space");
    title->add_css_class("title-3");
    title->set_xalign(0);
    auto* subtitle = Gtk::make_managed<Gtk::Label>("A place of its own for a project, a client, or a way of working.");
    subtitle->add_css_class("dim-label");
    subtitle->set_wrap(true);
    subtitle->set_xalign(0);
    subtitle->set_max_width_chars(40);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    header->append(*title);
    header->append(*subtitle);
    box->append(*header);

    auto* nameRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    state->iconButton = Gtk::make_managed<Gtk::Button>();
    state->iconButton->add_css_class("flat");
    state->iconButton->set_tooltip_text("Choose an icon");
    setAccessibleLabel(*state->iconButton, "Choose an icon");
    showPreview(state);
    auto* name = Gtk::make_managed<Gtk::Entry>();
    name->set_placeholder_text("Space name");
    name->set_hexpand(true);
    setAccessibleLabel(*name, "Space name");
    state->iconButton->signal_clicked().connect([state] {
        popUpIconPicker(
            *state->iconButton, state->icon,
            [state](const TabGroupIcon& icon) {
                state->icon = icon;
                showPreview(state);
            },
            [state] {
                state->icon = {"symbol", "square.stack"};
                showPreview(state);
            });
    });
    nameRow->append(*state->iconButton);
    nameRow->append(*name);
    box->append(*nameRow);

    auto* palette = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    for (const auto& [hex, label] : TabGroupPalette::hexes()) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->add_css_class("flat");
        button->add_css_class("orvane-swatch");
        auto* area = Gtk::make_managed<Gtk::DrawingArea>();
        area->set_content_width(20);
        area->set_content_height(20);
        drawSwatch(*area, hex, state);
        button->set_child(*area);
        setAccessibleLabel(*button, "Colour " + label);
        state->swatches.emplace_back(hex, area);
        // A structured binding cannot be captured by name before C++20, so hex is copied into the
        // closure. All swatches are redrawn because the old ring must vanish as the new one
        // appears.
        button->signal_clicked().connect([state, hex = hex] {
            state->colorHex = hex;
            for (auto& [h, a] : state->swatches) a->queue_draw();
            showPreview(state);
        });
        palette->append(*button);
    }
    box->append(*palette);

    auto* profileRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* profileLabel = Gtk::make_managed<Gtk::Label>("Browser profile");
    profileLabel->add_css_class("dim-label");
    profileLabel->set_hexpand(true);
    profileLabel->set_xalign(0);
    auto* profile = Gtk::make_managed<Gtk::DropDown>(std::vector<Glib::ustring>{
        "App Default", WebBrowserProfile::privateProfile().name});
    setAccessibleLabel(*profile, "Browser profile");
    // Index 1 is the private profile; index 0, or no selection at all, leaves the profile empty.
    profile->property_selected().signal_changed().connect([state, profile] {
        state->profile = profile->get_selected() == 1 ? std::optional(WebBrowserProfile::privateProfileID())
                                                       : std::nullopt;
    });
    profileRow->append(*profileLabel);
    profileRow->append(*profile);
    box->append(*profileRow);
    box->append(*Gtk::make_managed<Gtk::Separator>());

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
    cancel->signal_clicked().connect([w] { w->close(); });
    auto* gap = Gtk::make_managed<Gtk::Box>();
    gap->set_hexpand(true);
    auto* create = Gtk::make_managed<Gtk::Button>("Create Space");
    create->add_css_class("suggested-action");
    // The closure below is copied into two signal handlers, so the flag is shared: a plain bool
    // would give each copy its own.
    auto created = std::make_shared<bool>(false);
    auto make = [w, name, state, created, onCreate] {
        // Return and the button both land here; one space per sheet.
        if (*created) return;
        *created = true;
        auto space = createSpaceFromSheet(OrvaneSpaceStore::shared(), std::string(name->get_text()), state->icon,
                                          state->colorHex, state->profile);
        // Closing only queues the deletion, so the closure and its onCreate still exist on the
        // next line.
        w->close();
        if (onCreate) onCreate(space);
    };
    create->signal_clicked().connect(make);
    name->signal_activate().connect(make);
    buttons->append(*cancel);
    buttons->append(*gap);
    buttons->append(*create);
    box->append(*buttons);
    WindowSheets::closeOnEscape(*w);
    w->set_child(*box);
    w->set_default_widget(*create);
    w->present();
    name->grab_focus();
}

} // namespace orvane
