/*
 * Shows a row of pills for tabs that want attention, sized to the free space in the title bar. The
 * tray model holds the items, and its change observer, a twice-a-second timer and each new
 * allocation feed into one deferred rebuild. That rebuild sorts by urgency, measures each label,
 * asks AttentionLayout how many pills fit and at what width, and puts the rest behind a "+N"
 * button. Opening an item activates its tab and then dismisses it from the tray.
 */
#include "agents/views/AttentionPills.h"

#include "agents/AttentionLayout.h"
#include "agents/AttentionTray.h"
#include "foundation/AppSettings.h"
#include "shell/OrvaneAppStateCoordinator.h"
#include "shell/views/ShellViewHelpers.h"
#include "workspace/ProjectTab.h"
#include "workspace/TerminalPane.h"

#include <glibmm/markup.h>

#include <chrono>
#include <cmath>

namespace orvane {
namespace {

const char* separator = "  \u203A  ";

struct Look {
    const char* symbol;
    const char* cssClass;
    const char* text;
};

Look lookOf(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::waiting:
        return {"hand.raised.fill", "attention-waiting", "Waiting for you"};
    case AttentionKind::finished:
        return {"checkmark.circle.fill", "attention-finished", "Finished"};
    case AttentionKind::other:
        break;
    }
    return {"bell.fill", "attention-other", "Notification"};
}

// The kind's symbol in its tint.
Gtk::Image* kindSymbol(const Look& look, int size) {
    auto* symbol = makeSymbolImage(look.symbol, size);
    symbol->add_css_class("attention-symbol");
    symbol->add_css_class(look.cssClass);
    return symbol;
}

// Lower means more urgent, so an ascending sort puts waiting first.
int urgency(AttentionKind kind) {
    return kind == AttentionKind::waiting ? 0 : kind == AttentionKind::finished ? 1 : 2;
}

// The provider is added for the whole display, so it is built once however many bars exist. Each
// kind gets its own tint, while size and shape are shared.
void installStyles() {
    static bool done = false;
    if (done) return;
    done = true;
    auto css = Gtk::CssProvider::create();
    std::string text;
    for (auto [name, tint] : {std::pair{"attention-waiting", "245, 140, 33"}, std::pair{"attention-finished", "51, 179, 102"},
                              std::pair{"attention-other", "53, 132, 228"}}) {
        std::string t = tint;
        text += std::string(".attention-pill.") + name + " { background: rgba(" + t + ", 0.13); border: 1px solid rgba(" +
                t + ", 0.35); } ";
        text += std::string(".attention-pill.") + name + ":hover { background: rgba(" + t +
                ", 0.22); border-color: rgba(" + t + ", 0.6); } ";
        text += std::string(".attention-symbol.") + name + " { color: rgb(" + t + "); } ";
    }
    text += ".attention-pill { border-radius: 999px; padding: 5px 10px 5px 8px; min-height: 0; box-shadow: none; } "
            ".attention-overflow { padding: 5px 9px; min-width: 22px; font-weight: 600; font-size: 11.5pt; } "
            ".attention-row { border-radius: 6px; padding: 6px 8px; } ";
    css->load_from_data(text);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Styles the last part strongly and the ones before it faintly, with a paler separator between.
// The parts are escaped because a tab called "a & b" would otherwise make the markup invalid.
// textWidth measures this same markup, so a change of font size here also changes the layout.
std::string pathMarkup(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += "<span size=\"9pt\" weight=\"600\" alpha=\"45%\">" + std::string(separator) + "</span>";
        auto text = Glib::Markup::escape_text(parts[i]).raw();
        if (i + 1 == parts.size())
            out += "<span size=\"11.5pt\" weight=\"600\">" + text + "</span>";
        else
            out += "<span size=\"11.5pt\" alpha=\"70%\">" + text + "</span>";
    }
    return out;
}

// How long ago, in the short form a glance needs.
std::string elapsedSince(std::chrono::system_clock::time_point at) {
    // Whole units are cut, not rounded: 59 s is "now", 119 s is "1 min ago" and 7199 s is "1 h
    // ago". A time in the future gives a negative count and also reads "now".
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - at).count();
    if (seconds < 60) return "now";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min ago";
    if (seconds < 86400) return std::to_string(seconds / 3600) + " h ago";
    return std::to_string(seconds / 86400) + " d ago";
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? between : "") + parts[i];
    return out;
}

