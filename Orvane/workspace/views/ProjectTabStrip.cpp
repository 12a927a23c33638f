/*
 * Keeps the window's sidebar in step with its tabs, groups, projects and spaces: a sliding deck
 * with a panel of rows per space, pinned tiles above the rows and a rail of space buttons below.
 * Structural changes schedule one idle rebuild, which fills panels through RowPlacer; refreshRow
 * updates a single tab's row in place. Rows are matched by text keys, so what a row shows must
 * either be in its key or be handled by refreshRow. activations_, rowTargets_ and rows_ refer to
 * live rows and are cleared with forgetRow before a row is released. The destructor takes back the
 * hooks set on other objects.
 */
#include "workspace/views/ProjectTabStrip.h"
#include "browser/WebBrowserViewModel.h"
#include "shell/OrvaneIcons.h"
#include "shell/views/ActionIconLabel.h"
#include "workspace/ProjectTabStripDecorations.h"
#include "workspace/ProjectTabStripPinnedTiles.h"

#include "projects/worktrees/WorktreeFamilies.h"

#include "workspace/views/ProjectTabStripActions.h"
#include "workspace/views/TabPickerPanel.h"
#include "workspace/views/TabGroupPatternView.h"
#include "workspace/views/TabGroupIconPicker.h"
#include "workspace/views/SpaceCreationSheet.h"
#include "foundation/AppSettings.h"

#include "ipc/OrvaneIPCServer.h"
#include "platform/MainQueue.h"
#include "window/views/WindowSheets.h"
#include "workspace/Color.h"
#include "workspace/SpaceHandler.h"
#include "workspace/SpacePlane.h"
#include "workspace/WindowsRegistry.h"
#include "projects/OrvaneProjectStore.h"
#include "projects/views/WindowProjects.h"

#include <cmath>
#include <mutex>

namespace orvane {

namespace {

// The switch has no default, so a compiler can warn when a new kind is added without a symbol. An
// unknown kind falls through to the question mark.
const char* kindSymbol(TabKind kind) {
    switch (kind) {
    case TabKind::project: return "terminal";
    case TabKind::webBrowser: return "globe";
    case TabKind::canvas: return "pencil.and.scribble";
    case TabKind::welcome: return "sparkles";
    case TabKind::projectHub: return "chevron.left.forwardslash.chevron.right";
    case TabKind::unknown: break;
    }
    return "questionmark";
}

// The page's favicon for a web tab when it decodes, else the symbol of the tab's kind.
// `shown` keeps what is on screen so an unchanged icon is not decoded again.
// Without an image only `shown` is set, to the key of what would be drawn.
void showLeadingIcon(Gtk::Image* image, const ProjectTab& tab, std::string& shown) {
    // A pointer spares copying the image data on each refresh. The live page's favicon goes before
    // the one stored with a pinned tab.
    const std::optional<std::string>* bytes = nullptr;
    if (tab.tabKind == TabKind::webBrowser) {
        if (tab.webBrowser && tab.webBrowser->faviconRawData && !tab.webBrowser->faviconRawData->empty())
            bytes = &tab.webBrowser->faviconRawData;
        else if (tab.hasPinnedFavicon && tab.pinnedFaviconData)
            bytes = &tab.pinnedFaviconData;
    }
    // A terminal running a known coding agent shows the agent's own icon, in its own colours.
    Glib::RefPtr<Gdk::Pixbuf> agentIcon;
    std::optional<std::string> agent;
    if (tab.tabKind == TabKind::project) agent = runningAgentIconAsset(tab);
    if (agent) agentIcon = ActionIconLabel::loadIcon(*agent, {"svg", "pdf", "png"}, 15, 15);
    // The prefix tells the sources apart: "f:" with a hash for a favicon, "a:" for an agent's
    // icon, and the bare symbol name otherwise. A favicon and an agent icon cannot both be set,
    // since they belong to different tab kinds.
    std::string key = bytes       ? "f:" + std::to_string(std::hash<std::string>{}(**bytes))
                      : agentIcon ? "a:" + *agent
                                  : kindSymbol(tab.tabKind);
    if (key == shown) return;
    // The key is stored before decoding, so bytes that turn out to be no image are not tried again
    // on every refresh. The fallback stays until the bytes change.
    shown = key;
    if (!image) return;
    if (agentIcon) {
        image->set(Gdk::Texture::create_for_pixbuf(agentIcon));
        image->add_css_class("favicon");
        return;
    }
    if (bytes) {
        try {
            auto data = Glib::Bytes::create((*bytes)->data(), (*bytes)->size());
            image->set(Gdk::Texture::create_from_bytes(data));
            image->add_css_class("favicon");
            return;
        } catch (const Glib::Error&) {
            // Bytes that are no image fall back to the globe.
        }
    }
    // The same image widget may have shown a favicon or agent icon before, so the class has to go
    // when a symbol takes its place.
    image->remove_css_class("favicon");
    image->set_from_icon_name(OrvaneIcons::iconName(kindSymbol(tab.tabKind)));
}

std::string curlyQuoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

// A small dot of the colour text: "label" follows the theme's text colour.
Gtk::Widget* swatch(const std::string& hex) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_width(8);
    area->set_content_height(8);
    area->set_valign(Gtk::Align::CENTER);
    auto color = Color::fromHex(hex);
    // Text that does not parse as a colour is treated like "label".
    bool label = !color || color->isLabel;
    // The area owns this function, so the captured pointer cannot outlive it. The theme colour is
    // read at each draw and so follows a change of theme.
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

// The builder is passed on as a function, so the items are made from the state at the time the
// host asks for them.
void onSecondaryClick(Gtk::Widget& widget, std::function<std::vector<ClosureNSMenuItem>()> build) {
    ContextMenuRightClickHost::attach(widget, [build] { return std::optional(build()); });
}

// Frozen goes before paused. The conditions are the same as in stateWords, which must follow any
// change here, or the mark and the spoken description would disagree.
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

// The first of each pair is what the stores keep and the second is the name in the menus. "label"
// stands for the theme's text colour and is no hex value. The group and space menus list the
// colours in this order.
const std::vector<std::pair<std::string, std::string>>& TabGroupPalette::hexes() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"label", "Default"}, {"#8E8E93", "Grey"},   {"#FF3B30", "Red"},    {"#FF9500", "Orange"}, {"#FFCC00", "Yellow"},
        {"#34C759", "Green"}, {"#00C7BE", "Mint"},   {"#30B0C7", "Teal"},   {"#007AFF", "Blue"},   {"#5856D6", "Indigo"},
        {"#AF52DE", "Purple"}, {"#FF2D55", "Pink"},  {"#A2845E", "Brown"}};
    return list;
}

// Builds the fixed frame first, then places hooks and observers, and fills the panels last. The
// workspace, content and window are held by reference and must outlive the strip, because its
// destructor still uses them.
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
    // The space is looked up at the click, so the menu belongs to the space in view then and not
    // to the one at construction.
    menuButton->signal_clicked().connect([this, menuButton] {
        ClosureMenu(spaceMenu(switcher_->currentSpaceID()))
            .popup(*menuButton, menuButton->get_width() / 2.0, menuButton->get_height());
    });
    header_.append(*menuButton);
    // A double click on the name opens the rename dialog.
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

    deck_.set_vexpand(true);
    append(deck_);
    // The background tint depends on how far the rail has moved, so each step of a slide or swipe
    // asks for a new plane.
    railModel_.subscribe([this](double) { schedulePlane(); });
    installSwipe();

    append(*Gtk::make_managed<Gtk::Separator>());
    rail_.add_css_class("orvane-space-rail");
    setAccessibleLabel(rail_, "Spaces");
    append(rail_);
    auto* actions = Gtk::make_managed<SidebarActionButtons>(
        [this] { newTabInSpace(); },
        [] { OrvaneNotificationCenter::shared().post("orvane.projectCommand", std::string("new-project")); },
        [] { OrvaneNotificationCenter::shared().post("orvane.openPreferencesPane"); });
    append(*actions);

    // The window's own reactions come first; the sidebar follows them.
    previousTabsChanged_ = workspace_.tabsChanged;
    // The handlers saved here are called from the new ones and put back by the destructor.
    previousTabChanged_ = workspace_.tabChanged;
    previousActiveChanged_ = workspace_.activeChanged;
    // Groups are pruned at once, from the new list of tabs; the rows wait for the idle rebuild.
    workspace_.tabsChanged = [this] {
        switcher_->tabsChanged();
        if (previousTabsChanged_) previousTabsChanged_();
        pruneGroups();
        scheduleRebuild();
    };
    workspace_.tabChanged = [this](const WindowWorkspace::TabRef& t) {
        if (previousTabChanged_) previousTabChanged_(t);
        // A tab that was pinned or unpinned moves between the tiles and the rows.
        // A pinned tab's tile shows its icon and dormancy; the panel remakes tiles only when those changed.
        if (t->isPinned() || t->isPinned() == rows_.contains(t->id)) scheduleRebuild();
        // For an unpinned tab that has a row the condition above is false, so a changed name or
        // state costs one refresh and no rebuild. A tab without a row returns from refreshRow at
        // once.
        refreshRow(t);
    };
    workspace_.activeChanged = [this] {
        switcher_->activeTabChanged();
        if (previousActiveChanged_) previousActiveChanged_();
        // Activation changes at least two rows, the old and the new, and also clears the unread
        // mark of the new one, so all live rows are checked.
        for (auto& t : workspace_.tabs()) refreshRow(t);
        // The active tab may lie in another space than the one shown; the deck then slides to it.
        if (shownSpace_ != switcher_->currentSpaceID()) showCurrentSpace(true);
    };
    switcher_->onActiveSpaceChange = [this] { updateHeader(); };
    // Through these hooks the workspace asks about spaces. They capture this strip, so the
    // destructor clears them.
    workspace_.reusesWelcome = [this](const ProjectTab& t) {
        return switcher_->spaceOf(t) == switcher_->currentSpaceID();
    };
    workspace_.insertionSpace = [this] { return switcher_->insertionSpaceID(); };
    workspace_.spaceOf = [this](const ProjectTab& t) { return switcher_->spaceOf(t); };
    // A pinned tab counts as shown whatever space is in view; any other tab only in its own space.
    content_.showsInStrip = [this](const ProjectTab& t) {
        return t.isPinned() || switcher_->spaceOf(t) == switcher_->currentSpaceID();
    };
    switcher_->mountTab = [this](const WindowWorkspace::TabRef& t) { content_.prewarmTab(t); };

    auto coordinator = content_.coordinator();
    coordinator->activeSpaceID = [this] { return switcher_->currentSpaceID(); };
    // An id that the store does not know is refused with false and moves nothing.
    coordinator->switchSpace = [this](const UUID& id) {
        if (!OrvaneSpaceStore::shared().contains(id)) return false;
        switcher_->switchToSpace(id);
        return true;
    };
    // Each window makes a strip, but these methods are installed for the whole process, so the
    // flag lets just the first strip install them.
    static std::once_flag spaceMethods;
    std::call_once(spaceMethods, [] { SpaceHandler::install(); });

    observations_.emplace_back(OrvaneSpaceStore::didChange, [this](const OrvaneNotification&) { scheduleRebuild(); });
    observations_.emplace_back(TabGroupStore::didChange, [this](const OrvaneNotification&) { scheduleRebuild(); });
    observations_.emplace_back("orvane.cycleSpace", [this](const OrvaneNotification& n) {
        // The socket moves every window; the menu and its keys only the key window.
        bool fromSocket = n.userInfo.is_object() && n.userInfo.value("allWindows", false);
        // If no key-window test is installed, this window answers.
        if (!fromSocket && content_.isKeyMain && !content_.isKeyMain()) return;
        // The cast gives null when the object is no int, and that counts as one step forward. Of a
        // number only the sign matters: -3 moves one space back.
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
    // Alt+digit picks the tab the sidebar numbers; the numbers show while Alt is held.
    auto keys = Gtk::EventControllerKey::create();
    // The capture phase sees Alt before the focused widget can take it. The handler returns false,
    // so the key still reaches that widget.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Holding a key repeats its press event; comparing with the current state keeps the repeats
    // from renumbering the rows.
    auto setAlt = [this](bool held) {
        if (held == isAltHeld_) return;
        isAltHeld_ = held;
        updateShortcutNumbers();
    };
    keys->signal_key_pressed().connect(
        [setAlt](guint keyval, guint, Gdk::ModifierType) {
            if (keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R) setAlt(true);
            return false;
        },
        false);
    keys->signal_key_released().connect([setAlt](guint keyval, guint, Gdk::ModifierType) {
        if (keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R) setAlt(false);
    });
    window_.add_controller(keys);
    // When focus leaves while Alt is down, as with Alt+Tab, the release goes to another window.
    // Without this the numbers would stay on screen.
    window_.property_is_active().signal_changed().connect([this, setAlt] {
        if (!window_.is_active()) setAlt(false);
    });
    // The ids come in the same order that updateShortcutNumbers uses, so a number on a row and its
    // place in this list agree.
    content_.navigationOrder = [this] {
        std::vector<UUID> ids;
        for (const auto& t : navigationOrder()) ids.push_back(t->id);
        return ids;
    };
    observations_.emplace_back("orvane.projects.didChange", [this](const OrvaneNotification&) { scheduleRebuild(); });
    observeMerges();
    // The first fill is done directly and not in an idle call, so the sidebar has its rows by the
    // time the constructor returns.
    rebuild();
    switcher_->schedulePrewarm();
}

// Idle calls and timers capture this strip, so they are disconnected before anything else goes.
ProjectTabStrip::~ProjectTabStrip() {
    rebuildIdle_.disconnect();
    planeIdle_.disconnect();
    // The provider hangs on the window's style context and not on the strip, so it would go on
    // tinting the window after the strip is gone.
    if (planeProvider_) window_.get_style_context()->remove_provider(planeProvider_);
    pickerClosed_.disconnect();
    abandonCheck_.disconnect();
    dragEndCheck_.disconnect();
    // Spare rows sit in no list and are held by one hand-taken reference each, which is given back
    // here. Rows in a list go with their list.
    for (auto& [space, panel] : panelBySpace_)
        for (auto& s : panel.spare) s.row->unreference();
    // Puts back the workspace's earlier handlers, which the strip had wrapped.
    workspace_.tabsChanged = previousTabsChanged_;
    workspace_.tabChanged = previousTabChanged_;
    workspace_.activeChanged = previousActiveChanged_;
    content_.showsInStrip = nullptr;
    content_.navigationOrder = nullptr;
    workspace_.reusesWelcome = nullptr;
    workspace_.insertionSpace = nullptr;
    workspace_.spaceOf = nullptr;
    if (auto c = content_.coordinator()) {
        c->activeSpaceID = nullptr;
        c->switchSpace = nullptr;
    }
}

void ProjectTabStrip::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The plane's gradient follows the window's shape: a resize shows here first.
    if (auto* root = dynamic_cast<Gtk::Widget*>(get_root()))
        if (std::pair(root->get_width(), root->get_height()) != planeSize_) schedulePlane();
    Gtk::Box::snapshot_vfunc(snapshot);
}

