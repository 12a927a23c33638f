// Dragging in the sidebar: tab rows and group headers over a space's list, pinned tiles and web
// tabs over the pinned grid, space icons along the rail. The drag's own state (what is dragged,
// the line, the merge target, the pinned slots) lives in drag_; the sources set it, the drop
// targets read it, and every end of a drag clears it.
#include "workspace/views/ProjectTabStrip.h"

#include "projects/OrvaneProjectStore.h"
#include "workspace/Color.h"
#include "workspace/TabGroupStore.h"
#include "workspace/views/TabGroupIconPicker.h"

#include <algorithm>

namespace orvane {

namespace {

Glib::RefPtr<Gdk::ContentProvider> textContent(const std::string& text) {
    Glib::Value<Glib::ustring> value;
    value.init(Glib::Value<Glib::ustring>::value_type());
    value.set(text);
    return Gdk::ContentProvider::create(value);
}

std::string droppedText(const Glib::ValueBase& value) {
    if (!G_VALUE_HOLDS_STRING(value.gobj())) return {};
    const char* text = g_value_get_string(value.gobj());
    return text ? text : "";
}

// A colour for CSS from a group's hex text: none for "none" (the secondary label colour).
std::optional<std::string> cssColor(const std::string& hex) {
    if (hex == "none") return std::nullopt;
    auto c = Color::fromHex(hex);
    if (!c) return std::string("@orvane_accent");
    char buf[32];
    std::snprintf(buf, sizeof buf, "rgb(%d,%d,%d)", int(c->red * 255 + 0.5), int(c->green * 255 + 0.5),
                  int(c->blue * 255 + 0.5));
    return std::string(buf);
}

void styleWith(Gtk::Widget& widget, const std::string& css) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// The pill that follows the pointer while a tab row is dragged: its icon and name.
Gtk::Widget* tabGhost(const ProjectTab& tab, Gtk::Image* rowIcon) {
    auto* pill = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
    pill->add_css_class("orvane-drag-ghost");
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_pixel_size(14);
    if (rowIcon) {
        if (auto p = rowIcon->get_paintable()) icon->set(p);
        else if (auto g = rowIcon->get_gicon()) icon->set(g);
        else if (auto n = rowIcon->get_icon_name(); !n.empty()) icon->set_from_icon_name(n);
    }
    pill->append(*icon);
    auto* name = Gtk::make_managed<Gtk::Label>(tab.name);
    name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name->set_max_width_chars(24);
    name->add_css_class("orvane-drag-ghost-name");
    pill->append(*name);
    return pill;
}

// The pill of a dragged group: its icon, name and how many tabs it moves, in its colour.
Gtk::Widget* groupGhost(const TabGroup& group, std::size_t count) {
    auto* pill = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    pill->add_css_class("orvane-drag-ghost");
    pill->add_css_class("group");
    pill->append(*tabGroupIconWidget(group.icon, 13));
    auto* name = Gtk::make_managed<Gtk::Label>(group.name);
    name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name->set_max_width_chars(24);
    name->add_css_class("orvane-drag-ghost-name");
    pill->append(*name);
    Gtk::Label* badge = nullptr;
    if (count > 0) {
        badge = Gtk::make_managed<Gtk::Label>(std::to_string(count));
        badge->add_css_class("orvane-drag-ghost-count");
        pill->append(*badge);
    }
    auto color = cssColor(group.colorHex);
    if (!color) {
        pill->add_css_class("neutral");
        return pill;
    }
    styleWith(*pill, ".orvane-drag-ghost { border-color: alpha(" + *color + ", 0.45); color: " + *color + "; }");
    styleWith(*name, "label { color: " + *color + "; }");
    if (badge) styleWith(*badge, "label { color: " + *color + "; background-color: alpha(" + *color + ", 0.16); }");
    return pill;
}

} // namespace

// ---- Frames and state

RowFrames ProjectTabStrip::rowFrames(Gtk::ListBox& list) const {
    RowFrames frames;
    for (const auto& [id, r] : rows_) {
        if (!r.row->is_ancestor(list) || !r.row->get_mapped()) continue;
        double x = 0, y = 0;
        if (!r.row->translate_coordinates(list, 0, 0, x, y)) continue;
        frames.push_back({id, {y, y + r.row->get_height()}});
    }
    // A row's slot reaches halfway into the gaps around it, so the pointer is always over some
    // row's middle or edge as the user sees them.
    std::vector<RowFrame*> byY;
    for (auto& [id, f] : frames) byY.push_back(&f);
    std::ranges::sort(byY, {}, [](const RowFrame* f) { return f->minY; });
    for (std::size_t i = 0; i + 1 < byY.size(); ++i) {
        double gap = byY[i + 1]->minY - byY[i]->maxY;
        if (gap <= 0 || gap > 24) continue;
        byY[i]->maxY += gap / 2;
        byY[i + 1]->minY -= gap / 2;
    }
    return frames;
}

void ProjectTabStrip::beginDrag(Gtk::ListBox& list, const RowTarget& target) {
    abandonCheck_.disconnect();
    drag_.clear();
    dragStartFrames_ = rowFrames(list);
    if (target.tab) {
        drag_.draggingTabID = target.tab;
        if (auto it = rows_.find(*target.tab); it != rows_.end()) it->second.row->add_css_class("dragging");
        // A web tab can be pinned by this drag: once it reaches the grid, the grid shows where
        // (not before, so the rows do not move under the pointer as the drag begins).
        drag_.pinPreviewSlot = static_cast<int>(pinnedIn(switcher_->currentSpaceID()).size());
    } else {
        drag_.draggingGroupID = target.group;
    }
    refreshPinned();
}

void ProjectTabStrip::clearDrag() {
    abandonCheck_.disconnect();
    if (drag_.draggingTabID)
        if (auto it = rows_.find(*drag_.draggingTabID); it != rows_.end()) it->second.row->remove_css_class("dragging");
    drag_.clear();
    dragStartFrames_.clear();
    if (lineRow_) {
        lineRow_->remove_css_class("drop-before");
        lineRow_->remove_css_class("drop-after");
        lineRow_ = nullptr;
    }
    if (mergeRow_) mergeRow_->remove_css_class("merge-target");
    mergeRow_ = nullptr;
    refreshPinned();
}

void ProjectTabStrip::endDragIfAbandoned(unsigned delayMs) {
    abandonCheck_.disconnect();
    abandonCheck_ = Glib::signal_timeout().connect(
        [this] {
            // Another target (the pinned grid, a list) holds the drag now.
            if (drag_.isPinZoneTargeted || drag_.insertionIndex || !drag_.isDragging()) return false;
            clearDrag();
            return false;
        },
        delayMs);
}

void ProjectTabStrip::showMergeTarget(Gtk::ListBox& list, const std::optional<UUID>& tab) {
    Gtk::ListBoxRow* row = nullptr;
    if (tab)
        if (auto it = rows_.find(*tab); it != rows_.end() && it->second.row->is_ancestor(list)) row = it->second.row;
    if (row == mergeRow_) return;
    if (mergeRow_) mergeRow_->remove_css_class("merge-target");
    mergeRow_ = row;
    if (row) row->add_css_class("merge-target");
}

// ---- The list of a space

void ProjectTabStrip::updateDropState(Gtk::ListBox& list, const UUID& space, double y) {
    dropGroup_.reset();
    if (!drag_.isDragging()) return;
    const auto& tabs = workspace_.tabs();
    // A web tab held over the middle of another web tab would merge into it: no line then.
    if (drag_.draggingTabID && !drag_.draggingGroupID) {
        if (auto target = TabListDrop::mergeTarget(tabs, *drag_.draggingTabID, rowFrames(list), y)) {
            drag_.mergeTargetTabID = target;
            drag_.insertionIndex.reset();
            showInsertionLine(list, space, std::nullopt);
            showMergeTarget(list, target);
            return;
        }
    }
    drag_.mergeTargetTabID.reset();
    showMergeTarget(list, std::nullopt);
    // Over a group's header a single tab joins the group; the header itself is the mark.
    if (!drag_.draggingGroupID)
        if (auto* row = list.get_row_at_y(static_cast<int>(y)))
            if (auto it = rowTargets_.find(row); it != rowTargets_.end() && it->second.group) {
                dropGroup_ = it->second.group;
                drag_.insertionIndex.reset();
                showInsertionLine(list, space, std::nullopt);
                return;
            }
    std::size_t lower = tabs.size(), upper = tabs.size();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (switcher_->spaceOf(*tabs[i]) == space) {
            if (lower == tabs.size()) lower = i;
            upper = i + 1;
        }
    const auto& frames = dragStartFrames_.empty() ? rowFrames(list) : dragStartFrames_;
    drag_.insertionIndex = TabListDrop::insertionIndex(tabs, frames, lower, upper, drag_.draggingTabID, y);
    showInsertionLine(list, space, drag_.insertionIndex);
}

bool ProjectTabStrip::performDrop(const UUID& space) {
    // What the last move over the list showed is what the drop does.
    auto joining = dropGroup_;
    const auto& tabs = workspace_.tabs();
    auto state = drag_;
    clearDrag();
    // A pinned tile dropped on the list becomes a row where the line was.
    if (state.draggingPinnedID) {
        auto t = workspace_.tab(*state.draggingPinnedID);
        return t && dropTabAt(t, state.insertionIndex.value_or(tabs.size()), space);
    }
    if (state.draggingTabID && state.mergeTargetTabID && *state.mergeTargetTabID != *state.draggingTabID) {
        auto d = workspace_.tab(*state.draggingTabID), t = workspace_.tab(*state.mergeTargetTabID);
        if (d && t && TabListDrop::isMergeable(*d) && TabListDrop::isMergeable(*t)) {
            OrvaneNotificationCenter::shared().post("orvane.mergeWebTabIntoTab", d->id,
                                                    JSONValue{{"targetTabID", t->id.uuidString()}});
            return true;
        }
    }
    if (state.draggingGroupID) {
        drag_.insertionIndex = state.insertionIndex;
        bool moved = performGroupDrop(*state.draggingGroupID);
        drag_.insertionIndex.reset();
        return moved;
    }
    if (!state.draggingTabID) return false;
    auto dragged = workspace_.tab(*state.draggingTabID);
    if (!dragged) return false;
    if (joining) {
        if (dragged->isPinned()) workspace_.setPinned(dragged->id, false);
        if (!dragged->projectID) dragged->spaceID = space;
        dragged->projectID = dragged->taskID ? dragged->projectID : std::nullopt;
        setGroup(dragged, joining);
        return true;
    }
    if (!state.insertionIndex) return false;
    return dropTabAt(dragged, *state.insertionIndex, space);
}

bool ProjectTabStrip::performGroupDrop(const UUID& group) {
    if (!drag_.insertionIndex) return false;
    auto order = TabListDrop::movingGroup(workspace_.tabs(), group, *drag_.insertionIndex);
    if (!order) return false;
    // The members go one after the other in front of the tab that follows the block; they keep
    // their group and project.
    std::optional<UUID> anchor;
    std::vector<UUID> members;
    for (std::size_t i = 0; i < order->size(); ++i)
        if ((*order)[i]->groupID() == group) {
            members.push_back((*order)[i]->id);
            anchor = i + 1 < order->size() ? std::optional((*order)[i + 1]->id) : std::nullopt;
        }
    for (const auto& id : members) {
        auto at = anchor ? workspace_.indexOf(*anchor).value_or(workspace_.tabs().size()) : workspace_.tabs().size();
        workspace_.move(id, at);
    }
    scheduleRebuild();
    return true;
}

void ProjectTabStrip::showInsertionLine(Gtk::ListBox& list, const UUID& space, std::optional<std::size_t> index) {
    if (lineRow_) {
        lineRow_->remove_css_class("drop-before");
        lineRow_->remove_css_class("drop-after");
        lineRow_ = nullptr;
    }
    if (!index) return;
    // The line stands over the row of the tab at the index, or under the space's last row.
    const auto& tabs = workspace_.tabs();
    auto rowOf = [&](std::size_t i) -> Gtk::ListBoxRow* {
        auto it = rows_.find(tabs[i]->id);
        return it != rows_.end() && it->second.row->is_ancestor(list) ? it->second.row : nullptr;
    };
    for (std::size_t i = *index; i < tabs.size(); ++i)
        if (auto* r = switcher_->spaceOf(*tabs[i]) == space ? rowOf(i) : nullptr) {
            lineRow_ = r;
            r->add_css_class("drop-before");
            return;
        }
    for (std::size_t i = std::min(*index, tabs.size()); i-- > 0;)
        if (auto* r = switcher_->spaceOf(*tabs[i]) == space ? rowOf(i) : nullptr) {
            lineRow_ = r;
            r->add_css_class("drop-after");
            return;
        }
}

bool ProjectTabStrip::dropTabAt(const WindowWorkspace::TabRef& dragged, std::size_t index, const UUID& space) {
    // A pinned tile dropped on the list becomes a row again.
    if (dragged->isPinned()) workspace_.setPinned(dragged->id, false);
    TabRefs rows;
    std::size_t dest = 0;
    const auto& tabs = workspace_.tabs();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (i == index) dest = rows.size();
        if (tabs[i] != dragged) rows.push_back(tabs[i]);
    }
    if (index >= tabs.size()) dest = rows.size();
    auto landing = SidebarOrdering::inferMembership(rows, dest, *dragged);
    if (dragged->groupID() != landing.groupID) dragged->setGroupID(landing.groupID);
    // A task's tab keeps its project; any other tab belongs where it lands.
    if (!dragged->taskID) dragged->projectID = landing.projectID;
    if (!dragged->projectID) dragged->spaceID = space;
    auto to = landing.index < rows.size() ? workspace_.indexOf(rows[landing.index]->id).value_or(tabs.size())
                                          : tabs.size();
    if (!workspace_.move(dragged->id, to)) workspace_.save();
    pruneGroups();
    scheduleRebuild();
    return true;
}

