/*
 * Puts one question or notice at a time to the user in a small modal window and hands the answer
 * to a callback. A public sheet function calls makeSheet, fills the body, adds buttons, presents
 * the window and returns at once; the answer comes later from the main loop. The window is a heap
 * object that deletes itself after closing, so buttons, Escape and the window manager must all go
 * through close(). Handlers hold plain pointers to the sheet's widgets, which stay valid until
 * that deferred deletion. Sheets that can refuse their input wire their own accept button, because
 * addButton's closes whatever happened.
 */
#include "platform/ui/OrvaneGtk.h"
#include "window/views/WindowSheets.h"

#include "ssh/Subprocess.h"
#include "window/WindowWorkspace.h"

#include <filesystem>

namespace orvane::WindowSheets {

// The handler can keep a bare pointer because the window owns the controller, so the handler does
// not outlive it.
void closeOnEscape(Gtk::Window& window) {
    auto keys = Gtk::EventControllerKey::create();
    auto* w = &window;
    keys->signal_key_pressed().connect(
        [w](guint keyval, guint, Gdk::ModifierType) {
            // False passes the key on to other handlers, so ordinary typing still works; true
            // marks Escape as handled.
            if (keyval != GDK_KEY_Escape) return false;
            w->close();
            return true;
        },
        false);
    window.add_controller(keys);
}

namespace {

// Borrowed pointers into one window's widget tree: content goes into body, answers into buttons.
// Copies are cheap and own nothing; all three pointers dangle once the closed window has been
// deleted.
struct Sheet {
    Gtk::Window* window;
    Gtk::Box* body;
    Gtk::Box* buttons;
};

// Returns the window unpresented, so that callers can add content and choose the default widget
// first. The caller must present it and must not delete it: the close handler below does that.
Sheet makeSheet(Gtk::Window& parent, const std::string& title) {
    auto* w = new Gtk::Window();
    w->set_title(title);
    w->set_transient_for(parent);
    w->set_modal(true);
    w->set_resizable(false);
    w->set_default_size(420, -1);
    w->set_hide_on_close(false);
    w->signal_close_request().connect(
        [w] {
            // Deletion waits for the idle loop because close() is called from handlers of widgets
            // inside this window, and deleting here would destroy them in the middle of their own
            // signal. It also lets a handler read fields or captures after close().
            Glib::signal_idle().connect_once([w] { delete w; });
            // False lets the close go ahead and lets close handlers connected later, such as the
            // one in ask, run as well.
            return false;
        },
        false);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    box->set_margin(18);
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    heading->add_css_class("title-3");
    heading->set_xalign(0);
    heading->set_wrap(true);
    box->append(*heading);
    auto* body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    box->append(*body);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::END);
    box->append(*buttons);
    w->set_child(*box);
    // Escape answers Cancel.
    closeOnEscape(*w);
    return {w, body, buttons};
}

// Clicking runs the action, if there is one, and then closes the sheet without regard to the
// outcome. An empty action therefore makes a plain Cancel or OK. Buttons stand in the order they
// are added, the last at the right.
Gtk::Button* addButton(const Sheet& s, const std::string& title, bool primary, std::function<void()> action) {
    auto* b = Gtk::make_managed<Gtk::Button>(title);
    if (primary) b->add_css_class("suggested-action");
    auto* w = s.window;
    b->signal_clicked().connect([w, action = std::move(action)] {
        // The action reads the sheet's fields, which go with the window.
        if (action) action();
        w->close();
    });
    s.buttons->append(*b);
    return b;
}

void addText(const Sheet& s, const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_wrap(true);
    label->set_xalign(0);
    // Caps the natural width, so a long message wraps instead of stretching the sheet.
    label->set_max_width_chars(56);
    s.body->append(*label);
}

// Appends a caption and an entry to the body and returns the entry, which the sheet owns; read it
// no later than the sheet's deletion.
Gtk::Entry* addField(const Sheet& s, const std::string& name, const std::string& initial,
                     const std::string& placeholder = "") {
    auto* label = Gtk::make_managed<Gtk::Label>(name);
    label->set_xalign(0);
    s.body->append(*label);
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_text(initial);
    entry->set_placeholder_text(placeholder);
    // The caption is a separate label with no tie to the entry, so the entry is given the same
    // name for assistive tools.
    setAccessibleLabel(*entry, name);
    s.body->append(*entry);
    return entry;
}

} // namespace

void message(Gtk::Window& parent, const std::string& title, const std::string& text) {
    auto s = makeSheet(parent, title);
    addText(s, text);
    auto* ok = addButton(s, "OK", true, {});
    s.window->set_default_widget(*ok);
    s.window->present();
    ok->grab_focus();
}

// onConfirm runs on the action button alone; Cancel, Escape and closing the window drop it
// silently. The action button is default and focused, so Enter confirms.
void confirm(Gtk::Window& parent, const std::string& title, const std::string& text, const std::string& action,
             std::function<void()> onConfirm) {
    auto s = makeSheet(parent, title);
    addText(s, text);
    addButton(s, "Cancel", false, {});
    auto* go = addButton(s, action, true, std::move(onConfirm));
    s.window->set_default_widget(*go);
    s.window->present();
    go->grab_focus();
}