// Styles must not change in the middle of drawing, so the work waits for an idle moment. Requests
// made before it runs join the one already pending.
void ProjectTabStrip::schedulePlane() {
    if (planeIdle_.connected()) return;
    planeIdle_ = Glib::signal_idle().connect([this] {
        updatePlane();
        return false;
    });
}

// The window's background plane: the tint of the space in view (mixed between two spaces by how
// far the rail has travelled) fading from the window's top-left corner to the flat background at
// 60 % of its width and height. Everything in the window that has no background of its own shows it.
void ProjectTabStrip::updatePlane() {
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    if (!root) return;
    int ww = root->get_width(), wh = root->get_height();
    // The size is noted even when there is no tint to show; otherwise each snapshot would see a
    // difference and schedule the plane again.
    planeSize_ = {ww, wh};
    auto spaces = OrvaneSpaceStore::shared().ordered();
    std::string css;
    if (!spaces.empty() && ww > 0 && wh > 0) {
        // The position counts in spaces. At 1.25 the whole part gives lo = 1 and hi = 2, and f =
        // 0.25 mixes three quarters of space 1 with one quarter of space 2. Clamping covers a
        // swipe pulled past either end.
        double p = std::clamp(railModel_.position(), 0.0, static_cast<double>(spaces.size() - 1));
        auto lo = static_cast<std::size_t>(std::floor(p)), hi = std::min(lo + 1, spaces.size() - 1);
        double f = p - static_cast<double>(lo);
        auto a = SpacePlane::tintColor(spaces[lo].colorHex), b = SpacePlane::tintColor(spaces[hi].colorHex);
        auto fg = get_style_context()->get_color();
        bool dark = fg.get_red() + fg.get_green() + fg.get_blue() > 1.5;
        // A space without a tint adds no opacity. Sliding towards it therefore fades the other
        // colour out instead of mixing it with a made-up one.
        double alphaA = a ? SpacePlane::amount(dark) * (1 - f) : 0, alphaB = b ? SpacePlane::amount(dark) * f : 0;
        if (alphaA > 0 || alphaB > 0) {
            auto color = a && b ? SpacePlane::blend(*a, *b, f) : a ? *a : *b;
            // Along the diagonal from the corner: 60 % of the gradient line is the point
            // (0.6 w, 0.6 h).
            double angle = 90 + std::atan2(double(wh), double(ww)) * 180 / M_PI;
            char text[320];
            // The end stop repeats the colour with zero opacity, so the fade changes the strength
            // and not the hue. In a window of 1200 by 800 the angle is 90 + 33.7 = 123.7 degrees;
            // in a square one it is 135.
            std::snprintf(text, sizeof text,
                          "window { background-image: linear-gradient(%.2fdeg, rgba(%d,%d,%d,%.3f) 0%%, "
                          "rgba(%d,%d,%d,0) 60%%); }",
                          angle, int(color.red * 255), int(color.green * 255), int(color.blue * 255), alphaA + alphaB,
                          int(color.red * 255), int(color.green * 255), int(color.blue * 255));
            css = text;
        }
    }
    // Loading a stylesheet restyles the window, so text that has not changed is not loaded again.
    if (css == planeCSS_) return;
    planeCSS_ = css;
    if (!planeProvider_) {
        planeProvider_ = Gtk::CssProvider::create();
        // One step above the application's own styles, so the gradient wins over a window
        // background set there.
        window_.get_style_context()->add_provider(planeProvider_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    // Without a tint an empty rule replaces the earlier gradient, and the provider stays in place
    // for later.
    planeProvider_->load_from_data(css.empty() ? "window {}" : css);
}

// A burst of changes in one turn of the main loop ends in a single rebuild. It also keeps rows
// from being replaced inside a signal that one of them is still emitting.
void ProjectTabStrip::scheduleRebuild() {
    if (rebuildIdle_.connected()) return;
    rebuildIdle_ = Glib::signal_idle().connect([this] {
        rebuild();
        return false;
    });
}

// Brings the rail and the panels that exist in line with the stores. It may be called directly
// when the result is needed at once.
void ProjectTabStrip::rebuild() {
    // A direct call does the work of a pending one, so that one is cancelled.
    rebuildIdle_.disconnect();
    // Rows, tiles and rail buttons whose inputs did not change are kept.
    if (auto key = railKey(); key != railKey_) {
        buildRail();
        railKey_ = key;
    }
    for (auto it = panelBySpace_.begin(); it != panelBySpace_.end();) {
        auto space = OrvaneSpaceStore::shared().space(it->first);
        if (!space) {
            // The maps still point at this panel's rows, so they are cleared before the panel is
            // erased. Its box leaves the deck when showCurrentSpace lays the deck again below.
            dropPanelRows(it->second);
            it = panelBySpace_.erase(it);
            continue;
        }
        setAccessibleLabel(*it->second.list, "Tabs in " + space->name);
        fillPanel(it->second, *space);
        ++it;
    }
    // Comes after the panels of deleted spaces have gone. It builds the current space's panel if
    // there is none yet and leaves a slide that is under way alone.
    showCurrentSpace(true);
    schedulePlane();
}

// The setting for colour patterns is part of the key, since it changes how each button is drawn.
std::string ProjectTabStrip::railKey() const {
    // The space in view is not part of it: showing another space only moves the "active" mark.
    std::string key = AppSettings::shared().spaceColorPatterns() ? "p|" : "|";
    for (const auto& s : OrvaneSpaceStore::shared().ordered())
        key += s.id.uuidString() + s.name + "|" + s.icon.kind + s.icon.value + "|" + s.colorHex + "|";
    return key;
}

void ProjectTabStrip::buildRail() {
    while (auto* child = rail_.get_first_child()) rail_.remove(*child);
    auto current = switcher_->currentSpaceID();
    // The buttons stand in the store's order. showCurrentSpace and the deck go by position, so the
    // rail must not be ordered in any other way.
    for (const auto& s : OrvaneSpaceStore::shared().ordered()) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
        box->append(*tabGroupIconWidget(s.icon, 14));
        box->append(*swatch(s.colorHex));
        auto lowered = s.colorHex;
        std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
        // "label" names no fixed colour, so it gets no pattern. The comparison uses a lowercase
        // copy, so the stored text may be written in any case.
        button->set_child(*withColorPattern(*box, s.colorHex,
                                            AppSettings::shared().spaceColorPatterns() && lowered != "label", 0.3, 6));
        button->add_css_class("flat");
        button->add_css_class("orvane-space-icon");
        if (s.id == current) button->add_css_class("active");
        setQueriedTooltip(*button, [name = s.name] { return name; });
        setAccessibleLabel(*button, s.name);
        setAccessibleSelected(*button, s.id == current);
        // The id is copied into the handlers, because the loop's space does not outlive this
        // function.
        button->signal_clicked().connect([this, id = s.id] { switcher_->switchToSpace(id); });
        onSecondaryClick(*button, [this, id = s.id] { return spaceMenu(id); });
        installSpaceIconDrag(*button, s.id);
        rail_.append(*button);
    }
    // The button for a new space comes after all the spaces, so the loop in showCurrentSpace stops
    // before it.
    auto* add = Gtk::make_managed<Gtk::Button>();
    add->set_child(*makeSymbolImage("plus", 14));
    add->add_css_class("flat");
    setQueriedTooltip(*add, [] { return std::string("New Space"); });
    setAccessibleLabel(*add, "New Space");
    add->signal_clicked().connect([this] { showNewSpace(); });
    rail_.append(*add);
}

// Makes the fixed parts of one space's panel and then fills it. The panel reaches the deck when
// the caller runs layDeck.
void ProjectTabStrip::buildPanel(const OrvaneSpace& space) {
    Panel panel;
    panel.box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    panel.box->add_css_class("orvane-space-panel");
    panel.pinned = Gtk::make_managed<PinnedTilesGrid>();
    panel.pinned->add_css_class("orvane-pinned-tiles");
    // The pinned tiles and the hint together are where tabs are dropped to pin them.
    auto* pinZone = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    pinZone->add_css_class("orvane-pin-zone");
    setAccessibleLabel(*pinZone, "Pinned Tabs");
    pinZone->append(*panel.pinned);
    installPinZone(*pinZone);
    panel.pinHint = Gtk::make_managed<Gtk::Label>("Drop a web tab here to pin it");
    panel.pinHint->add_css_class("dim-label");
    panel.pinHint->add_css_class("orvane-pin-hint");
    pinZone->append(*panel.pinHint);

    panel.list = Gtk::make_managed<Gtk::ListBox>();
    panel.list->set_selection_mode(Gtk::SelectionMode::NONE);
    panel.list->set_activate_on_single_click(true);
    panel.list->add_css_class("orvane-tab-rows");
    // The action is copied into the idle call, so it still runs if a rebuild has erased the row's
    // entry by then.
    panel.list->signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        // Later, so the row's own rebuild never runs inside its signal.
        if (auto it = activations_.find(row); it != activations_.end()) Glib::signal_idle().connect_once(it->second);
    });
    setAccessibleLabel(*panel.list, "Tabs in " + space.name);
    installListControllers(*panel.list, space.id);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    // Without horizontal scrolling the rows keep to the sidebar's width and long names are
    // shortened.
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_vexpand(true);
    scroll->set_child(*panel.list);
    panel.box->append(*pinZone);
    panel.box->append(*scroll);
    // Stored before it is filled: RowPlacer writes rows and keys into the panel it is given, which
    // has to be the stored one and not the local copy.
    panelBySpace_[space.id] = panel;
    fillPanel(panelBySpace_[space.id], space);
}

