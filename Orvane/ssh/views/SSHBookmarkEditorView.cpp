/*
 * Shows a modal window for creating or editing an SSH bookmark, with a connection test and the
 * secret kept in the keyring. present builds the widgets, fills them from an existing bookmark and
 * only then connects the signals; from there each edit runs refresh, which derives the buttons and
 * visible rows from the fields. Testing runs on its own thread and reports through the main queue,
 * guarded by a shared flag that closing the window clears. Saving, cancelling and Escape all end
 * in the window's close handler, which frees the window and its state.
 */
#include "platform/ui/OrvaneGtk.h"
#include "ssh/views/SSHBookmarkEditorView.h"

#include "platform/MainQueue.h"
#include "ssh/SSHAskpass.h"
#include "ssh/SSHBookmarkForm.h"
#include "ssh/SSHCredentials.h"

#include <fmt/format.h>

#include <memory>
#include <thread>

namespace orvane::SSHBookmarkEditorView {

namespace {

// The state behind one open window. It is allocated in present and deleted together with the
// window, so handlers on the window's widgets can hold a plain pointer to it.
struct Editor {
    std::optional<SSHBookmark> original;
    std::function<void(const SSHBookmark&)> onSave;
    std::function<void()> onCancel;
    Gtk::Window* window = nullptr;
    // These pointers have no value until present has created the widgets, so form and refresh must
    // not run before that. The widgets are managed by their containers and are not deleted here.
    Gtk::Entry *name, *host, *user, *port, *identity, *password, *passphrase, *directory, *jump;
    Gtk::CheckButton* noAuth;
    Gtk::DropDown* method;
    Gtk::ColorButton* color;
    Gtk::Widget *methodRow, *passwordRow, *identityRow, *passphraseRow;
    Gtk::Button *test, *save;
    Gtk::Spinner* spinner;
    Gtk::Box* banner;
    bool testing = false;
    // Set by a successful save, so that the close handler does not report a cancel as well.
    bool done = false;
    // A test thread holds its own copy of this pointer, so the flag can still be read after the
    // Editor is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Takes a fresh copy of the fields on each call. Hidden rows are read too, so text typed for
    // one method survives a switch to another.
    SSHBookmarkForm form() const {
        SSHBookmarkForm f;
        f.name = name->get_text();
        f.host = host->get_text();
        f.user = user->get_text();
        f.port = port->get_text();
        // The position in the list is used directly as the enum value, so the order of the
        // drop-down's strings must match AuthMethod.
        f.authMethod = static_cast<SSHBookmark::AuthMethod>(method->get_selected());
        f.identityFile = identity->get_text();
        f.password = password->get_text();
        f.passphrase = passphrase->get_text();
        f.noAuth = noAuth->get_active();
        f.remoteDirectory = directory->get_text();
        f.jumpHost = jump->get_text();
        auto rgba = color->get_rgba();
        // Channels run from 0 to 1; adding 0.5 before the cast rounds to the nearest step. For
        // example 0.5 * 255 + 0.5 is 128, written as 80.
        f.colorHex = fmt::format("#{:02X}{:02X}{:02X}", static_cast<int>(rgba.get_red() * 255 + 0.5),
                                 static_cast<int>(rgba.get_green() * 255 + 0.5),
                                 static_cast<int>(rgba.get_blue() * 255 + 0.5));
        return f;
    }

    // Safe to repeat, since it sets everything from the current fields and the testing flag. It
    // has to follow each change of either.
    void refresh() {
        bool valid = form().isValid();
        // A running test blocks only another test; saving stays possible meanwhile.
        test->set_sensitive(valid && !testing);
        save->set_sensitive(valid);
        spinner->set_visible(testing);
        spinner->set_spinning(testing);
        bool off = !noAuth->get_active();
        auto m = static_cast<SSHBookmark::AuthMethod>(method->get_selected());
        // With no authentication all four rows are hidden. Otherwise Password shows one extra row,
        // Key shows two, and the other methods show none.
        methodRow->set_visible(off);
        passwordRow->set_visible(off && m == SSHBookmark::AuthMethod::Password);
        identityRow->set_visible(off && m == SSHBookmark::AuthMethod::Key);
        passphraseRow->set_visible(off && m == SSHBookmark::AuthMethod::Key);
    }