// Guarantees a single call of onAnswer per sheet. The button handlers and the close handler share
// one function object, and whichever comes first takes it out and leaves it empty.
void ask(Gtk::Window& parent, const std::string& title, const std::string& text,
         const std::vector<std::string>& buttons, const std::optional<std::string>& checkBox,
         std::function<void(int answer, bool checked)> onAnswer) {
    auto s = makeSheet(parent, title);
    if (!text.empty()) addText(s, text);
    Gtk::CheckButton* check = nullptr;
    if (checkBox) {
        check = Gtk::make_managed<Gtk::CheckButton>(*checkBox);
        setAccessibleLabel(*check, *checkBox);
        s.body->append(*check);
    }
    // Answered once: by a button, else by the window closing.
    auto once = std::make_shared<std::function<void(int, bool)>>(std::move(onAnswer));
    s.window->signal_close_request().connect(
        [once] {
            // A button's action runs before its close(), so by then the function is gone and no -1
            // follows the real answer. Escape or the window manager find it still there and report
            // -1.
            if (auto fn = std::exchange(*once, nullptr)) fn(-1, false);
            return false;
        },
        false);
    Gtk::Button* first = nullptr;
    // The first button is the action and stands at the right.
    for (int i = static_cast<int>(buttons.size()) - 1; i >= 0; --i) {
        // Added from last to first: for {"Save", "Discard", "Cancel"} the row reads Cancel,
        // Discard, Save, while Save still answers 0. An empty list leaves the sheet without
        // buttons and first null.
        auto* b = addButton(s, buttons[static_cast<std::size_t>(i)], i == 0, [once, check, i] {
            if (auto fn = std::exchange(*once, nullptr)) fn(i, check && check->get_active());
        });
        setAccessibleLabel(*b, buttons[static_cast<std::size_t>(i)]);
        if (i == 0) first = b;
    }
    if (first) s.window->set_default_widget(*first);
    s.window->present();
    if (first) first->grab_focus();
}

void choose(Gtk::Window& parent, const std::string& title, const std::string& fieldName,
            const std::vector<std::string>& items, const std::string& action,
            std::function<void(std::size_t)> onChoose) {
    auto s = makeSheet(parent, title);
    std::vector<Glib::ustring> names(items.begin(), items.end());
    auto* list = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(names));
    setAccessibleLabel(*list, fieldName);
    s.body->append(*list);
    addButton(s, "Cancel", false, {});
    auto* go = addButton(s, action, true, [list, count = items.size(), onChoose = std::move(onChoose)] {
        // With no items the drop-down reports GTK's invalid position, the largest unsigned value,
        // which fails the comparison, so the sheet closes without a choice.
        if (list->get_selected() < count && onChoose) onChoose(list->get_selected());
    });
    s.window->set_default_widget(*go);
    s.window->present();
    go->grab_focus();
}

// The text is handed over as typed, including empty or blank text, so onCommit has to judge it. It
// must hold a callable, as it is invoked without a check.
void askText(Gtk::Window& parent, const std::string& title, const std::string& fieldName, const std::string& initial,
             const std::string& action, std::function<void(const std::string&)> onCommit) {
    auto s = makeSheet(parent, title);
    auto* entry = addField(s, fieldName, initial);
    auto commit = std::make_shared<std::function<void(const std::string&)>>(std::move(onCommit));
    addButton(s, "Cancel", false, {});
    auto* go = addButton(s, action, true, [entry, commit] { (*commit)(std::string(entry->get_text())); });
    // Enter in the entry presses the window's default button, which is why set_default_widget has
    // to be called too.
    entry->set_activates_default(true);
    s.window->set_default_widget(*go);
    s.window->present();
    entry->grab_focus();
    // Selects the whole initial text (-1 means the end), so typing replaces it. This comes after
    // grab_focus, which can change the selection itself.
    entry->select_region(0, -1);
}

void renameCanvas(Gtk::Window& parent, const std::string& baseName, const std::string& folder, const Color& accent,
                  std::function<std::optional<std::string>(const std::string&, const Color&)> onSave) {
    auto s = makeSheet(parent, "Rename Drawing");
    auto* entry = addField(s, "File name", baseName);
    addText(s, "In " + folder);
    auto* colour = Gtk::make_managed<Gtk::ColorButton>();
    Gdk::RGBA rgba;
    rgba.set_rgba(accent.red, accent.green, accent.blue, 1.0);
    colour->set_rgba(rgba);
    setAccessibleLabel(*colour, "Accent colour");
    s.body->append(*colour);
    addButton(s, "Cancel", false, {});
    // Built by hand rather than with addButton, since a blank name or a failed rename has to keep
    // the sheet open.
    auto* save = Gtk::make_managed<Gtk::Button>("Save");
    save->add_css_class("suggested-action");
    auto* w = s.window;
    auto commit = std::make_shared<decltype(onSave)>(std::move(onSave));
    save->signal_clicked().connect([w, entry, colour, commit] {
        auto text = std::string(entry->get_text());
        // A blank name is ignored without a message. Any other text goes to onSave untrimmed.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
        auto c = colour->get_rgba();
        // A failed rename leaves the sheet open with the typed name.
        if (auto error = (*commit)(text, Color{c.get_red(), c.get_green(), c.get_blue(), 1.0}))
            message(*w, "Rename failed", *error);
        else
            w->close();
    });
    s.buttons->append(*save);
    entry->set_activates_default(true);
    w->set_default_widget(*save);
    w->present();
    entry->grab_focus();
}

