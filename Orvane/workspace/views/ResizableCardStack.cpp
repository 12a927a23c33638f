/*
 * Stacks cards in a column with draggable dividers between them. The owner's fields supply the
 * card ids and height fractions; sync() turns ids into parented wrappers, applyFractions() turns
 * fractions into frames_, and allocation places the wrappers by those frames. A drag works the
 * other way: it edits frames_ directly and, after a short delay, commitFractions() hands new
 * fractions back to the owner. Wrappers can be shared between columns through a registry, so a
 * card can change columns with its content intact. For that reason code here checks that a
 * wrapper's parent is still this column before it detaches one.
 */
#include "workspace/views/ResizableCardStack.h"

#include "workspace/views/PaneViewSupport.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// In microseconds, the unit of g_get_monotonic_time(): a glide lasts 0.18 s.
constexpr gint64 kGlideMicros = 180000;
constexpr unsigned kCommitDelayMs = 80;

} // namespace

// ---- CardWrapper

CardWrapper::CardWrapper() : Glib::ObjectBase("OrvaneCardWrapper") {
    installPaneStyles();
    add_css_class("orvane-card-wrapper");
    // Cards show as rounded rectangles: their content is clipped to the corners.
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);
}

CardWrapper::~CardWrapper() {
    setRootView(nullptr);
    if (get_parent()) unparent();
}

// Passing null empties the wrapper. A view that still sits in another parent is taken out first,
// because set_parent() needs a widget without one.
void CardWrapper::setRootView(Gtk::Widget* view) {
    if (view == root_) return;
    if (root_) root_->unparent();
    root_ = view;
    if (root_) {
        if (root_->get_parent()) root_->unparent();
        root_->set_parent(*this);
    }
}

void CardWrapper::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minBase,
                                int& natBase) const {
    minimum = natural = 0;
    minBase = natBase = -1;
    if (!root_ || !root_->get_visible()) return;
    int mb = -1, nb = -1;
    root_->measure(orientation, forSize, minimum, natural, mb, nb);
    // The column decides each card's height; only the width is the content's.
    if (orientation == Gtk::Orientation::VERTICAL) minimum = 0;
}

