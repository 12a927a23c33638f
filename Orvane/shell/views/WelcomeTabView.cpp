/*
 * Builds the start page as one scrolled column and turns clicks and keys on it into payloads
 * handed to the model's onTransform callback. The constructor creates the fixed parts once, while
 * rebuildRecents throws away and recreates the filter pills and recent rows whenever the query,
 * filter, selection or a recents store changes. The model holds that state, so a handler changes
 * the model first and rebuilds afterwards. Colours take a second path: building an icon tile adds
 * CSS text to a sheet shared by the process, and flushHueStyles must run afterwards for GTK to see
 * it.
 */
#include "shell/views/WelcomeTabView.h"

#include "platform/MainQueue.h"
#include "shell/MulvoSessions.h"
#include "shell/OrvaneIcons.h"

#include <fmt/format.h>

namespace orvane {
namespace {

struct KindLook {
    const char* symbol;
    double hue;
    const char* badge;
};
// The switch has no default, so a compiler can warn when a new kind is left out. A value outside
// the enum falls through to the last return and gets the project look.
KindLook lookOf(RecentKind kind) {
    switch (kind) {
    case RecentKind::project:
        return {"folder.fill", 240, "PROJECT"};
    case RecentKind::web:
        return {"globe", 205, "WEB"};
    case RecentKind::canvas:
        return {"pencil.and.scribble", 300, "CANVAS"};
    case RecentKind::ssh:
        return {"network", 170, "SSH"};
    }
    return {"folder.fill", 240, "PROJECT"};
}

// One style sheet of hue rules for every welcome tab of the process; it only grows.
struct HueStyles {
    Glib::RefPtr<Gtk::CssProvider> provider;
    // Holds the text of every rule added so far, and also serves as the record of which hue
    // classes already have rules.
    std::string css;
    // True while css holds rules that the provider has not parsed yet.
    bool dirty = false;
};
HueStyles& hueStyles() {
    // The provider is created on the first call rather than at program start, because attaching it
    // needs an open display. Later calls find it set and skip the block.
    static HueStyles styles;
    if (!styles.provider) {
        styles.provider = Gtk::CssProvider::create();
        // One step above application priority lets these hue rules win over style sheets
        // registered at the plain application priority.
        Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), styles.provider,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    return styles;
}

// Hue 240 with chroma 1.0 gives "hue-240-100". Both numbers are cut to integers, which keeps dots
// out of the class name but also means hues that differ only in the dropped fraction share one
// class, and the rules of whichever came first.
std::string hueClass(WelcomeHue hue) {
    return fmt::format("hue-{}-{}", static_cast<int>(hue.hue), static_cast<int>(hue.chroma * 100));
}

} // namespace

WelcomeTabView::WelcomeTabView(std::function<void(const WelcomeTabPayload&)> onTransform) {
    model_.onTransform = std::move(onTransform);
    // With no horizontal scrolling, the page asks for at least the width of its content; only the
    // height scrolls.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    add_css_class("orvane-tabpage");

    column_.set_margin_top(56);
    column_.set_margin_bottom(48);
    column_.set_margin_start(32);
    column_.set_margin_end(32);
    column_.set_halign(Gtk::Align::CENTER);
    column_.set_size_request(880, -1);

    // Hero section
    auto* hero = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    auto* eyebrow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* eyeIcon = makeSymbolImage("macwindow", 12);
    eyeIcon->add_css_class("welcome-eyebrow-icon");
    eyebrow->append(*eyeIcon);
    auto* eyeText = Gtk::make_managed<Gtk::Label>("NEW TAB");
    eyeText->add_css_class("welcome-eyebrow");
    eyebrow->append(*eyeText);
    hero->append(*eyebrow);
    auto* title = Gtk::make_managed<Gtk::Label>("Where to next?");
    title->set_halign(Gtk::Align::START);
    title->add_css_class("welcome-title");
    hero->append(*title);
    auto* sub = Gtk::make_managed<Gtk::Label>("Pick up something recent, or start fresh.");
    sub->set_halign(Gtk::Align::START);
    sub->add_css_class("welcome-subhead");
    hero->append(*sub);

    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    bar->add_css_class("welcome-commandbar");
    bar->append(*makeSymbolImage("magnifyingglass", 14));
    entry_.set_placeholder_text("Search projects, hosts, files, or the web…");
    entry_.set_hexpand(true);
    entry_.set_has_frame(false);
    entry_.set_valign(Gtk::Align::CENTER);
    // The query must reach the model before the rebuild, which reads the filtered items and the
    // hint from it. The rebuild leaves the entry itself alone, so typing keeps its focus and
    // cursor.
    entry_.signal_changed().connect([this] {
        model_.setSearchQuery(entry_.get_text());
        rebuildRecents();
    });
    // An active tab sees Enter in onKey first. This handler gets it when onKey let the key pass,
    // that is, while the tab is inactive or when activateSelection returned false.
    entry_.signal_activate().connect([this] { model_.activateSelection(); });
    bar->append(entry_);
    hint_.add_css_class("welcome-hint");
    hint_.set_valign(Gtk::Align::CENTER);
    hintIcon_.set_pixel_size(10);
    hint_.append(hintIcon_);
    hint_.append(hintLabel_);
    auto* enter = Gtk::make_managed<Gtk::Label>("↵");
    enter->set_opacity(0.7);
    hint_.append(*enter);
    hint_.set_visible(false);
    bar->append(hint_);
    hero->append(*bar);
    column_.append(*hero);

    // Quick actions
    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* left = Gtk::make_managed<Gtk::Label>("START FRESH");
    left->add_css_class("welcome-section-left");
    left->set_hexpand(true);
    left->set_halign(Gtk::Align::START);
    header->append(*left);
    auto* right = Gtk::make_managed<Gtk::Label>("Hover for shortcut");
    right->add_css_class("welcome-section-right");
    header->append(*right);
    actions->append(*header);
    // The list must hold at least one action: the first becomes the wide hero card and the rest
    // fill the grid.
    auto quick = WelcomeTabModel::quickActions(MulvoSessions::isInstalledLocally());
    actions->append(*makeHeroCard(quick[0]));
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_column_spacing(12);
    grid->set_row_spacing(12);
    grid->set_column_homogeneous(true);
    // Fills three columns row by row. The hero took index 0, so cells count from i - 1: action 5
    // is cell 4, which lands in column 1, row 1.
    for (std::size_t i = 1; i < quick.size(); ++i)
        grid->attach(*makeCard(quick[i]), static_cast<int>((i - 1) % 3), static_cast<int>((i - 1) / 3));
    actions->append(*grid);
    column_.append(*actions);

    // Recents
    auto* recents = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    auto* rHeader = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* rLeft = Gtk::make_managed<Gtk::Label>("PICK UP WHERE YOU LEFT OFF");
    rLeft->add_css_class("welcome-section-left");
    rLeft->set_hexpand(true);
    rLeft->set_halign(Gtk::Align::START);
    rHeader->append(*rLeft);
    filterBar_.add_css_class("filter-bar");
    rHeader->append(filterBar_);
    clearButton_.set_label("Clear all");
    clearButton_.add_css_class("clear-button");
    clearButton_.set_tooltip_text(
        "Remove all recent projects, canvases and web tabs from this list. SSH bookmarks are not touched.");
    clearButton_.signal_clicked().connect([this] {
        // A dialog is a top-level window that no container owns, so it is created with new and
        // deleted by its own response handler, whatever the answer was.
        auto* dialog = new Gtk::MessageDialog(*dynamic_cast<Gtk::Window*>(get_root()), "Clear all recents?",
                                              false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
        dialog->set_secondary_text(
            "Removes recent projects, canvases and web tabs from this list. SSH bookmarks "
            "and ssh/config hosts are left alone.");
        dialog->add_button("Cancel", Gtk::ResponseType::CANCEL);
        dialog->add_button("Clear all", Gtk::ResponseType::OK)->add_css_class("destructive-action");
        dialog->signal_response().connect([this, dialog](int r) {
            // Cancel and closing the dialog give other response codes, so they leave the recents
            // as they are.
            if (r == Gtk::ResponseType::OK) {
                model_.clearAll();
                rebuildRecents();
            }
            delete dialog;
        });
        dialog->show();
    });
    rHeader->append(clearButton_);
    recents->append(*rHeader);
    list_.add_css_class("recents-list");
    recents->append(list_);
    column_.append(*recents);

    set_child(column_);
    // The first fill also loads the hue rules that the cards above have just added, together with
    // those of the rows.
    rebuildRecents();
    flushHueStyles();

    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the view gets a key before the focused entry does. Otherwise the entry
    // would handle Enter itself before onKey could act on it.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(sigc::mem_fun(*this, &WelcomeTabView::onKey), false);
    add_controller(keys);
    // A widget can take focus properly only once it is on screen. Since isActive_ starts as true,
    // a new tab gets its focus from here: setActive(true) sees no change and does nothing.
    signal_map().connect([this] {
        if (isActive_) later(0.05, [this] { focusCommandBar(); });
    });
    // Both callbacks capture this, so the tokens are kept for the destructor to end the
    // observation.
    recentsToken_ = RecentStores::projects().observe([this] { rebuildRecents(); });
    sshHostsToken_ = RecentStores::sshHosts().observe([this] { rebuildRecents(); });
}

// Without this the stores would keep calling rebuildRecents on a destroyed view.
WelcomeTabView::~WelcomeTabView() {
    RecentStores::projects().unobserve(recentsToken_);
    RecentStores::sshHosts().unobserve(sshHostsToken_);
}

// Queues fn to run after the delay, and drops it if the view has been destroyed by then. The weak
// pointer expires together with alive_. It only tells whether the view still exists and does not
// keep it alive while fn runs.
void WelcomeTabView::later(double seconds, std::function<void()> fn) {
    std::weak_ptr<bool> alive = alive_;
    auto run = [alive, fn = std::move(fn)] {
        if (alive.lock()) fn();
    };
    if (seconds <= 0)
        MainQueue::async(std::move(run));
    else
        MainQueue::after(seconds, std::move(run));
}

// Asks for focus only on the change from inactive to active, so repeated calls do not pull the
// focus back to the command bar. The flag also switches onKey on and off.
void WelcomeTabView::setActive(bool active) {
    if (active && !isActive_) later(0.05, [this] { focusCommandBar(); });
    isActive_ = active;
}

void WelcomeTabView::focusCommandBar() {
    entry_.grab_focus();
}

// Returning true consumes the key; returning false lets it travel on to the focused widget.
bool WelcomeTabView::onKey(guint keyval, guint, Gdk::ModifierType state) {
    if (!isActive_) return false;
    // Keeps just the modifiers that make a different shortcut. Shift, Caps Lock and Num Lock are
    // left out, so Down still moves the selection while Num Lock is on.
    auto mods = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                         Gdk::ModifierType::SUPER_MASK);
    if (mods == Gdk::ModifierType(0)) {
        // The model's answer is passed on, so an Enter that activated nothing still reaches the
        // entry.
        if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) return model_.activateSelection();
        if (keyval == GDK_KEY_Down || keyval == GDK_KEY_Up) {
            model_.moveSelection(keyval == GDK_KEY_Down ? 1 : -1);
            // A row gets its "selected" class when it is built, so a moved selection shows only
            // after a rebuild.
            rebuildRecents();
            return true;
        }
    }
    // Ctrl+E opens the folder chooser, as the hero card shows.
    if (mods == Gdk::ModifierType::CONTROL_MASK &&
        (state & Gdk::ModifierType::SHIFT_MASK) != Gdk::ModifierType::SHIFT_MASK &&
        (keyval == GDK_KEY_e || keyval == GDK_KEY_E)) {
        // Both letter cases are accepted because Caps Lock changes the key value to E. Shift is
        // tested separately, since mods no longer contains it.
        WelcomeTabPayload p;
        p.kind = WelcomeTabPayload::Kind::openLocalProjectPicker;
        if (model_.onTransform) model_.onTransform(p);
        return true;
    }
    return false;
}