void ProjectTabStrip::installListControllers(Gtk::ListBox& list, const UUID& space) {
    // One drag source, drop target and menu gesture for the whole list: the row under the
    // pointer is found by its position, so a row costs only its own widgets.
    auto targetAt = [this, &list](double y) -> std::optional<RowTarget> {
        auto* row = list.get_row_at_y(static_cast<int>(y));
        auto it = row ? rowTargets_.find(row) : rowTargets_.end();
        if (it == rowTargets_.end()) return std::nullopt;
        return it->second;
    };
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    source->signal_prepare().connect(
        [this, targetAt, &list](double, double y) -> Glib::RefPtr<Gdk::ContentProvider> {
            auto target = targetAt(y);
            if (!target || (!target->tab && !target->group)) return {};
            // A task's tab stays in its project's block.
            if (target->tab)
                if (auto t = workspace_.tab(*target->tab); !t || t->taskID) return {};
            beginDrag(list, *target);
            return textContent(target->tab ? target->tab->uuidString() : "group:" + target->group->uuidString());
        },
        false);
    source->signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::Drag>& drag) {
        // Our own pill follows the pointer, never a picture of the row.
        Gtk::Widget* ghost = nullptr;
        if (drag_.draggingTabID) {
            if (auto t = workspace_.tab(*drag_.draggingTabID)) {
                auto it = rows_.find(t->id);
                ghost = tabGhost(*t, it != rows_.end() ? it->second.iconBox ? &it->second.iconBox->image() : nullptr : nullptr);
            }
        } else if (auto g = TabGroupStore::shared().group(drag_.draggingGroupID)) {
            std::size_t count = 0;
            for (const auto& t : workspace_.tabs()) count += t->groupID() == g->id;
            ghost = groupGhost(*g, count);
        }
        if (!ghost) return;
        // Without a compositor the pill's surroundings would show black: then it is square.
        if (!drag->get_display()->is_composited()) ghost->add_css_class("opaque");
        if (auto* icon = Gtk::DragIcon::get_for_drag(drag)) icon->set_child(*ghost);
    });
    // However the drag ended, nothing of it is left once the drop (if any) has run.
    source->signal_drag_end().connect([this](const Glib::RefPtr<Gdk::Drag>&, bool) {
        dragEndCheck_.disconnect();
        dragEndCheck_ = Glib::signal_timeout().connect(
            [this] {
                if (drag_.isDragging() && !drag_.draggingPinnedID) clearDrag();
                return false;
            },
            250);
    });
    list.add_controller(source);

    auto drop = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE | Gdk::DragAction::COPY);
    // Only a drag this sidebar started, over the space in view, can land here.
    auto accepts = [this, space] { return drag_.isDragging() && space == switcher_->currentSpaceID(); };
    drop->signal_accept().connect([accepts](const Glib::RefPtr<Gdk::Drop>&) { return accepts(); }, false);
    drop->signal_enter().connect(
        [this, &list, space, accepts](double, double y) {
            if (!accepts()) return Gdk::DragAction(0);
            abandonCheck_.disconnect();
            updateDropState(list, space, y);
            return Gdk::DragAction::MOVE;
        },
        false);
    drop->signal_motion().connect(
        [this, &list, space, accepts](double, double y) {
            if (!accepts()) return Gdk::DragAction(0);
            updateDropState(list, space, y);
            return Gdk::DragAction::MOVE;
        },
        false);
    drop->signal_leave().connect([this, &list, space] {
        dropGroup_.reset();
        drag_.insertionIndex.reset();
        drag_.mergeTargetTabID.reset();
        showInsertionLine(list, space, std::nullopt);
        showMergeTarget(list, std::nullopt);
        endDragIfAbandoned(200);
    });
    drop->signal_drop().connect(
        [this, space, accepts](const Glib::ValueBase&, double, double) {
            if (!accepts()) return false;
            return performDrop(space);
        },
        false);
    list.add_controller(drop);

    auto menu = Gtk::GestureClick::create();
    menu->set_button(GDK_BUTTON_SECONDARY);
    menu->signal_pressed().connect([this, targetAt, &list, menu](int, double x, double y) {
        auto target = targetAt(y);
        if (!target) return;
        menu->set_state(Gtk::EventSequenceState::CLAIMED);
        std::vector<ClosureNSMenuItem> items;
        if (target->tab) {
            if (auto t = workspace_.tab(*target->tab)) items = tabMenu(t);
        } else if (const auto* p = OrvaneProjectStore::shared().project(target->project)) {
            items = projectMenu(*p);
        } else if (auto g = TabGroupStore::shared().group(target->group)) {
            items = groupMenu(*g);
        }
        if (!items.empty()) ClosureMenu(std::move(items)).popup(list, x, y);
    });
    list.add_controller(menu);
}

