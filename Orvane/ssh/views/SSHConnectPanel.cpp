/*
 * Shows a small window where the user picks a known host or types one, chooses between project and
 * plain terminal, and hands the resulting connection to a callback. The model holds the text, the
 * filtered hosts and the selection; input goes into it first, and the widgets are then redrawn
 * from it by rebuildList(), updateSelection() and updateControls(), each calling the next.
 * submit() moves to a spinner page, saves a bookmark if asked and calls the callback. The
 * controller keeps at most one current panel, and the panel is deleted after its close request.
 */
#include "platform/ui/OrvaneGtk.h"
#include "ssh/views/SSHConnectPanel.h"

#include "platform/MainQueue.h"
#include "shell/PreferencesWindowController.h"
#include "ssh/SSHConnectModel.h"

#include <memory>

namespace orvane {

namespace {

// One index ties the parts together: position i in the model's filtered hosts, in rows_ and in
// selectedIndex() means the same host. Changing the filtered hosts therefore calls for
// rebuildList() before rows are used again.
class SSHConnectPanel : public Gtk::Window {
public:
    SSHConnectPanel(bool plain, SSHConnectPanelController::OnOpen onConnect)
        : onConnect_(std::move(onConnect)), plain_(plain) {
        set_title("SSH Connect");
        set_default_size(460, 460);
        set_resizable(false);
        model_.setHosts(SSHBookmarkStore::shared().allHosts());
        // Bookmarks or config hosts may change while the panel is open. The model is reloaded
        // before the list is drawn, because rebuildList() reads only from the model.
        token_ = SSHBookmarkStore::shared().addObserver([this] {
            model_.setHosts(SSHBookmarkStore::shared().allHosts());
            rebuildList();
        });

        stack_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
        stack_.set_transition_duration(200);
        auto* main = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);

        auto* search = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        search->set_margin_start(14);
        search->set_margin_end(14);
        search->set_margin_top(12);
        search->set_margin_bottom(12);
        search->append(*makeSymbolImage("magnifyingglass", 13));
        entry_.set_placeholder_text("user@host, IP address, or ssh config alias");
        entry_.set_has_frame(false);
        entry_.set_hexpand(true);
        setAccessibleLabel(entry_, "Host");
        search->append(entry_);
        clearText_.set_icon_name("edit-clear-symbolic");
        clearText_.add_css_class("flat");
        setAccessibleLabel(clearText_, "Clear");
        clearText_.set_visible(false);
        search->append(clearText_);
        main->append(*search);
        main->append(*Gtk::make_managed<Gtk::Separator>());

        scroll_.set_vexpand(true);
        // The list does not scroll sideways, so long names are shortened by the ellipsis set in
        // hostRow().
        scroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        list_.set_margin_start(6);
        list_.set_margin_end(6);
        list_.set_margin_bottom(6);
        scroll_.set_child(list_);
        main->append(scroll_);
        main->append(*Gtk::make_managed<Gtk::Separator>());

        auto* mode = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        mode->set_margin_start(14);
        mode->set_margin_end(14);
        mode->set_margin_top(12);
        mode->set_margin_bottom(4);
        auto* openAs = Gtk::make_managed<Gtk::Label>("OPEN AS");
        openAs->set_xalign(0);
        openAs->add_css_class("caption-heading");
        openAs->add_css_class("dim-label");
        mode->append(*openAs);
        auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        tiles->set_homogeneous(true);
        // The last argument is the value plain_ takes when the tile is clicked.
        project_ = tile("Project", "Files, Git and notes on the host", "folder", false);
        terminal_ = tile("Plain Terminal", "Just ssh, nothing beside it", "apple.terminal", true);
        tiles->append(*project_);
        tiles->append(*terminal_);
        mode->append(*tiles);
        main->append(*mode);

        auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        footer->set_margin_start(14);
        footer->set_margin_end(14);
        footer->set_margin_top(12);
        footer->set_margin_bottom(12);
        auto* gear = Gtk::make_managed<Gtk::Button>();
        gear->set_icon_name("emblem-system-symbolic");
        gear->add_css_class("flat");
        gear->set_tooltip_text("SSH Settings");
        setAccessibleLabel(*gear, "SSH Settings");
        footer->append(*gear);
        save_.set_label("Save as bookmark");
        footer->append(save_);
        auto* gap = Gtk::make_managed<Gtk::Box>();
        gap->set_hexpand(true);
        footer->append(*gap);
        auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
        footer->append(*cancel);
        open_.add_css_class("suggested-action");
        footer->append(open_);
        main->append(*footer);
        stack_.add(*main, "main");