// Places the wanted rows from top to bottom: projects, a divider, then loose tabs. The first
// letters of a key tell the row's role, because one tab needs different widgets in different
// roles: joining a group turns "t" and its id into "i" and the same id, and so a new row is made.
void ProjectTabStrip::fillPanel(Panel& panel, const OrvaneSpace& space) {
    auto tabs = switcher_->tabsIn(space.id);
    auto& groups = TabGroupStore::shared();
    auto& projects = OrvaneProjectStore::shared();
    fillPinned(panel, space.id, tabs);

    // Rows whose key is unchanged stay as they are (their tab's own fields follow through
    // refreshRow); the others are made and put in place, and rows no longer wanted go.
    RowPlacer place{*this, panel};
    bool anyProject = false;
    // A project has one space, and its container appears in that space's panel alone.
    for (const auto& pid : SidebarOrdering::projectOrder(projects.projects())) {
        const auto* project = projects.project(pid);
        if (!project || OrvaneSpaceStore::shared().spaceID(pid, std::nullopt) != space.id) continue;
        // The members are taken from the whole window and not from this space's tabs, so a tab
        // follows its project whatever space the tab itself names. Pinned tabs are left out, as
        // they are shown as tiles.
        TabRefs members;
        for (const auto& t : workspace_.tabs())
            if (t->projectID == pid && !t->isPinned()) members.push_back(t);
        appendProjectContainer(place, *project, members);
        anyProject = true;
    }
    // Then the loose rows: groups, worktree families and plain tabs, in window order.
    TabRefs loose;
    // A tab whose project is no longer in the store is treated as loose, or it would have no row
    // anywhere.
    for (const auto& t : tabs)
        if (!t->isPinned() && !(t->projectID && projects.project(t->projectID))) loose.push_back(t);
    // A welcome tab that is the only tab of the space gets no row, so the list stays empty. With a
    // pinned tab beside it the total is two and the row is shown.
    if (loose.size() == 1 && loose[0]->tabKind == TabKind::welcome && tabs.size() == 1) loose.clear();
    // The divider separates two parts, so it is left out when either is empty. It has no entry in
    // rowTargets_ and is therefore not kept as a spare.
    if (anyProject && !loose.empty())
        place("divider", [] {
            auto* divider = Gtk::make_managed<Gtk::ListBoxRow>();
            divider->set_child(*Gtk::make_managed<Gtk::Separator>());
            divider->set_activatable(false);
            divider->add_css_class("orvane-sidebar-divider");
            return divider;
        });
    // Worktree families are formed among tabs in no living group; a grouped tab is shown under its
    // group instead.
    TabRefs plain;
    for (const auto& t : loose)
        if (!groups.group(t->groupID())) plain.push_back(t);
    auto roles = WorktreeFamilies::roles(plain);
    // The index is not advanced in the loop's head, because a group takes a whole run of tabs in
    // one round.
    for (std::size_t i = 0; i < loose.size();) {
        const auto& tab = loose[i];
        // A tab that names a group the store does not know gets none here and is placed as a plain
        // tab.
        auto group = groups.group(tab->groupID());
        auto id = tab->id.uuidString();
        if (!group) {
            auto role = roles.find(tab->id);
            if (role == roles.end()) {
                place("t" + id, [&] { return makeTabRow(tab); });
            } else if (role->second.kind == WorktreeFamilyRole::Kind::root) {
                // The count and the fold state are shown by the row's button and are therefore
                // part of its key. Unfolding a family of three changes the ending from "3c" to
                // "3o", and a new row is made.
                FamilyMark mark{std::size_t(role->second.count), collapsedFamilies_.contains(tab->id)};
                place("r" + id + std::to_string(mark.count) + (mark.collapsed ? "c" : "o"),
                      [&] { return makeTabRow(tab, false, mark); });
            } else if (!role->second.rootID || !collapsedFamilies_.contains(*role->second.rootID)) {
                // The last member's thread is drawn differently, so it has a key of its own.
                // Members of a folded family are not placed at all; their rows leave the list in
                // finish().
                bool last = role->second.isLast;
                place(std::string("m") + (last ? "l" : "") + id,
                      [&] { return makeTabRow(tab, false, std::nullopt, true, last); });
            }
            ++i;
            continue;
        }
        // A group is the run of tabs that share it.
        TabRefs members;
        while (i < loose.size() && loose[i]->groupID() == group->id) members.push_back(loose[i++]);
        // The header is not touched by refreshRow, so each thing it shows, from the name to the
        // number of tabs and the pattern setting, is in the key.
        place("g" + group->id.uuidString() + group->name + "|" + group->icon.kind + group->icon.value + "|" +
                  group->colorHex + (group->isExpanded ? "o" : "c") + std::to_string(members.size()) +
                  (AppSettings::shared().groupColorPatterns() ? "p" : ""),
              [&] { return makeGroupRow(*group, members.size()); });
        if (group->isExpanded)
            for (const auto& m : members)
                place("i" + m->id.uuidString(), [&] {
                    // The class is added once, when the row is made. That holds because the key's
                    // "i" keeps the row from being used for the tab outside a group.
                    auto* row = makeTabRow(m);
                    row->add_css_class("in-group");
                    return row;
                });
    }
    // Needed after the last placing: rows that were not asked for are still in the list until now.
    place.finish();
}

void ProjectTabStrip::fillPinned(Panel& panel, const UUID& space, const TabRefs& tabs) {
    // The tiles are made again only when the pinned tabs, their looks or the active one changed;
    // a drag only puts them in another order and adds or takes away the preview cell.
    auto active = workspace_.activeTabID();
    // The parts that a tile shows are strung together for comparison. The active tab is among
    // them, so switching between pinned tabs makes the tiles again.
    std::string pinnedKey;
    for (const auto& tab : tabs)
        if (tab->isPinned()) {
            std::string icon;
            // With no image this computes the icon's key without drawing anything.
            showLeadingIcon(nullptr, *tab, icon);
            pinnedKey += tab->id.uuidString() + tab->name + icon + (tab->isDormant() ? "z" : "") +
                         (tab->isFrozen ? "f" : "") + (active == tab->id ? "*" : "") + "|";
        }
    if (pinnedKey != panel.pinnedKey) {
        while (auto* child = panel.pinned->get_first_child()) panel.pinned->remove(*child);
        for (const auto& tab : tabs)
            if (tab->isPinned()) {
                auto* tile = makePinnedTile(tab);
                // The widget's name carries the tab's id, which ties the tile to its tab without
                // another map.
                tile->set_name(tab->id.uuidString());
                panel.pinned->append(*tile);
            }
        panel.pinnedKey = pinnedKey;
    }
    // Runs even when the tiles were kept, because the order and the preview cell can change during
    // a drag.
    arrangePinned(panel, pinnedSlots(space, tabs));
}

// keyed mirrors the list: index n in one is row n in the other. Rows before the cursor are
// settled, and each call ends with the wanted row just before it. With rows A, B, C and the calls
// A, C, the first advances past A and the second sets B aside and advances past C.
void ProjectTabStrip::RowPlacer::operator()(const std::string& key, const std::function<Gtk::ListBoxRow*()>& make) {
    auto& list = *panel.list;
    // The row at the cursor is the one wanted: nothing to do.
    if (cursor < panel.keyed.size() && panel.keyed[cursor].first == key) {
        ++cursor;
        return;
    }
    // The row at the cursor is in the way of the next one: set aside rather than moving all that follow.
    if (cursor + 1 < panel.keyed.size() && panel.keyed[cursor + 1].first == key) {
        auto* inTheWay = panel.keyed[cursor].second;
        // The list may hold the last reference, and taking the row out would then destroy it. This
        // extra reference is kept while the row waits in aside.
        inTheWay->reference();
        list.remove(*inTheWay);
        aside.push_back(panel.keyed[cursor]);
        panel.keyed.erase(panel.keyed.begin() + static_cast<long>(cursor));
        // After the erase the wanted row stands at the cursor, so it is simply passed.
        ++cursor;
        return;
    }
    // The row is looked for among those set aside, then further down the list, then among the
    // spares; a new one is made when none of these has it.
    Gtk::ListBoxRow* row = nullptr;
    if (auto it = std::ranges::find(aside, key, &std::pair<std::string, Gtk::ListBoxRow*>::first); it != aside.end()) {
        row = it->second;
        list.insert(*row, static_cast<int>(cursor));
        // The list has taken its own reference, so the one held by aside is given back.
        row->unreference();
        aside.erase(it);
    }
    if (!row)
    for (std::size_t i = cursor + 1; i < panel.keyed.size(); ++i)
        if (panel.keyed[i].first == key) {
            // Further down: moved up to the cursor, kept alive while it is out of the list.
            row = panel.keyed[i].second;
            row->reference();
            list.remove(*row);
            list.insert(*row, static_cast<int>(cursor));
            row->unreference();
            // The old position lies after the cursor, so erasing it leaves the cursor valid. The
            // entry is put in at its new place at the end of this function.
            panel.keyed.erase(panel.keyed.begin() + static_cast<long>(i));
            break;
        }
    if (!row)
        if (auto spare = std::ranges::find(panel.spare, key, &Panel::Spare::key); spare != panel.spare.end()) {
            row = spare->row;
            list.insert(*row, static_cast<int>(cursor));
            row->unreference();
            // Tab rows come back with their parts, which return to rows_ so that refreshRow can
            // find the row again. A group's header has no parts to restore.
            std::optional<UUID> tabID;
            if (spare->parts)
                if (auto target = strip.rowTargets_.find(row); target != strip.rowTargets_.end()) tabID = target->second.tab;
            if (tabID) strip.rows_[*tabID] = *spare->parts;
            panel.spare.erase(spare);
            // Its tab may have changed while the row was out of the list.
            if (tabID)
                if (auto tab = strip.workspace_.tab(*tabID)) strip.refreshRow(tab);
        }
    // A new row enters itself in activations_, rowTargets_ or rows_ as far as its kind needs; here
    // it just gets its place.
    if (!row) {
        row = make();
        list.insert(*row, static_cast<int>(cursor));
    }
    // Done after the list insert at the same index, which keeps keyed and the list equal for the
    // next call.
    panel.keyed.insert(panel.keyed.begin() + static_cast<long>(cursor), {key, row});
    ++cursor;
}