WindowWorkspace::TabRef ProjectTabStrip::droppedTab(const Glib::ValueBase& value) const {
    auto id = UUID::parse(droppedText(value));
    return id ? workspace_.tab(*id) : nullptr;
}

// ---- Merging web tabs

void ProjectTabStrip::observeMerges() {
    // A web tab dropped on another: the second takes the first one's pages as panes.
    observations_.emplace_back("orvane.mergeWebTabIntoTab", [this](const OrvaneNotification& n) {
        const auto* dragged = std::any_cast<UUID>(&n.object);
        auto target = n.userInfo.is_object() && n.userInfo.contains("targetTabID") && n.userInfo["targetTabID"].is_string()
                          ? UUID::parse(n.userInfo["targetTabID"].get<std::string>())
                          : std::nullopt;
        if (dragged && target) mergeWebTab(*dragged, *target);
    });
}

void ProjectTabStrip::mergeWebTab(const UUID& draggedID, const UUID& targetID) {
    auto dragged = workspace_.tab(draggedID), target = workspace_.tab(targetID);
    if (!dragged || !target || dragged == target || dragged->isPinned()) return;
    if (dragged->tabKind != TabKind::webBrowser || target->tabKind != TabKind::webBrowser) return;
    if (!dragged->splitRoot || !target->splitRoot) return;
    // A web tab holds at most four pages side by side.
    if (dragged->splitRoot->webLeafCount() + target->splitRoot->webLeafCount() > 4) return;
    if (!target->mergeWebTabContent(*dragged)) return;
    workspace_.takeOut(dragged->id);
    dragged->prepareForClose();
    workspace_.setActive(target->id);
    // Its name follows the page now in focus, the one that came in.
    target->announceChange();
    workspace_.save();
}