        auto* connecting = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
        connecting->set_valign(Gtk::Align::CENTER);
        spinner_.set_size_request(32, 32);
        connecting->append(spinner_);
        auto* words = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        auto* title = Gtk::make_managed<Gtk::Label>("Connecting...");
        title->add_css_class("heading");
        words->append(*title);
        connectingLabel_.add_css_class("monospace");
        connectingLabel_.add_css_class("dim-label");
        words->append(connectingLabel_);
        connecting->append(*words);
        stack_.add(*connecting, "connecting");
        set_child(stack_);

        entry_.signal_changed().connect([this] {
            model_.setText(entry_.get_text());
            rebuildList();
        });
        entry_.signal_activate().connect([this] { submit(); });
        // Emptying the entry fires its changed signal, which updates the model, the list and the
        // visibility of this button in one go.
        clearText_.signal_clicked().connect([this] { entry_.set_text(""); });
        save_.signal_toggled().connect([this] { model_.saveAsBookmark = save_.get_active(); });
        cancel->signal_clicked().connect([this] { close(); });
        // close() only starts the closing; the object is deleted later from an idle callback, so
        // it still exists while this handler runs.
        gear->signal_clicked().connect([this] {
            close();
            PreferencesWindowController::show("ssh");
        });
        open_.signal_clicked().connect([this] { submit(); });

        auto keys = Gtk::EventControllerKey::create();
        // In the capture phase the window sees keys before the focused entry does, so the arrows
        // can move through the hosts while typing stays possible.
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                // On the spinner page the shortcuts are off, Escape included, and keys pass
                // through unhandled.
                if (connecting_) return false;
                // Testing only the Control bit lets the shortcut work with other modifier bits
                // set, such as Caps Lock.
                bool ctrl = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
                if (keyval == GDK_KEY_Down) {
                    // If the model reports no move, the key goes on to the focused widget. The
                    // same holds for Up.
                    if (!model_.moveDown()) return false;
                    updateSelection(true);
                    return true;
                }
                if (keyval == GDK_KEY_Up) {
                    if (!model_.moveUp()) return false;
                    updateSelection(true);
                    return true;
                }
                if (keyval == GDK_KEY_Escape) {
                    close();
                    return true;
                }
                // Ctrl+Return is consumed even when there is nothing to connect to. Plain Return
                // is left alone here and reaches submit() through the entry's activate signal.
                if (ctrl && (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter)) {
                    if (model_.canConnect()) submit();
                    return true;
                }
                return false;
            },
            false);
        add_controller(keys);
        rebuildList();
        updateMode();
        // The constructor runs before show() presents the window, so focus is taken a moment
        // later. The panel may be closed and deleted by then, hence the flag.
        MainQueue::after(0.1, [this, alive = alive_] {
            if (*alive) entry_.grab_focus();
        });
    }

    // Pending timers see the cleared flag and do nothing, and the store no longer calls into the
    // panel.
    ~SSHConnectPanel() override {
        *alive_ = false;
        SSHBookmarkStore::shared().removeObserver(token_);
    }