// Ends a round of placing: what is left from the cursor on was not wanted. It is called once,
// after the last row.
void ProjectTabStrip::RowPlacer::finish() {
    while (panel.keyed.size() > cursor) {
        auto [key, row] = panel.keyed.back();
        panel.keyed.pop_back();
        // As when setting a row aside, the reference keeps it alive outside the list until retire
        // decides about it.
        row->reference();
        panel.list->remove(*row);
        retire(key, row);
    }
    for (auto& [key, row] : aside) retire(key, row);
    aside.clear();
    // Spares of tabs closed or pinned, or of groups gone, are not wanted again.
    bool tooMany = panel.spare.size() > 256;
    // Above 256 spares the whole store is emptied rather than trimmed; the rows are then made
    // again when they are needed.
    std::erase_if(panel.spare, [this, tooMany](const Panel::Spare& s) {
        auto target = strip.rowTargets_.find(s.row);
        bool wanted = !tooMany && target != strip.rowTargets_.end();
        if (wanted && target->second.tab) {
            auto tab = strip.workspace_.tab(*target->second.tab);
            wanted = tab && !tab->isPinned();
        } else if (wanted && target->second.group) {
            wanted = TabGroupStore::shared().group(*target->second.group).has_value();
        }
        if (!wanted) {
            // The maps use the row's address as key, and a later widget may get the same address,
            // so the entries go before the row does.
            strip.forgetRow(s.row);
            s.row->unreference();
        }
        return !wanted;
    });
}

// A row out of the list, held by one reference, that this placing did not want: a row of a tab
// or group still there is kept as a spare for its key's return, any other goes.
void ProjectTabStrip::RowPlacer::retire(const std::string& key, Gtk::ListBoxRow* row) {
    std::optional<Row> parts;
    bool keep = false;
    if (auto target = strip.rowTargets_.find(row); target != strip.rowTargets_.end()) {
        const auto& t = target->second;
        if (t.tab) {
            auto live = strip.rows_.find(*t.tab);
            auto tab = strip.workspace_.tab(*t.tab);
            // After a change of role, say from plain to grouped, rows_ already holds the tab's new
            // row. The old one then fails this test and is released instead of being stored.
            if (tab && !tab->isPinned() && live != strip.rows_.end() && live->second.row == row) {
                parts = live->second;
                // Out of rows_, the hidden row costs no refreshes. It is brought up to date when
                // it returns.
                strip.rows_.erase(live);
                keep = true;
            }
        } else if (t.group && !t.project) {
            keep = TabGroupStore::shared().group(*t.group).has_value();
        }
    }
    if (!keep) {
        strip.forgetRow(row);
        row->unreference();
        return;
    }
    // The reference held by the caller passes to the spare; whoever takes the row back or drops it
    // gives it back.
    panel.spare.push_back({key, row, parts});
}

// Rows in the list are owned by the list and just need forgetting, while spares also lose their
// hand-taken reference. The callers erase the panel right after this.
void ProjectTabStrip::dropPanelRows(Panel& panel) {
    for (auto& [key, row] : panel.keyed) forgetRow(row);
    for (auto& s : panel.spare) {
        forgetRow(s.row);
        s.row->unreference();
    }
    panel.spare.clear();
}

// Call it while the row still exists, because the search for badges asks each one whether it lies
// inside this row.
void ProjectTabStrip::forgetRow(Gtk::ListBoxRow* row) {
    activations_.erase(row);
    rowTargets_.erase(row);
    if (lineRow_ == row) lineRow_ = nullptr;
    // Searched by row and not by tab: the tab may have a newer row by now, whose entry must stay.
    std::erase_if(rows_, [row](const auto& r) { return r.second.row == row; });
    std::erase_if(hubBadges_, [row](const auto& b) { return b.second->is_ancestor(*row); });
}

// Builds the widgets and leaves the text, icon and marks to refreshRow at the end, so that new and
// changed rows are filled by the same code.
Gtk::ListBoxRow* ProjectTabStrip::makeTabRow(const WindowWorkspace::TabRef& tab, bool slim,
                                             std::optional<FamilyMark> family, bool familyMember, bool lastMember) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->add_css_class("orvane-tab-row");
    if (slim) row->add_css_class("slim");
    auto* body = Gtk::make_managed<SidebarRowBody>();
    if (familyMember) {
        body->append(*Gtk::make_managed<WorktreeThread>(lastMember));
        row->add_css_class("family-member");
    }
    auto* iconBox = Gtk::make_managed<LeadingIconBox>();
    if (slim) {
        iconBox->add_css_class("slim");
        iconBox->set_size_request(16, 16);
    }
    body->append(*iconBox);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    column->set_hexpand(true);
    column->set_valign(Gtk::Align::CENTER);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    // The handlers hold the tab weakly: a row still waiting to be removed must not keep a closed
    // tab alive, and a late click on it does nothing.
    std::weak_ptr<ProjectTab> weak = tab;
    auto* name = Gtk::make_managed<Gtk::Label>();
    name->set_xalign(0);
    name->set_hexpand(true);
    name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name->add_css_class("orvane-tab-name");
    line->append(*name);
    column->append(*line);
    // The second line: the branch as a chip, or the folder, host or page; the kind on the right.
    auto* second = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
    second->add_css_class("orvane-tab-subline");
    auto* subtitle = Gtk::make_managed<Gtk::Label>();
    subtitle->set_xalign(0);
    subtitle->set_hexpand(true);
    subtitle->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    subtitle->add_css_class("orvane-tab-subtitle");
    second->append(*subtitle);
    auto* kind = Gtk::make_managed<Gtk::Label>();
    kind->add_css_class("orvane-tab-kind");
    second->append(*kind);
    column->append(*second);
    // The second line is hidden and not left out, because refreshRow writes to its labels in slim
    // rows too.
    if (slim) second->set_visible(false);
    body->append(*column);
    if (family) {
        // The root of a worktree family folds its members away.
        auto* fold = Gtk::make_managed<Gtk::Button>();
        auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
        label->append(*makeSymbolImage("arrow.triangle.branch", 9));
        label->append(*Gtk::make_managed<Gtk::Label>(std::to_string(family->count)));
        // The chevron's key stays the same when the row is remade for a fold, so the new chevron
        // turns from the state the old one showed.
        label->append(*Gtk::make_managed<SidebarChevron>("f" + tab->id.uuidString(), !family->collapsed, 8,
                                                         SidebarSpring{0.2, 0.85}));
        fold->set_child(*label);
        fold->add_css_class("flat");
        fold->add_css_class("orvane-family-fold");
        auto words = std::to_string(family->count) + (family->count == 1 ? " worktree" : " worktrees");
        setAccessibleLabel(*fold, (family->collapsed ? "Show " : "Hide ") + words + " of " + tab->name);
        // Plain copies are enough for the tooltip, since a change of either value also changes the
        // row's key and remakes the row.
        auto count = family->count;
        bool collapsed = family->collapsed;
        setQueriedTooltip(*fold, [count, collapsed] {
            return std::string(collapsed ? "Show its " : "Fold its ") + std::to_string(count) + " worktree tab" +
                   (count == 1 ? "" : "s");
        });
        fold->signal_clicked().connect([this, id = tab->id] {
            // erase returns 0 when the family was not folded, and then it is added: one line that
            // toggles.
            if (!collapsedFamilies_.erase(id)) collapsedFamilies_.insert(id);
            scheduleRebuild();
        });
        body->append(*fold);
    }
    auto* close = Gtk::make_managed<Gtk::Button>();
    close->set_child(*makeSymbolImage("xmark", 10));
    close->add_css_class("flat");
    close->add_css_class("orvane-row-close");
    close->set_valign(Gtk::Align::CENTER);
    setAccessibleLabel(*close, "Close " + tab->name);
    close->signal_clicked().connect([this, weak] {
        // Closing goes through the content view, which may ask first; the row goes later, with the
        // rebuild.
        if (auto t = weak.lock()) content_.confirmCloseTab(t);
    });
    body->append(*close);
    row->set_child(*body);
    setQueriedTooltip(*row, [weak] {
        auto t = weak.lock();
        return t ? tabHelpText(*t) : std::string();
    });
    // Kept by row, because the list has one activation signal for all of its rows.
    activations_[row] = [this, weak] {
        if (auto t = weak.lock()) workspace_.setActive(t->id);
    };
    rowTargets_[row] = {tab->id, std::nullopt, std::nullopt};
    Row parts;
    parts.row = row;
    parts.body = body;
    parts.column = column;
    parts.line = line;
    parts.second = second;
    parts.name = name;
    parts.iconBox = iconBox;
    parts.close = close;
    parts.subtitle = subtitle;
    parts.kind = kind;
    // Replaces the entry of an earlier row for the same tab. From here on refreshes go to this
    // row.
    rows_[tab->id] = parts;
    // Must follow the entry in rows_, where refreshRow looks the tab up.
    refreshRow(tab);
    return row;
}

