#include "workspace/views/ProjectTabStrip.h"

#include "workspace/views/TabPickerPanel.h"

#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "window/views/WindowSheets.h"
#include "workspace/Color.h"
#include "workspace/SpaceHandler.h"
#include "workspace/WindowsRegistry.h"

#include <cmath>
#include <mutex>

namespace orvane {

namespace {

const std::vector<std::pair<std::string, TabGroupIcon>>& iconChoices() {
    static const std::vector<std::pair<std::string, TabGroupIcon>> list = {
        {"Stack", {"symbol", "square.stack"}}, {"Folder", {"symbol", "folder"}}, {"Star", {"symbol", "star"}},
        {"Bolt", {"symbol", "bolt"}},          {"Flag", {"symbol", "flag"}},     {"Bug", {"emoji", "🐛"}},
        {"Rocket", {"emoji", "🚀"}},           {"Fire", {"emoji", "🔥"}}};
    return list;
}

std::string curlyQuoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// The glyph of a space's or group's icon: a symbol image or the emoji as text.
Gtk::Widget* iconWidget(const TabGroupIcon& icon, int size) {
    if (icon.kind == "symbol") return makeSymbolImage(icon.value.empty() ? "square.stack" : icon.value, size);
    auto* label = Gtk::make_managed<Gtk::Label>(icon.value);
    label->add_css_class("orvane-icon-emoji");
    return label;
}

// A small dot of the colour text: "label" follows the theme's text colour.
Gtk::Widget* swatch(const std::string& hex) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_width(8);
    area->set_content_height(8);
    area->set_valign(Gtk::Align::CENTER);
    auto color = Color::fromHex(hex);
    bool label = !color || color->isLabel;
    area->set_draw_func([color, label, area](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        if (label) {
            auto fg = area->get_style_context()->get_color();
            cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.6);
        } else {
            cr->set_source_rgba(color->red, color->green, color->blue, 1);
        }
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * M_PI);
        cr->fill();
    });
    return area;
}

void onSecondaryClick(Gtk::Widget& widget, std::function<std::vector<ClosureNSMenuItem>()> build) {
    ContextMenuRightClickHost::attach(widget, [build] { return std::optional(build()); });
}

std::string stateMark(const ProjectTab& tab) {
    if (tab.isFrozen || tab.hibernation == TabHibernation::frozen) return "\u2744";
    if (tab.hibernation == TabHibernation::paused) return "\u23F8";
    return "";
}

std::string stateWords(const ProjectTab& tab) {
    if (tab.isFrozen || tab.hibernation == TabHibernation::frozen) return "frozen";
    if (tab.hibernation == TabHibernation::paused) return "paused";
    return "";
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& TabGroupPalette::hexes() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"label", "Default"}, {"#8E8E93", "Grey"},   {"#FF3B30", "Red"},    {"#FF9500", "Orange"}, {"#FFCC00", "Yellow"},
        {"#34C759", "Green"}, {"#00C7BE", "Mint"},   {"#30B0C7", "Teal"},   {"#007AFF", "Blue"},   {"#5856D6", "Indigo"},
        {"#AF52DE", "Purple"}, {"#FF2D55", "Pink"},  {"#A2845E", "Brown"}};
    return list;
}