// Besides making the tile, this registers the rules for its hue, including those for the pill and
// arrow of a surrounding card. A card therefore needs a tile of the same hue inside it, and the
// caller must see to it that flushHueStyles runs afterwards.
Gtk::Widget* WelcomeTabView::makeIconTile(const std::string& symbol, int size, WelcomeHue hue) {
    auto cls = hueClass(hue);
    // All the colours share the hue and differ in lightness and chroma. The hue's own chroma is a
    // multiplier: at 1.0 the main colour has chroma 0.16, at 0.5 it has 0.08, and at 0 everything
    // turns grey.
    auto start = toHex(oklch(0.97, 0.03 * hue.chroma, hue.hue)),
         end = toHex(oklch(0.90, 0.07 * hue.chroma, hue.hue));
    auto main = toHex(oklch(0.5, 0.16 * hue.chroma, hue.hue)),
         pillFill = toHex(oklch(0.96, 0.04 * hue.chroma, hue.hue));
    auto& styles = hueStyles();
    // The trailing space makes the match exact. Without it, a search for ".hue-240-10" would also
    // hit ".hue-240-100" and the new hue would get no rules.
    if (styles.css.find("." + cls + " ") == std::string::npos) {
        // Doubled braces are how fmt writes a literal brace. The first rule has two selectors
        // because the class can sit on a surrounding card or on the tile itself, as it does in a
        // recent row.
        styles.css += fmt::format(
            ".{0} .icon-tile, .icon-tile.{0} {{ background-image: linear-gradient(135deg, {1}, {2}); "
            "border: 1px solid mix(@orvane_border, {3}, 0.18); color: {3}; }}\n"
            ".{0} .welcome-pill {{ background: {4}; color: {3}; border: 1px solid mix(@orvane_border, {3}, "
            "0.14); }}\n"
            ".{0}.welcome-card:hover .welcome-arrow {{ background: {3}; }}\n",
            cls, start, end, main, pillFill);
        styles.dirty = true;
    }
    auto* tile = Gtk::make_managed<Gtk::Box>();
    tile->add_css_class("icon-tile");
    tile->add_css_class(cls);
    if (size > 40) tile->add_css_class("large");
    tile->set_size_request(size, size);
    tile->set_valign(Gtk::Align::CENTER);
    // The three sizes in use, 28, 38 and 46, get symbols of 12, 16 and 18.
    auto* image = makeSymbolImage(symbol, size < 30 ? 12 : (size > 40 ? 18 : 16));
    // A fixed square: the symbol is centred and never widens the tile.
    image->set_size_request(size, size);
    // Setting this explicitly stops an expand flag of the child from spreading to the tile.
    tile->set_hexpand(false);
    tile->set_halign(Gtk::Align::START);
    tile->append(*image);
    return tile;
}