// Compares the tab's present state with what the row last showed, field by field, and touches the
// widgets that differ. A new row starts with empty shown values, so its first call fills it.
void ProjectTabStrip::refreshRow(const WindowWorkspace::TabRef& tab) {
    auto it = rows_.find(tab->id);
    // Pinned tabs, tabs in a space without a panel and rows kept as spares have no entry.
    if (it == rows_.end()) return;
    auto& r = it->second;
    bool active = workspace_.activeTabID() == tab->id;
    auto mark = stateMark(*tab);
    auto activity = tabActivity(*tab);
    bool working = tab->hasAnyWorkingAgent();
    // The active tab is in front of the user and does not count as unread, so changing tabs has to
    // refresh the rows.
    bool unread = tab->hasAnyUnreadNotification() && !active;
    auto words = stateWords(*tab);
    if (activity != TabActivity::idle) words = words.empty() ? tabActivityName(activity) : words + ", " + tabActivityName(activity);
    // Only what changed is set again: each change costs layout and accessibility work.
    if (r.shownName != tab->name) {
        r.name->set_text(tab->name);
        setAccessibleLabel(*r.row, tab->name);
        r.shownName = tab->name;
    }
    if (r.shownMark != mark) {
        // The label is made the first time it is needed and then reused, being set to empty text
        // when the mark goes.
        if (!r.mark && !mark.empty()) {
            r.mark = Gtk::make_managed<Gtk::Label>();
            r.mark->add_css_class("orvane-row-mark");
            r.line->append(*r.mark);
        }
        if (r.mark) r.mark->set_text(mark);
        mark.empty() ? r.row->remove_css_class("dormant") : r.row->add_css_class("dormant");
        r.shownMark = mark;
    }
    if (bool frozen = tab->isFrozen || tab->hibernation == TabHibernation::frozen; r.shownFrozen != frozen) {
        // A frozen tab's close button is not shown and clicks in its place reach the row.
        frozen ? r.row->add_css_class("frozen") : r.row->remove_css_class("frozen");
        // A button that cannot be a target lets the click through to the row behind it.
        r.close->set_can_target(!frozen);
        r.shownFrozen = frozen;
    }
    auto subtitle = sidebarSubtitle(*tab);
    // The prefix keeps a branch, a worktree's branch and plain text apart even when the words are
    // the same, since "b:main", "w:main" and "t:main" need different icons.
    auto shownSubtitle = (subtitle.isBranch ? (subtitle.isWorktree ? "w:" : "b:") : "t:") + subtitle.text;
    if (r.shownSubtitle != shownSubtitle) {
        r.subtitle->set_text(subtitle.text);
        if (subtitle.isBranch && !r.branchIcon) {
            r.branchIcon = makeSymbolImage("arrow.triangle.branch", 9);
            r.second->prepend(*r.branchIcon);
        }
        if (r.branchIcon) {
            r.branchIcon->set_visible(subtitle.isBranch);
            subtitle.isWorktree ? r.branchIcon->add_css_class("worktree") : r.branchIcon->remove_css_class("worktree");
        }
        // True just the first time, because the stored text includes a prefix from then on. The
        // tooltip is thus connected once, and it looks the tab up by id each time it is asked.
        if (r.shownSubtitle.empty())
            setQueriedTooltip(*r.subtitle, [this, id = tab->id] {
                auto t = workspace_.tab(id);
                if (!t) return std::string();
                auto s = sidebarSubtitle(*t);
                return s.isBranch ? "Branch " + s.text + (s.isWorktree ? ", in a worktree" : "") : s.text;
            });
        r.shownSubtitle = shownSubtitle;
    }
    if (auto kind = tabKindBadge(*tab); r.shownKind != kind) {
        r.kind->set_text(kind);
        r.shownKind = kind;
    }
    showLeadingIcon(&r.iconBox->image(), *tab, r.shownIcon);
    r.iconBox->setUnread(unread);
    r.iconBox->setMedia(tab->isCapturingMedia);
    // A tab without a project matches the empty starting value, so its plate gets no dot call at
    // all.
    if (r.shownProject != tab->projectID) {
        std::optional<RGBA> dot;
        std::string projectName;
        if (const auto* project = tab->projectID ? OrvaneProjectStore::shared().project(tab->projectID) : nullptr) {
            auto c = Color::fromHex(project->colorHex);
            auto accent = Color::controlAccent();
            // A project whose colour is "label" or cannot be read gets the accent colour, so its
            // tabs still carry a dot.
            dot = c && !c->isLabel ? RGBA{c->red, c->green, c->blue, 1} : RGBA{accent.red, accent.green, accent.blue, 1};
            projectName = project->name;
        }
        r.iconBox->setProjectDot(dot, projectName);
        r.shownProject = tab->projectID;
    }
    auto connection = tabConnection(*tab);
    // A tab without a connection has an empty tag, which also clears an accent left from an
    // earlier one.
    if (auto tag = connection ? connection->label : std::string(); r.shownTag != tag) {
        std::optional<RGBA> color;
        if (connection)
            color = connection->kind == TabConnection::Kind::ssh    ? SidebarRowBody::sshColor()
                    : connection->kind == TabConnection::Kind::tmux ? SidebarRowBody::tmuxColor()
                                                                    : SidebarRowBody::mulvoColor();
        r.body->setAccent(tag, color);
        r.shownTag = tag;
    }
    // The description is built from the back: state first, then the connection before it, then the
    // branch or folder in front. A paused tab on branch main over a connection labelled "ssh"
    // reads "branch main, ssh, paused".
    if (connection) words = words.empty() ? connection->label : connection->label + ", " + words;
    if (!subtitle.text.empty()) {
        auto line = subtitle.isBranch ? "branch " + subtitle.text + (subtitle.isWorktree ? ", worktree" : "")
                                      : subtitle.text;
        words = words.empty() ? line : line + ", " + words;
    }
    if (r.shownDescription != words) {
        setAccessibleDescription(*r.row, words);
        r.shownDescription = words;
    }
    if (r.shownActive != active) {
        // The style class serves the eye and the accessible state serves a screen reader, so they
        // change together.
        active ? r.row->add_css_class("active") : r.row->remove_css_class("active");
        setAccessibleSelected(*r.row, active);
        r.shownActive = active;
    }
    if (r.shownWorking != working) {
        // The scanner is made at the first sign of work and afterwards hidden and shown again. The
        // tint is taken each time work begins.
        if (working && !r.scanner) {
            r.scanner = Gtk::make_managed<AgentWorkingScanner>();
            r.scanner->set_margin_start(6);
            r.scanner->set_margin_end(6);
            r.column->append(*r.scanner);
        }
        if (working) r.scanner->setTint(tab->accentColor.red, tab->accentColor.green, tab->accentColor.blue);
        if (r.scanner) r.scanner->set_visible(working);
        r.shownWorking = working;
    }
    if (r.shownUnread != unread) {
        unread ? r.row->add_css_class("unread") : r.row->remove_css_class("unread");
        r.shownUnread = unread;
    }
}

// Places a project's rows in a fixed order: header, running tabs, task records, the line that
// shows more, the archive and the line for a new task. It shares the caller's placer and so must
// not call finish().
void ProjectTabStrip::appendProjectContainer(RowPlacer& place, const OrvaneProject& project, const TabRefs& members) {
    auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto& store = OrvaneProjectStore::shared();
    auto contents = ProjectContainerContents::make(project, members, expandedTaskLists_.contains(project.id), now,
                                                   [&store](const UUID& id) { return store.isTaskLive(id); });
    // A project with tabs folds by its stored flag. One without tabs starts folded and opens by a
    // set kept in this strip alone. The chevron's handler in the header makes the same distinction
    // and has to match this.
    bool expanded = members.empty() ? unfoldedIdleProjects_.contains(project.id) : project.isExpanded;
    auto pid = project.id;
    auto p = pid.uuidString();
    auto hub = contents.hub ? contents.hub->id.uuidString() : std::string();
    bool hubActive = contents.hub && workspace_.activeTabID() == contents.hub->id;
    // The header has no entry in rows_, so refreshRow cannot reach it; whether its hub is active
    // is therefore part of the key.
    place("p" + p + project.name + "|" + project.colorHex + project.icon.kind + project.icon.value +
              (expanded ? "o" : "c") + std::to_string(contents.liveTabs.size()) + hub + (hubActive ? "*" : "") +
              (project.isRemote() ? "r" : ""),
          [&] { return makeProjectHeaderRow(project, expanded, contents); });
    // When folded, the rows below are not placed, and the placer takes them out of the list at the
    // end.
    if (!expanded) return;
    for (const auto& t : contents.liveTabs)
        place("s" + t->id.uuidString(), [&] {
            auto* row = makeTabRow(t, true);
            row->add_css_class("in-project");
            return row;
        });
    // Shared by open and archived tasks. Each state that the row draws adds its letter to the key,
    // so a task that exits or loses its worktree gets a new row.
    auto record = [&](const OrvaneTask& task, bool archived) {
        place("k" + task.id.uuidString() + task.title + (archived ? "a" : "") +
                  (task.status == TaskStatus::closed ? "x" : "") + (task.processExitedAt ? "e" : "") +
                  (task.worktreeMissing.value_or(false) ? "m" : "") + task.displayBranch().value_or(""),
              [&] { return makeTaskRecordRow(project, task, archived); });
    };
    for (const auto& task : contents.visibleRecords) record(task, false);
    if (contents.hiddenCount > 0) {
        bool all = expandedTaskLists_.contains(pid);
        // The number of hidden records is in the title and the title is in the key, so the line is
        // remade when either changes. Once everything is shown it reads "Show less".
        auto title = all ? std::string("Show less") : "Show more (" + std::to_string(contents.hiddenCount) + ")";
        place("d" + p + title, [&] {
            return makeDisclosureRow(title, "", [this, pid] {
                // Toggles in the same way as the family fold: erase, and insert if there was
                // nothing to erase.
                if (!expandedTaskLists_.erase(pid)) expandedTaskLists_.insert(pid);
                scheduleRebuild();
            });
        });
    }
    if (!contents.archived.empty()) {
        auto title = "Archive (" + std::to_string(contents.archived.size()) + ")";
        bool open = project.isArchiveExpanded;
        place("d" + p + title + (open ? "o" : "c"), [&] {
            // The click stores the opposite of the state this row was built with. The row for the
            // new state has another key, so the captured value does not go stale.
            return makeDisclosureRow(title, open ? "chevron.down" : "chevron.right", [pid, open] {
                OrvaneProjectStore::shared().setArchiveExpanded(pid, !open);
            });
        });
        if (open)
            for (const auto& task : contents.archived) record(task, true);
    }
    // Nothing in this key changes, so the line keeps its widget for as long as the project is
    // unfolded.
    place("n" + p, [&] {
        return makeDisclosureRow("New task", "plus", [this, pid] {
            if (auto* projects = content_.projects()) projects->presentNewTaskSheet(pid);
        });
    });
}

