/*
 * Keeps the widgets of one tab's pane area in step with the tab's split tree, and places the
 * connection banner above it and the preview drawer over it. Notifications, a 50 ms timer and the
 * panel's own actions all lead to refresh(), which compares a signature of the tab with the last
 * one and either rebuilds the tree through build() or just updates the panes. Views are cached by
 * UUID, so a widget survives being moved; those whose IDs the rebuild did not meet are pruned at
 * the end. Widgets must leave their parents before they are destroyed, and the tab is held weakly,
 * so each entry point locks it first.
 */
#include "workspace/views/TerminalWorkspacePanel.h"

#include "OrvaneStoragePaths.h"
#include "platform/MainQueue.h"
#include "workspace/ProjectTab.h"
#include "workspace/RemoteWorkspaceBanner.h"
#include "workspace/TerminalPane.h"
#include "workspace/views/PaneViewSupport.h"
#include "workspace/views/ResizableDualAxisSplitView.h"
#include "workspace/views/SplitNodeLeafView.h"
#include "workspace/views/TerminalPreviewDrawer.h"

#include <fmt/format.h>

#include <set>

namespace orvane {

// The tab must already be owned by a shared_ptr; otherwise weak_from_this gives an empty pointer
// and the panel would treat the tab as gone.
TerminalWorkspacePanel::TerminalWorkspacePanel(ProjectTab& tab, TerminalWorkspacePanelCallbacks callbacks)
    : Gtk::Box(Gtk::Orientation::VERTICAL), tab_(tab.weak_from_this()), callbacks_(std::move(callbacks)) {
    installPaneStyles();
    set_hexpand(true);
    set_vexpand(true);
    setAccessibleLabel(*this, "Panes of " + tab.name);

    banner_.add_css_class("orvane-remote-banner");
    banner_.append(bannerSpinner_);
    bannerText_.set_wrap(true);
    bannerText_.set_lines(2);
    bannerText_.set_ellipsize(Pango::EllipsizeMode::END);
    bannerText_.set_xalign(0);
    bannerText_.set_hexpand(true);
    banner_.append(bannerText_);
    banner_.append(bannerButton_);
    bannerButton_.signal_clicked().connect([this] {
        if (auto t = tab_.lock()) t->reconnectSSH();
    });
    banner_.set_visible(false);
    append(banner_);

    treeHost_.set_hexpand(true);
    treeHost_.set_vexpand(true);
    treeHost_.set_margin(5);
    // The tree is the overlay's main child and the drawer is laid over it, so opening the drawer
    // does not resize the panes.
    area_.set_child(treeHost_);
    area_.set_hexpand(true);
    area_.set_vexpand(true);
    append(area_);

    // The preview drawer: a toggle that widens it and the drawer's frame.
    drawerToggle_.set_has_frame(false);
    drawerToggle_.set_size_request(14, 48);
    drawerToggle_.set_valign(Gtk::Align::CENTER);
    drawerToggle_.set_hexpand(false);
    drawerToggle_.add_css_class("orvane-drawer-toggle");
    drawerToggle_.set_cursor(Gdk::Cursor::create("pointer"));
    drawerToggle_.signal_clicked().connect([this] {
        isDrawerFull_ = !isDrawerFull_;
        layoutDrawer();
    });
    drawer_.append(drawerToggle_);
    // The drawer keeps this callback for its whole life, so it holds the tab weakly and does not
    // keep a closed tab alive.
    std::weak_ptr<ProjectTab> weak = tab_;
    previewDrawer_ = std::make_unique<TerminalPreviewDrawer>(
        [weak]() -> std::shared_ptr<TabFinder> {
            auto t = weak.lock();
            return t ? t->finder : nullptr;
        },
        [this] { setPreviewOpen(false); },
        callbacks_.onAddReference,
        [this] {
            isDrawerFull_ = !isDrawerFull_;
            layoutDrawer();
        });
    // A file chosen in the tab's file browser (or over the socket) opens the drawer.
    previewDrawer_->pane().onSelectionChanged = [this] { setPreviewOpen(true); };
    drawer_.append(*previewDrawer_);
    drawer_.set_halign(Gtk::Align::FILL);
    drawer_.set_valign(Gtk::Align::FILL);
    drawer_.set_visible(false);
    area_.add_overlay(drawer_);
    // Places the drawer by hand. With an area of 1000 by 600, the collapsed width is 750 + 14 =
    // 764 at x = 230, and the full width is 940 + 14 = 954 at x = 40; both are 588 high. The 14 is
    // the toggle's width. Returning false leaves other children to the default placement, and the
    // final false runs this handler before the default one.
    area_.signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& rect) {
            if (child != &drawer_) return false;
            int W = area_.get_width(), H = area_.get_height();
            int width = static_cast<int>((isDrawerFull_ ? W - 60 : W * 0.75) + 14);
            // The height is held at zero for an area under 12 points high, as a rectangle must not
            // go negative.
            rect = Gdk::Rectangle(W - 6 - width, 6, width, std::max(H - 12, 0));
            return true;
        },
        false);

    // Keys of the pane area: zoom, and focus by direction.
    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the panel sees a key before the focused pane does, so a terminal cannot
    // swallow these shortcuts.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            // Masking leaves out lock keys and other modifiers, so the exact comparisons below
            // still match with Caps Lock on.
            auto mods = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK |
                                 Gdk::ModifierType::ALT_MASK);
            auto t = tab_.lock();
            if (!t) return false;
            if (mods == (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK) &&
                (keyval == GDK_KEY_Z || keyval == GDK_KEY_z)) {
                // With a single pane there is nothing to zoom, so the key passes on to the pane.
                if (!t->isSplit()) return false;
                t->toggleZoom();
                refresh();
                return true;
            }
            if (mods == (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK)) {
                std::optional<PaneDirection> d;
                if (keyval == GDK_KEY_Left) d = PaneDirection::left;
                if (keyval == GDK_KEY_Right) d = PaneDirection::right;
                if (keyval == GDK_KEY_Up) d = PaneDirection::up;
                if (keyval == GDK_KEY_Down) d = PaneDirection::down;
                // The key is consumed when there is a neighbour to move to; at the edge of the
                // area it goes on to the focused pane.
                if (d) return focusNeighbor(*d);
            }
            return false;
        },
        false);
    add_controller(keys);

    UUID tabID = tab.id;
    // The notification is shared by all tabs, so the ID it carries is compared with this tab's. An
    // object of another type gives a null pointer and is ignored.
    layoutWatch_.emplace("orvane.paneLayoutDidChange", [this, tabID](const OrvaneNotification& n) {
        if (auto* id = std::any_cast<UUID>(&n.object); id && *id == tabID) refresh();
    });
    themeWatch_.emplace("orvane.terminalThemeDidChange", [this](const OrvaneNotification&) {
        // The signature does not include the theme, so it is cleared to make the next refresh a
        // full rebuild.
        lastSignature_.clear();
        refresh();
    });
    // Other parts of the system change the tab without telling the views; a short timer
    // catches those while the area is on screen.
    // The handlers stay on the toolkit's widget, which can outlive this object: each checks first.
    std::weak_ptr<bool> alive = alive_;
    // A panel coming back on screen is refreshed at once instead of after the first tick. The
    // connected test prevents a second timer if one is still running.
    signal_map().connect([this, alive] {
        if (alive.expired()) return;
        refresh();
        if (!timer_.connected())
            timer_ = Glib::signal_timeout().connect(
                [this, alive] {
                    // Returning false ends the timeout, so a tick that outlives the panel is also
                    // the last one.
                    if (alive.expired()) return false;
                    refresh();
                    return true;
                },
                50);
    });
    signal_unmap().connect([this, alive] {
        if (!alive.expired()) timer_.disconnect();
    });
    refresh();
}