// Pairs an item with its path as found at rebuild time, so measuring, drawing and the accessible
// text all use the same names.
struct Pill {
    AttentionItem item;
    std::vector<std::string> path;
};

class AttentionPillsBar : public Gtk::Box {
public:
    // The widget passed as beside is kept by reference and measured on every timer tick, so it
    // must outlive the bar.
    AttentionPillsBar(std::shared_ptr<OrvaneAppStateCoordinator> window, Gtk::Widget& beside)
        : Gtk::Box(Gtk::Orientation::HORIZONTAL, static_cast<int>(AttentionLayout::spacing)), window_(std::move(window)),
          beside_(beside) {
        installStyles();
        set_valign(Gtk::Align::CENTER);
        add_css_class("attention-pills");
        // The tray asks the window through these callbacks. They and the observer are set before
        // start, so they are in place for whatever start brings about.
        tray_.holdsTab = [this](const UUID& id) { return tabOf(id) != nullptr; };
        tray_.shownTab = [this]() -> std::optional<UUID> {
            // The window's callbacks can be unset, so each is tested before it is called.
            return window_->activeTabID ? window_->activeTabID() : std::nullopt;
        };
        tray_.showNotificationBubble = [] { return AppSettings::shared().showNotificationBubble(); };
        tray_.addObserver([this] { rebuildSoon(); });
        tray_.start();
        // Switching to a tab answers its pill; a closed tab takes its pill along.
        watch_ = Glib::signal_timeout().connect(
            [this] {
                auto shown = tray_.shownTab();
                for (const auto& item : tray_.items())
                    if ((shown && item.tabID == *shown) || !tabOf(item.tabID)) {
                        tray_.dismiss(item.tabID);
                        // Leaves the loop after one dismissal, because the list being walked may
                        // just have changed. Further items wait for the next tick, half a second
                        // later.
                        break;
                    }
                // Measured here as well because the neighbour can move without this bar getting a
                // new size.
                measureRoom();
                return true;
            },
            500);
    }
    ~AttentionPillsBar() override {
        // Both callbacks hold a bare this, so neither may fire once the bar is gone.
        watch_.disconnect();
        pending_.disconnect();
    }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override {
        Gtk::Box::size_allocate_vfunc(width, height, baseline);
        measureRoom();
    }

private:
    // A linear search by id; null means that the tab has closed or that the window offers no list
    // of tabs.
    std::shared_ptr<ProjectTab> tabOf(const UUID& id) const {
        if (!window_->tabs) return nullptr;
        for (const auto& tab : window_->tabs())
            if (tab && tab->id == id) return tab;
        return nullptr;
    }

    // The tab, then the pane, when the tab has more than one.
    std::vector<std::string> pathOf(const AttentionItem& item) const {
        auto tab = tabOf(item.tabID);
        if (!tab) return {};
        std::string leaf;
        // The pane is looked up only if the tab is split into several and the item names a
        // session. Its own name is preferred, then the terminal's title.
        if (tab->splitRoot && item.sessionID && tab->splitRoot->leafCount() > 1) {
            for (const auto& l : tab->splitRoot->allLeaves()) {
                auto* s = l.content.session();
                if (!s || s->id != *item.sessionID) continue;
                leaf = l.paneName.value_or(s->title.value_or(""));
            }
        }
        // If no pane name was found, the tab's name is passed in its place.
        return AttentionTray::path(std::nullopt, tab->name, leaf.empty() ? tab->name : leaf);
    }

    // The free width from the bar's start to the title-bar widget beside it.
    void measureRoom() {
        // Positions mean nothing while either widget is unmapped, so the last known room stays in
        // force.
        if (!beside_.get_mapped() || !get_mapped()) return;
        graphene_point_t origin{0, 0}, at{0, 0};
        if (!gtk_widget_compute_point(beside_.gobj(), GTK_WIDGET(gobj()), &origin, &at)) return;
        // Keeps a 12 pixel gap before the neighbour and rounds down: an x of 412.6 leaves 400. A
        // neighbour closer than the gap gives 0, not a negative width.
        double room = std::floor(std::max(0.0, static_cast<double>(at.x) - 12));
        // Rebuilding can cause a new allocation, which measures again; without this test the two
        // would keep triggering each other.
        if (room_ && *room_ == room) return;
        room_ = room;
        rebuildSoon();
    }