ProjectTabStrip::ProjectTabStrip(Gtk::Window& window, ContentView& content)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), window_(window), content_(content), workspace_(content.workspace()),
      switcher_(std::make_unique<SpaceSwitcher>(content.workspace(), OrvaneSpaceStore::shared())) {
    add_css_class("orvane-sidebar");
    set_size_request(230, -1);
    setAccessibleLabel(*this, "Sidebar");

    header_.add_css_class("orvane-space-header");
    headerName_.set_hexpand(true);
    headerName_.set_xalign(0);
    headerName_.set_ellipsize(Pango::EllipsizeMode::END);
    headerName_.add_css_class("orvane-space-name");
    header_.append(headerIcon_);
    header_.append(headerName_);
    auto* menuButton = Gtk::make_managed<Gtk::Button>();
    menuButton->set_child(*makeSymbolImage("ellipsis", 14));
    menuButton->add_css_class("flat");
    menuButton->set_tooltip_text("Space Menu");
    setAccessibleLabel(*menuButton, "Space Menu");
    menuButton->signal_clicked().connect([this, menuButton] {
        ClosureMenu(spaceMenu(switcher_->currentSpaceID()))
            .popup(*menuButton, menuButton->get_width() / 2.0, menuButton->get_height());
    });
    header_.append(*menuButton);
    auto headerClick = Gtk::GestureClick::create();
    headerClick->signal_pressed().connect([this](int presses, double, double) {
        if (presses == 2) showRenameSpace(switcher_->currentSpaceID());
    });
    headerName_.add_controller(headerClick);
    append(header_);

    notice_.set_wrap(true);
    notice_.set_xalign(0);
    notice_.add_css_class("orvane-sidebar-notice");
    notice_.set_visible(false);
    append(notice_);

    panels_.set_vexpand(true);
    panels_.set_transition_type(Gtk::StackTransitionType::SLIDE_LEFT_RIGHT);
    panels_.set_transition_duration(220);
    append(panels_);
    installSwipe();

    append(*Gtk::make_managed<Gtk::Separator>());
    rail_.add_css_class("orvane-space-rail");
    setAccessibleLabel(rail_, "Spaces");
    append(rail_);
    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    actions->add_css_class("orvane-sidebar-actions");
    auto* newTab = Gtk::make_managed<Gtk::Button>("New Tab in Space");
    newTab->add_css_class("flat");
    newTab->set_hexpand(true);
    setAccessibleLabel(*newTab, "New Tab in Space");
    newTab->signal_clicked().connect([this] { newTabInSpace(); });
    actions->append(*newTab);
    append(*actions);

    // The window's own reactions come first; the sidebar follows them.
    previousTabsChanged_ = workspace_.tabsChanged;
    previousTabChanged_ = workspace_.tabChanged;
    previousActiveChanged_ = workspace_.activeChanged;
    workspace_.tabsChanged = [this] {
        switcher_->tabsChanged();
        if (previousTabsChanged_) previousTabsChanged_();
        pruneGroups();
        scheduleRebuild();
    };
    workspace_.tabChanged = [this](const WindowWorkspace::TabRef& t) {
        if (previousTabChanged_) previousTabChanged_(t);
        // A tab that was pinned or unpinned moves between the tiles and the rows.
        if (t->isPinned() == rows_.contains(t->id)) scheduleRebuild();
        refreshRow(t);
    };
    workspace_.activeChanged = [this] {
        switcher_->activeTabChanged();
        if (previousActiveChanged_) previousActiveChanged_();
        for (auto& t : workspace_.tabs()) refreshRow(t);
        if (shownSpace_ != switcher_->currentSpaceID()) showCurrentSpace(true);
    };
    switcher_->onActiveSpaceChange = [this] { updateHeader(); };
    workspace_.reusesWelcome = [this](const ProjectTab& t) {
        return switcher_->spaceOf(t) == switcher_->currentSpaceID();
    };
    content_.showsInStrip = [this](const ProjectTab& t) {
        return t.isPinned() || switcher_->spaceOf(t) == switcher_->currentSpaceID();
    };
    switcher_->mountTab = [this](const WindowWorkspace::TabRef& t) { content_.prewarmTab(t); };

    auto coordinator = content_.coordinator();
    coordinator->activeSpaceID = [this] { return switcher_->currentSpaceID(); };
    coordinator->switchSpace = [this](const UUID& id) {
        if (!OrvaneSpaceStore::shared().contains(id)) return false;
        switcher_->switchToSpace(id);
        return true;
    };
    static std::once_flag spaceMethods;
    std::call_once(spaceMethods, [] { SpaceHandler::install(); });

    observations_.emplace_back(OrvaneSpaceStore::didChange, [this](const OrvaneNotification&) { scheduleRebuild(); });
    observations_.emplace_back(TabGroupStore::didChange, [this](const OrvaneNotification&) { scheduleRebuild(); });
    observations_.emplace_back("orvane.cycleSpace", [this](const OrvaneNotification& n) {
        // The socket moves every window; the menu and its keys only the key window.
        bool fromSocket = n.userInfo.is_object() && n.userInfo.value("allWindows", false);
        if (!fromSocket && content_.isKeyMain && !content_.isKeyMain()) return;
        auto* step = std::any_cast<int>(&n.object);
        switcher_->cycleSpace(step && *step < 0 ? -1 : 1);
    });
    observations_.emplace_back("orvane.newSpace", [this](const OrvaneNotification&) {
        if (!content_.isKeyMain || content_.isKeyMain()) showNewSpace();
    });
    observations_.emplace_back("orvane.store.writeFailed", [this](const OrvaneNotification& n) {
        notice_.set_text(n.userInfo.value("message", std::string("Could not save.")) + " Trying again.");
        notice_.set_visible(true);
    });
    rebuild();
    switcher_->schedulePrewarm();
}

