/*
 * Builds the SSH settings page from two sections, one for saved bookmarks and one for the hosts
 * found in the ssh config. Both are drawn from the shared SSHBookmarkStore, and the buttons act on
 * that store instead of editing rows in place. The constructor lays out the fixed parts once and
 * registers an observer; rebuild() then empties the two lists and fills them again from the store.
 * Callbacks that can run after the page is gone either avoid the page object or check a shared
 * flag first.
 */
#include "platform/ui/OrvaneGtk.h"
#include "ssh/views/SSHBookmarkListView.h"

#include "platform/MainQueue.h"
#include "settings/views/SettingsBlocks.h"
#include "ssh/SSHBookmarkStore.h"
#include "ssh/views/SSHBookmarkEditorView.h"

#include <memory>

namespace orvane {

namespace {

class SSHBookmarkListView : public Gtk::Box {
public:
    SSHBookmarkListView() : Gtk::Box(Gtk::Orientation::VERTICAL, 24) {
        add_css_class("settings-pane");
        set_hexpand(true);
        append(*makeSettingsPageHeader("SSH", "Manage bookmarks and configure SSH connections"));

        auto* marks = Gtk::make_managed<SettingsSectionBox>("Bookmarks");
        bookmarks_.set_margin_start(14);
        bookmarks_.set_margin_end(14);
        bookmarks_.set_margin_top(12);
        bookmarks_.set_margin_bottom(12);
        marks->addRow(&bookmarks_);
        append(*marks);

        auto* config = Gtk::make_managed<SettingsSectionBox>("~/.ssh/config");
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        column->set_margin_start(14);
        column->set_margin_end(14);
        column->set_margin_top(12);
        column->set_margin_bottom(12);
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        count_.set_xalign(0);
        count_.set_hexpand(true);
        count_.add_css_class("dim-label");
        header->append(count_);
        imported_.add_css_class("success");
        imported_.set_visible(false);
        header->append(imported_);
        auto* refresh = Gtk::make_managed<Gtk::Button>("Refresh");
        refresh->signal_clicked().connect([] { SSHBookmarkStore::shared().refreshSSHConfig(); });
        header->append(*refresh);
        importAll_.set_label("Import All");
        importAll_.signal_clicked().connect([this] { importAll(); });
        header->append(importAll_);
        column->append(*header);
        column->append(configList_);
        config->addRow(column);
        append(*config);

        // The callback holds a raw this, so the token has to be kept and handed back in the
        // destructor. The direct rebuild() call below fills the page at once, without waiting for
        // a change in the store.
        token_ = SSHBookmarkStore::shared().addObserver([this] { rebuild(); });
        rebuild();
    }
    // Clearing the flag makes a pending importAll() timer skip its work, and removing the observer
    // stops the store from calling rebuild() on a destroyed page.
    ~SSHBookmarkListView() override {
        *alive_ = false;
        SSHBookmarkStore::shared().removeObserver(token_);
    }

private:
    // rebuild() empties and refills these two boxes; anything that must outlast a store change
    // belongs outside them.
    Gtk::Box bookmarks_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Box configList_{Gtk::Orientation::VERTICAL, 1};
    Gtk::Label count_, imported_;
    Gtk::Button importAll_;
    int token_ = 0;
    // Shared with delayed callbacks, which keep their own pointer to it and can therefore still
    // read it after the page is destroyed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Null while the page is not placed in a window, so callers have to cope with a missing
    // parent.
    Gtk::Window* window() { return dynamic_cast<Gtk::Window*>(get_root()); }

    // Asks for the first child afresh each round because removing a child drops the parent's hold
    // on it, which destroys a managed widget.
    static void clear(Gtk::Box& box) {
        while (auto* c = box.get_first_child())
            box.remove(*c);
    }

    // An empty optional means a new bookmark. The save callback captures isNew by value and not
    // the page, so it still works if the settings page is closed before the sheet.
    void openEditor(const std::optional<SSHBookmark>& bookmark) {
        bool isNew = !bookmark;
        SSHBookmarkEditorView::present(
            window(), bookmark,
            [isNew](const SSHBookmark& b) {
                auto& store = SSHBookmarkStore::shared();
                // An edited bookmark removed while its sheet was open stays removed.
                if (isNew || store.find(b.id)) store.put(b);
            },
            {});
    }