// The activation opens the project's hub, while the chevron is a button of its own and folds the
// project without opening anything.
Gtk::ListBoxRow* ProjectTabStrip::makeProjectHeaderRow(const OrvaneProject& project, bool expanded,
                                                       const ProjectContainerContents& contents) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->add_css_class("orvane-project-row");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto pid = project.id;
    // A hub counts as a member although it is not among the live tabs.
    bool hasMembers = !contents.liveTabs.empty() || contents.hub;
    auto* chevron = Gtk::make_managed<Gtk::Button>();
    chevron->set_child(*Gtk::make_managed<SidebarChevron>("p" + pid.uuidString(), expanded, 9));
    chevron->add_css_class("flat");
    chevron->add_css_class("orvane-project-chevron");
    setAccessibleLabel(*chevron, (expanded ? "Collapse " : "Expand ") + project.name);
    chevron->signal_clicked().connect([this, pid, hasMembers, expanded] {
        // With members the stored flag changes, which other windows share; without them this
        // window's own set does, and since no store reports that, the rebuild is asked for here.
        if (hasMembers) {
            OrvaneProjectStore::shared().setExpanded(pid, !expanded);
        } else {
            if (!unfoldedIdleProjects_.erase(pid)) unfoldedIdleProjects_.insert(pid);
            scheduleRebuild();
        }
    });
    box->append(*chevron);
    // A project without an icon gets the folder.
    box->append(*tabGroupIconWidget(project.icon.value.empty() ? TabGroupIcon{"symbol", "folder"} : project.icon, 12));
    auto* name = Gtk::make_managed<Gtk::Label>(project.name);
    name->set_xalign(0);
    name->set_hexpand(true);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    name->add_css_class("orvane-project-name");
    box->append(*name);
    if (project.isRemote()) box->append(*makeSymbolImage("network", 9));
    if (!contents.liveTabs.empty()) {
        auto* count = Gtk::make_managed<Gtk::Label>(std::to_string(contents.liveTabs.size()));
        count->add_css_class("dim-label");
        box->append(*count);
    }
    if (contents.hub) {
        auto* badge = Gtk::make_managed<ShortcutNumberBadge>();
        box->append(*badge);
        // Kept by the hub's id, because the header has no entry in rows_ and updateShortcutNumbers
        // needs another way to the badge.
        hubBadges_[contents.hub->id] = badge;
    }
    row->set_child(*box);
    if (auto color = Color::fromHex(project.colorHex); color && !color->isLabel) {
        // The project's colour names and tints its block.
        auto css = Gtk::CssProvider::create();
        char text[160];
        std::snprintf(text, sizeof text, "label.orvane-project-name { color: rgb(%d,%d,%d); }",
                      int(color->red * 255), int(color->green * 255), int(color->blue * 255));
        css->load_from_data(text);
        // A provider added to one widget's style context applies to that widget alone, so each
        // project's name can have its own colour under the same class.
        name->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    bool active = contents.hub && workspace_.activeTabID() == contents.hub->id;
    if (active) row->add_css_class("active");
    setAccessibleLabel(*row, "Project " + project.name);
    setAccessibleDescription(*row, std::string(expanded ? "expanded" : "collapsed") + ", " +
                                       std::to_string(contents.liveTabs.size()) +
                                       (contents.liveTabs.size() == 1 ? " tab" : " tabs"));
    std::weak_ptr<ProjectTab> hub = contents.hub;
    // An open hub is brought forward. Without one the window's projects are asked to open it, and
    // if that gives no tab nothing changes. The weak pointer covers a hub closed since the row was
    // made.
    activations_[row] = [this, pid, hub] {
        if (auto h = hub.lock()) {
            workspace_.setActive(h->id);
        } else if (auto* p = content_.projects()) {
            if (auto t = p->openProjectHub(pid)) workspace_.setActive(t->id);
        }
    };
    rowTargets_[row] = {std::nullopt, std::nullopt, pid};
    return row;
}

// A plain line with an action, used for showing more, the archive and new tasks. It has no entry
// in rowTargets_, so it is released rather than kept when it leaves the list.
Gtk::ListBoxRow* ProjectTabStrip::makeDisclosureRow(const std::string& title, const std::string& symbol,
                                                    std::function<void()> action) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->add_css_class("orvane-disclosure-row");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* slot = Gtk::make_managed<Gtk::Box>();
    // The slot keeps its width even without a symbol, so the titles of all such lines begin at the
    // same place.
    slot->set_size_request(16, -1);
    if (!symbol.empty()) slot->append(*makeSymbolImage(symbol, 9));
    box->append(*slot);
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->set_xalign(0);
    box->append(*label);
    row->set_child(*box);
    setAccessibleLabel(*row, title);
    activations_[row] = std::move(action);
    return row;
}

// Shows a task by its record and not by a tab. Like the disclosure lines it is not entered in
// rowTargets_ and is made anew when its key changes.
Gtk::ListBoxRow* ProjectTabStrip::makeTaskRecordRow(const OrvaneProject& project, const OrvaneTask& task,
                                                    bool archived) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->add_css_class("orvane-task-record-row");
    if (archived) row->add_css_class("archived");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    const char* symbol = task.kind == TaskKind::canvas ? "scribble.variable"
                         : task.kind == TaskKind::browser ? "globe" : "terminal";
    box->append(*makeSymbolImage(symbol, 10));
    auto* title = Gtk::make_managed<Gtk::Label>(task.title);
    title->set_xalign(0);
    title->set_hexpand(true);
    title->set_ellipsize(Pango::EllipsizeMode::END);
    box->append(*title);
    std::string words = archived ? "archived task" : task.status == TaskStatus::closed ? "closed task" : "task";
    if (task.processExitedAt) {
        auto* exited = Gtk::make_managed<Gtk::Label>("exited");
        exited->add_css_class("orvane-task-exited");
        setQueriedTooltip(*exited, [] { return std::string("Nothing is running in this task any more. Its tab is still open."); });
        box->append(*exited);
    }
    // A missing worktree takes the place of the branch: the warning is shown and the branch is
    // left out, both on screen and in the description.
    if (task.worktreeMissing.value_or(false)) {
        auto* warn = makeSymbolImage("exclamationmark.triangle.fill", 8);
        setQueriedTooltip(*warn, [] { return std::string("Its worktree is gone"); });
        box->append(*warn);
        words += ", its worktree is gone";
    } else if (auto branch = task.displayBranch()) {
        auto* chip = Gtk::make_managed<Gtk::Label>(*branch);
        chip->add_css_class("dim-label");
        chip->set_max_width_chars(16);
        chip->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        box->append(*chip);
        words += ", on " + *branch;
    }
    // The handlers keep ids, because the task and the project are references into data that may
    // change before the click.
    auto pid = project.id, tid = task.id;
    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->set_child(*makeSymbolImage("xmark", 8));
    remove->add_css_class("flat");
    remove->add_css_class("orvane-row-close");
    setQueriedTooltip(*remove, [] { return std::string("Delete task"); });
    setAccessibleLabel(*remove, "Delete task " + task.title);
    remove->signal_clicked().connect([this, pid, tid] {
        if (auto* p = content_.projects()) p->confirmDeleteTask(pid, tid);
    });
    box->append(*remove);
    row->set_child(*box);
    setAccessibleLabel(*row, task.title);
    setAccessibleDescription(*row, words);
    activations_[row] = [this, pid, tid] {
        if (auto* p = content_.projects()) p->openTask(pid, tid);
    };
    return row;
}

std::vector<ClosureNSMenuItem> ProjectTabStrip::projectMenu(const OrvaneProject& project) {
    std::vector<ClosureNSMenuItem> items;
    auto pid = project.id;
    items.emplace_back("New Task…", std::nullopt, [this, pid] {
        if (auto* p = content_.projects()) p->presentNewTaskSheet(pid);
    });
    items.emplace_back("Project Settings…", std::nullopt, [this, pid] {
        if (auto* p = content_.projects()) p->presentSettings(pid);
    });
    // The name is copied to fill the dialog's field; the answer comes later, when the project may
    // have changed.
    items.emplace_back("Rename", std::nullopt, [this, pid, name = project.name] {
        WindowSheets::askText(window_, "Rename Project", "Project name", name, "Rename", [this, pid](const std::string& n) {
            auto trimmed = trimmedName(n);
            // A name of nothing but blanks is ignored and the old one stays.
            if (trimmed.empty()) return;
            OrvaneProjectStore::shared().rename(pid, trimmed);
            // The hub tab carries the project's name.
            for (const auto& t : workspace_.tabs())
                if (t->projectID == pid && t->tabKind == TabKind::projectHub) workspace_.rename(t->id, trimmed);
        });
    });
    // A remote project has no folder on this machine that could be shown.
    if (!project.isRemote())
        items.emplace_back("Show in Files", std::nullopt,
                           [path = project.primaryPath] { revealInFinder(std::filesystem::path(path)); });
    items.emplace_back("Remove Project…", std::nullopt, [this, pid] {
        if (auto* p = content_.projects()) p->confirmRemoveProject(pid);
    });
    return items;
}

// The tabs of the space in view in the order the numbers count them, with the projects in the same
// order in which fillPanel places them.
TabRefs ProjectTabStrip::navigationOrder() const {
    return SidebarOrdering::navigable(
        workspace_.tabs(), switcher_->currentSpaceID(), [this](const ProjectTab& t) { return switcher_->spaceOf(t); },
        SidebarOrdering::projectOrder(OrvaneProjectStore::shared().projects()));
}

// Run when Alt goes down or up, and when another space is shown while it is held.
void ProjectTabStrip::updateShortcutNumbers() {
    std::map<UUID, int> numbers;
    if (isAltHeld_) {
        auto order = navigationOrder();
        // The first nine tabs get the numbers 1 to 9 and the rest none. With Alt up the map stays
        // empty, so the loops below clear each number still shown.
        for (std::size_t i = 0; i < order.size() && i < 9; ++i) numbers[order[i]->id] = static_cast<int>(i) + 1;
    }
    for (auto& [id, r] : rows_) {
        std::optional<int> n;
        if (auto it = numbers.find(id); it != numbers.end()) n = it->second;
        if (r.shownNumber == n) continue;
        // A row gets its badge the first time it is numbered, since most of the time none is
        // needed.
        if (!r.badge) {
            r.badge = Gtk::make_managed<ShortcutNumberBadge>();
            // Goes in just before the close button. That button has a sibling before it in each
            // row, the text column or the fold button.
            r.body->insert_child_after(*r.badge, *r.close->get_prev_sibling());
        }
        r.badge->setNumber(n);
        r.shownNumber = n;
    }
    for (auto& [hub, badge] : hubBadges_) {
        auto it = numbers.find(hub);
        badge->setNumber(it == numbers.end() ? std::nullopt : std::optional(it->second));
    }
}

Gtk::ListBoxRow* ProjectTabStrip::makeGroupRow(const TabGroup& group, std::size_t count) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->add_css_class("orvane-group-row");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    // The chevron's key outlives the row, so the header that replaces this one on a fold turns
    // from the old state.
    auto* chevron = Gtk::make_managed<SidebarChevron>("g" + group.id.uuidString(), group.isExpanded, 9);
    chevron->set_size_request(16, 16);
    box->append(*chevron);
    box->append(*tabGroupIconWidget(group.icon, 14));
    box->append(*swatch(group.colorHex));
    auto* name = Gtk::make_managed<Gtk::Label>(group.name);
    name->set_xalign(0);
    name->set_hexpand(true);
    box->append(*name);
    auto* n = Gtk::make_managed<Gtk::Label>(std::to_string(count));
    n->add_css_class("dim-label");
    box->append(*n);
    // The group's colour pattern lies faintly behind its header.
    row->set_child(*withColorPattern(*box, group.colorHex, AppSettings::shared().groupColorPatterns(), 0.16, 7));
    setAccessibleLabel(*row, "Group " + group.name);
    setAccessibleDescription(*row, std::string(group.isExpanded ? "expanded" : "collapsed") + ", " +
                                       std::to_string(count) + (count == 1 ? " tab" : " tabs"));
    // The group is read again at the click, so the toggle works from its present state; a group
    // that has gone is ignored.
    activations_[row] = [id = group.id] {
        auto g = TabGroupStore::shared().group(id);
        if (g) TabGroupStore::shared().setExpanded(id, !g->isExpanded);
    };
    // The project field is left empty. retire reads this entry to keep the header as a spare, and
    // the icon picker uses it to find its anchor.
    rowTargets_[row] = {std::nullopt, group.id};
    return row;
}