ProjectTabStrip::~ProjectTabStrip() {
    swipeSettle_.disconnect();
    rebuildIdle_.disconnect();
    hidePanels_.disconnect();
    workspace_.tabsChanged = previousTabsChanged_;
    workspace_.tabChanged = previousTabChanged_;
    workspace_.activeChanged = previousActiveChanged_;
    content_.showsInStrip = nullptr;
    workspace_.reusesWelcome = nullptr;
    if (auto c = content_.coordinator()) {
        c->activeSpaceID = nullptr;
        c->switchSpace = nullptr;
    }
}

void ProjectTabStrip::scheduleRebuild() {
    if (rebuildIdle_.connected()) return;
    rebuildIdle_ = Glib::signal_idle().connect([this] {
        rebuild();
        return false;
    });
}

void ProjectTabStrip::rebuild() {
    rebuildIdle_.disconnect();
    rows_.clear();
    activations_.clear();
    rowTargets_.clear();
    // Only the panel in view is built; another is built when the sidebar travels to it.
    for (auto& [id, panel] : panelBySpace_) panels_.remove(*panel.box);
    panelBySpace_.clear();
    buildRail();
    shownSpace_.reset();
    showCurrentSpace(false);
}

void ProjectTabStrip::buildRail() {
    while (auto* child = rail_.get_first_child()) rail_.remove(*child);
    auto current = switcher_->currentSpaceID();
    for (const auto& s : OrvaneSpaceStore::shared().ordered()) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
        box->append(*iconWidget(s.icon, 14));
        box->append(*swatch(s.colorHex));
        button->set_child(*box);
        button->add_css_class("flat");
        button->add_css_class("orvane-space-icon");
        if (s.id == current) button->add_css_class("active");
        button->set_tooltip_text(s.name);
        setAccessibleLabel(*button, s.name);
        setAccessibleSelected(*button, s.id == current);
        button->signal_clicked().connect([this, id = s.id] { switcher_->switchToSpace(id); });
        onSecondaryClick(*button, [this, id = s.id] { return spaceMenu(id); });
        // A tab dropped on a space's icon moves there.
        auto drop = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE | Gdk::DragAction::COPY);
        drop->signal_drop().connect(
            [this, id = s.id](const Glib::ValueBase& value, double, double) {
                auto tab = droppedTab(value);
                if (!tab) return false;
                if (tab->projectID) return false; // a project tab lives in its project's space
                tab->spaceID = id;
                workspace_.save();
                scheduleRebuild();
                return true;
            },
            false);
        button->add_controller(drop);
        rail_.append(*button);
    }
    auto* add = Gtk::make_managed<Gtk::Button>();
    add->set_child(*makeSymbolImage("plus", 14));
    add->add_css_class("flat");
    add->set_tooltip_text("New Space");
    setAccessibleLabel(*add, "New Space");
    add->signal_clicked().connect([this] { showNewSpace(); });
    rail_.append(*add);
}