// ---- Space icons

void ProjectTabStrip::installSpaceIconDrag(Gtk::Widget& icon, const UUID& space) {
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    source->signal_prepare().connect(
        [space](double, double) { return textContent(SpaceReorder::payload(space)); }, false);
    source->signal_drag_begin().connect([&icon, source](const Glib::RefPtr<Gdk::Drag>&) {
        source->set_icon(Gtk::WidgetPaintable::create(icon), 12, 12);
    });
    icon.add_controller(source);

    auto drop = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE | Gdk::DragAction::COPY);
    drop->signal_enter().connect(
        [&icon](double, double) {
            icon.add_css_class("drop-target");
            return Gdk::DragAction::MOVE;
        },
        false);
    drop->signal_leave().connect([&icon] { icon.remove_css_class("drop-target"); });
    drop->signal_drop().connect(
        [this, &icon, space](const Glib::ValueBase& value, double, double) {
            icon.remove_css_class("drop-target");
            auto text = droppedText(value);
            if (text.starts_with("space:")) {
                std::vector<UUID> order;
                for (const auto& s : OrvaneSpaceStore::shared().ordered()) order.push_back(s.id);
                auto dest = SpaceReorder::destination(text, space, order);
                // Later, so the rail is not rebuilt inside its own icon's signal.
                if (dest)
                    Glib::signal_idle().connect_once([dragged = *UUID::parse(text.substr(6)), before = dest->before] {
                        OrvaneSpaceStore::shared().move(dragged, before);
                    });
                return true;
            }
            // A loose tab dropped on a space's icon moves there.
            auto tab = droppedTab(value);
            clearDrag();
            if (!tab || tab->projectID) return false; // a project tab lives in its project's space
            tab->spaceID = space;
            workspace_.save();
            scheduleRebuild();
            return true;
        },
        false);
    icon.add_controller(drop);
}

