#include "shell/views/CardContainer.h"

#include "shell/views/ActionIconLabel.h"

#include <cmath>

namespace orvane {

CardContainer::CardContainer(Fields fields) : f_(std::move(fields)) {
    add_css_class("card-container");
    set_hexpand(true);
    set_vexpand(true);
    set_overflow(Gtk::Overflow::HIDDEN);

    card_.add_css_class("card");
    card_.set_overflow(Gtk::Overflow::HIDDEN);
    header_.add_css_class("card-header");
    header_.set_size_request(-1, 34);
    header_.set_vexpand(false);
    // The icon sits in a frame exactly 14 wide; a named image replaces the symbol.
    Gtk::Widget* icon = nullptr;
    if (f_.iconAsset)
        if (auto image = ActionIconLabel::loadIcon(*f_.iconAsset, {"svg", "pdf", "png"}, 13, 13)) {
            auto* picture = Gtk::make_managed<Gtk::Image>(Gdk::Texture::create_for_pixbuf(image));
            picture->set_pixel_size(13);
            picture->add_css_class("card-icon-asset");
            icon = picture;
        }
    if (!icon) icon = makeSymbolImage(f_.icon, 13);
    icon->add_css_class("card-icon");
    icon->set_size_request(14, -1);
    header_.append(*icon);
    auto* title = Gtk::make_managed<Gtk::Label>(f_.title);
    title->add_css_class("card-title");
    title->set_ellipsize(Pango::EllipsizeMode::END);
    title->set_hexpand(true);
    title->set_halign(Gtk::Align::START);
    header_.append(*title);
    if (f_.trailing)
        if (auto* trailing = f_.trailing()) header_.append(*trailing);
    card_.append(header_);
    card_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    auto* body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    body->add_css_class("card-body");
    body->set_vexpand(true);
    body->set_hexpand(true);
    // Content bigger than the card is cut at its rounded edge; the outline is drawn inside.
    body->set_overflow(Gtk::Overflow::HIDDEN);
    if (f_.content)
        if (auto* content = f_.content()) {
            content->set_hexpand(true);
            content->set_vexpand(true);
            body->append(*content);
        }
    card_.append(*body);
    set_child(card_);

    placeholder_.add_css_class("card-drop-placeholder");
    placeholder_.set_can_target(false);
    add_overlay(placeholder_);

    // Only with both callbacks is the header a drag handle, with its hand cursor.
    draggable_ = f_.onDragChanged && f_.onDragEnded;
    if (draggable_) {
        header_.set_cursor(Gdk::Cursor::create("grab"));
        auto drag = Gtk::GestureDrag::create();
        // Bubble phase: buttons among the trailing controls take their own clicks first.
        drag->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
        drag->signal_drag_begin().connect([this](double x, double y) {
            pressX_ = x;
            pressY_ = y;
            dragging_ = false;
        });
        drag->signal_drag_update().connect([this](double dx, double dy) {
            if (!dragging_ && std::hypot(dx, dy) < dragThreshold) return;
            dragging_ = true;
            f_.onDragChanged(valueAt(pressX_ + dx, pressY_ + dy));
        });
        drag->signal_drag_end().connect([this](double dx, double dy) {
            if (!dragging_) return;
            dragging_ = false;
            f_.onDragEnded(valueAt(pressX_ + dx, pressY_ + dy));
        });
        header_.add_controller(drag);
    }
    setDraggingPlaceholder(f_.isDraggingPlaceholder);
}

CardDragValue CardContainer::valueAt(double x, double y) {
    CardDragValue v{pressX_, pressY_, x, y};
    Gtk::Widget* space = f_.gutter ? f_.gutter : this;
    double sx = 0, sy = 0, cx = 0, cy = 0;
    if (header_.translate_coordinates(*space, pressX_, pressY_, sx, sy) &&
        header_.translate_coordinates(*space, x, y, cx, cy))
        v = {sx, sy, cx, cy};
    return v;
}

void CardContainer::setDraggingPlaceholder(bool placeholder) {
    f_.isDraggingPlaceholder = placeholder;
    // Opacity changes fade through the style sheet's 0.22 s ease-out transition.
    if (placeholder) {
        card_.add_css_class("dragged-away");
        placeholder_.add_css_class("shown");
    } else {
        card_.remove_css_class("dragged-away");
        placeholder_.remove_css_class("shown");
    }
    // A card being dragged elsewhere takes no clicks, drags or hovering.
    set_can_target(!placeholder);
}

} // namespace orvane