void ProjectTabStrip::buildPanel(const OrvaneSpace& space) {
    Panel panel;
    panel.box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    panel.pinned = Gtk::make_managed<Gtk::FlowBox>();
    panel.pinned->set_selection_mode(Gtk::SelectionMode::NONE);
    panel.pinned->set_max_children_per_line(4);
    panel.pinned->add_css_class("orvane-pinned-tiles");
    // The pinned tiles and the hint together are where tabs are dropped to pin them.
    auto* pinZone = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    pinZone->add_css_class("orvane-pin-zone");
    setAccessibleLabel(*pinZone, "Pinned Tabs");
    pinZone->append(*panel.pinned);
    auto pinDrop = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE | Gdk::DragAction::COPY);
    pinDrop->signal_drop().connect(
        [this](const Glib::ValueBase& value, double, double) {
            // Only a tab of this window that can be pinned is accepted.
            auto tab = droppedTab(value);
            if (!tab || tab->isPinned()) return false;
            return workspace_.setPinned(tab->id, true);
        },
        false);
    pinZone->add_controller(pinDrop);
    auto* pinHint = Gtk::make_managed<Gtk::Label>("Drop a web tab here to pin it");
    pinHint->add_css_class("dim-label");
    pinHint->add_css_class("orvane-pin-hint");

    panel.list = Gtk::make_managed<Gtk::ListBox>();
    panel.list->set_selection_mode(Gtk::SelectionMode::NONE);
    panel.list->set_activate_on_single_click(true);
    panel.list->add_css_class("orvane-tab-rows");
    panel.list->signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        // Later, so the row's own rebuild never runs inside its signal.
        if (auto it = activations_.find(row); it != activations_.end()) Glib::signal_idle().connect_once(it->second);
    });
    setAccessibleLabel(*panel.list, "Tabs in " + space.name);
    installListControllers(*panel.list, space.id);

    auto tabs = switcher_->tabsIn(space.id);
    auto& groups = TabGroupStore::shared();
    std::set<UUID> shownGroups;
    bool anyPinned = false;
    for (const auto& tab : tabs) {
        if (tab->isPinned()) {
            panel.pinned->append(*makePinnedTile(tab));
            anyPinned = true;
            continue;
        }
        auto group = groups.group(tab->groupID());
        if (!group) {
            panel.list->append(*makeTabRow(tab));
            continue;
        }
        if (shownGroups.contains(group->id)) continue;
        shownGroups.insert(group->id);
        std::vector<WindowWorkspace::TabRef> members;
        for (const auto& t : tabs)
            if (!t->isPinned() && t->groupID() == group->id) members.push_back(t);
        panel.list->append(*makeGroupRow(*group, members.size()));
        if (group->isExpanded)
            for (const auto& m : members) {
                auto* row = makeTabRow(m);
                row->add_css_class("in-group");
                panel.list->append(*row);
            }
    }
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_vexpand(true);
    scroll->set_child(*panel.list);
    panel.pinned->set_visible(anyPinned);
    pinHint->set_visible(!anyPinned);
    pinZone->append(*pinHint);
    panel.box->append(*pinZone);
    panel.box->append(*scroll);
    panels_.add(*panel.box, space.id.uuidString());
    panelBySpace_[space.id] = panel;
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
        [targetAt](double, double y) -> Glib::RefPtr<Gdk::ContentProvider> {
            auto target = targetAt(y);
            if (!target || !target->tab) return {};
            Glib::Value<Glib::ustring> value;
            value.init(Glib::Value<Glib::ustring>::value_type());
            value.set(target->tab->uuidString());
            return Gdk::ContentProvider::create(value);
        },
        false);
    source->signal_drag_begin().connect([&list, source](const Glib::RefPtr<Gdk::Drag>&) {
        double x = 0, y = 0;
        if (!source->get_current_event() || !source->get_current_event()->get_position(x, y)) return;
        // The dragged row itself is the ghost under the pointer.
        if (auto* row = list.get_row_at_y(static_cast<int>(y)))
            source->set_icon(Gtk::WidgetPaintable::create(*row), 12, 12);
    });
    list.add_controller(source);

    auto drop = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE | Gdk::DragAction::COPY);
    drop->signal_drop().connect(
        [this, targetAt, space](const Glib::ValueBase& value, double, double y) {
            auto dragged = droppedTab(value);
            if (!dragged) return false;
            auto target = targetAt(y);
            std::optional<UUID> group;
            if (target && target->group) {
                group = target->group;
            } else if (target && target->tab) {
                // Onto a tab: into that tab's group and space.
                auto onto = workspace_.tab(*target->tab);
                if (!onto) return false;
                if (onto->id == dragged->id) return true;
                group = onto->groupID();
            }
            // Below the rows: out of any group. Everywhere: into this panel's space.
            if (!dragged->projectID) dragged->spaceID = space;
            setGroup(dragged, group);
            return true;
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
        } else if (auto g = TabGroupStore::shared().group(target->group)) {
            items = groupMenu(*g);
        }
        if (!items.empty()) ClosureMenu(std::move(items)).popup(list, x, y);
    });
    list.add_controller(menu);
}