// ---- The pinned grid

std::vector<UUID> ProjectTabStrip::pinnedIn(const UUID& space) const {
    std::vector<UUID> ids;
    for (const auto& t : workspace_.tabs())
        if (t->isPinned() && switcher_->spaceOf(*t) == space) ids.push_back(t->id);
    return ids;
}

std::vector<std::pair<WindowWorkspace::TabRef, bool>> ProjectTabStrip::pinnedSlots(const UUID& space,
                                                                                    const TabRefs& tabs) const {
    std::vector<std::pair<WindowWorkspace::TabRef, bool>> cells;
    for (const auto& t : tabs)
        if (t->isPinned()) cells.emplace_back(t, false);
    if (space != switcher_->currentSpaceID()) return cells;
    // The dragged tile stands where it would land; the list itself changes only at the drop.
    if (drag_.draggingPinnedID) {
        auto it = std::ranges::find_if(cells, [&](const auto& c) { return c.first->id == *drag_.draggingPinnedID; });
        if (it != cells.end()) {
            auto cell = *it;
            cells.erase(it);
            auto at = std::clamp(drag_.pinReorderSlot, 0, static_cast<int>(cells.size()));
            cells.insert(cells.begin() + at, cell);
        }
    }
    if (drag_.pinPreviewID)
        if (auto t = workspace_.tab(*drag_.pinPreviewID); t && t->tabKind == TabKind::webBrowser && !t->isPinned()) {
            auto at = std::clamp(drag_.pinPreviewSlot, 0, static_cast<int>(cells.size()));
            cells.insert(cells.begin() + at, {t, true});
        }
    return cells;
}