void CardWrapper::size_allocate_vfunc(int width, int height, int) {
    if (root_ && root_->get_visible()) root_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

// ---- CardHostingsRegistry

void CardHostingsRegistry::prune(const std::set<std::string>& keeping) {
    for (auto it = wrappers.begin(); it != wrappers.end();) {
        if (keeping.count(it->first)) {
            ++it;
            continue;
        }
        // This copy keeps the wrapper alive until the end of the loop body, after the map entry is
        // gone.
        auto wrapper = it->second;
        if (wrapper->get_parent()) {
            auto* parent = wrapper->get_parent();
            wrapper->unparent();
            parent->queue_allocate();
        }
        wrapper->setRootView(nullptr);
        it = wrappers.erase(it);
    }
}

void CardHostingsRegistry::releaseAll() {
    // Set before clearing, so that columns still in use don't enter their wrappers again. Wrappers
    // that have a parent keep their content, and the column's own hostings_ still holds them.
    isReleased = true;
    for (auto& [id, wrapper] : wrappers)
        if (!wrapper->get_parent()) wrapper->setRootView(nullptr);
    wrappers.clear();
}

// ---- ResizableCardStack

ResizableCardStack::ResizableCardStack(Fields fields)
    : Glib::ObjectBase("OrvaneResizableCardStack"), parent_(std::move(fields)) {
    set_hexpand(true);
    set_vexpand(true);
    set_overflow(Gtk::Overflow::VISIBLE);

    // Divider drags. The band is the 10-point gap widened by 4 points into each card.
    auto drag = Gtk::GestureDrag::create();
    // The capture phase lets the column see a press before the cards do, which it needs because
    // the band reaches into them. Denying the sequence leaves the press to the card; claiming it
    // takes the press away.
    drag->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The gesture is captured as a plain pointer: a counted reference held by its own signal
    // handler would keep it alive in a cycle.
    drag->signal_drag_begin().connect(life_.guard([this, g = drag.get()](double, double y) {
        auto index = dividerAt(y, 4);
        if (!index || *index + 1 >= frames_.size()) {
            g->set_state(Gtk::EventSequenceState::DENIED);
            return;
        }
        g->set_state(Gtk::EventSequenceState::CLAIMED);
        dragDivider_ = index;
        // The divider's top edge at the press. Updates report the distance from the press, so each
        // position is computed from this fixed value and rounding does not build up.
        dragStart_ = frames_[*index].y + frames_[*index].height;
    }));
    drag->signal_drag_update().connect(life_.guard([this](double, double dy) {
        // The cards may have changed under the pointer.
        if (!dragDivider_ || *dragDivider_ + 1 >= frames_.size()) return;
        std::size_t n = *dragDivider_;
        double full = get_height();
        auto limits = CardStackLayout::dividerLimits(orderedIDs_, cardHeights(), n, full);
        double position = dragStart_ + dy;
        // A lower limit above the upper one (no room) leaves the upper one standing.
        position = std::min(std::max(position, limits.first), limits.second);
        // The lower card's bottom edge stays fixed and only these two cards change. With cards of
        // 200 and 200 and a divider of 10, the bottom is 410; dragging down by 50 gives 250 above
        // and 410 - 260 = 150 below.
        double bottom = frames_[n + 1].y + frames_[n + 1].height;
        double above = std::round(position - frames_[n].y);
        double below = bottom - (frames_[n].y + above + dividerThickness);
        if (above < 0 || below < 0) return;
        frames_[n].height = above;
        frames_[n + 1].y = frames_[n].y + above + dividerThickness;
        frames_[n + 1].height = below;
        queue_allocate();
        queue_draw();
        if (!isApplyingFractions_) commitFractionsDebounced();
    }));
    // A commit already scheduled by the last move still runs after the release.
    drag->signal_drag_end().connect(life_.guard([this](double, double) { dragDivider_.reset(); }));
    add_controller(drag);

    // The grip shows within 8 points of a divider's band and stays within 16.
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_motion().connect(life_.guard([this](double, double y) {
        if (auto near = dividerAt(y, 8)) {
            setHovered(near);
        } else if (!dividerAt(y, 16)) {
            setHovered(std::nullopt);
        }
    }));
    motion->signal_leave().connect(life_.guard([this] {
        // During a drag the pointer may leave the column, and the grip stays visible.
        if (!dragDivider_) setHovered(std::nullopt);
    }));
    add_controller(motion);

    // Needs parent_, which the initializer list has filled.
    sync();
}

ResizableCardStack::~ResizableCardStack() {
    // Callbacks are cut off first, then the timer and the tick, before the children they work on
    // are taken apart. Wrappers may live on in the registry, so those still parented here must be
    // detached explicitly.
    life_.end();
    pendingCommit_.disconnect();
    if (animTick_) remove_tick_callback(animTick_);
    clearAllRootViews();
    for (auto& [id, wrapper] : hostings_)
        if (wrapper->get_parent() == this) wrapper->unparent();
}

void ResizableCardStack::update(Fields fields) {
    parent_ = std::move(fields);
    auto cards = parent_.cards.get ? parent_.cards.get() : std::vector<GutterCardConfig>{};
    if (cardsTopologyChanged(cards)) {
        sync();
        return;
    }
    if (parent_.isResizing) return;
    // A change of fractions alone waits for the next size change or change of cards.
    refreshRootViews();
}

// Order counts: going from a, b to b, a is a change, while new fractions for the same ids are not.
bool ResizableCardStack::cardsTopologyChanged(const std::vector<GutterCardConfig>& cards) const {
    if (cards.size() != orderedIDs_.size()) return true;
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i].id != orderedIDs_[i]) return true;
    return false;
}