TerminalWorkspacePanel::~TerminalWorkspacePanel() {
    // This goes first because taking widgets apart below can fire the unmap handler, which then
    // sees the panel as gone and returns.
    alive_.reset();
    timer_.disconnect();
    if (previewDrawer_ && previewDrawer_->get_parent() == &drawer_) drawer_.remove(*previewDrawer_);
    // root_ does not own its widget; it points into one of the two view maps, so it is taken out
    // of the host and cleared before the maps are emptied.
    if (root_ && root_->get_parent() == &treeHost_) treeHost_.remove(*root_);
    root_ = nullptr;
    // Splits let go of their children first, so every leaf widget is free when it goes. Each
    // split leaves its parent split before any is destroyed: they go in the map's order, and a
    // parent destroyed after its child would let go of a widget that is gone.
    for (auto& [id, view] : splitViews_) detachFromParent(*view);
    splitViews_.clear();
    for (auto& [id, view] : leafViews_) detachFromParent(*view);
    leafViews_.clear();
}

void TerminalWorkspacePanel::setActive(bool active) {
    if (active == isActive_) return;
    isActive_ = active;
    // Clearing the signature makes the refresh rebuild, so each pane's context receives the new
    // active state.
    lastSignature_.clear();
    refresh();
}

void TerminalWorkspacePanel::setClosingLeafID(std::optional<UUID> leafID) {
    closingLeafID_ = leafID;
    lastSignature_.clear();
    refresh();
}