void ProjectTabStrip::arrangePinned(Panel& panel, const std::vector<std::pair<WindowWorkspace::TabRef, bool>>& cells) {
    auto& grid = *panel.pinned;
    std::optional<UUID> preview;
    for (const auto& [tab, isPreview] : cells)
        if (isPreview) preview = tab->id;
    // The preview cell is made for the tab it shows, and goes with the drag.
    for (auto* child = grid.get_first_child(); child;) {
        auto* next = child->get_next_sibling();
        std::string name = child->get_name();
        if (name.starts_with("preview:") && (!preview || name != "preview:" + preview->uuidString())) grid.remove(*child);
        child = next;
    }
    Gtk::Widget* previous = nullptr;
    for (const auto& [tab, isPreview] : cells) {
        auto name = (isPreview ? "preview:" : "") + tab->id.uuidString();
        Gtk::Widget* cell = nullptr;
        for (auto* child = grid.get_first_child(); child && !cell; child = child->get_next_sibling())
            if (std::string(child->get_name()) == name) cell = child;
        if (!cell && isPreview) {
            cell = makePinnedPreview(tab);
            cell->set_name(name);
            grid.append(*cell);
        }
        if (!cell) continue;
        drag_.draggingPinnedID == tab->id ? cell->add_css_class("dragging") : cell->remove_css_class("dragging");
        if (previous) cell->insert_after(grid, *previous);
        else cell->insert_at_start(grid);
        previous = cell;
    }
    grid.queue_allocate();
    grid.set_visible(!cells.empty());
    panel.pinHint->set_visible(cells.empty());
}