// Makes one label per key; an empty list gives an empty box that callers can still append.
Gtk::Widget* WelcomeTabView::makeKeyCaps(const std::vector<std::string>& keys) {
    auto* cluster = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
    cluster->add_css_class("kbd-cluster");
    cluster->set_valign(Gtk::Align::CENTER);
    for (const auto& k : keys) {
        auto* cap = Gtk::make_managed<Gtk::Label>(k);
        cap->add_css_class("kbd");
        cluster->append(*cap);
    }
    return cluster;
}

Gtk::Widget* WelcomeTabView::makeHeroCard(const QuickAction& a) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    // The button holds a box of several widgets instead of a plain label, so its accessible name
    // and description are set by hand.
    setAccessibleLabel(*button, a.title);
    setAccessibleDescription(*button, a.subtitle);
    button->add_css_class("welcome-card");
    button->add_css_class("hero");
    // The pill and arrow take their colours from this class on the button, through the rules that
    // makeIconTile adds for the same hue.
    button->add_css_class(hueClass(a.hue));
    button->add_css_class("flat");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 18);
    row->append(*makeIconTile(a.icon, 46, a.hue));
    auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    text->set_hexpand(true);
    text->set_valign(Gtk::Align::CENTER);
    auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* title = Gtk::make_managed<Gtk::Label>(a.title);
    title->add_css_class("welcome-card-title");
    titleRow->append(*title);
    auto* pill = Gtk::make_managed<Gtk::Label>("WORKSPACE");
    pill->add_css_class("welcome-pill");
    pill->set_valign(Gtk::Align::CENTER);
    titleRow->append(*pill);
    text->append(*titleRow);
    auto* sub = Gtk::make_managed<Gtk::Label>(a.subtitle);
    sub->add_css_class("welcome-card-subtitle");
    sub->set_halign(Gtk::Align::START);
    sub->set_wrap(true);
    text->append(*sub);
    row->append(*text);
    row->append(*makeKeyCaps(a.shortcut));
    auto* arrow = makeSymbolImage("arrow.right", 12);
    arrow->add_css_class("welcome-arrow");
    arrow->set_valign(Gtk::Align::CENTER);
    row->append(*arrow);
    button->set_child(*row);
    // The handler needs its own copy, because the action belongs to a list local to the
    // constructor and is gone by the time of a click.
    auto payload = a.payload;
    button->signal_clicked().connect([this, payload] {
        // The callback is read from the model at click time, so one assigned later through model()
        // takes effect on existing cards too.
        if (model_.onTransform) model_.onTransform(payload);
    });
    return button;
}

