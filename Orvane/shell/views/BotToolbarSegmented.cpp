/*
 * Builds the toolbar row from a list of slots: a divider slot becomes a thin line, and other slots
 * become a button whose Fields are filled from the Claude arguments or from one tool entry. A left
 * click goes through activateTool, which either runs the action at once or asks through confirm
 * first. Hovering drives the shared floating tooltip, and a right click hands the tool id to a
 * presenter callback that is set from outside. Plug-in icon textures are shared by the buttons
 * through a process-wide map.
 */
#include "shell/views/BotToolbarSegmented.h"

#include "shell/views/ActionIconLabel.h"
#include "shell/views/ShellViewHelpers.h"

#include <map>

namespace orvane {
namespace {

// Plug-in icons by file: marked as symbolic images once and kept for the process.
std::map<std::string, Glib::RefPtr<Gdk::Texture>>& templatedURLIconCache() {
    static std::map<std::string, Glib::RefPtr<Gdk::Texture>> cache;
    return cache;
}

// Tries three sources in turn: the file at iconURL, the named icon, then the fallback symbol. A
// failure at one step leaves texture empty and falls through to the next, so the button gets an
// image even when a plug-in's file can't be read.
Gtk::Widget* toolbarSegmentIcon(const ToolbarSegmentButton::Fields& f) {
    Glib::RefPtr<Gdk::Texture> texture;
    if (f.iconURL) {
        auto key = f.iconURL->string();
        auto& cache = templatedURLIconCache();
        if (auto it = cache.find(key); it != cache.end())
            texture = it->second;
        else
            try {
                // Loading throws before the map is touched, so a failed file leaves no entry and
                // the next button built for it tries again. A file that did load is not read
                // again, even if it changes on disk.
                texture = Gdk::Texture::create_from_filename(key);
                cache[key] = texture;
            } catch (const Glib::Error&) {
            }
    }
    if (!texture && f.iconName)
        if (auto image = ActionIconLabel::loadIcon(*f.iconName, {"svg", "pdf", "png"}, 15, 15))
            texture = Gdk::Texture::create_for_pixbuf(image);
    Gtk::Image* image = nullptr;
    if (texture) {
        image = Gtk::make_managed<Gtk::Image>(texture);
        image->set_pixel_size(15);
    } else {
        image = makeSymbolImage(f.fallbackSystemName, 13);
    }
    image->add_css_class("segment-icon");
    // The same 22 x 22 request whatever the source keeps icons aligned: a 15 pixel picture leaves
    // 3.5 on each side within it.
    image->set_size_request(22, 22);
    return image;
}

} // namespace

// Returned by reference so that it can be assigned. It starts empty, which is why the right-click
// handler tests it before calling.
std::function<void(Gtk::Widget&, const std::string&)>& BotToolbarSegmented::usageSheetPresenter() {
    static std::function<void(Gtk::Widget&, const std::string&)> presenter;
    return presenter;
}

std::string ToolbarSegmentButton::confirmationTitle(const std::string& displayName) {
    return "Start " + displayName + "?";
}

std::string ToolbarSegmentButton::confirmationMessage(const std::string& displayName) {
    return displayName + " will be started in the active terminal.";
}

ToolbarSegmentButton::ToolbarSegmentButton(Fields fields) : f_(std::move(fields)) {
    add_css_class("toolbar-segment");
    add_css_class("flat");
    set_size_request(28, 28);
    set_valign(Gtk::Align::CENTER);
    // Only a style class: the button stays sensitive, so it still gets hovering, for the tooltip
    // that explains why, and right clicks. Blocking the start is left to activateTool.
    if (!f_.isAvailable) add_css_class("unavailable");
    set_child(*toolbarSegmentIcon(f_));
    hoverCursor(*this, "pointer", true);
    signal_clicked().connect([this] { activateTool(); });
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        showTooltip_ = true;
        add_css_class("hovering");
        // Worked out on each entry from the stored fields, with a missing tool id passed as an
        // empty string.
        auto subtitle = ToolbarLayout::subtitle(f_.isAvailable, f_.unavailableMessage, f_.toolId.value_or(""),
                                                f_.customTooltip);
        FloatingTooltipWindow::shared().update(*this, f_.displayName, subtitle, true);
    });
    motion->signal_leave().connect([this] {
        showTooltip_ = false;
        remove_css_class("hovering");
        FloatingTooltipWindow::shared().update(*this, f_.displayName, std::nullopt, false);
    });
    add_controller(motion);
    // A right click opens the usage of the agents whose usage can be read, available or not.
    auto right = Gtk::GestureClick::create();
    right->set_button(GDK_BUTTON_SECONDARY);
    right->signal_pressed().connect([this, right](int, double, double) {
        auto id = f_.toolId.value_or("");
        // Returning before the claim leaves the press free for other gestures when the tool has no
        // usage to show.
        if (!ToolbarLayout::hasUsageSheet(id)) return;
        right->set_state(Gtk::EventSequenceState::CLAIMED);
        if (auto& present = BotToolbarSegmented::usageSheetPresenter()) present(*this, id);
    });
    add_controller(right);
}