Gtk::ListBoxRow* ProjectTabStrip::makeTabRow(const WindowWorkspace::TabRef& tab) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->add_css_class("orvane-tab-row");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* mark = Gtk::make_managed<Gtk::Label>();
    mark->add_css_class("orvane-row-mark");
    auto* name = Gtk::make_managed<Gtk::Label>();
    name->set_xalign(0);
    name->set_hexpand(true);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    box->append(*name);
    box->append(*mark);
    auto* close = Gtk::make_managed<Gtk::Button>();
    close->set_child(*makeSymbolImage("xmark", 10));
    close->add_css_class("flat");
    close->add_css_class("orvane-row-close");
    setAccessibleLabel(*close, "Close " + tab->name);
    std::weak_ptr<ProjectTab> weak = tab;
    close->signal_clicked().connect([this, weak] {
        if (auto t = weak.lock()) content_.confirmCloseTab(t);
    });
    box->append(*close);
    row->set_child(*box);
    activations_[row] = [this, weak] {
        if (auto t = weak.lock()) workspace_.setActive(t->id);
    };
    rowTargets_[row] = {tab->id, std::nullopt};
    rows_[tab->id] = Row{row, name, mark};
    refreshRow(tab);
    return row;
}

void ProjectTabStrip::refreshRow(const WindowWorkspace::TabRef& tab) {
    auto it = rows_.find(tab->id);
    if (it == rows_.end()) return;
    auto& r = it->second;
    bool active = workspace_.activeTabID() == tab->id;
    auto mark = stateMark(*tab);
    auto words = stateWords(*tab);
    // Only what changed is set again: each change costs layout and accessibility work.
    if (r.shownName != tab->name) {
        r.name->set_text(tab->name);
        setAccessibleLabel(*r.row, tab->name);
        r.shownName = tab->name;
    }
    if (r.shownMark != mark) {
        r.mark->set_text(mark);
        mark.empty() ? r.row->remove_css_class("dormant") : r.row->add_css_class("dormant");
        r.shownMark = mark;
    }
    if (r.shownDescription != words) {
        setAccessibleDescription(*r.row, words);
        r.shownDescription = words;
    }
    if (r.shownActive != active) {
        active ? r.row->add_css_class("active") : r.row->remove_css_class("active");
        setAccessibleSelected(*r.row, active);
        r.shownActive = active;
    }
}

Gtk::ListBoxRow* ProjectTabStrip::makeGroupRow(const TabGroup& group, std::size_t count) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->add_css_class("orvane-group-row");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->append(*makeSymbolImage(group.isExpanded ? "chevron.down" : "chevron.right", 10));
    box->append(*iconWidget(group.icon, 14));
    box->append(*swatch(group.colorHex));
    auto* name = Gtk::make_managed<Gtk::Label>(group.name);
    name->set_xalign(0);
    name->set_hexpand(true);
    box->append(*name);
    auto* n = Gtk::make_managed<Gtk::Label>(std::to_string(count));
    n->add_css_class("dim-label");
    box->append(*n);
    row->set_child(*box);
    setAccessibleLabel(*row, "Group " + group.name);
    setAccessibleDescription(*row, std::string(group.isExpanded ? "expanded" : "collapsed") + ", " +
                                       std::to_string(count) + (count == 1 ? " tab" : " tabs"));
    activations_[row] = [id = group.id] {
        auto g = TabGroupStore::shared().group(id);
        if (g) TabGroupStore::shared().setExpanded(id, !g->isExpanded);
    };
    rowTargets_[row] = {std::nullopt, group.id};
    return row;
}

Gtk::Widget* ProjectTabStrip::makePinnedTile(const WindowWorkspace::TabRef& tab) {
    auto* tile = Gtk::make_managed<Gtk::Button>();
    auto* label = Gtk::make_managed<Gtk::Label>(tab->name.empty() ? "?" : tab->name.substr(0, 1));
    tile->set_child(*label);
    tile->add_css_class("orvane-pinned-tile");
    if (workspace_.activeTabID() == tab->id) tile->add_css_class("active");
    tile->set_tooltip_text(tab->name);
    setAccessibleLabel(*tile, "Pinned " + tab->name);
    std::weak_ptr<ProjectTab> weak = tab;
    tile->signal_clicked().connect([this, weak] {
        if (auto t = weak.lock()) workspace_.setActive(t->id);
    });
    onSecondaryClick(*tile, [this, weak] {
        std::vector<ClosureNSMenuItem> items;
        auto t = weak.lock();
        if (!t) return items;
        auto id = t->id;
        items.emplace_back("Unpin Tab", std::nullopt, [this, id] { workspace_.setPinned(id, false); });
        items.emplace_back("Close Tab", std::nullopt, [this, id] {
            workspace_.setPinned(id, false);
            if (auto tab = workspace_.tab(id)) content_.confirmCloseTab(tab);
        });
        return items;
    });
    addDragSource(*tile, tab->id);
    return tile;
}