void TerminalWorkspacePanel::setPreviewOpen(bool open) {
    // The tab's flag is written before the early return. If it kept the old value, the next
    // refresh would see the difference and put the drawer back.
    if (auto t = tab_.lock()) t->isPreviewOpen = open;
    // The owner's callback below therefore runs for real changes alone, even when the same state
    // is set repeatedly.
    if (open == isPreviewOpen_) return;
    isPreviewOpen_ = open;
    layoutDrawer();
    if (callbacks_.onPreviewOpenChanged) callbacks_.onPreviewOpenChanged(open);
}

// Applies the open and width flags to the widgets. The drawer also needs a finder: without one it
// stays hidden though isPreviewOpen_ may be true.
void TerminalWorkspacePanel::layoutDrawer() {
    auto t = tab_.lock();
    drawer_.set_visible(t && t->finder && isPreviewOpen_);
    drawerToggle_.set_label(isDrawerFull_ ? "›" : "‹");
    drawerToggle_.set_tooltip_text(isDrawerFull_ ? "Collapse preview" : "Expand preview");
    setAccessibleLabel(drawerToggle_, isDrawerFull_ ? "Collapse preview" : "Expand preview");
    // Width depends on isDrawerFull_, which GTK knows nothing about, so a new allocation is
    // requested to run the position handler again.
    area_.queue_allocate();
}