Gtk::Widget* ProjectTabStrip::makePinnedPreview(const WindowWorkspace::TabRef& tab) {
    // Where a web tab dragged over the tiles would be pinned: its icon on a dashed outline.
    auto* cell = Gtk::make_managed<Gtk::Box>();
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_pixel_size(24);
    icon->set_hexpand(true);
    icon->set_halign(Gtk::Align::CENTER);
    std::string shown;
    showLeadingIcon(icon, *tab, shown);
    cell->append(*icon);
    cell->add_css_class("orvane-pinned-preview");
    // The cell lies where the pointer is during the drag; as a target it would come between the
    // pointer and the drop zone.
    cell->set_can_target(false);
    setAccessibleLabel(*cell, "Pin Preview " + tab->name);
    return cell;
}

Gtk::Widget* ProjectTabStrip::makePinnedTile(const WindowWorkspace::TabRef& tab) {
    auto* tile = Gtk::make_managed<Gtk::Button>();
    auto* icon = Gtk::make_managed<Gtk::Image>();
    // Favicons are drawn larger than the symbols of other kinds.
    icon->set_pixel_size(tab->tabKind == TabKind::webBrowser ? 24 : 18);
    std::string shown;
    showLeadingIcon(icon, *tab, shown);
    tile->set_child(*icon);
    tile->add_css_class("orvane-pinned-tile");
    if (workspace_.activeTabID() == tab->id) tile->add_css_class("active");
    if (tab->isDormant()) tile->add_css_class("dormant");
    // The text is taken when the tile is made and captured as a plain string, so it is as old as
    // the tile.
    setQueriedTooltip(*tile, [text = pinnedTileTooltip(*tab)] { return text; });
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
        // The menu's actions keep the id and not the tab, which may close while the menu is open.
        items.emplace_back("Unpin Tab", std::nullopt, [this, id] { workspace_.setPinned(id, false); });
        items.emplace_back("Close Tab", std::nullopt, [this, id] {
            // The tab is unpinned before the close is requested, and then looked up again by its
            // id.
            workspace_.setPinned(id, false);
            if (auto tab = workspace_.tab(id)) content_.confirmCloseTab(tab);
        });
        return items;
    });
    addPinnedTileDrag(*tile, tab->id);
    return tile;
}

// Puts a tab into a group, or takes it out with nullopt, and keeps the order that fillPanel relies
// on when it reads a group as one run of neighbours.
void ProjectTabStrip::setGroup(const WindowWorkspace::TabRef& tab, std::optional<UUID> group) {
    if (tab->groupID() != group) tab->setGroupID(group);
    // A group's tabs stand together in the window's order: a newcomer follows the last of them.
    bool moved = false;
    if (group) {
        const auto& tabs = workspace_.tabs();
        std::optional<std::size_t> last;
        // Finds the last other member. With tabs a, b, c and a in the group, adding c gives last =
        // 0, so c moves to index 1 and the order becomes a, c, b.
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i] != tab && tabs[i]->groupID() == group) last = i;
        if (last) moved = workspace_.move(tab->id, *last + 1);
    }
    // The changed group still has to be saved when the tab stays in its place: it was the first
    // member, it left a group, or the move was not made.
    if (!moved) workspace_.save();
    // The tab may have been the last one in its former group, which is then no longer needed.
    pruneGroups();
    scheduleRebuild();
}

// Collects the groups still in use and gives the set to the store. A wrong removal would lose a
// group's name and look, so in doubt it removes nothing.
void ProjectTabStrip::pruneGroups() {
    // Groups that any tab, saved record or parked session still names stay.
    std::set<UUID> inUse;
    for (const auto& t : workspace_.tabs())
        if (t->groupID()) inUse.insert(*t->groupID());
    // The store is shared by all windows, so the tabs of the other open ones count as well.
    for (const auto& provider : OrvaneIPCServer::shared().allProviders())
        for (const auto& t : provider->tabsGetter())
            if (t->groupID()) inUse.insert(*t->groupID());
    bool unused = false;
    // Most tab changes leave no group unused. This quick check ends the work before any saved
    // session has to be loaded.
    for (const auto& g : TabGroupStore::shared().groups()) unused = unused || !inUse.contains(g.id);
    if (!unused) return;
    // Windows not open now (their frozen tabs and the shells parked for them) keep their groups
    // in their saved sessions. A session that does not read stops the pruning.
    std::set<UUID> open;
    for (const auto& provider : OrvaneIPCServer::shared().allProviders()) open.insert(provider->ipcWindowID());
    for (const auto& id : WindowsRegistry::shared().windowIDsToReopen()) {
        // An open window's tabs were counted above from memory, which is newer than its saved
        // session.
        if (open.contains(id)) continue;
        auto snapshot = WindowSessionStore::shared().load(id);
        if (!snapshot || !snapshot->unreadableTabs.empty()) return;
        for (const auto& t : snapshot->tabs)
            if (t.groupID) inUse.insert(*t.groupID);
    }
    // Reached just when each closed window's session could be read in full, so the set is
    // complete.
    TabGroupStore::shared().prune(inUse);
}