// Availability is tested before confirmation, so an unavailable tool never raises the question. An
// empty action is ignored.
void ToolbarSegmentButton::activateTool() {
    if (!f_.isAvailable) return;
    if (f_.needsConfirmation) return confirm();
    if (f_.action) f_.action();
}

// Uses the window holding the button as the dialog's parent, or none when the button is not in a
// window. The false argument turns markup off, so a display name containing & or < is shown as
// written.
void ToolbarSegmentButton::confirm() {
    auto* root = dynamic_cast<Gtk::Window*>(get_root());
    auto* d = root ? new Gtk::MessageDialog(*root, confirmationTitle(f_.displayName), false,
                                            Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true)
                   : new Gtk::MessageDialog(confirmationTitle(f_.displayName), false,
                                            Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
    d->set_secondary_text(confirmationMessage(f_.displayName));
    d->add_button("Cancel", Gtk::ResponseType::CANCEL);
    d->add_button("Start", Gtk::ResponseType::OK);
    d->set_default_response(Gtk::ResponseType::OK);
    // The action is copied into the handler, so the answer doesn't depend on this button's fields.
    // Any response other than OK, closing the dialog included, just deletes it.
    d->signal_response().connect([d, action = f_.action](int r) {
        delete d;
        if (r == Gtk::ResponseType::OK && action) action();
    });
    d->show();
}

BotToolbarSegmented::BotToolbarSegmented(std::vector<ToolAction> tools, bool showClaude,
                                         bool isClaudeAvailable, std::function<void()> onClaude)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 1) {
    add_css_class("bot-toolbar");
    set_valign(Gtk::Align::CENTER);
    for (const auto& slot : ToolbarLayout::slots(tools, showClaude)) {
        if (slot.kind == ToolbarSlot::Kind::divider) {
            auto* divider = Gtk::make_managed<Gtk::Box>();
            divider->add_css_class("group-separator");
            divider->set_size_request(1, 16);
            divider->set_valign(Gtk::Align::CENTER);
            append(*divider);
            continue;
        }
        ToolbarSegmentButton::Fields f;
        if (slot.kind == ToolbarSlot::Kind::claude) {
            f.iconName = "claude";
            f.displayName = "Claude";
            f.fallbackSystemName = "sparkles";
            f.isAvailable = isClaudeAvailable;
            f.unavailableMessage = "Non installato sul sistema.";
            f.toolId = "claude";
            f.needsConfirmation = true;
            f.action = onClaude;
        } else {
            // slot.tool is an index into tools, so the slots must come from this same vector,
            // unchanged since.
            const auto& t = tools[slot.tool];
            f.iconName = t.assetName;
            f.displayName = t.displayName;
            f.fallbackSystemName = t.systemName;
            f.isAvailable = t.isAvailable;
            f.unavailableMessage = t.unavailableMessage;
            f.iconURL = t.iconURL;
            f.toolId = t.id;
            f.customTooltip = t.tooltip;
            f.needsConfirmation = t.needsConfirmation;
            f.action = t.action;
        }
        append(*Gtk::make_managed<ToolbarSegmentButton>(std::move(f)));
    }
}

} // namespace orvane