// Turns what the widgets depend on into one string, so that refresh() can detect a change by
// comparing. Anything new that a rebuild must react to has to be added here, or the caller must
// clear lastSignature_. A tab that is gone gives an empty string.
std::string TerminalWorkspacePanel::signature() const {
    auto t = tab_.lock();
    if (!t) return "";
    std::string s = fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|", t->focusedLeafID().uuidString(),
                                t->zoomedLeafID ? t->zoomedLeafID->uuidString() : "",
                                t->markedLeafID ? t->markedLeafID->uuidString() : "",
                                t->renamingLeafID ? t->renamingLeafID->uuidString() : "", t->isSyncInputEnabled,
                                t->showPaneNumbers, isActive_, closingLeafID_ ? closingLeafID_->uuidString() : "");
    std::function<void(const SplitNode&)> walk = [&](const SplitNode& n) {
        if (auto* l = n.leafData()) {
            // The model's address: a pane whose content was swapped is drawn anew.
            const void* model = l->content.session() ? static_cast<const void*>(l->content.session())
                                : l->content.webModel() ? static_cast<const void*>(l->content.webModel())
                                                        : static_cast<const void*>(l->content.canvasModel());
            s += "L" + l->id.uuidString() + (l->paneName ? ":" + *l->paneName : "") + fmt::format("@{}", model);
            if (auto* session = l->content.session())
                s += fmt::format("{}{}", session->isStarted(), session->title.value_or(""));
            return;
        }
        auto* sp = n.splitData();
        // Brackets and the comma keep the nesting visible: a split with two panes reads S, its ID,
        // direction and ratio, then (L…,L…). The same panes grouped differently give a different
        // string.
        s += fmt::format("S{}{}{}(", sp->id.uuidString(), static_cast<int>(sp->direction), sp->ratio);
        walk(*sp->first);
        s += ",";
        walk(*sp->second);
        s += ")";
    };
    if (t->splitRoot) walk(*t->splitRoot);
    return s;
}

// Returns the widget for a node, creating it when there is none and reusing it otherwise, and
// calls itself for both sides of a split. The IDs it visits go into leaves and splits, which
// refresh() later uses to decide which views to keep. The caller must have checked that the tab is
// alive.
Gtk::Widget* TerminalWorkspacePanel::build(const SplitNode& node, std::map<UUID, int>& index,
                                           std::set<UUID>& leaves, std::set<UUID>& splits) {
    auto t = tab_.lock();
    if (auto* leaf = node.leafData()) {
        auto& slot = leafViews_[leaf->id];
        // The pane kept its ID but its content was replaced, so the old view cannot be reused. It
        // leaves its parent before it is destroyed.
        if (slot && !slot->showsContentOf(*leaf)) {
            detachFromParent(*slot);
            slot.reset();
        }
        if (!slot) {
            SplitNodeLeafView::Actions actions;
            std::weak_ptr<ProjectTab> weak = tab_;
            std::weak_ptr<bool> alive = alive_;
            // Closing may delete this panel, so the callback checks its own copy of the alive
            // pointer before it touches the panel again.
            actions.onCloseLeaf = [this, weak, alive](const UUID& id) {
                if (callbacks_.onCloseLeaf) {
                    callbacks_.onCloseLeaf(id);
                } else if (auto tt = weak.lock()) {
                    tt->closeLeaf(id);
                }
                if (!alive.expired()) refresh();
            };
            actions.onSplitResized = [this] {
                if (callbacks_.onSplitResized) callbacks_.onSplitResized();
                refresh();
            };
            auto root = t->rootURL.value_or(OrvaneStoragePaths::homeDirectory());
            slot = std::make_unique<SplitNodeLeafView>(tab_, *leaf, root, std::move(actions));
        }
        leaves.insert(leaf->id);
        SplitNodeLeafView::Context context;
        context.isActive = isActive_;
        context.closingLeafID = closingLeafID_;
        // A zoomed ID that is no longer in the tree counts as no zoom, so a closed pane cannot
        // leave the others marked as zoomed.
        context.isZoomed = t->zoomedLeafID.has_value() && t->splitRoot && t->splitRoot->containsLeaf(*t->zoomedLeafID);
        auto it = index.find(leaf->id);
        context.paneIndex = it == index.end() ? 0 : it->second;
        slot->update(*leaf, context);
        return slot.get();
    }
    auto* split = node.splitData();
    auto& view = splitViews_[split->id];
    if (!view) {
        view = std::make_unique<ResizableDualAxisSplitView>(split->direction);
        std::weak_ptr<ProjectTab> weak = tab_;
        UUID splitID = split->id;
        // Captures the tab and the split's ID instead of the panel or the node, since the tree is
        // replaced by a new one on each write and a node reference would not last.
        view->onRatioWritten = [weak, splitID](double ratio) {
            auto tt = weak.lock();
            if (!tt || !tt->splitRoot) return;
            tt->splitRoot = tt->splitRoot->updatingRatio(splitID, ratio);
            tt->syncWebBrowserWithTree(false);
            // The label request is queued on the main queue and locks the tab again, because the
            // tab may have closed before it runs.
            MainQueue::async([weak] {
                if (auto again = weak.lock()) again->requestMulvoCoreLabels();
            });
        };
        view->onDragEnded = [this] {
            if (callbacks_.onSplitResized) callbacks_.onSplitResized();
        };
    }
    splits.insert(split->id);
    // Axis and ratio are set on every pass, as a reused view may still have the values of the
    // earlier tree.
    view->setAxis(split->direction);
    view->setSplitRatio(split->ratio);
    // The recursion can insert into splitViews_ while view refers to an entry in it. That works
    // because std::map keeps references valid on insertion, which a vector would not.
    Gtk::Widget* first = build(*split->first, index, leaves, splits);
    Gtk::Widget* second = build(*split->second, index, leaves, splits);
    view->setChildren(*first, *second);
    // Each split learns which side holds the zoomed pane: 0 for the first, 1 for the second, -1
    // for neither. For a pane that is first inside a nested second split, the outer split gets 1
    // and the inner one 0.
    int zoomed = -1;
    if (t->zoomedLeafID) {
        if (split->first->containsLeaf(*t->zoomedLeafID))
            zoomed = 0;
        else if (split->second->containsLeaf(*t->zoomedLeafID))
            zoomed = 1;
    }
    view->setZoomedChild(zoomed);
    return view.get();
}