    // No failure text means success, and failureTitle is then ignored. The banner is rebuilt for
    // each result.
    void showResult(const std::optional<std::string>& failure, const std::string& hostText,
                    const std::string& failureTitle = "Connection failed") {
        // Removing a child makes the next one the first, so the loop ends when the banner is
        // empty.
        while (auto* c = banner->get_first_child())
            banner->remove(*c);
        // The previous result may have been of either kind, so both classes go before one is
        // added.
        banner->remove_css_class("success");
        banner->remove_css_class("error");
        banner->add_css_class(failure ? "error" : "success");
        auto* icon = makeSymbolImage(failure ? "exclamationmark.triangle.fill" : "checkmark.circle.fill", 16);
        banner->append(*icon);
        auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        auto* title = Gtk::make_managed<Gtk::Label>(failure ? failureTitle : "Connection successful");
        title->add_css_class("heading");
        title->set_xalign(0);
        auto* detail = Gtk::make_managed<Gtk::Label>(failure ? *failure
                                                             : "SSH connection to " + hostText + " is working.");
        detail->set_xalign(0);
        detail->set_wrap(true);
        // A long error is cut after three lines on screen, but the accessible label below carries
        // the whole text.
        detail->set_lines(3);
        detail->set_ellipsize(Pango::EllipsizeMode::END);
        detail->add_css_class("dim-label");
        lines->append(*title);
        lines->append(*detail);
        lines->set_hexpand(true);
        banner->append(*lines);
        auto* dismiss = Gtk::make_managed<Gtk::Button>();
        dismiss->set_icon_name("window-close-symbolic");
        dismiss->add_css_class("flat");
        setAccessibleLabel(*dismiss, "Dismiss");
        // Only hides the banner; its content stays until the next result replaces it.
        dismiss->signal_clicked().connect([this] { banner->set_visible(false); });
        banner->append(*dismiss);
        setAccessibleLabel(*banner, std::string(title->get_text()) + ": " + std::string(detail->get_text()));
        banner->set_visible(true);
    }

    void runTest() {
        auto f = form();
        // The testing flag is checked here as well, so a second call cannot start a parallel test.
        if (!f.isValid() || testing) return;
        // Must be set before refresh, which reads it to disable the button and start the spinner.
        testing = true;
        banner->set_visible(false);
        refresh();
        auto b = f.forTest();
        std::optional<std::string> secret;
        // Stays empty when no authentication is wanted or nothing was typed, so the test can tell
        // a missing secret from a given one.
        if (!f.noAuth && !f.secret().empty()) secret = f.secret();
        // Copied now because widgets may be used only on the main thread, and because the host can
        // be edited while the test runs.
        auto hostText = std::string(host->get_text());
        auto askpass = SSHAskpass::ensureHelper();
        // The thread works on copies alone. It carries the Editor pointer along but uses it only
        // after returning to the main thread.
        std::thread([this, b, secret, hostText, askpass, alive = alive] {
            auto outcome = SSHCredentials::testConnection(b, secret, askpass);
            MainQueue::async([this, outcome, hostText, alive] {
                // The close handler clears the flag on this same thread, so the Editor cannot
                // disappear between this check and the lines after it.
                if (!*alive) return;
                testing = false;
                showResult(outcome.failure, hostText);
                refresh();
            });
        }).detach();
    }