void ProjectTabStrip::addDragSource(Gtk::Widget& widget, const UUID& tabID) {
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    source->signal_prepare().connect(
        [tabID](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
            Glib::Value<Glib::ustring> value;
            value.init(Glib::Value<Glib::ustring>::value_type());
            value.set(tabID.uuidString());
            return Gdk::ContentProvider::create(value);
        },
        false);
    source->signal_drag_begin().connect([&widget, source](const Glib::RefPtr<Gdk::Drag>&) {
        // The row itself is the ghost under the pointer.
        source->set_icon(Gtk::WidgetPaintable::create(widget), 12, 12);
    });
    widget.add_controller(source);
}

WindowWorkspace::TabRef ProjectTabStrip::droppedTab(const Glib::ValueBase& value) const {
    if (!G_VALUE_HOLDS_STRING(value.gobj())) return nullptr;
    const char* text = g_value_get_string(value.gobj());
    if (!text) return nullptr;
    auto id = UUID::parse(text);
    return id ? workspace_.tab(*id) : nullptr;
}

void ProjectTabStrip::setGroup(const WindowWorkspace::TabRef& tab, std::optional<UUID> group) {
    if (tab->groupID() != group) tab->setGroupID(group);
    workspace_.save();
    pruneGroups();
    scheduleRebuild();
}

void ProjectTabStrip::pruneGroups() {
    // Groups that any tab, saved record or parked session still names stay.
    std::set<UUID> inUse;
    for (const auto& t : workspace_.tabs())
        if (t->groupID()) inUse.insert(*t->groupID());
    for (const auto& provider : OrvaneIPCServer::shared().allProviders())
        for (const auto& t : provider->tabsGetter())
            if (t->groupID()) inUse.insert(*t->groupID());
    bool unused = false;
    for (const auto& g : TabGroupStore::shared().groups()) unused = unused || !inUse.contains(g.id);
    if (!unused) return;
    // Windows not open now (their frozen tabs and the shells parked for them) keep their groups
    // in their saved sessions. A session that does not read stops the pruning.
    std::set<UUID> open;
    for (const auto& provider : OrvaneIPCServer::shared().allProviders()) open.insert(provider->ipcWindowID());
    for (const auto& id : WindowsRegistry::shared().windowIDsToReopen()) {
        if (open.contains(id)) continue;
        auto snapshot = WindowSessionStore::shared().load(id);
        if (!snapshot || !snapshot->unreadableTabs.empty()) return;
        for (const auto& t : snapshot->tabs)
            if (t.groupID) inUse.insert(*t.groupID);
    }
    TabGroupStore::shared().prune(inUse);
}

std::vector<ClosureNSMenuItem> ProjectTabStrip::tabMenu(const WindowWorkspace::TabRef& tab) {
    auto items = content_.tabMenuItems(tab);
    auto id = tab->id;
    auto& groups = TabGroupStore::shared();
    items.emplace_back("Add to New Group…", std::nullopt, [this, id] {
        WindowSheets::askText(window_, "New Group", "Group name", "New Group", "Create", [this, id](const std::string& n) {
            auto name = trimmedName(n);
            if (name.empty()) return;
            auto g = TabGroupStore::shared().create(name, "#007AFF", {"symbol", "folder"});
            if (auto t = workspace_.tab(id)) setGroup(t, g.id);
        });
    });
    for (const auto& g : groups.groups())
        if (g.id != tab->groupID())
            items.emplace_back("Move to Group " + curlyQuoted(g.name), std::nullopt, [this, id, gid = g.id] {
                if (auto t = workspace_.tab(id)) setGroup(t, gid);
            });
    if (tab->groupID())
        items.emplace_back("Remove from Group", std::nullopt, [this, id] {
            if (auto t = workspace_.tab(id)) setGroup(t, std::nullopt);
        });
    if (!tab->projectID)
        for (const auto& s : OrvaneSpaceStore::shared().ordered())
            if (s.id != switcher_->spaceOf(*tab))
                items.emplace_back("Move to Space " + curlyQuoted(s.name), std::nullopt, [this, id, sid = s.id] {
                    if (auto t = workspace_.tab(id)) {
                        t->spaceID = sid;
                        workspace_.save();
                        scheduleRebuild();
                    }
                });
    return items;
}