void ProjectTabStrip::refreshPinned() {
    auto space = switcher_->currentSpaceID();
    if (auto it = panelBySpace_.find(space); it != panelBySpace_.end())
        arrangePinned(it->second, pinnedSlots(space, switcher_->tabsIn(space)));
}

void ProjectTabStrip::addPinnedTileDrag(Gtk::Widget& tile, const UUID& tabID) {
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    source->signal_prepare().connect(
        [this, tabID](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
            abandonCheck_.disconnect();
            drag_.clear();
            dragStartFrames_.clear();
            drag_.draggingPinnedID = tabID;
            auto pinned = pinnedIn(switcher_->currentSpaceID());
            auto it = std::ranges::find(pinned, tabID);
            drag_.pinReorderSlot = it == pinned.end() ? 0 : static_cast<int>(it - pinned.begin());
            return textContent(tabID.uuidString());
        },
        false);
    source->signal_drag_begin().connect([&tile, source](const Glib::RefPtr<Gdk::Drag>&) {
        source->set_icon(Gtk::WidgetPaintable::create(tile), 12, 12);
        // Marked once the drag has its picture, so the picture is not of a faded tile.
        Glib::signal_idle().connect_once([&tile] { tile.add_css_class("dragging"); });
    });
    source->signal_drag_end().connect([this, &tile](const Glib::RefPtr<Gdk::Drag>&, bool) {
        tile.remove_css_class("dragging");
        dragEndCheck_.disconnect();
        dragEndCheck_ = Glib::signal_timeout().connect(
            [this] {
                if (drag_.isDragging()) clearDrag();
                return false;
            },
            250);
    });
    tile.add_controller(source);
}