// Rebuilds the children for the current ids. Positions on screen are recorded first, since they
// are lost once wrappers are detached; then departed cards are dropped, the rest are parented
// again in order, and the frames are set either at once or through a glide.
void ResizableCardStack::sync() {
    auto cards = parent_.cards.get ? parent_.cards.get() : std::vector<GutterCardConfig>{};
    std::vector<std::string> ids;
    for (auto& c : cards) ids.push_back(c.id);

    // While a card crosses between columns, every card starts from where it is on screen.
    std::map<std::string, CardStackLayout::Frame> previous;
    if (parent_.dragCoordinator && parent_.dragCoordinator->draggingCardID) {
        for (std::size_t i = 0; i < orderedIDs_.size() && i < frames_.size(); ++i)
            if (hostings_.count(orderedIDs_[i])) previous[orderedIDs_[i]] = frames_[i];
        if (parent_.sharedHostings)
            for (auto& id : ids) {
                if (previous.count(id)) continue;
                auto it = parent_.sharedHostings->wrappers.find(id);
                if (it == parent_.sharedHostings->wrappers.end() || !it->second->get_parent()) continue;
                graphene_rect_t bounds;
                // Bounds are computed in this column's coordinates, so a card arriving from
                // another column starts its glide from where it was seen.
                if (gtk_widget_compute_bounds(GTK_WIDGET(it->second->gobj()), GTK_WIDGET(gobj()), &bounds))
                    previous[id] = {bounds.origin.y, bounds.size.height};
            }
    }

    std::set<std::string> keep(ids.begin(), ids.end());
    for (auto& id : orderedIDs_) {
        if (keep.count(id)) continue;
        if (auto it = hostings_.find(id); it != hostings_.end()) {
            // Another column may have taken this wrapper already; then only this column's
            // reference is dropped.
            if (it->second->get_parent() == this) it->second->unparent();
            hostings_.erase(it);
        }
    }
    // The remaining wrappers are detached too, because set_parent() appends at the end: adding
    // them again one by one makes the child order match the ids.
    for (auto& [id, wrapper] : hostings_)
        if (wrapper->get_parent() == this) wrapper->unparent();
    for (auto& id : ids) {
        auto wrapper = lookupOrCreateWrapper(id);
        hostings_[id] = wrapper;
        // A wrapper found in the registry can be empty, for instance after the column that last
        // showed it was destroyed and cleared its content.
        if (!wrapper->rootView() && parent_.card) wrapper->setRootView(parent_.card(id));
        if (wrapper->get_parent() && wrapper->get_parent() != this) {
            auto* other = wrapper->get_parent();
            wrapper->unparent();
            other->queue_allocate();
        }
        wrapper->set_parent(*this);
    }
    orderedIDs_ = ids;

    if (previous.empty()) {
        // Zero frames remain if the column has no height yet; the first allocation then fills them
        // in.
        frames_.assign(ids.size(), {});
        applyFractions(false);
    } else {
        isApplyingFractions_ = true;
        frames_.assign(ids.size(), {});
        // A card with no recorded position starts its glide from a zero frame at the top.
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (auto it = previous.find(ids[i]); it != previous.end()) frames_[i] = it->second;
        isApplyingFractions_ = false;
        // The fractions are read when the idle callback runs, so a change made in the meantime is
        // included in the glide.
        Glib::signal_idle().connect_once(life_.guard([this] {
            applyFractions(true);
        }));
    }
    queue_allocate();
}

// The registry comes first, so that a card shown elsewhere keeps its one wrapper and content. Next
// comes this column's own wrapper, and only then is a new one made. A released registry is empty
// and receives nothing.
std::shared_ptr<CardWrapper> ResizableCardStack::lookupOrCreateWrapper(const std::string& id) {
    auto& registry = parent_.sharedHostings;
    if (registry)
        if (auto it = registry->wrappers.find(id); it != registry->wrappers.end()) return it->second;
    if (auto it = hostings_.find(id); it != hostings_.end()) {
        if (registry && !registry->isReleased) registry->wrappers[id] = it->second;
        return it->second;
    }
    auto wrapper = std::make_shared<CardWrapper>();
    if (parent_.card) wrapper->setRootView(parent_.card(id));
    if (registry && !registry->isReleased) registry->wrappers[id] = wrapper;
    return wrapper;
}

void ResizableCardStack::refreshRootViews() {
    if (orderedIDs_.empty()) return;
    for (auto& id : orderedIDs_) {
        auto it = hostings_.find(id);
        if (it == hostings_.end()) continue;
        // A widget keeps its own state: only an emptied wrapper gets its view made again.
        if (!it->second->rootView() && parent_.card) it->second->setRootView(parent_.card(id));
        auto& registry = parent_.sharedHostings;
        // update() may have brought a different registry, so the wrappers in use here are entered
        // into it, replacing another one under the same id.
        if (registry && !registry->isReleased) {
            auto r = registry->wrappers.find(id);
            if (r == registry->wrappers.end() || r->second != it->second) registry->wrappers[id] = it->second;
        }
    }
}