// Adds the sidebar's group and space items to those the content view gives for a tab. The actions
// look the tab up by id, because it may close while the menu or the name dialog is open.
std::vector<ClosureNSMenuItem> ProjectTabStrip::tabMenu(const WindowWorkspace::TabRef& tab) {
    auto items = content_.tabMenuItems(tab);
    auto id = tab->id;
    auto& groups = TabGroupStore::shared();
    items.emplace_back("Add to New Group…", std::nullopt, [this, id] {
        WindowSheets::askText(window_, "New Group", "Group name", "New Group", "Create", [this, id](const std::string& n) {
            auto name = trimmedName(n);
            if (name.empty()) return;
            // A new group starts blue with a folder icon; both can be changed from the group's
            // menu.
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
    // A project's tabs are shown in the project's space whatever space they name, so moving a
    // single one would change nothing.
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
    items.emplace_back("Choose Icon…", std::nullopt, [this, id, icon = group.icon] {
        // The picker opens at the group's header when there is one and otherwise at the sidebar
        // itself.
        Gtk::Widget* anchor = this;
        for (auto& [row, target] : rowTargets_)
            if (target.group == id) anchor = row;
        // The first callback stores the chosen icon and the second goes back to the folder.
        popUpIconPicker(
            *anchor, icon, [id](const TabGroupIcon& picked) { TabGroupStore::shared().setIcon(id, picked, true); },
            [id] { TabGroupStore::shared().setIcon(id, {"symbol", "folder"}, false); });
    });
    for (const auto& [hex, label] : TabGroupPalette::hexes())
        items.emplace_back("Colour: " + label, std::nullopt, [id, hex] { TabGroupStore::shared().setColor(id, hex); });
    // Clears the group from this window's tabs. The group itself goes through pruneGroups, and so
    // it stays while another window's tab still names it.
    items.emplace_back("Ungroup", std::nullopt, [this, id] {
        for (const auto& t : workspace_.tabs())
            if (t->groupID() == id) t->setGroupID(std::nullopt);
        workspace_.save();
        pruneGroups();
        scheduleRebuild();
    });
    return items;
}

// Used by the header's menu button and by the rail's buttons, so the space is passed in and need
// not be the one in view.
std::vector<ClosureNSMenuItem> ProjectTabStrip::spaceMenu(const UUID& space) {
    std::vector<ClosureNSMenuItem> items;
    items.emplace_back("Rename Space…", std::nullopt, [this, space] { showRenameSpace(space); });
    items.emplace_back("Choose Icon…", std::nullopt, [this, space] {
        // Read again when the item is chosen: the space may have been deleted or given another
        // icon since the menu was built.
        auto s = OrvaneSpaceStore::shared().space(space);
        if (!s) return;
        popUpIconPicker(
            header_, s->icon, [space](const TabGroupIcon& picked) { OrvaneSpaceStore::shared().setIcon(space, picked); },
            [space] { OrvaneSpaceStore::shared().setIcon(space, {"symbol", "square.stack"}); });
    });
    for (const auto& [hex, label] : TabGroupPalette::hexes())
        items.emplace_back("Colour: " + label, std::nullopt,
                           [space, hex] { OrvaneSpaceStore::shared().setColor(space, hex); });
    // The last space cannot be deleted, so the item is missing then. confirmDeleteSpace checks
    // this again, as the number may change while the menu is open.
    if (OrvaneSpaceStore::shared().spaces().size() > 1)
        items.emplace_back("Delete Space…", std::nullopt, [this, space] { confirmDeleteSpace(space); });
    return items;
}

// Moves the deck, the rail's marks and the header to the switcher's current space. Calling it
// again for the space already shown is harmless, and rebuild does so each time.
void ProjectTabStrip::showCurrentSpace(bool animate) {
    auto current = switcher_->currentSpaceID();
    auto spaces = OrvaneSpaceStore::shared().ordered();
    auto indexOf = [&](const std::optional<UUID>& id) -> long {
        for (std::size_t i = 0; i < spaces.size(); ++i)
            if (id && spaces[i].id == *id) return static_cast<long>(i);
        return -1;
    };
    auto to = indexOf(current);
    // The current space may be missing from the store for a moment; the old panel then stays.
    if (to < 0) return;
    // Panels out of view are dropped after a slide, so the target is often built here, just before
    // it is needed.
    if (!panelBySpace_.contains(current)) buildPanel(spaces[static_cast<std::size_t>(to)]);
    // The panels slide the way the spaces lie on the rail, with the one spring of every space move.
    auto from = indexOf(shownSpace_);
    shownSpace_ = current;
    // The deck must hold the new panel before it starts to move, or an empty slot would slide in.
    layDeck();
    // With no earlier space, at the first showing or after a deletion, there is nothing to slide
    // from and the deck jumps. A rebuild during a slide fulfils neither condition, so the slide
    // goes on undisturbed.
    if (animate && from >= 0 && from != to) {
        // The old panel stays in view until the slide has ended, which is why hidden panels are
        // dropped in the callback.
        deck_.railMove(static_cast<double>(to), [this] { dropHiddenPanels(); });
    } else if (!deck_.isMoving() || !animate) {
        railModel_.jump(static_cast<double>(to));
        dropHiddenPanels();
    }
    std::size_t i = 0;
    // Buttons and spaces are walked side by side. The count of spaces ends the loop before the
    // button for a new space.
    for (auto* child = rail_.get_first_child(); child && i < spaces.size(); child = child->get_next_sibling(), ++i) {
        bool on = spaces[i].id == current;
        on ? child->add_css_class("active") : child->remove_css_class("active");
        setAccessibleSelected(*child, on);
    }
    updateHeader();
    // The numbers belong to the tabs of the space in view, so they are dealt out again.
    if (isAltHeld_) updateShortcutNumbers();
}

void ProjectTabStrip::updateHeader() {
    auto s = OrvaneSpaceStore::shared().space(switcher_->currentSpaceID());
    if (!s) return;
    headerName_.set_text(s->name);
    setAccessibleLabel(headerName_, "Space " + s->name);
    // Just an emoji can be shown as text in this label; with any other kind of icon it is empty.
    headerIcon_.set_text(s->icon.kind == "emoji" ? s->icon.value : "");
    // This and showCurrentSpace call each other. It ends after one round, because shownSpace_ is
    // set there before the header is updated.
    if (shownSpace_ != s->id && panelBySpace_.contains(s->id)) showCurrentSpace(true);
}

void ProjectTabStrip::showNewSpace() {
    presentSpaceCreationSheet(window_, [this](const OrvaneSpace& space) {
        // The new space needs its rail button and its slot in the deck before the switch slides to
        // it, so the rebuild is not left to an idle moment.
        rebuild();
        switcher_->switchToSpace(space.id);
    });
}

void ProjectTabStrip::showRenameSpace(const UUID& space) {
    auto s = OrvaneSpaceStore::shared().space(space);
    if (!s) return;
    WindowSheets::askText(window_, "Rename Space", "Space name", s->name, "Rename",
                          [space](const std::string& n) { OrvaneSpaceStore::shared().rename(space, n); });
}

// Leaves at once for an unknown or last space. The dialog counts what the space holds at this
// moment.
void ProjectTabStrip::confirmDeleteSpace(const UUID& space) {
    auto s = OrvaneSpaceStore::shared().space(space);
    if (!s || OrvaneSpaceStore::shared().spaces().size() < 2) return;
    auto contents = switcher_->spaceContents(space);
    auto plural = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // With one tab and two projects it reads "Its 1 tab will be closed and its 2 projects moved to
    // the first other space."
    std::string text = "Its " + plural(contents.tabs, "tab", "tabs") + " will be closed and its " +
                       plural(contents.projects, "project", "projects") + " moved to the first other space.";
    WindowSheets::confirm(window_, "Delete " + curlyQuoted(s->name) + "?", text, "Delete", [this, space] {
        switcher_->deleteSpace(space);
        // Done directly so the deleted space's button and panel go together with it.
        rebuild();
    });
}

void ProjectTabStrip::newTabInSpace() {
    auto welcome = ProjectTab::makeWelcome();
    // Set before the insert, which reports a changed tab list; by then the tab already belongs to
    // the space in view.
    welcome->spaceID = switcher_->currentSpaceID();
    workspace_.insert(welcome, true);
}

void ProjectTabStrip::showTabPicker(Gtk::Widget& anchor) {
    // The pill toggles the picker; the click that closed it from outside does not open it again.
    if (picker_) {
        picker_->popdown();
        return;
    }
    // A press outside closes the popover first, and the click then arrives here with picker_
    // already empty. A click within 250 milliseconds of closing is taken as that same press.
    if (std::chrono::steady_clock::now() - pickerClosedAt_ <= std::chrono::milliseconds(250)) return;
    std::vector<WindowWorkspace::TabRef> tabs;
    for (const auto& t : switcher_->tabsIn(switcher_->currentSpaceID()))
        if (!t->isPinned()) tabs.push_back(t);
    // Made with new and not managed: it lives until its closed signal, whose handler deletes it.
    auto* picker = new TabPickerPanel(
        tabs, workspace_.activeTabID(), [this](const UUID& id) { workspace_.setActive(id); },
        [] { OrvaneNotificationCenter::shared().post("orvane.openPreferencesPane"); },
        tabPickerAgents(switcher_->tabsIn(switcher_->currentSpaceID())),
        [this](const TabPickerAgent& agent) {
            // The agent's tab comes forward with the keyboard on the agent's pane.
            auto tab = workspace_.tab(agent.tabID);
            // The agent's tab may have closed while the picker was open.
            if (!tab) return;
            workspace_.setActive(tab->id);
            // The pane is looked up again by its id, since the layout may have changed; if it is
            // gone, the tab is still brought forward.
            if (tab->splitRoot)
                if (auto leaf = tab->splitRoot->findLeaf(agent.leafID)) {
                    tab->setFocusedLeafID(leaf->id);
                    tab->requestFocusForLeaf(*leaf);
                }
        });
    picker->set_parent(anchor);
    picker_ = picker;
    pickerClosed_ = picker->signal_closed().connect([this, picker] {
        picker_ = nullptr;
        pickerClosedAt_ = std::chrono::steady_clock::now();
        // The picker is still emitting its signal here, so it is unparented and deleted later,
        // from an idle call.
        Glib::signal_idle().connect_once([picker] {
            picker->unparent();
            delete picker;
        });
    });
    picker->popup();
}

// Gives a space's place on the rail, which is also its slot in the deck, or -1 for no id or an
// unknown one.
long ProjectTabStrip::spaceIndex(const std::optional<UUID>& id) const {
    auto spaces = OrvaneSpaceStore::shared().ordered();
    for (std::size_t i = 0; i < spaces.size(); ++i)
        if (id && spaces[i].id == *id) return static_cast<long>(i);
    return -1;
}

// Gives the deck one slot per space in rail order, so that deck position n is space n. Spaces
// without a panel get an empty box that keeps their place.
void ProjectTabStrip::layDeck() {
    std::vector<Gtk::Widget*> slots;
    const auto& shown = deck_.panels();
    auto spaces = OrvaneSpaceStore::shared().ordered();
    for (std::size_t i = 0; i < spaces.size(); ++i) {
        if (auto it = panelBySpace_.find(spaces[i].id); it != panelBySpace_.end()) {
            slots.push_back(it->second.box);
        } else if (i < shown.size() && !shown[i]->has_css_class("orvane-space-panel")) {
            slots.push_back(shown[i]); // an empty slot stays
        } else {
            slots.push_back(Gtk::make_managed<Gtk::Box>());
        }
    }
    deck_.setPanels(slots);
}

// Panels out of view go: nothing reads or reaches their rows, and a later visit builds them
// from the tabs as they are then.
void ProjectTabStrip::dropHiddenPanels() {
    // During a swipe the neighbours are needed on both sides, so nothing is dropped until the
    // fingers let go.
    if (railModel_.isTracking) return;
    bool dropped = false;
    for (auto it = panelBySpace_.begin(); it != panelBySpace_.end();) {
        if (it->first == shownSpace_) {
            ++it;
            continue;
        }
        // The maps are cleared of the panel's rows before its entry goes; its box then loses its
        // slot in layDeck below.
        dropPanelRows(it->second);
        it = panelBySpace_.erase(it);
        dropped = true;
    }
    if (dropped) layDeck();
}

// Turns sideways scrolling into movement between spaces. onDelta follows the fingers and onSettle
// picks the space to stop at, while the scroll controller below translates GTK's events for the
// catcher.
void ProjectTabStrip::installSwipe() {
    auto spaceCount = [] { return static_cast<long>(OrvaneSpaceStore::shared().spaces().size()); };
    catcher_.onDelta = [this, spaceCount](double dx) {
        auto spaces = OrvaneSpaceStore::shared().ordered();
        auto base = spaceIndex(switcher_->currentSpaceID());
        if (base < 0) return;
        if (!railModel_.isTracking) {
            // The neighbours come onto the strip for the fingers to pull in.
            railModel_.isTracking = true;
            // The starting space is remembered until the swipe settles, since the decision there
            // is measured from it.
            swipeBase_ = static_cast<std::size_t>(base);
            // A step of two visits the left and the right neighbour and skips the space itself. A
            // neighbour beyond either end, or one that already has a panel, is passed over.
            for (long i = base - 1; i <= base + 1; i += 2)
                if (i >= 0 && i < spaceCount() && !panelBySpace_.contains(spaces[static_cast<std::size_t>(i)].id))
                    buildPanel(spaces[static_cast<std::size_t>(i)]);
            layDeck();
        }
        // Pixels become parts of a space: 69 pixels on a width of 230 are 0.3. The lower bound of
        // 1 keeps a deck that has no width yet from dividing by zero.
        double offset = railModel_.position() - static_cast<double>(base) + dx / std::max(railModel_.width, 1.0);
        // Within one space of the active one; past it, and past either end, it stretches.
        double limitLow = base > 0 ? -1.0 : 0.0, limitHigh = base + 1 < spaceCount() ? 1.0 : 0.0;
        double shown = offset;
        // Past a limit just 0.3 of the way counts, and never more than 0.3 of a space: with a
        // neighbour on the right an offset of 1.5 shows as 1 + 0.5 × 0.3 = 1.15, and on the last
        // space 0.5 shows as 0.15.
        if (offset < limitLow) shown = limitLow + (offset - limitLow) * 0.3;
        if (offset > limitHigh) shown = limitHigh + (offset - limitHigh) * 0.3;
        railModel_.setPosition(static_cast<double>(base) + std::clamp(shown, limitLow - 0.3, limitHigh + 0.3));
    };
    catcher_.onSettle = [this, spaceCount] {
        // A settle without a swipe before it has no starting space and is ignored.
        if (!railModel_.isTracking || !swipeBase_) return;
        // Cleared before the slide starts, because dropHiddenPanels does nothing while it is set.
        railModel_.isTracking = false;
        auto base = static_cast<long>(*swipeBase_);
        swipeBase_.reset();
        double offset = railModel_.position() - static_cast<double>(base);
        long target = base;
        // A fifth of a space decides. Let go at 1.25 after starting from 1, the deck goes on to 2;
        // at 1.15 it returns to 1.
        if (offset > 0.2 && base + 1 < spaceCount()) target = base + 1;
        if (offset < -0.2 && base > 0) target = base - 1;
        auto spaces = OrvaneSpaceStore::shared().ordered();
        auto id = spaces[static_cast<std::size_t>(target)].id;
        // The switcher is told when the slide has ended, so the panels' rows do not change while
        // they move. A swipe that returns has no switch to make and just drops the neighbours
        // again.
        deck_.railMove(static_cast<double>(target), [this, id, target, base] {
            if (target != base) switcher_->switchToSpace(id);
            else dropHiddenPanels();
        });
    };
    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    // Before the rows' scrolled window, which would take horizontal deltas too.
    scroll->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Shared by the three handlers and owned by them, so it lives as long as the controller.
    auto inGesture = std::make_shared<bool>(false);
    using P = spacesrail::RailSwipeCatcher::Phase;
    scroll->signal_scroll_begin().connect([this, inGesture] {
        *inGesture = true;
        catcher_.handle({P::began});
    });
    scroll->signal_scroll_end().connect([this, inGesture] {
        *inGesture = false;
        catcher_.handle({P::ended});
    });
    scroll->signal_scroll().connect(
        [this, scroll, inGesture](double dx, double dy) {
            spacesrail::RailSwipeCatcher::Event e;
            e.dx = dx;
            e.dy = dy;
            // One notch gives 0.6 of a width, well over the fifth that onSettle asks for, so a
            // single notch reaches the next space.
            if (scroll->get_unit() == Gdk::ScrollUnit::WHEEL) {
                // A wheel notch sideways is a whole swipe's worth.
                e.dx *= railModel_.width * 0.6;
                e.dy *= railModel_.width * 0.6;
            } else if (!*inGesture) {
                // Touchpads on X11 send no end of a gesture: it ends when the deltas stop.
                e.settleAfter = 0.7;
            }
            e.phase = *inGesture ? P::changed : P::none;
            // The answer tells GTK whether the catcher took the event; one it did not take goes on
            // to the rows, which scroll as usual.
            return catcher_.handle(e);
        },
        false);
    deck_.add_controller(scroll);
}

} // namespace orvane