// Brings the banner, the drawer and the panes up to date, in that order. It runs on every timer
// tick, so the unchanged case has to stay cheap.
void TerminalWorkspacePanel::refresh() {
    auto t = tab_.lock();
    if (!t) return;
    updateBanner();
    // The tab's preview flag is the caller's side of the drawer's open state.
    if (t->isPreviewOpen != isPreviewOpen_) setPreviewOpen(t->isPreviewOpen);
    if (isPreviewOpen_) previewDrawer_->refresh();
    std::string sig = signature();
    bool structural = sig != lastSignature_;
    // Stored before the rebuild, so a refresh called from within it finds the same state and does
    // not start another rebuild.
    lastSignature_ = sig;
    std::map<UUID, int> index;
    std::set<UUID> leaves, splits;
    Gtk::Widget* root = nullptr;
    if (t->splitRoot) {
        int i = 0;
        // Panes are numbered from 0 in the order allLeaves() gives them, so three panes get 0, 1
        // and 2.
        for (auto& l : t->splitRoot->allLeaves()) index[l.id] = i++;
        if (structural) {
            root = build(*t->splitRoot, index, leaves, splits);
        } else {
            // Nothing moved: only the panes' own state (warm-up, titles) needs a look.
            for (auto& l : t->splitRoot->allLeaves())
                if (auto it = leafViews_.find(l.id); it != leafViews_.end()) {
                    SplitNodeLeafView::Context context;
                    context.isActive = isActive_;
                    context.closingLeafID = closingLeafID_;
                    context.isZoomed = t->zoomedLeafID && t->splitRoot->containsLeaf(*t->zoomedLeafID);
                    context.paneIndex = index[l.id];
                    it->second->update(l, context);
                }
            // Must return here: leaves and splits are filled by build() alone, and pruning with
            // them empty would destroy every view.
            return;
        }
    } else if (!structural) {
        return;
    }
    if (root != root_) {
        // The old root may already sit inside a new split, for instance after a lone pane was
        // divided, so it is removed only while the host is still its parent.
        if (root_ && root_->get_parent() == &treeHost_) treeHost_.remove(*root_);
        if (root) {
            // The new root can still have a parent: when one of two panes closes, the remaining
            // one becomes the root while it is still a child of the old split.
            detachFromParent(*root);
            treeHost_.append(*root);
        }
        root_ = root;
    }
    // A re-parented terminal loses the keyboard: give it back to the tab's focused pane when
    // the keyboard was in this area.
    if (isActive_ && t->splitRoot)
        if (auto* focusedView = leafView(t->focusedLeafID()))
            if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
                auto* focus = window->get_focus();
                // A window with no focus counts as inside, since moving a widget can leave it that
                // way. Focus held elsewhere, say in a text field outside this area, is not taken
                // away.
                bool inArea = !focus || focus == this || focus->is_ancestor(*this);
                if (inArea && !(focus && focus->is_ancestor(*focusedView)))
                    if (auto leaf = t->splitRoot->findLeaf(t->focusedLeafID())) t->requestFocusForLeaf(*leaf);
            }
    // Views of panes and splits that left the tree go; a moved pane was re-parented above.
    auto prune = [](auto& views, const std::set<UUID>& kept) {
        std::erase_if(views, [&](auto& entry) {
            if (kept.count(entry.first)) return false;
            // Erasing an entry destroys its widget, so it is detached from its parent first.
            detachFromParent(*entry.second);
            return true;
        });
    };
    // When the tree has become empty both sets are empty too, and these two calls drop all the
    // views.
    prune(splitViews_, splits);
    prune(leafViews_, leaves);
}