    // Never from inside a pill's own click or the title bar's layout.
    void rebuildSoon() {
        // Requests that arrive before the idle callback runs are merged into one rebuild.
        if (pending_.connected()) return;
        pending_ = Glib::signal_idle().connect([this] {
            rebuild();
            return false;
        });
    }

    // Lays the text out with the bar's own Pango settings and rounds up, so a width taken from it
    // never falls short by a fraction of a pixel.
    double textWidth(const std::vector<std::string>& parts) {
        if (parts.empty()) return 0;
        auto layout = create_pango_layout("");
        layout->set_markup(pathMarkup(parts));
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        return std::ceil(static_cast<double>(w));
    }

    void rebuild() {
        // The whole row is built anew each time; the pills are managed widgets, so removing them
        // from the bar releases them.
        while (auto* child = get_first_child())
            remove(*child);
        std::vector<Pill> pills;
        for (const auto& item : tray_.items())
            if (tabOf(item.tabID)) pills.push_back({item, pathOf(item)});
        // The stable sort keeps the tray's order within one kind: finished A, waiting B, finished
        // C becomes B, A, C. Since the overflow takes the end of the list, the least urgent are
        // hidden first.
        std::stable_sort(pills.begin(), pills.end(),
                         [](const Pill& a, const Pill& b) { return urgency(a.item.kind) < urgency(b.item.kind); });
        std::vector<double> ideal;
        for (const auto& p : pills)
            ideal.push_back(textWidth(p.path) + AttentionLayout::chrome);
        // The ideal width is the text plus the fixed chrome. room_ is still empty until the first
        // measurement, and the layout gets it in that form.
        auto widths = AttentionLayout::layout(ideal, room_);
        // The widths belong to the first pills in order, so there must not be more of them than
        // pills. With 5 pills and 3 widths, three are drawn and the last two go to overflow.
        for (std::size_t i = 0; i < widths.size(); ++i)
            append(*pill(pills[i], widths[i]));
        if (widths.size() < pills.size())
            append(*overflow(std::vector<Pill>(pills.begin() + static_cast<long>(widths.size()), pills.end())));
    }

    void open(const AttentionItem& item) {
        // The tab is activated first, and the item is then dismissed even if the window offers no
        // way to switch.
        if (window_->setActiveTabID) window_->setActiveTabID(item.tabID);
        tray_.dismiss(item.tabID);
    }

    // The path's last parts that fit the pill's text room; the pane alone when none do.
    std::vector<std::string> shownParts(const std::vector<std::string>& path, double width) {
        double room = width - AttentionLayout::chrome;
        if (path.size() < 2 || textWidth(path) <= room) return path;
        for (std::size_t drop = 1; drop < path.size(); ++drop) {
            std::vector<std::string> rest(path.begin() + static_cast<long>(drop), path.end());
            if (textWidth(rest) <= room) return rest;
        }
        return {path.back()};
    }