private:
    SSHConnectPanelController::OnOpen onConnect_;
    SSHConnectModel model_;
    bool plain_;
    // Set by submit() and not reset afterwards, so one panel connects at most once; another
    // attempt needs a new panel.
    bool connecting_ = false;
    int token_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Gtk::Stack stack_;
    Gtk::Entry entry_;
    Gtk::Button clearText_;
    Gtk::ScrolledWindow scroll_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 0};
    // Host buttons in model order, without the group headings. The widgets belong to list_, so
    // these pointers are valid only until the list is emptied.
    std::vector<Gtk::Widget*> rows_;
    Gtk::ToggleButton *project_ = nullptr, *terminal_ = nullptr;
    Gtk::CheckButton save_;
    Gtk::Button open_;
    Gtk::Spinner spinner_;
    Gtk::Label connectingLabel_;

    Gtk::ToggleButton* tile(const std::string& title, const std::string& detail, const std::string& symbol,
                            bool plain) {
        auto* b = Gtk::make_managed<Gtk::ToggleButton>();
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->set_margin_start(10);
        row->set_margin_end(10);
        row->set_margin_top(8);
        row->set_margin_bottom(8);
        row->append(*makeSymbolImage(symbol, 14));
        auto* words = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        auto* t = Gtk::make_managed<Gtk::Label>(title);
        t->set_xalign(0);
        t->add_css_class("heading");
        auto* d = Gtk::make_managed<Gtk::Label>(detail);
        d->set_xalign(0);
        d->set_ellipsize(Pango::EllipsizeMode::END);
        d->add_css_class("dim-label");
        words->append(*t);
        words->append(*d);
        row->append(*words);
        b->set_child(*row);
        setAccessibleLabel(*b, title);
        // A click first flips the toggle itself, so clicking the active tile would switch it off.
        // updateMode() then sets both tiles from plain_ again, and setting them does not fire
        // clicked, so there is no loop.
        b->signal_clicked().connect([this, plain] {
            plain_ = plain;
            updateMode();
        });
        return b;
    }

    // Makes the two toggles act like radio buttons: exactly one is active, and the button text
    // follows, "Open Terminal" for plain and "Open Project" otherwise.
    void updateMode() {
        project_->set_active(!plain_);
        terminal_->set_active(plain_);
        setAccessibleSelected(*project_, !plain_);
        setAccessibleSelected(*terminal_, plain_);
        open_.set_label(plain_ ? "Open Terminal" : "Open Project");
    }

    void updateControls() {
        clearText_.set_visible(!entry_.get_text().empty());
        open_.set_sensitive(model_.canConnect());
        // The check box keeps its place and value while it has no say.
        bool shows = model_.showsSaveToggle();
        // Opacity alone would leave an invisible box that still reacts, so it is also made
        // insensitive and closed to the pointer. Hiding it instead would shift the footer.
        save_.set_opacity(shows ? 1.0 : 0.0);
        save_.set_sensitive(shows);
        save_.set_can_target(shows);
    }

    // Marks the row the model has selected and clears the others; an index that matches no row
    // leaves none marked. Only the arrow keys ask for scrolling, since a clicked row is already in
    // view.
    void updateSelection(bool scroll) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            bool on = static_cast<int>(i) == model_.selectedIndex();
            if (on) rows_[i]->add_css_class("selected-host");
            else rows_[i]->remove_css_class("selected-host");
            setAccessibleSelected(*rows_[i], on);
            if (on && scroll) {
                auto adj = scroll_.get_vadjustment();
                graphene_rect_t r;
                // Bounds are measured against list_, the scrolled content, so they compare with
                // the adjustment. With value 100 and page size 200, a row at 290 of height 40 ends
                // at 330, past 300, and the value becomes 130; a row at 60 sets it to 60. If no
                // bounds can be computed, the position stays.
                if (gtk_widget_compute_bounds(rows_[i]->gobj(), GTK_WIDGET(list_.gobj()), &r)) {
                    double y = r.origin.y, h = r.size.height;
                    if (y < adj->get_value()) adj->set_value(y);
                    else if (y + h > adj->get_value() + adj->get_page_size()) adj->set_value(y + h - adj->get_page_size());
                }
            }
        }
        updateControls();
    }

    void rebuildList() {
        while (auto* c = list_.get_first_child())
            list_.remove(*c);
        // The buttons were just removed from the list, so the old pointers must go before anything
        // reads them.
        rows_.clear();
        auto& hosts = model_.filteredHosts();
        if (hosts.empty()) {
            auto* empty = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
            empty->set_valign(Gtk::Align::CENTER);
            empty->set_vexpand(true);
            empty->set_margin_top(40);
            empty->append(*makeSymbolImage("network", 22));
            // An empty list has two meanings: the typed text matches nothing known, or there are
            // no hosts to show at all. Typed text can still be connected to, and the hint says so.
            bool typed = !model_.text().empty();
            auto* t = Gtk::make_managed<Gtk::Label>(typed ? "No matching hosts" : "No saved connections");
            t->add_css_class("dim-label");
            auto* d = Gtk::make_managed<Gtk::Label>(typed ? "Press Return to connect to \"" + model_.text() + "\""
                                                          : "Type a host above, or add one in SSH settings");
            d->add_css_class("dim-label");
            d->set_wrap(true);
            empty->append(*t);
            empty->append(*d);
            list_.append(*empty);
        }
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            auto& e = hosts[i];
            // A heading is placed wherever the kind differs from the row before. Bookmark,
            // bookmark, config gives headings before rows 0 and 2; this relies on the hosts being
            // grouped by kind, as a mixed order would repeat them.
            if (i == 0 || hosts[i - 1].isBookmark() != e.isBookmark()) {
                auto* heading = Gtk::make_managed<Gtk::Label>(e.isBookmark() ? "SAVED" : "FROM SSH CONFIG");
                heading->set_xalign(0);
                heading->add_css_class("caption-heading");
                heading->add_css_class("dim-label");
                heading->set_margin_start(8);
                heading->set_margin_end(8);
                heading->set_margin_top(10);
                heading->set_margin_bottom(4);
                list_.append(*heading);
            }
            list_.append(*hostRow(e, static_cast<int>(i)));
        }
        // No scrolling here, because the new rows have not been laid out yet. The call also
        // refreshes the clear button, the open button and the save box.
        updateSelection(false);
    }

    // The index is fixed when the row is built and stays right because a change of hosts recreates
    // all rows. Rows must be built in model order, since each one is appended to rows_.
    Gtk::Widget* hostRow(const SSHBookmarkStore::HostEntry& e, int index) {
        auto* b = Gtk::make_managed<Gtk::Button>();
        b->add_css_class("flat");
        b->add_css_class("ssh-host-row");
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        row->append(*makeSymbolImage(e.isBookmark() ? "star.fill" : "terminal", 11));
        auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        auto* name = Gtk::make_managed<Gtk::Label>(e.name());
        name->set_xalign(0);
        name->set_ellipsize(Pango::EllipsizeMode::END);
        names->append(*name);
        if (e.host() != e.name()) {
            auto* host = Gtk::make_managed<Gtk::Label>(e.host());
            host->set_xalign(0);
            host->add_css_class("monospace");
            host->add_css_class("dim-label");
            names->append(*host);
        }
        names->set_hexpand(true);
        row->append(*names);
        if (auto user = e.user()) {
            auto* u = Gtk::make_managed<Gtk::Label>(*user);
            u->add_css_class("monospace");
            u->add_css_class("dim-label");
            row->append(*u);
        }
        b->set_child(*row);
        setAccessibleLabel(*b, e.name() == e.host() ? e.name() : e.name() + " " + e.host());
        // One click selects; a second click on the selected row (or a double click) opens it.
        b->signal_clicked().connect([this, index] {
            // A row that is already selected, for example through the arrow keys, opens on its
            // first click.
            if (model_.selectedIndex() == index) {
                submit();
                return;
            }
            model_.select(index);
            updateSelection(false);
        });
        rows_.push_back(b);
        return b;
    }

    // Reached from the entry, the open button, Ctrl+Return and a click on the selected row.
    // Without a usable target it returns and leaves the panel as it was.
    void submit() {
        if (connecting_) return;
        auto target = model_.submit();
        if (!target) return;
        connecting_ = true;
        connectingLabel_.set_text(target->user ? *target->user + "@" + target->host : target->host);
        spinner_.start();
        stack_.set_visible_child("connecting");
        // The callback and mode are copied to locals, so the final call does not depend on the
        // panel's members.
        auto fn = onConnect_;
        bool plain = plain_;
        // The spinner page closes after one second, whatever the connection does. The flag keeps
        // the timer of a panel already deleted from closing a newer one.
        MainQueue::after(1.0, [alive = alive_] {
            if (*alive) SSHConnectPanelController::close();
        });
        auto& store = SSHBookmarkStore::shared();
        if (target->saveAsBookmark) {
            SSHBookmark b;
            // The host doubles as the name: user "dev" on "box" is saved under "box", with the
            // user kept apart.
            b.name = target->host;
            b.host = target->host;
            b.user = target->user;
            b.port = target->port;
            store.put(b);
        }
        // The lookup comes after the save, so it works on a bookmark list read after put(). The
        // title is built from its result, not from the target, so that it matches the info passed
        // along.
        auto info = connectionInfoFor(*target, store.bookmarks());
        auto title = info.user ? *info.user + "@" + info.host : info.host;
        if (fn) fn(info, title, plain);
    }

    friend class orvane::SSHConnectPanelController;
};

