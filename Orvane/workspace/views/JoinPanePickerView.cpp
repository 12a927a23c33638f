/*
 * Builds and shows a card that lists joinable panes and reports the one chosen. The constructor
 * makes the fixed frame once and starts hidden; present() then swaps in a new body, either a
 * scrolling list of rows or a single "nothing here" label, and shows the view. Widget visibility
 * is the open state, so dismiss() only hides the view and leaves the old body to an idle callback.
 * body_ points at the widget currently inside card_, and is null when there is none.
 */
#include "workspace/views/JoinPanePickerView.h"

#include "platform/ui/OrvaneGtk.h"
#include "workspace/ProjectTab.h"
#include "workspace/views/PaneViewSupport.h"

namespace orvane {

namespace {

Gtk::Button* makeRow(const JoinPanePicker::Row& row) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    button->add_css_class("join-picker-row");
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    line->append(*makeSymbolImage("terminal", 11));
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    texts->set_hexpand(true);
    auto* title = Gtk::make_managed<Gtk::Label>(row.tabName);
    title->set_xalign(0);
    title->set_ellipsize(Pango::EllipsizeMode::END);
    title->add_css_class("join-picker-row-title");
    auto* detail = Gtk::make_managed<Gtk::Label>(row.detail);
    detail->set_xalign(0);
    detail->set_ellipsize(Pango::EllipsizeMode::END);
    detail->add_css_class("dim-label");
    detail->add_css_class("join-picker-row-detail");
    texts->append(*title);
    texts->append(*detail);
    line->append(*texts);
    button->set_child(*line);
    // A disabled row stays in the list but emits no click, so its pane can't be chosen. When a
    // reason is given, it is put in the accessible description rather than in the visible text.
    button->set_sensitive(row.isEnabled);
    // A tab "api" with detail "zsh" is announced as "Join api: zsh".
    setAccessibleLabel(*button, "Join " + row.tabName + ": " + row.detail);
    if (row.reason) setAccessibleDescription(*button, *row.reason);
    return button;
}

} // namespace

JoinPanePickerView::JoinPanePickerView() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    installPaneStyles();
    add_css_class("join-picker-scrim");
    set_hexpand(true);
    set_vexpand(true);
    card_.add_css_class("join-picker-card");
    card_.set_size_request(320, -1);
    // Centring keeps the card at its own size although it is given the whole area, so the space
    // around it still belongs to this box. The pick() test below depends on that.
    card_.set_halign(Gtk::Align::CENTER);
    card_.set_valign(Gtk::Align::CENTER);
    card_.set_vexpand(true);
    setAccessibleLabel(card_, "Join Pane From...");
    auto* title = Gtk::make_managed<Gtk::Label>("Join Pane From...");
    title->add_css_class("join-picker-title");
    title->set_margin_top(12);
    title->set_margin_bottom(12);
    card_.append(*title);
    append(card_);
    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect(life_.guard([this](int, double x, double y) {
        // Only a click on the dimmed window itself closes; the card takes its own clicks.
        if (pick(x, y) == this) dismiss();
    }));
    add_controller(click);
    set_visible(false);
}

void JoinPanePickerView::present(const std::vector<std::shared_ptr<ProjectTab>>& tabs, const ProjectTab& currentTab,
                                 OnSelect onSelect) {
    // A body can still be here if the view is presented while open, or again before the idle
    // cleanup has run.
    if (body_) {
        card_.remove(*body_);
        body_ = nullptr;
    }
    auto rows = JoinPanePicker::rows(tabs, currentTab);
    if (rows.empty()) {
        auto* empty = Gtk::make_managed<Gtk::Label>("No other panes available");
        empty->add_css_class("dim-label");
        empty->add_css_class("join-picker-empty");
        empty->set_margin(12);
        body_ = empty;
    } else {
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        list->set_margin_start(12);
        list->set_margin_end(12);
        list->set_margin_bottom(12);
        for (auto& row : rows) {
            auto* button = makeRow(row);
            // The handler runs after the local rows vector is gone, so it takes copies. The copied
            // tab pointer keeps that tab alive as long as the button exists.
            auto tab = row.tab;
            UUID leaf = row.leaf.id;
            button->signal_clicked().connect(life_.guard([this, tab, leaf, onSelect] {
                // Hiding comes first, so the picker is already closed when onSelect starts moving
                // panes.
                dismiss();
                if (onSelect) onSelect(tab, leaf);
            }));
            list->append(*button);
        }
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        // Rows do not scroll sideways; long labels are ellipsized instead. The height follows the
        // content up to 300: a 180-pixel list takes 180, a 900-pixel one takes 300 and scrolls.
        scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll->set_propagate_natural_height(true);
        scroll->set_max_content_height(300);
        scroll->set_child(*list);
        body_ = scroll;
    }
    card_.append(*body_);
    set_visible(true);
}

void JoinPanePickerView::dismiss() {
    if (!get_visible()) return;
    set_visible(false);
    // The chosen row's button is still running its handler: its rows go on a later turn.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &JoinPanePickerView::dropHiddenBody));
}

void JoinPanePickerView::dropHiddenBody() {
    // If present() ran between dismiss() and this idle call, the view is visible again and body_
    // is the new body, which must stay.
    if (get_visible() || !body_) return;
    card_.remove(*body_);
    body_ = nullptr;
}

} // namespace orvane