    Gtk::Widget* pill(const Pill& p, double width) {
        auto look = lookOf(p.item.kind);
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->add_css_class("attention-pill");
        button->add_css_class(look.cssClass);
        button->add_css_class("flat");
        // The computed width becomes the minimum, while -1 leaves the height to the content.
        button->set_size_request(static_cast<int>(width), -1);
        button->set_hexpand(false);
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
        auto* symbol = kindSymbol(look, 10);
        row->append(*symbol);
        auto* text = Gtk::make_managed<Gtk::Label>();
        text->set_markup(pathMarkup(shownParts(p.path, width)));
        text->set_ellipsize(Pango::EllipsizeMode::END);
        // Keeps the label's natural width tiny, so a long name cannot push the pill beyond its
        // assigned width. The label still fills the button because it expands.
        text->set_max_width_chars(1);
        text->set_hexpand(true);
        text->set_xalign(0);
        row->append(*text);
        button->set_child(*row);
        // Uses the full path, so a screen reader hears the parts that the narrow pill leaves out.
        setAccessibleLabel(*button, std::string(look.text) + ": " + joined(p.path, ", "));
        setAccessibleDescription(*button, "Opens the tab");
        // Copied because p lives in a list local to rebuild, which is gone by the time a handler
        // runs.
        auto item = p.item;
        button->signal_clicked().connect([this, item] { open(item); });

        // The message, after the pointer has rested on the pill for a moment.
        auto* detail = Gtk::make_managed<Gtk::Popover>();
        detail->set_parent(*button);
        // An autohiding popover would grab the input, but this one must merely follow the pointer
        // and leave the pill clickable.
        detail->set_autohide(false);
        detail->set_position(Gtk::PositionType::BOTTOM);
        detail->set_child(*detailView(p));
        // The popover was attached by set_parent and is not an ordinary child of the button, so it
        // has to be detached by hand when the button goes.
        button->signal_destroy().connect([detail] { detail->unparent(); });
        // Shared by the enter, leave and destroy handlers, so that they all act on the same timer.
        auto pending = std::make_shared<sigc::connection>();
        auto motion = Gtk::EventControllerMotion::create();
        motion->signal_enter().connect([pending, detail](double, double) {
            // Cancels an earlier timer first, so that entering twice cannot leave two of them
            // running.
            pending->disconnect();
            *pending = Glib::signal_timeout().connect(
                [detail] {
                    detail->popup();
                    return false;
                },
                350);
        });
        motion->signal_leave().connect([pending, detail] {
            // Covers both cases: leaving within 350 ms cancels the opening, and leaving later
            // closes what is already open.
            pending->disconnect();
            detail->popdown();
        });
        button->add_controller(motion);
        // Without this a timer started just before a rebuild could fire for a popover that has
        // been released.
        button->signal_destroy().connect([pending] { pending->disconnect(); });

        auto menu = Gtk::GestureClick::create();
        // The button's own click signal handles the primary button, so this gesture is limited to
        // the secondary one.
        menu->set_button(GDK_BUTTON_SECONDARY);
        menu->signal_pressed().connect([this, button, item](int, double x, double y) {
            ClosureMenu({ClosureNSMenuItem("Open", std::nullopt, [this, item] { open(item); }),
                         ClosureNSMenuItem("Dismiss", std::nullopt, [this, item] { tray_.dismiss(item.tabID); }),
                         ClosureNSMenuItem("Dismiss All", std::nullopt, [this] { tray_.dismissAll(); })})
                .popup(*button, x, y);
        });
        button->add_controller(menu);
        return button;
    }

    // Builds the hover card from top to bottom: kind, source and age, then the path, the message
    // and a hint. It is filled once when the pill is made, except for the age, which is set on
    // each mapping.
    Gtk::Widget* detailView(const Pill& p) {
        auto look = lookOf(p.item.kind);
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        column->set_margin(12);
        column->set_size_request(300, -1);
        auto* head = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* symbol = kindSymbol(look, 11);
        head->append(*symbol);
        auto* source = Gtk::make_managed<Gtk::Label>();
        // The source is escaped for the same reason as the names in pathMarkup.
        source->set_markup("<span size=\"12pt\" weight=\"600\">" + Glib::Markup::escape_text(p.item.source).raw() +
                           "</span>");
        head->append(*source);
        auto* kind = Gtk::make_managed<Gtk::Label>(look.text);
        kind->add_css_class("dim-label");
        head->append(*kind);
        auto* when = Gtk::make_managed<Gtk::Label>();
        when->add_css_class("dim-label");
        // Expanding with the text aligned to the end pushes the age to the far side of the header.
        when->set_hexpand(true);
        when->set_xalign(1);
        when->set_margin_start(12);
        // Told afresh each time the detail opens.
        when->signal_map().connect([when, at = p.item.receivedAt] { when->set_text(elapsedSince(at)); });
        head->append(*when);
        column->append(*head);
        auto* where = Gtk::make_managed<Gtk::Label>(joined(p.path, " \u203A "));
        where->add_css_class("dim-label");
        where->set_xalign(0);
        where->set_wrap(true);
        where->set_lines(2);
        where->set_ellipsize(Pango::EllipsizeMode::END);
        column->append(*where);
        column->append(*Gtk::make_managed<Gtk::Separator>());
        auto* message = Gtk::make_managed<Gtk::Label>(p.item.message);
        message->set_xalign(0);
        message->set_wrap(true);
        // At most eight lines are shown and the rest ends in an ellipsis, so a long message cannot
        // make the card grow without limit.
        message->set_lines(8);
        message->set_ellipsize(Pango::EllipsizeMode::END);
        message->set_max_width_chars(40);
        column->append(*message);
        auto* hint = Gtk::make_managed<Gtk::Label>("Click to open");
        hint->add_css_class("dim-label");
        hint->set_xalign(0);
        column->append(*hint);
        return column;
    }