void ResizableCardStack::clearAllRootViews() {
    // A wrapper that moved to the other column keeps its content.
    for (auto& [id, wrapper] : hostings_)
        if (!wrapper->get_parent() || wrapper->get_parent() == this) wrapper->setRootView(nullptr);
}

std::vector<double> ResizableCardStack::cardHeights() const {
    std::vector<double> out;
    for (auto& f : frames_) out.push_back(f.height);
    return out;
}

// Leaves frames_ untouched when the owner's card count differs from the ids last synced, or when
// the dividers alone use up the height: three cards with dividers of 10 need more than 20.
void ResizableCardStack::applyFractions(bool animated) {
    auto cards = parent_.cards.get ? parent_.cards.get() : std::vector<GutterCardConfig>{};
    std::size_t n = orderedIDs_.size();
    if (n == 0 || cards.size() != n) return;
    double height = get_height();
    if (height - dividerThickness * static_cast<double>(n - 1) <= 0) return;
    isApplyingFractions_ = true;
    std::vector<double> fractions;
    for (auto& c : cards) fractions.push_back(c.heightFraction);
    auto target = CardStackLayout::applyFractions(orderedIDs_, fractions, height);
    if (target.size() == n) {
        if (animated && frames_.size() == n) {
            // A glide starts from the current frames, even in the middle of another one. The tick
            // already running picks up the new ends and start time, so there is no jump and no
            // second callback.
            animFrom_ = frames_;
            animTo_ = target;
            animStart_ = g_get_monotonic_time();
            if (!animTick_)
                animTick_ = add_tick_callback(life_.guard([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                    double t = std::min(1.0, double(g_get_monotonic_time() - animStart_) / double(kGlideMicros));
                    // Fast at first, slow at the end: halfway through, eased is 0.75, so a height
                    // going from 100 to 200 is then 175.
                    double eased = 1 - (1 - t) * (1 - t);
                    // A sync during the glide can change the number of cards; the frames are then
                    // left alone while the tick runs out.
                    if (frames_.size() == animTo_.size() && animFrom_.size() == animTo_.size())
                        for (std::size_t i = 0; i < frames_.size(); ++i) {
                            frames_[i].y = animFrom_[i].y + (animTo_[i].y - animFrom_[i].y) * eased;
                            frames_[i].height =
                                animFrom_[i].height + (animTo_[i].height - animFrom_[i].height) * eased;
                        }
                    queue_allocate();
                    if (t < 1) return true;
                    // Cleared because returning false removes the callback; a later glide then
                    // adds a new one.
                    animTick_ = 0;
                    return false;
                }));
        } else {
            frames_ = target;
        }
    }
    isApplyingFractions_ = false;
    queue_allocate();
}

void ResizableCardStack::commitFractionsDebounced() {
    // Each move restarts the wait. Moves at 0, 30 and 60 ms lead to a single commit at about 140
    // ms.
    pendingCommit_.disconnect();
    pendingCommit_ = Glib::signal_timeout().connect(
        life_.guard([this] {
            commitFractions();
            return false;
        }),
        kCommitDelayMs);
}

// Only fractions that differ are reported. onDragEnded follows each commit, even one without
// changes, and also runs when the pointer rests long enough in the middle of a drag.
void ResizableCardStack::commitFractions() {
    auto cards = parent_.cards.get ? parent_.cards.get() : std::vector<GutterCardConfig>{};
    std::size_t n = frames_.size();
    if (n == 0 || cards.size() != n || orderedIDs_.size() != n) return;
    std::vector<double> old;
    for (auto& c : cards) old.push_back(c.heightFraction);
    auto fresh = CardStackLayout::commitFractions(cardHeights(), old, get_height());
    for (std::size_t i = 0; i < n; ++i)
        if (fresh[i] != old[i] && parent_.cards.setFraction) parent_.cards.setFraction(i, fresh[i]);
    if (parent_.onDragEnded) parent_.onDragEnded();
}