Gtk::Widget* WelcomeTabView::makeCard(const QuickAction& a) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    setAccessibleLabel(*button, a.title);
    setAccessibleDescription(*button, a.subtitle);
    button->add_css_class("welcome-card");
    button->add_css_class(hueClass(a.hue));
    button->add_css_class("flat");
    button->set_hexpand(true);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    box->set_valign(Gtk::Align::START);
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* tile = makeIconTile(a.icon, 38, a.hue);
    // The expanding tile takes the spare width and pushes the key caps to the right edge, while
    // the start alignment keeps the tile itself square.
    tile->set_hexpand(true);
    tile->set_halign(Gtk::Align::START);
    top->append(*tile);
    auto* caps = makeKeyCaps(a.shortcut);
    caps->set_valign(Gtk::Align::START);
    top->append(*caps);
    box->append(*top);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    auto* title = Gtk::make_managed<Gtk::Label>(a.title);
    title->add_css_class("welcome-card-title");
    title->set_halign(Gtk::Align::START);
    title->set_wrap(true);
    texts->append(*title);
    auto* sub = Gtk::make_managed<Gtk::Label>(a.subtitle);
    sub->add_css_class("welcome-card-subtitle");
    sub->set_halign(Gtk::Align::START);
    sub->set_xalign(0);
    sub->set_wrap(true);
    // The two-line limit works only together with wrapping and ellipsizing, so the three settings
    // belong together.
    sub->set_lines(2);
    sub->set_ellipsize(Pango::EllipsizeMode::END);
    texts->append(*sub);
    box->append(*texts);
    button->set_child(*box);
    auto payload = a.payload;
    button->signal_clicked().connect([this, payload] {
        if (model_.onTransform) model_.onTransform(payload);
    });
    return button;
}