std::vector<ClosureNSMenuItem> ProjectTabStrip::groupMenu(const TabGroup& group) {
    std::vector<ClosureNSMenuItem> items;
    auto id = group.id;
    items.emplace_back("Rename Group…", std::nullopt, [this, id, name = group.name] {
        WindowSheets::askText(window_, "Rename Group", "Group name", name, "Rename",
                              [id](const std::string& n) { TabGroupStore::shared().rename(id, n); });
    });
    for (const auto& [label, icon] : iconChoices())
        items.emplace_back("Icon: " + label, std::nullopt,
                           [id, icon] { TabGroupStore::shared().setIcon(id, icon, true); });
    for (const auto& [hex, label] : TabGroupPalette::hexes())
        items.emplace_back("Colour: " + label, std::nullopt, [id, hex] { TabGroupStore::shared().setColor(id, hex); });
    items.emplace_back("Ungroup", std::nullopt, [this, id] {
        for (const auto& t : workspace_.tabs())
            if (t->groupID() == id) t->setGroupID(std::nullopt);
        workspace_.save();
        pruneGroups();
        scheduleRebuild();
    });
    return items;
}

std::vector<ClosureNSMenuItem> ProjectTabStrip::spaceMenu(const UUID& space) {
    std::vector<ClosureNSMenuItem> items;
    items.emplace_back("Rename Space…", std::nullopt, [this, space] { showRenameSpace(space); });
    for (const auto& [label, icon] : iconChoices())
        items.emplace_back("Icon: " + label, std::nullopt,
                           [space, icon] { OrvaneSpaceStore::shared().setIcon(space, icon); });
    for (const auto& [hex, label] : TabGroupPalette::hexes())
        items.emplace_back("Colour: " + label, std::nullopt,
                           [space, hex] { OrvaneSpaceStore::shared().setColor(space, hex); });
    if (OrvaneSpaceStore::shared().spaces().size() > 1)
        items.emplace_back("Delete Space…", std::nullopt, [this, space] { confirmDeleteSpace(space); });
    return items;
}

void ProjectTabStrip::showCurrentSpace(bool animate) {
    auto current = switcher_->currentSpaceID();
    auto spaces = OrvaneSpaceStore::shared().ordered();
    auto indexOf = [&](const std::optional<UUID>& id) -> long {
        for (std::size_t i = 0; i < spaces.size(); ++i)
            if (id && spaces[i].id == *id) return static_cast<long>(i);
        return -1;
    };
    auto to = indexOf(current);
    if (to < 0) return;
    if (!panelBySpace_.contains(current)) buildPanel(spaces[static_cast<std::size_t>(to)]);
    // The panels slide the way the spaces lie on the rail.
    auto from = indexOf(shownSpace_);
    panels_.set_transition_type(!animate || from < 0 ? Gtk::StackTransitionType::NONE
                                : from < to          ? Gtk::StackTransitionType::SLIDE_LEFT
                                                     : Gtk::StackTransitionType::SLIDE_RIGHT);
    panelBySpace_[current].box->set_visible(true);
    panels_.set_visible_child(current.uuidString());
    shownSpace_ = current;
    // Panels out of view go once the slide ends: nothing reads or reaches their rows, and a
    // later visit builds them from the tabs as they are then.
    hidePanels_.disconnect();
    auto drop = [this] {
        for (auto it = panelBySpace_.begin(); it != panelBySpace_.end();) {
            if (it->first == shownSpace_) {
                ++it;
                continue;
            }
            for (auto r = rows_.begin(); r != rows_.end();) {
                bool inPanel = r->second.row->is_ancestor(*it->second.box);
                if (inPanel) {
                    activations_.erase(r->second.row);
                    rowTargets_.erase(r->second.row);
                }
                r = inPanel ? rows_.erase(r) : std::next(r);
            }
            panels_.remove(*it->second.box);
            it = panelBySpace_.erase(it);
        }
    };
    if (animate)
        hidePanels_ = Glib::signal_timeout().connect(
            [drop] {
                drop();
                return false;
            },
            panels_.get_transition_duration() + 60);
    else
        drop();
    std::size_t i = 0;
    for (auto* child = rail_.get_first_child(); child && i < spaces.size(); child = child->get_next_sibling(), ++i) {
        bool on = spaces[i].id == current;
        on ? child->add_css_class("active") : child->remove_css_class("active");
        setAccessibleSelected(*child, on);
    }
    updateHeader();
}