// Returns the index of the card above the divider. For a card ending at 200 with a divider of 10
// and a pad of 4, y from 196 to 214 matches. Where padded bands overlap, the upper divider wins.
std::optional<std::size_t> ResizableCardStack::dividerAt(double y, double pad) const {
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
        double b = frames_[i].y + frames_[i].height;
        if (b - pad <= y && y <= b + dividerThickness + pad) return i;
    }
    return std::nullopt;
}

void ResizableCardStack::setHovered(std::optional<std::size_t> index) {
    if (index == hovered_) return;
    hovered_ = index;
    // An empty cursor lets the widget take its parent's again.
    set_cursor(hovered_ ? Gdk::Cursor::create("row-resize") : Glib::RefPtr<Gdk::Cursor>());
    queue_draw();
}

// The width is that of the widest card. Vertically the minimum stays 0 and the natural height adds
// up the layout's per-card minimum, not what the content asks for.
void ResizableCardStack::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                       int& minBase, int& natBase) const {
    minimum = natural = 0;
    minBase = natBase = -1;
    for (auto& id : orderedIDs_) {
        auto it = hostings_.find(id);
        if (it == hostings_.end() || it->second->get_parent() != this) continue;
        int m = 0, nat = 0, mb = -1, nb = -1;
        it->second->measure(orientation, orientation == Gtk::Orientation::VERTICAL ? forSize : -1, m, nat, mb, nb);
        if (orientation == Gtk::Orientation::HORIZONTAL) {
            minimum = std::max(minimum, m);
            natural = std::max(natural, nat);
        } else {
            natural += static_cast<int>(CardStackLayout::cardMinPx(id, 0));
        }
    }
}

void ResizableCardStack::size_allocate_vfunc(int width, int height, int) {
    // The column's own size change lays the fractions out again.
    if (height != lastHeight_ || frames_.size() != orderedIDs_.size()) {
        lastHeight_ = height;
        // A running glide writes frames_ on each tick and would overwrite frames set here.
        if (!animTick_) applyFractions(false);
    }
    lastWidth_ = width;
    layoutFrames(width);
}

void ResizableCardStack::layoutFrames(int width) {
    for (std::size_t i = 0; i < orderedIDs_.size(); ++i) {
        auto it = hostings_.find(orderedIDs_[i]);
        if (it == hostings_.end() || it->second->get_parent() != this) continue;
        auto f = i < frames_.size() ? frames_[i] : CardStackLayout::Frame{};
        int m = 0, nat = 0, mb = -1, nb = -1;
        // The results are not used: GTK expects a widget to be measured before it is allocated,
        // and the frame alone decides the height.
        it->second->measure(Gtk::Orientation::HORIZONTAL, -1, m, nat, mb, nb);
        it->second->measure(Gtk::Orientation::VERTICAL, width, m, nat, mb, nb);
        it->second->size_allocate(Gtk::Allocation(0, static_cast<int>(std::lround(f.y)), width,
                                                  std::max(0, static_cast<int>(std::lround(f.height)))),
                                  -1);
    }
}

void ResizableCardStack::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // Cards are drawn first so that the grip lies on top. The index is checked again below because
    // frames_ may have shrunk since the pointer moved.
    for (auto* child = get_first_child(); child; child = child->get_next_sibling()) snapshot_child(*child, snapshot);
    if (!hovered_ || *hovered_ + 1 >= frames_.size()) return;
    // The grip: 32 x 3 points, centred in the divider, in a faint label colour.
    auto& f = frames_[*hovered_];
    double top = f.y + f.height;
    graphene_rect_t rect;
    // In a column 300 wide with a divider of 10, the grip starts at x 134 and 3.5 below the upper
    // card.
    graphene_rect_init(&rect, static_cast<float>((get_width() - 32) / 2.0),
                       static_cast<float>(top + (dividerThickness - 3) / 2.0), 32, 3);
    GskRoundedRect rounded;
    gsk_rounded_rect_init_from_rect(&rounded, &rect, 1.5f);
    auto color = get_style_context()->get_color();
    color.set_alpha(0.26 * 0.6);
    auto* s = snapshot->gobj();
    gtk_snapshot_push_rounded_clip(s, &rounded);
    gtk_snapshot_append_color(s, color.gobj(), &rect);
    gtk_snapshot_pop(s);
}

} // namespace orvane