// The index is the item's position in the filtered list, the same numbering as the model's
// selectedRecentIndex.
Gtk::Widget* WelcomeTabView::makeRow(const RecentItem& item, int index) {
    auto look = lookOf(item.kind);
    auto* button = Gtk::make_managed<Gtk::Button>();
    setAccessibleLabel(*button, "Open " + item.name);
    setAccessibleDescription(*button, item.path);
    button->add_css_class("recent-row");
    button->add_css_class("flat");
    if (model_.selectedRecentIndex == index) button->add_css_class("selected");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->append(*makeIconTile(look.symbol, 28, {look.hue, 1.0}));
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    texts->set_hexpand(true);
    auto* name = Gtk::make_managed<Gtk::Label>(item.name);
    name->add_css_class("recent-name");
    name->set_halign(Gtk::Align::START);
    name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    texts->append(*name);
    auto* path = Gtk::make_managed<Gtk::Label>(item.path);
    path->add_css_class("recent-path");
    path->set_halign(Gtk::Align::START);
    // Cutting in the middle keeps both the start of a long path and its last component readable.
    path->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    texts->append(*path);
    row->append(*texts);
    auto* badge = Gtk::make_managed<Gtk::Label>(look.badge);
    badge->add_css_class("recent-badge");
    badge->add_css_class(hueClass({look.hue, 1.0}));
    badge->set_valign(Gtk::Align::CENTER);
    row->append(*badge);
    auto* time = Gtk::make_managed<Gtk::Label>(item.timestamp);
    time->add_css_class("recent-time");
    time->set_xalign(1);
    row->append(*time);
    button->set_child(*row);
    // Copied because the item lives in a vector local to rebuildRecents, while the row stays until
    // the next rebuild.
    auto payload = item.payload;
    button->signal_clicked().connect([this, payload] {
        if (model_.onTransform) model_.onTransform(payload);
    });
    return button;
}