// Both checks report in the red label inside the sheet and return early, so the user can correct
// the entry; onConnect runs once they pass.
void sshConnect(Gtk::Window& parent, std::function<void(SSHConnectionInfo)> onConnect) {
    auto s = makeSheet(parent, "SSH Connect");
    auto* host = addField(s, "Host", "", "user@host:port");
    auto* identity = addField(s, "Identity file (optional)", "");
    auto* error = Gtk::make_managed<Gtk::Label>();
    error->add_css_class("error");
    error->set_xalign(0);
    error->set_visible(false);
    s.body->append(*error);
    addButton(s, "Cancel", false, {});
    auto* go = Gtk::make_managed<Gtk::Button>("Connect");
    go->add_css_class("suggested-action");
    auto* w = s.window;
    auto connect = std::make_shared<std::function<void(SSHConnectionInfo)>>(std::move(onConnect));
    go->signal_clicked().connect([w, host, identity, error, connect] {
        auto info = parseSSHTarget(std::string(host->get_text()));
        if (!info) {
            error->set_text("Enter a host as host, user@host or user@host:port.");
            error->set_visible(true);
            return;
        }
        auto key = std::string(identity->get_text());
        if (!key.empty()) {
            std::error_code ec;
            // The error_code overload reports an unreadable path as false instead of throwing out
            // of a signal handler. An empty field skips the test and leaves identityFile as the
            // parser set it.
            if (!std::filesystem::is_regular_file(key, ec)) {
                error->set_text("There is no identity file at " + key + ".");
                error->set_visible(true);
                return;
            }
            info->identityFile = key;
        }
        // Closes first, so the callback does not start with a modal sheet still open; the captures
        // survive until the idle deletion.
        w->close();
        (*connect)(*info);
    });
    s.buttons->append(*go);
    host->set_activates_default(true);
    s.window->set_default_widget(*go);
    s.window->present();
    host->grab_focus();
}

// Two ways lead to onChoose: a row attaches to a running session, and the bottom button creates
// one and then attaches. Both pass through the shared choose function, which adds the check box's
// state.
void chooseTmuxSession(Gtk::Window& parent, bool offerThisTab,
                       std::function<void(const std::string&, bool inNewTab)> onChoose) {
    auto s = makeSheet(parent, "tmux Sessions");
    auto names = tmuxSessions();
    // Beside the focused pane of the tab shown, or a tab of its own.
    auto* newTab = Gtk::make_managed<Gtk::CheckButton>("Open in a new tab");
    // Ticked even when hidden, so without an offer of this tab the answer is inNewTab = true.
    newTab->set_active(true);
    newTab->set_visible(offerThisTab);
    auto picked = std::move(onChoose);
    auto choose = std::make_shared<std::function<void(const std::string&)>>(
        [picked, newTab](const std::string& name) { picked(name, newTab->get_active()); });
    if (names.empty()) addText(s, "No tmux session is running. Name a new one below.");
    for (auto& name : names) {
        auto* row = Gtk::make_managed<Gtk::Button>("Attach " + name);
        row->set_halign(Gtk::Align::FILL);
        auto* w = s.window;
        row->signal_clicked().connect([w, choose, name] {
            w->close();
            (*choose)(name);
        });
        s.body->append(*row);
    }
    s.body->append(*newTab);
    auto* entry = addField(s, "New session name", "");
    auto* error = Gtk::make_managed<Gtk::Label>();
    error->add_css_class("error");
    error->set_visible(false);
    s.body->append(*error);
    addButton(s, "Cancel", false, {});
    auto* go = Gtk::make_managed<Gtk::Button>("New Session");
    auto* w = s.window;
    go->signal_clicked().connect([w, entry, error, choose] {
        auto name = std::string(entry->get_text());
        // tmux refuses "." and ":" in names; a leading "-" would read as an option.
        if (name.empty() || name.find_first_of(".:") != std::string::npos || name.front() == '-') {
            error->set_text("A session name needs letters and no '.' or ':'.");
            error->set_visible(true);
            return;
        }
        // -d creates the session detached, as no terminal is attached here; the callback does the
        // attaching. A name already in use makes tmux exit non-zero, and its message is shown with
        // the sheet still open.
        auto r = Subprocess::run({"tmux", "new-session", "-d", "-s", name}, std::chrono::seconds(5));
        if (r.exitStatus != 0) {
            error->set_text("tmux could not start the session: " + r.standardError);
            error->set_visible(true);
            return;
        }
        w->close();
        (*choose)(name);
    });
    s.buttons->append(*go);
    entry->set_activates_default(true);
    s.window->set_default_widget(*go);
    s.window->present();
}

} // namespace orvane::WindowSheets