// Returns false when the tab is gone, the tree is empty or no pane lies on that side, and then
// nothing has changed.
bool TerminalWorkspacePanel::focusNeighbor(PaneDirection direction) {
    auto t = tab_.lock();
    if (!t || !t->splitRoot) return false;
    auto n = PaneNeighborFinder::neighbors(t->focusedLeafID(), *t->splitRoot);
    auto target = PaneNeighborFinder::neighbor(n, direction);
    if (!target) return false;
    t->setFocusedLeafID(*target);
    if (auto leaf = t->splitRoot->findLeaf(*target)) t->requestFocusForLeaf(*leaf);
    // The focused ID is part of the signature, so this refresh rebuilds and the panes show the new
    // focus at once.
    refresh();
    return true;
}

// The map owns the view, so the pointer is good until a later refresh prunes or replaces it; look
// it up again instead of storing it. Unknown IDs give null.
SplitNodeLeafView* TerminalWorkspacePanel::leafView(const UUID& leafID) const {
    auto it = leafViews_.find(leafID);
    return it == leafViews_.end() ? nullptr : it->second.get();
}

ResizableDualAxisSplitView* TerminalWorkspacePanel::splitView(const UUID& splitID) const {
    auto it = splitViews_.find(splitID);
    return it == splitViews_.end() ? nullptr : it->second.get();
}

// Without a tab or a banner for it, the row is hidden and its old contents are left as they are.
void TerminalWorkspacePanel::updateBanner() {
    auto t = tab_.lock();
    auto b = t ? RemoteWorkspaceBanner::forTab(*t) : std::nullopt;
    banner_.set_visible(b.has_value());
    if (!b) return;
    // All four classes are removed first, so that a change of state never leaves two styles on the
    // banner.
    for (auto* css : {"lost", "busy", "warn", "down"}) banner_.remove_css_class(css);
    const char* styles[] = {"lost", "busy", "warn", "down"};
    // The style's number is the index into this array, so the enum must keep the order lost, busy,
    // warn, down with values 0 to 3; a new style needs an entry here and in the list above.
    banner_.add_css_class(styles[static_cast<int>(b->style)]);
    bannerText_.set_text(b->text);
    bannerText_.set_tooltip_text(b->tooltip);
    bannerSpinner_.set_visible(b->spinner);
    bannerSpinner_.set_spinning(b->spinner);
    bannerButton_.set_visible(b->button.has_value());
    if (b->button) bannerButton_.set_label(*b->button);
}

} // namespace orvane
