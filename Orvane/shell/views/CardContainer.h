#pragma once

#include "platform/ui/OrvaneGtk.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// A header drag's value, in the coordinates of the gutter that hosts the cards.
struct CardDragValue {
    double startX = 0, startY = 0;
    double x = 0, y = 0;
    double translationX() const { return x - startX; }
    double translationY() const { return y - startY; }
};

// The frame of every side card in a window's gutter: a header (icon, title, the card's own
// trailing controls) over a divider and the content, on one rounded surface. The header is the
// card's drag handle, and while the card is dragged elsewhere its slot shows a drop placeholder.
class CardContainer : public Gtk::Overlay {
public:
    struct Fields {
        std::string title;
        std::string icon;
        std::optional<std::string> iconAsset;
        std::function<void(const CardDragValue&)> onDragChanged;
        std::function<void(const CardDragValue&)> onDragEnded;
        bool isDraggingPlaceholder = false;
        std::function<Gtk::Widget*()> trailing;
        std::function<Gtk::Widget*()> content;
        // The widget whose coordinates drag values use (the gutter); the card itself when none.
        Gtk::Widget* gutter = nullptr;
    };
    explicit CardContainer(Fields fields);

    void setDraggingPlaceholder(bool placeholder);
    bool isDraggable() const { return draggable_; }
    Gtk::Widget& header() { return header_; }
    Gtk::Widget& card() { return card_; }
    Gtk::Widget& placeholder() { return placeholder_; }
    // Minimum travel before a press becomes a drag.
    static constexpr double dragThreshold = 4;

private:
    CardDragValue valueAt(double x, double y);
    Fields f_;
    bool draggable_ = false;
    bool dragging_ = false;
    double pressX_ = 0, pressY_ = 0;
    Gtk::Box card_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box placeholder_;
};

} // namespace orvane