// Recreates pills and rows from the model instead of updating them in place, so no pointer to one
// of them may be kept across a call. The widgets are managed, and removing them from their box
// releases them.
void WelcomeTabView::rebuildRecents() {
    while (auto* child = filterBar_.get_first_child())
        filterBar_.remove(*child);
    auto counts = model_.counts();
    const std::pair<RecentFilter, const char*> pills[] = {{RecentFilter::all, "All"},
                                                          {RecentFilter::projects, "Projects"},
                                                          {RecentFilter::web, "Web"},
                                                          {RecentFilter::canvas, "Canvas"},
                                                          {RecentFilter::ssh, "SSH"}};
    for (auto [filter, label] : pills) {
        auto* pill = Gtk::make_managed<Gtk::Button>();
        pill->add_css_class("filter-pill");
        if (model_.activeFilter == filter) pill->add_css_class("selected");
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        box->append(*Gtk::make_managed<Gtk::Label>(label));
        auto* count = Gtk::make_managed<Gtk::Label>(fmt::format("{}", counts[filter]));
        count->add_css_class("count");
        box->append(*count);
        pill->set_child(*box);
        // Clicking a pill leaves the focus where it was, so the user can go on typing in the
        // command bar.
        pill->set_focus_on_click(false);
        pill->signal_clicked().connect([this, f = filter] {
            model_.setFilter(f);
            // A rebuild removes the very pill whose click is being handled, so it is queued to run
            // after the signal has finished. The filter itself changes at once.
            later(0, [this] { rebuildRecents(); });
        });
        filterBar_.append(*pill);
    }
    clearButton_.set_visible(model_.hasClearableRecents());

    while (auto* child = list_.get_first_child())
        list_.remove(*child);
    auto items = model_.filteredRecents();
    if (items.empty()) {
        auto* empty = Gtk::make_managed<Gtk::Label>("Nothing matches \"" + model_.searchQuery + "\".");
        empty->add_css_class("recents-empty");
        list_.append(*empty);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        list_.append(*makeRow(items[i], static_cast<int>(i)));
        // Dividers go between rows only: three items get two. As a result, item i is child 2i of
        // list_, not child i.
        if (i + 1 < items.size()) {
            auto* divider = Gtk::make_managed<Gtk::Box>();
            divider->add_css_class("recent-divider");
            list_.append(*divider);
        }
    }
    // The hint comes from the model state that a rebuild reflects, so it is refreshed on the same
    // occasions.
    updateHint();
    flushHueStyles();
}

void WelcomeTabView::flushHueStyles() {
    // One parse for all the hues a rebuild added.
    auto& styles = hueStyles();
    if (!styles.dirty) return;
    styles.dirty = false;
    // Loading replaces everything the provider held before, so the whole accumulated text is
    // passed, not just the new rules.
    styles.provider->load_from_data(styles.css);
}

// When the model offers no hint, the box is hidden and keeps its old label and icon, which are
// overwritten before it is used again.
void WelcomeTabView::updateHint() {
    auto hint = model_.commandBarHint();
    hint_.set_visible(hint.has_value());
    if (hint) {
        hintLabel_.set_text(hint->label);
        hintIcon_.set_from_icon_name(OrvaneIcons::iconName(hint->icon));
    }
}

} // namespace orvane