// The open panel, or null. It is set by show() and cleared when that panel gets its close request.
SSHConnectPanel* current = nullptr;

} // namespace

void SSHConnectPanelController::show(Gtk::Window* over, bool plain, OnOpen onConnect) {
    static Glib::RefPtr<Gtk::CssProvider> css;
    // The style is installed once for the whole display and kept in the static. If there is no
    // display yet, the next call tries again. The selector depends on the class names set in
    // hostRow() and updateSelection().
    if (!css && Gdk::Display::get_default()) {
        css = Gtk::CssProvider::create();
        css->load_from_data(".ssh-host-row.selected-host { background-color: alpha(@accent_bg_color, 0.14); }");
        Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // An earlier panel is closed first, so that two are not open side by side.
    close();
    auto* panel = new SSHConnectPanel(plain, std::move(onConnect));
    if (over) panel->set_transient_for(*over);
    panel->signal_close_request().connect(
        [panel] {
            // The comparison protects a newer panel from being forgotten when an older one closes.
            if (current == panel) current = nullptr;
            // The request is still being handled inside the panel, so deletion waits for the idle
            // loop. Returning false lets GTK go on and close the window.
            Glib::signal_idle().connect_once([panel] { delete panel; });
            return false;
        },
        false);
    current = panel;
    panel->present();
}

// Takes the same path as the window's own close button, so clearing current and deleting the panel
// stay in one handler. With no panel open it does nothing.
void SSHConnectPanelController::close() {
    if (current) current->close();
}

} // namespace orvane