    // The response handler holds the shared pointer too, which keeps the dialog alive after this
    // method returns.
    void confirmDelete(const SSHBookmark& b) {
        auto dialog = std::make_shared<Gtk::MessageDialog>("Delete Bookmark?", false, Gtk::MessageType::WARNING,
                                                           Gtk::ButtonsType::NONE, true);
        if (auto* w = window()) dialog->set_transient_for(*w);
        dialog->set_secondary_text("This bookmark will be permanently removed.");
        dialog->add_button("Cancel", Gtk::ResponseType::CANCEL);
        dialog->add_button("Delete", Gtk::ResponseType::ACCEPT)->add_css_class("destructive-action");
        // The id is copied because b belongs to the click handler of a row, and a rebuild while
        // the dialog is open destroys that row.
        auto id = b.id;
        dialog->signal_response().connect([dialog, id](int r) {
            // Every other response, such as Cancel or closing the dialog, leaves the bookmark in
            // place.
            if (r == Gtk::ResponseType::ACCEPT) SSHBookmarkStore::shared().remove(id);
            dialog->hide();
            MainQueue::async([dialog] {});
        });
        dialog->show();
    }

    Gtk::Widget* bookmarkRow(const SSHBookmark& b) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        row->set_margin_start(12);
        row->set_margin_end(12);
        row->set_margin_top(7);
        row->set_margin_bottom(7);
        auto* dot = makeSymbolImage("circle.fill", 8);
        row->append(*dot);
        auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        auto* name = Gtk::make_managed<Gtk::Label>(b.name);
        name->set_xalign(0);
        name->add_css_class("heading");
        // User "dev" on host "box" reads "dev@box"; with no user set it is just "box".
        auto target = b.user ? *b.user + "@" + b.host : b.host;
        auto* where = Gtk::make_managed<Gtk::Label>(target);
        where->set_xalign(0);
        where->add_css_class("dim-label");
        names->append(*name);
        names->append(*where);
        names->set_hexpand(true);
        row->append(*names);
        if (b.remoteDirectory && !b.remoteDirectory->empty()) {
            auto* dir = Gtk::make_managed<Gtk::Label>(*b.remoteDirectory);
            // Cutting in the middle keeps both the start and the last folder of a long path
            // readable, at about 24 characters.
            dir->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
            dir->set_max_width_chars(24);
            dir->add_css_class("monospace");
            dir->add_css_class("dim-label");
            row->append(*dir);
        }
        auto* edit = Gtk::make_managed<Gtk::Button>();
        edit->set_icon_name("document-edit-symbolic");
        edit->add_css_class("flat");
        setAccessibleLabel(*edit, "Edit " + b.name);
        // The handler keeps its own copy of the bookmark, so it does not depend on the store's
        // list staying unchanged while the row exists.
        edit->signal_clicked().connect([this, b] { openEditor(b); });
        row->append(*edit);
        auto* del = Gtk::make_managed<Gtk::Button>();
        del->set_icon_name("user-trash-symbolic");
        del->add_css_class("flat");
        setAccessibleLabel(*del, "Delete " + b.name);
        del->signal_clicked().connect([this, b] { confirmDelete(b); });
        row->append(*del);
        return row;
    }

