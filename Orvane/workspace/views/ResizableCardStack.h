#pragma once

#include "workspace/CardStackLayout.h"
#include "workspace/GutterCardConfig.h"

#include "workspace/views/PaneViewSupport.h"
#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// The rounded, clipped host of one gutter card's view. The same wrapper (and with it the
// card's widget and all its state) moves between the gutter's columns.
class CardWrapper : public Gtk::Widget {
public:
    CardWrapper();
    ~CardWrapper() override;
    // Shows the card's view; none empties the wrapper.
    void setRootView(Gtk::Widget* view);
    Gtk::Widget* rootView() const { return root_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minBase,
                       int& natBase) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget* root_ = nullptr;
};

// One per gutter: hands the same wrapper to whichever column shows a card.
class CardHostingsRegistry {
public:
    std::map<std::string, std::shared_ptr<CardWrapper>> wrappers;
    bool isReleased = false;
    // Cards no longer shown leave the screen and lose their views.
    void prune(const std::set<std::string>& keeping);
    // The gutter left the screen: wrappers that nothing shows are emptied, and none are
    // entered until the owner clears isReleased again.
    void releaseAll();
};

// A column of gutter cards stacked top to bottom with 10-point dividers between them. Each card's
// height is its stored fraction of the column, held above a minimum that depends on its kind;
// dragging a divider moves only the two cards beside it, and the new fractions are written
// 80 ms after the last move. The dividers are invisible until the pointer comes near one.
class ResizableCardStack : public Gtk::Widget {
public:
    struct CardsBinding {
        std::function<std::vector<GutterCardConfig>()> get;
        std::function<void(std::size_t index, double heightFraction)> setFraction;
    };
    struct Fields {
        CardsBinding cards;
        // Makes the view of a card (a managed widget).
        std::function<Gtk::Widget*(const std::string& cardID)> card;
        std::function<void()> onDragEnded;
        std::shared_ptr<CardHostingsRegistry> sharedHostings;
        std::shared_ptr<GutterDragCoordinator> dragCoordinator;
        // The gutter's width is being dragged.
        bool isResizing = false;
    };
    static constexpr double dividerThickness = CardStackLayout::dividerThickness;

    explicit ResizableCardStack(Fields fields);
    ~ResizableCardStack() override;

    // The gutter's fields changed (its cards, or any other of them).
    void update(Fields fields);

    const std::vector<std::string>& orderedIDs() const { return orderedIDs_; }
    std::vector<double> cardHeights() const;
    std::optional<std::size_t> hoveredDividerIndex() const { return hovered_; }
    // The divider whose band, widened by pad on both sides, holds y.
    std::optional<std::size_t> dividerAt(double y, double pad) const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minBase,
                       int& natBase) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    bool cardsTopologyChanged(const std::vector<GutterCardConfig>& cards) const;
    void sync();
    std::shared_ptr<CardWrapper> lookupOrCreateWrapper(const std::string& id);
    void refreshRootViews();
    void clearAllRootViews();
    void applyFractions(bool animated);
    void commitFractionsDebounced();
    void commitFractions();
    void setHovered(std::optional<std::size_t> index);
    void layoutFrames(int width);

    Fields parent_;
    std::map<std::string, std::shared_ptr<CardWrapper>> hostings_;
    std::vector<std::string> orderedIDs_;
    std::vector<CardStackLayout::Frame> frames_;
    bool isApplyingFractions_ = false;
    sigc::connection pendingCommit_;
    std::optional<std::size_t> hovered_;
    int lastWidth_ = -1, lastHeight_ = -1;

    // The glide of cards from where they were to their places after a card crossed columns.
    std::vector<CardStackLayout::Frame> animFrom_, animTo_;
    gint64 animStart_ = 0;
    guint animTick_ = 0;

    // The divider being dragged and where it started.
    std::optional<std::size_t> dragDivider_;
    double dragStart_ = 0;
    ViewLifetime life_; // last: its handlers stop before the members go
};

} // namespace orvane
