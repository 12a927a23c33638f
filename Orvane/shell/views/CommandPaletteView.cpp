/*
 * Shows a search entry over a list of commands and runs the chosen one. Typing, the arrow keys and
 * present all lead to rebuild, which refilters the commands and recreates the rows from filtered_
 * and selectedIndex_. Enter and row clicks both end in executeSelected, which reads the same two
 * members. The rows and filtered_ therefore have to be replaced together.
 */
#include "shell/views/CommandPaletteView.h"

#include "platform/MainQueue.h"

namespace orvane {

CommandPaletteView::CommandPaletteView(std::function<void()> onClose)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), onClose_(std::move(onClose)) {
    add_css_class("palette");
    set_size_request(500, -1);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    set_margin_top(80);
    auto* search = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    search->add_css_class("palette-search");
    search->append(*makeSymbolImage("magnifyingglass", 16));
    entry_.set_placeholder_text("Type a command...");
    entry_.set_has_frame(false);
    entry_.set_hexpand(true);
    search->append(entry_);
    append(*search);
    append(*Gtk::make_managed<Gtk::Separator>());
    rows_.add_css_class("palette-list");
    scroller_.set_child(rows_);
    // The list grows with its rows up to 300 and scrolls only beyond that; it never scrolls
    // sideways.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_max_content_height(300);
    scroller_.set_propagate_natural_height(true);
    append(scroller_);

    entry_.signal_changed().connect([this] {
        // A new text gives a new list, so the old position means nothing and the highlight returns
        // to the first match.
        selectedIndex_ = 0;
        rebuild();
    });
    entry_.signal_activate().connect([this] { executeSelected(); });
    auto keys = Gtk::EventControllerKey::create();
    // Capture phase lets the palette see Up, Down and Escape before the focused entry can use
    // them. Other keys return false and reach the entry as usual.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval == GDK_KEY_Up) {
                if (selectedIndex_ > 0) --selectedIndex_;
                rebuild();
                return true;
            }
            if (keyval == GDK_KEY_Down) {
                // The selection stops at both ends without wrapping. The cast matters for an empty
                // list: the limit becomes -1 and the index stays 0, whereas unsigned 0 - 1 would
                // be a huge number.
                if (selectedIndex_ < static_cast<int>(filtered_.size()) - 1) ++selectedIndex_;
                rebuild();
                return true;
            }
            if (keyval == GDK_KEY_Escape) {
                if (onClose_) onClose_();
                return true;
            }
            return false;
        },
        false);
    add_controller(keys);
}

void CommandPaletteView::present() {
    entry_.set_text("");
    selectedIndex_ = 0;
    // Called directly because clearing an entry that is already empty need not report a change.
    rebuild();
    MainQueue::async([this] {
        entry_.grab_focus();
        selectedIndex_ = 0;
    });
}

// Commands are gathered again from the current context on each call, arrow keys included, so the
// list follows the context and not just the typed text.
void CommandPaletteView::rebuild() {
    filtered_ = CommandPaletteModel::filteredCommands(
        CommandPaletteModel::allCommands(PaletteContext::current()), entry_.get_text());
    while (auto* child = rows_.get_first_child())
        rows_.remove(*child);
    if (filtered_.empty()) {
        auto* empty = Gtk::make_managed<Gtk::Label>("No commands found");
        empty->add_css_class("palette-empty");
        rows_.append(*empty);
        // With no rows there is nothing to highlight or scroll to.
        return;
    }
    Gtk::Widget* selected = nullptr;
    for (std::size_t i = 0; i < filtered_.size(); ++i) {
        const auto& item = filtered_[i];
        auto* row = Gtk::make_managed<Gtk::Button>();
        row->add_css_class("palette-row");
        row->add_css_class("flat");
        if (static_cast<int>(i) == selectedIndex_) {
            row->add_css_class("selected");
            selected = row;
        }
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        auto* icon = makeSymbolImage(item.icon, 11);
        icon->set_size_request(20, -1);
        box->append(*icon);
        auto* title = Gtk::make_managed<Gtk::Label>(item.title);
        title->add_css_class("title");
        title->set_hexpand(true);
        title->set_halign(Gtk::Align::START);
        box->append(*title);
        auto* source = Gtk::make_managed<Gtk::Label>(item.pluginID);
        source->add_css_class("source");
        box->append(*source);
        row->set_child(*box);
        // Keeps keyboard focus in the entry when a row is clicked.
        row->set_focus_on_click(false);
        // The captured i is a position in filtered_ as it was when this row was made, which holds
        // because a rebuild replaces both.
        row->signal_clicked().connect([this, i] {
            selectedIndex_ = static_cast<int>(i);
            executeSelected();
        });
        rows_.append(*row);
    }
    if (selected) {
        // Keep the highlighted entry in view. Tracked: the next keystroke's rebuild or the
        // palette closing can free the row before the idle runs.
        Glib::signal_idle().connect_once(sigc::track_object(
            [this, selected] {
                double y = 0;
                if (selected->translate_coordinates(rows_, 0, 0, y, y)) {
                    auto adj = scroller_.get_vadjustment();
                    // Aims to put the row half a page below the top of the view. With a page of
                    // 300, a row at 400 scrolls to 250, while a row at 100 gives -50 and is held
                    // at 0.
                    adj->set_value(std::max(0.0, y - adj->get_page_size() / 2));
                }
            },
            *this, *selected));
    }
}

void CommandPaletteView::executeSelected() {
    // Covers Enter on an empty list, where index 0 is already past the end.
    if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<int>(filtered_.size())) return;
    // The id is copied out before onClose_ runs, and nothing after that call reads a member, so
    // the callback may change the list freely. The palette closes before the command starts.
    auto id = filtered_[selectedIndex_].id;
    if (onClose_) onClose_();
    CommandPaletteModel::execute(id);
}

} // namespace orvane