    Gtk::Widget* configRow(const SSHConfigParser::SSHHost& h) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        row->set_margin_start(12);
        row->set_margin_end(12);
        row->set_margin_top(6);
        row->set_margin_bottom(6);
        row->append(*makeSymbolImage("terminal", 10));
        auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        auto* name = Gtk::make_managed<Gtk::Label>(h.name);
        name->set_xalign(0);
        name->add_css_class("heading");
        names->append(*name);
        // The second line appears when it adds something: alias "web" with host name "web-prod"
        // shows both, while a host name of "web" or none shows the alias alone.
        if (h.hostName && *h.hostName != h.name) {
            auto* hn = Gtk::make_managed<Gtk::Label>(*h.hostName);
            hn->set_xalign(0);
            hn->add_css_class("dim-label");
            names->append(*hn);
        }
        names->set_hexpand(true);
        row->append(*names);
        if (h.user) {
            auto* u = Gtk::make_managed<Gtk::Label>(*h.user);
            u->add_css_class("dim-label");
            row->append(*u);
        }
        // The same covers() test decides what importAll() skips, so a row marked "Saved" is one
        // that "Import All" passes over.
        if (SSHBookmarkStore::shared().covers(h)) {
            auto* saved = Gtk::make_managed<Gtk::Label>("Saved");
            saved->add_css_class("success");
            setAccessibleLabel(*saved, h.name + " saved");
            row->append(*saved);
        } else {
            auto* add = Gtk::make_managed<Gtk::Button>("+ Bookmark");
            setAccessibleLabel(*add, "Bookmark " + h.name);
            add->signal_clicked().connect([h] { SSHBookmarkStore::shared().promoteToBookmark(h); });
            row->append(*add);
        }
        return row;
    }

    // Recreates every row instead of comparing old and new. "Add Bookmark" lives in the cleared
    // box as well, so it has to be appended again on each run, whether or not there are bookmarks.
    void rebuild() {
        auto& store = SSHBookmarkStore::shared();
        clear(bookmarks_);
        if (store.bookmarks().empty()) {
            auto* empty = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
            empty->set_margin_top(16);
            empty->set_margin_bottom(16);
            empty->append(*makeSymbolImage("star", 20));
            auto* a = Gtk::make_managed<Gtk::Label>("No bookmarks yet");
            a->add_css_class("dim-label");
            auto* b = Gtk::make_managed<Gtk::Label>("Add one or import from ~/.ssh/config below");
            b->add_css_class("dim-label");
            empty->append(*a);
            empty->append(*b);
            bookmarks_.append(*empty);
        } else {
            auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
            list->add_css_class("card");
            for (auto& b : store.bookmarks())
                list->append(*bookmarkRow(b));
            bookmarks_.append(*list);
        }
        auto* add = Gtk::make_managed<Gtk::Button>("Add Bookmark");
        add->set_halign(Gtk::Align::START);
        add->signal_clicked().connect([this] { openEditor(std::nullopt); });
        bookmarks_.append(*add);

        count_.set_text(std::to_string(store.sshConfigHosts().size()) + " host(s) found");
        importAll_.set_sensitive(!store.sshConfigHosts().empty());
        clear(configList_);
        // With no config hosts the list is hidden, so a "card" style left from an earlier fill
        // does not show as an empty frame.
        configList_.set_visible(!store.sshConfigHosts().empty());
        if (!store.sshConfigHosts().empty()) configList_.add_css_class("card");
        for (auto& h : store.sshConfigHosts())
            configList_.append(*configRow(h));
    }

    void importAll() {
        auto& store = SSHBookmarkStore::shared();
        int count = 0;
        // The loop walks its own copy, so changes that promoteToBookmark() makes in the store
        // cannot disturb the iteration.
        auto hosts = store.sshConfigHosts();
        // Coverage is asked just before each host, after the earlier ones were added. With five
        // hosts, two of them covered throughout, the label reads "Imported 3"; if nothing was left
        // to add it reads "Imported 0".
        for (auto& h : hosts)
            if (!store.covers(h)) {
                store.promoteToBookmark(h);
                ++count;
            }
        imported_.set_text("Imported " + std::to_string(count));
        imported_.set_visible(true);
        // The page may be destroyed within the two seconds, so the flag is read before any member
        // is touched.
        MainQueue::after(2.0, [this, alive = alive_] {
            if (*alive) imported_.set_visible(false);
        });
    }
};

} // namespace

// The widget is managed: the container it is added to takes over its lifetime.
Gtk::Widget* makeSSHBookmarkListView() { return Gtk::make_managed<SSHBookmarkListView>(); }

} // namespace orvane