    // Gathers the pills that did not fit behind one button with a list. Its tint is that of the
    // most urgent hidden item, so one waiting item among finished ones still shows as waiting.
    Gtk::Widget* overflow(std::vector<Pill> hidden) {
        auto most = AttentionKind::other;
        for (const auto& p : hidden)
            if (urgency(p.item.kind) < urgency(most)) most = p.item.kind;
        auto* button = Gtk::make_managed<Gtk::MenuButton>();
        button->add_css_class("attention-pill");
        button->add_css_class("attention-overflow");
        button->add_css_class(lookOf(most).cssClass);
        // Counts only the hidden items: 5 pills with 3 drawn give "+2".
        button->set_label("+" + std::to_string(hidden.size()));
        button->set_always_show_arrow(false);
        button->set_tooltip_text(std::to_string(hidden.size()) + " more");
        setAccessibleLabel(*button, std::to_string(hidden.size()) + " more");
        auto* popover = Gtk::make_managed<Gtk::Popover>();
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        list->set_margin(6);
        list->set_size_request(320, -1);
        for (const auto& p : hidden) {
            auto look = lookOf(p.item.kind);
            auto* row = Gtk::make_managed<Gtk::Button>();
            row->add_css_class("flat");
            row->add_css_class("attention-row");
            auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            auto* symbol = kindSymbol(look, 11);
            symbol->set_valign(Gtk::Align::START);
            line->append(*symbol);
            auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            auto* path = Gtk::make_managed<Gtk::Label>();
            // The list is wider than a pill, so the full path is set here without shownParts; the
            // ellipsis handles one that is still too long.
            path->set_markup(pathMarkup(p.path));
            path->set_xalign(0);
            path->set_ellipsize(Pango::EllipsizeMode::END);
            texts->append(*path);
            auto* message = Gtk::make_managed<Gtk::Label>(p.item.message);
            message->add_css_class("dim-label");
            message->set_xalign(0);
            message->set_wrap(true);
            message->set_lines(2);
            message->set_ellipsize(Pango::EllipsizeMode::END);
            texts->append(*message);
            line->append(*texts);
            row->set_child(*line);
            setAccessibleLabel(*row, std::string(look.text) + ": " + joined(p.path, ", "));
            // The handler outlives the hidden list, so it keeps its own copy of the item.
            auto item = p.item;
            // The list closes before the tab opens.
            row->signal_clicked().connect([this, popover, item] {
                popover->popdown();
                open(item);
            });
            list->append(*row);
        }
        auto* divider = Gtk::make_managed<Gtk::Separator>();
        divider->set_margin_top(4);
        divider->set_margin_bottom(4);
        list->append(*divider);
        auto* all = Gtk::make_managed<Gtk::Button>("Dismiss All");
        all->add_css_class("flat");
        all->set_halign(Gtk::Align::START);
        all->signal_clicked().connect([this, popover] {
            // Closed first, because dismissing can trigger a rebuild that removes this button
            // along with its popover.
            popover->popdown();
            tray_.dismissAll();
        });
        list->append(*all);
        popover->set_child(*list);
        button->set_popover(*popover);
        return button;
    }

    std::shared_ptr<OrvaneAppStateCoordinator> window_;
    Gtk::Widget& beside_;
    AttentionTrayModel tray_;
    // Empty until both widgets have been mapped and measured once.
    std::optional<double> room_;
    // watch_ repeats for the life of the bar; pending_ is connected only while a rebuild is
    // waiting.
    sigc::connection watch_, pending_;
};

} // namespace

// The widget is managed, so the container it is added to takes over its lifetime.
Gtk::Widget* makeAttentionPillsBar(std::shared_ptr<OrvaneAppStateCoordinator> window, Gtk::Widget& beside) {
    return Gtk::make_managed<AttentionPillsBar>(std::move(window), beside);
}

} // namespace orvane