    // Keeps a fixed order: secret to the keyring, window closed, then the callback. Reached by the
    // Save button and by Ctrl+Enter.
    void commit() {
        auto f = form();
        if (!f.isValid()) return;
        // An edited bookmark keeps its id, so the caller can recognise it; a new one gets a random
        // id.
        auto b = f.forSave(original ? original->id : UUID::random());
        // Saving the secret comes first because it can fail. The window then stays open with the
        // fields as typed, and onSave is not called.
        if (!f.noAuth && !f.secret().empty() && !SSHCredentials::save(f.secret(), b)) {
            showResult("The password could not be kept in the keyring, so the bookmark was not saved.", b.host,
                       "Not saved");
            return;
        }
        // close runs the close handler before it returns, so the flag has to be set by then.
        done = true;
        // The close handler schedules the Editor for deletion. With a local copy the callback no
        // longer depends on it, even if it runs a main loop of its own.
        auto saveFn = onSave;
        window->close();
        if (saveFn) saveFn(b);
    }
};

// Returns the whole row, so that refresh can hide the label together with its control. The control
// is made to expand; a caller that wants otherwise must undo that afterwards.
Gtk::Box* row(Gtk::Box& into, const std::string& label, Gtk::Widget& control) {
    auto* r = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* l = Gtk::make_managed<Gtk::Label>(label);
    l->set_size_request(80, -1);
    l->set_xalign(1);
    l->add_css_class("dim-label");
    r->append(*l);
    control.set_hexpand(true);
    r->append(control);
    into.append(*r);
    return r;
}

// The visible label is a separate widget, so the name is also given to the entry itself for screen
// readers. A secure entry hides the typed characters.
Gtk::Entry* entry(const std::string& label, const std::string& placeholder, bool secure = false) {
    auto* e = Gtk::make_managed<Gtk::Entry>();
    e->set_placeholder_text(placeholder);
    if (secure) e->set_visibility(false);
    setAccessibleLabel(*e, label);
    return e;
}

Gtk::Label* section(Gtk::Box& into, const std::string& title) {
    auto* l = Gtk::make_managed<Gtk::Label>(title);
    l->set_xalign(0);
    l->add_css_class("caption-heading");
    l->add_css_class("dim-label");
    into.append(*l);
    return l;
}

} // namespace

// Returns while the window is still open; the outcome arrives through onSave or onCancel. An empty
// callback is skipped.
void present(Gtk::Window* parent, const std::optional<SSHBookmark>& bookmark,
             std::function<void(const SSHBookmark&)> onSave, std::function<void()> onCancel) {
    auto* ed = new Editor{bookmark, std::move(onSave), std::move(onCancel)};
    auto* w = new Gtk::Window();
    ed->window = w;
    auto title = bookmark ? "Edit SSH Bookmark" : "New SSH Bookmark";
    w->set_title(title);
    if (parent) w->set_transient_for(*parent);
    w->set_modal(true);
    // Tall enough that every row of the key method shows beside the test banner.
    w->set_default_size(480, 660);
    w->signal_close_request().connect(
        [ed, w] {
            *ed->alive = false;
            // Each way of closing passes here. Only a close without a completed save counts as a
            // cancel.
            if (!ed->done && ed->onCancel) ed->onCancel();
            // Deletion waits for the main loop because this handler runs inside the window's own
            // signal. The window goes first, since its widgets' handlers still point to the
            // Editor.
            Glib::signal_idle().connect_once([ed, w] {
                delete w;
                delete ed;
            });
            // False lets GTK go on and close the window; true would keep it open.
            return false;
        },
        false);

    auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->add_css_class("title-4");
    heading->set_xalign(0);
    heading->set_margin_start(20);
    heading->set_margin_end(20);
    heading->set_margin_top(16);
    heading->set_margin_bottom(12);
    outer->append(*heading);

    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_vexpand(true);
    // Only vertical scrolling is allowed, so the rows follow the window's width.
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    auto* form = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    form->set_margin_start(20);
    form->set_margin_end(20);
    form->set_margin_bottom(8);
    scroll->set_child(*form);
    outer->append(*scroll);

    section(*form, "CONNECTION");
    ed->name = entry("Name", "Display name (optional)");
    row(*form, "Name", *ed->name);
    ed->host = entry("Host", "hostname, IP, or ssh config alias");
    row(*form, "Host", *ed->host);
    ed->user = entry("User", "leave empty for SSH default");
    row(*form, "User", *ed->user);
    auto* portLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    ed->port = entry("Port", "22");
    ed->port->set_max_width_chars(6);
    ed->port->set_width_chars(6);
    ed->port->set_hexpand(false);
    portLine->append(*ed->port);
    // An empty expanding box takes up the free space and pushes the colour button to the right
    // edge.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    portLine->append(*spacer);
    portLine->append(*Gtk::make_managed<Gtk::Label>("Color:"));
    ed->color = Gtk::make_managed<Gtk::ColorButton>();
    setAccessibleLabel(*ed->color, "Color");
    // The colour for a new bookmark, and for an existing one whose stored colour cannot be parsed.
    Gdk::RGBA accent("#3584E4");
    ed->color->set_rgba(accent);
    portLine->append(*ed->color);
    row(*form, "Port", *portLine);

    form->append(*Gtk::make_managed<Gtk::Separator>());
    section(*form, "AUTHENTICATION");
    ed->noAuth = Gtk::make_managed<Gtk::CheckButton>("No authentication required");
    // Lines the box up with the controls of the rows: a label of 80 plus a spacing of 8 gives 88.
    ed->noAuth->set_margin_start(88);
    form->append(*ed->noAuth);
    ed->method = Gtk::make_managed<Gtk::DropDown>(std::vector<Glib::ustring>{"Auto", "Password", "Key", "Agent"});
    setAccessibleLabel(*ed->method, "Method");
    ed->method->set_hexpand(false);
    ed->methodRow = row(*form, "Method", *ed->method);
    // row has just switched expansion on, so it is switched off again to keep the drop-down at its
    // natural width.
    ed->method->set_hexpand(false);
    ed->method->set_halign(Gtk::Align::START);
    ed->password = entry("Password", "SSH password", true);
    ed->passwordRow = row(*form, "Password", *ed->password);
    auto* keyLine = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    ed->identity = entry("Key File", "~/.ssh/id_ed25519");
    ed->identity->set_hexpand(true);
    keyLine->append(*ed->identity);
    auto* browse = Gtk::make_managed<Gtk::Button>("Browse");
    keyLine->append(*browse);
    ed->identityRow = row(*form, "Key File", *keyLine);
    ed->passphrase = entry("Passphrase", "Key passphrase (if any)", true);
    ed->passphraseRow = row(*form, "Passphrase", *ed->passphrase);

    form->append(*Gtk::make_managed<Gtk::Separator>());
    section(*form, "OPTIONS");
    ed->directory = entry("Directory", "remote starting directory (optional)");
    row(*form, "Directory", *ed->directory);
    ed->jump = entry("Jump Host", "ProxyJump host (optional)");
    row(*form, "Jump Host", *ed->jump);

    ed->banner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    ed->banner->add_css_class("ssh-test-banner");
    ed->banner->set_margin_start(20);
    ed->banner->set_margin_end(20);
    ed->banner->set_margin_bottom(6);
    // Takes no space until the first result is shown.
    ed->banner->set_visible(false);
    outer->append(*ed->banner);
    outer->append(*Gtk::make_managed<Gtk::Separator>());

    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    bar->set_margin(12);
    bar->set_margin_start(20);
    bar->set_margin_end(20);
    ed->test = Gtk::make_managed<Gtk::Button>();
    auto* testLabel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    ed->spinner = Gtk::make_managed<Gtk::Spinner>();
    testLabel->append(*ed->spinner);
    testLabel->append(*Gtk::make_managed<Gtk::Label>("Test"));
    ed->test->set_child(*testLabel);
    setAccessibleLabel(*ed->test, "Test");
    bar->append(*ed->test);
    auto* gap = Gtk::make_managed<Gtk::Box>();
    gap->set_hexpand(true);
    bar->append(*gap);
    auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
    bar->append(*cancel);
    ed->save = Gtk::make_managed<Gtk::Button>(bookmark ? "Save" : "Save Bookmark");
    ed->save->add_css_class("suggested-action");
    bar->append(*ed->save);
    outer->append(*bar);
    w->set_child(*outer);

    // Filled in before the signals are connected, so these calls do not each run refresh; one call
    // at the end covers them all.
    if (bookmark) {
        auto f = SSHBookmarkForm::from(*bookmark, SSHCredentials::load(*bookmark));
        ed->name->set_text(f.name);
        ed->host->set_text(f.host);
        ed->user->set_text(f.user);
        ed->port->set_text(f.port);
        ed->identity->set_text(f.identityFile);
        ed->directory->set_text(f.remoteDirectory);
        ed->jump->set_text(f.jumpHost);
        ed->method->set_selected(static_cast<guint>(f.authMethod));
        ed->noAuth->set_active(f.noAuth);
        ed->password->set_text(f.password);
        ed->passphrase->set_text(f.passphrase);
        Gdk::RGBA c;
        // set returns false for text it cannot read as a colour, and the button then keeps its
        // default.
        if (c.set(f.colorHex)) ed->color->set_rgba(c);
    }

    // Connected only now that all widgets exist, because refresh touches nearly all of them.
    for (auto* e : {ed->name, ed->host, ed->user, ed->port, ed->identity, ed->password, ed->passphrase,
                    ed->directory, ed->jump})
        e->signal_changed().connect([ed] { ed->refresh(); });
    ed->noAuth->signal_toggled().connect([ed] { ed->refresh(); });
    ed->method->property_selected().signal_changed().connect([ed] { ed->refresh(); });
    ed->test->signal_clicked().connect([ed] { ed->runTest(); });
    ed->save->signal_clicked().connect([ed] { ed->commit(); });
    cancel->signal_clicked().connect([w] { w->close(); });
    browse->signal_clicked().connect([ed, w] {
        auto dialog = Gtk::FileChooserNative::create("Choose a Key File", *w, Gtk::FileChooser::Action::OPEN,
                                                     "Choose", "Cancel");
        dialog->set_modal(true);
        dialog->set_current_folder(Gio::File::create_for_path(Glib::get_home_dir() + "/.ssh"));
        dialog->signal_response().connect([ed, dialog](int r) {
            // Cancelling leaves the field alone. A chosen path goes in through set_text, which
            // also triggers refresh.
            if (r == Gtk::ResponseType::ACCEPT && dialog->get_file()) ed->identity->set_text(dialog->get_file()->get_path());
        });
        dialog->show();
    });
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [ed, w](guint keyval, guint, Gdk::ModifierType state) {
            bool ctrl = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
            // Escape takes the same route as the Cancel button, so onCancel is called.
            if (keyval == GDK_KEY_Escape) {
                w->close();
                return true;
            }
            // Tests the Control bit alone, so other modifiers held or locked do not matter. commit
            // checks the form itself, since this shortcut works even while Save is greyed out.
            if (ctrl && (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter)) {
                ed->commit();
                return true;
            }
            // Other keys are passed on.
            return false;
        },
        false);
    w->add_controller(keys);
    // Sets the first state of rows and buttons, which no signal has done yet.
    ed->refresh();
    w->present();
    ed->host->grab_focus();
    // When editing, the name takes the focus from the host; a new bookmark starts at the host.
    if (bookmark) ed->name->grab_focus();
}

} // namespace orvane::SSHBookmarkEditorView