void ProjectTabStrip::installPinZone(Gtk::Widget& zone) {
    auto drop = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE | Gdk::DragAction::COPY);
    // Only the grid of the space in view takes drops.
    auto isActiveZone = [this, &zone] {
        auto it = panelBySpace_.find(switcher_->currentSpaceID());
        return it != panelBySpace_.end() && it->second.pinned->get_parent() == &zone;
    };
    drop->signal_enter().connect(
        [this, &zone, isActiveZone](double x, double y) {
            if (!isActiveZone()) return Gdk::DragAction(0);
            abandonCheck_.disconnect();
            pinZone_ = &zone;
            drag_.isPinZoneTargeted = true;
            if (!drag_.pinPreviewID) drag_.pinPreviewID = drag_.draggingTabID;
            movePinnedDragTarget(x, y);
            return Gdk::DragAction::MOVE;
        },
        false);
    drop->signal_motion().connect(
        [this, isActiveZone](double x, double y) {
            if (!isActiveZone()) return Gdk::DragAction(0);
            movePinnedDragTarget(x, y);
            return Gdk::DragAction::MOVE;
        },
        false);
    drop->signal_leave().connect([this] {
        drag_.isPinZoneTargeted = false;
        if (drag_.draggingPinnedID) {
            auto pinned = pinnedIn(switcher_->currentSpaceID());
            if (auto it = std::ranges::find(pinned, *drag_.draggingPinnedID); it != pinned.end())
                drag_.pinReorderSlot = static_cast<int>(it - pinned.begin());
            refreshPinned();
        }
        endDragIfAbandoned(250);
    });
    drop->signal_drop().connect(
        [this, isActiveZone](const Glib::ValueBase& value, double, double) {
            // Only the text of a tab's id is taken; anything else is refused.
            auto id = UUID::parse(droppedText(value));
            if (!id || !isActiveZone()) {
                clearDrag();
                return false;
            }
            return dropInPinnedBlock(*id);
        },
        false);
    zone.add_controller(drop);
}

void ProjectTabStrip::movePinnedDragTarget(double x, double y) {
    auto it = panelBySpace_.find(switcher_->currentSpaceID());
    if (it == panelBySpace_.end() || !pinZone_) return;
    auto& grid = *it->second.pinned;
    double gx = x, gy = y;
    if (grid.get_mapped()) pinZone_->translate_coordinates(grid, x, y, gx, gy);
    double width = grid.get_mapped() ? grid.get_width() : 0;
    auto count = static_cast<int>(pinnedIn(switcher_->currentSpaceID()).size());
    PinnedTilesLayout layout;
    bool changed = false;
    auto preview = drag_.pinPreviewID ? workspace_.tab(*drag_.pinPreviewID) : nullptr;
    if (preview && preview->tabKind == TabKind::webBrowser && !preview->isPinned()) {
        auto slot = PinnedDrag::slotAt(layout, width, gx, gy, count + 1, count);
        if (slot >= 0 && slot != drag_.pinPreviewSlot) {
            drag_.pinPreviewSlot = slot;
            changed = true;
        }
    } else if (drag_.draggingPinnedID && count > 0) {
        auto slot = PinnedDrag::slotAt(layout, width, gx, gy, count, count - 1);
        if (slot >= 0 && slot != drag_.pinReorderSlot) {
            drag_.pinReorderSlot = slot;
            changed = true;
        }
    }
    // A preview set on entering shows even before the pointer moves to another slot.
    if (changed || (preview && !drag_.draggingPinnedID)) refreshPinned();
}

bool ProjectTabStrip::dropInPinnedBlock(const UUID& tabID) {
    auto tab = workspace_.tab(tabID);
    auto space = switcher_->currentSpaceID();
    auto state = drag_;
    clearDrag();
    if (!tab) return false;
    int slot = 0;
    auto pinned = pinnedIn(space);
    auto count = static_cast<int>(pinned.size());
    if (tab->isPinned()) {
        slot = std::clamp(state.pinReorderSlot, 0, std::max(0, count - 1));
    } else if (tab->tabKind == TabKind::webBrowser && !tab->projectID) {
        slot = std::clamp(state.pinPreviewSlot, 0, count);
        if (!workspace_.setPinned(tab->id, true)) return false;
        tab->spaceID = space;
        pinned = pinnedIn(space);
    } else {
        return false;
    }
    std::size_t spaceStart = 0;
    const auto& tabs = workspace_.tabs();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (switcher_->spaceOf(*tabs[i]) == space) {
            spaceStart = i;
            break;
        }
    if (auto at = PinnedDrag::placement(tabs, tab->id, slot, pinned, spaceStart)) workspace_.move(tab->id, *at);
    scheduleRebuild();
    return true;
}

} // namespace orvane