void ProjectTabStrip::updateHeader() {
    auto s = OrvaneSpaceStore::shared().space(switcher_->currentSpaceID());
    if (!s) return;
    headerName_.set_text(s->name);
    setAccessibleLabel(headerName_, "Space " + s->name);
    headerIcon_.set_text(s->icon.kind == "emoji" ? s->icon.value : "");
    if (shownSpace_ != s->id && panelBySpace_.contains(s->id)) showCurrentSpace(true);
}

void ProjectTabStrip::showNewSpace() {
    auto count = OrvaneSpaceStore::shared().spaces().size();
    WindowSheets::askText(window_, "New Space", "Space name", "Space " + std::to_string(count + 1), "Create",
                          [this](const std::string& n) {
                              auto name = trimmedName(n);
                              if (name.empty()) return;
                              auto s = OrvaneSpaceStore::shared().create(name, {"symbol", "square.stack"}, "label");
                              rebuild();
                              switcher_->switchToSpace(s.id);
                          });
}

void ProjectTabStrip::showRenameSpace(const UUID& space) {
    auto s = OrvaneSpaceStore::shared().space(space);
    if (!s) return;
    WindowSheets::askText(window_, "Rename Space", "Space name", s->name, "Rename",
                          [space](const std::string& n) { OrvaneSpaceStore::shared().rename(space, n); });
}

void ProjectTabStrip::confirmDeleteSpace(const UUID& space) {
    auto s = OrvaneSpaceStore::shared().space(space);
    if (!s || OrvaneSpaceStore::shared().spaces().size() < 2) return;
    auto contents = switcher_->spaceContents(space);
    auto plural = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string text = "Its " + plural(contents.tabs, "tab", "tabs") + " will be closed and its " +
                       plural(contents.projects, "project", "projects") + " moved to the first other space.";
    WindowSheets::confirm(window_, "Delete " + curlyQuoted(s->name) + "?", text, "Delete", [this, space] {
        switcher_->deleteSpace(space);
        rebuild();
    });
}

void ProjectTabStrip::newTabInSpace() {
    auto welcome = ProjectTab::makeWelcome();
    welcome->spaceID = switcher_->currentSpaceID();
    workspace_.insert(welcome, true);
}

void ProjectTabStrip::showTabPicker(Gtk::Widget& anchor) {
    std::vector<WindowWorkspace::TabRef> tabs;
    for (const auto& t : switcher_->tabsIn(switcher_->currentSpaceID()))
        if (!t->isPinned()) tabs.push_back(t);
    auto* picker = new TabPickerPanel(
        tabs, workspace_.activeTabID(), [this](const UUID& id) { workspace_.setActive(id); },
        [] { OrvaneNotificationCenter::shared().post("orvane.openPreferencesPane"); });
    picker->set_parent(anchor);
    picker->signal_closed().connect([picker] {
        Glib::signal_idle().connect_once([picker] {
            picker->unparent();
            delete picker;
        });
    });
    picker->popup();
}

void ProjectTabStrip::installSwipe() {
    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::HORIZONTAL);
    // Before the rows' scrolled window, which would take horizontal deltas too.
    scroll->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    auto settle = [this] {
        swipeSettle_.disconnect();
        double dx = swipeDX_;
        swipeDX_ = 0;
        swipeActive_ = false;
        if (std::fabs(dx) >= 1) switcher_->cycleSpace(dx > 0 ? 1 : -1);
    };
    scroll->signal_scroll_begin().connect([this] {
        swipeActive_ = true;
        swipeDX_ = 0;
    });
    scroll->signal_scroll().connect(
        [this, scroll, settle](double dx, double dy) {
            if (std::fabs(dx) <= std::fabs(dy)) return false;
            // Touchpads report pixels, wheels whole notches: a swipe is a third of the sidebar.
            bool pixels = scroll->get_unit() == Gdk::ScrollUnit::SURFACE;
            swipeDX_ += pixels ? dx / std::max(60.0, get_width() / 3.0) : dx;
            swipeSettle_.disconnect();
            // X11 sends no end of a touchpad gesture: the gesture ends when the deltas stop.
            swipeSettle_ = Glib::signal_timeout().connect(
                [settle] {
                    settle();
                    return false;
                },
                pixels ? 700 : 150);
            return true;
        },
        false);
    scroll->signal_scroll_end().connect([settle] { settle(); });
    panels_.add_controller(scroll);
}

} // namespace orvane
