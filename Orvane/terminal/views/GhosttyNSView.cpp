/*
 * Puts a VTE terminal widget in front of a session and moves bytes both ways. Output arrives from
 * the surface through a feed, is given to the widget, and is then acknowledged by byte count,
 * which the surface is told in batches. Keys, pastes, drops and clicks go the other way, to the
 * session or its surface. Layout changes lead to an idle check that passes a new grid to the
 * surface. Session and surface are held weakly, and a shared alive flag stops late output from
 * reaching a destroyed view. Attaching a surface resets the byte count and the remembered grid
 * before output and sizes flow again.
 */
#include "terminal/views/GhosttyNSView.h"

#include "terminal/PastedImages.h"

#include "terminal/GhosttyApp.h"
#include "terminal/GhosttySession.h"
#include "terminal/TerminalTabHost.h"
#include "terminal/patches/TerminalSurface.h"

// pcre2.h refuses to compile without this macro. Zero leaves out the functions tied to one
// character width, and the option constants, which are all that is used here, remain.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>
#include <vte/vte.h>

namespace orvane {

// A one-child container that says when its child was laid out.
class AllocationWatch : public Gtk::Widget {
public:
    // The type name makes gtkmm register a GType of its own for this class, which the overridden
    // layout functions below need in order to be called.
    AllocationWatch() : Glib::ObjectBase("OrvaneAllocationWatch") {
        // The child goes while the widget is disposed: the destructor runs only after the
        // toolkit has finalized it, and a widget finalized with a child left leaks the child.
        signal_destroy().connect([this] { releaseChild(); });
    }
    ~AllocationWatch() override { releaseChild(); }
    // May run twice, from the destroy signal and again from the destructor; the null pointer makes
    // the second call do nothing.
    void releaseChild() {
        if (child_) child_->unparent();
        child_ = nullptr;
    }
    // The child must have no parent yet. The callback is stored before the child is attached, so
    // it is in place for the first layout.
    void set_child(Gtk::Widget& child, std::function<void()> onAllocate) {
        child_ = &child;
        onAllocate_ = std::move(onAllocate);
        child.set_parent(*this);
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return child_ ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
    }
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        // A missing or hidden child asks for no space, and -1 tells the toolkit that there is no
        // baseline.
        minimum = natural = 0;
        minimum_baseline = natural_baseline = -1;
        if (child_ && child_->get_visible())
            child_->measure(orientation, for_size, minimum, natural, minimum_baseline, natural_baseline);
    }
    void size_allocate_vfunc(int width, int height, int baseline) override {
        if (child_ && child_->get_visible()) child_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
        // Runs after the child has its new size, so that whoever is called can rely on it.
        if (onAllocate_) onAllocate_();
    }

private:
    Gtk::Widget* child_ = nullptr;
    std::function<void()> onAllocate_;
};
namespace {

// An empty or unreadable value gives the fallback, so one bad colour in the configuration does not
// spoil the rest. The fallback itself must be parseable, as its result is not checked.
GdkRGBA colour(const std::string& hex, const char* fallback) {
    GdkRGBA c{};
    if (hex.empty() || !gdk_rgba_parse(&c, hex.c_str())) gdk_rgba_parse(&c, fallback);
    return c;
}

const char* kURLPattern = "(https?|file|mailto)://[^\\s<>\"'`]+[^\\s<>\"'`.,;:!?)\\]]";

class GtkTerminalClipboard : public TerminalClipboard {
public:
    explicit GtkTerminalClipboard(Gtk::Window* parent) : parent_(parent) {}
    void setText(const std::string& text) override {
        if (auto display = Gdk::Display::get_default()) display->get_clipboard()->set_text(text);
    }
    // The answer may come later, from the main loop; with no display it comes at once as nullopt.
    // The callback holds the clipboard reference, which keeps the object alive until the read
    // finishes. A failed read, such as one with no text on offer, also ends in nullopt.
    void readText(std::function<void(std::optional<std::string>)> done) override {
        auto display = Gdk::Display::get_default();
        if (!display) return done(std::nullopt);
        auto clipboard = display->get_clipboard();
        clipboard->read_text_async([clipboard, done](const Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                done(std::string(clipboard->read_text_finish(result)));
            } catch (...) {
                done(std::nullopt);
            }
        });
    }
    // Returns at once and answers through done. Any response other than "Allow Once" counts as a
    // refusal, closing the dialog included.
    void confirmRead(const std::string& paneName, std::function<void(bool)> done) override {
        auto* dialog =
            new Gtk::MessageDialog("A program in " + paneName + " wants to read your clipboard.", false,
                                   Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
        if (parent_) dialog->set_transient_for(*parent_);
        dialog->set_secondary_text("Only allow this if you trust the program running there.");
        dialog->add_button("Deny", Gtk::ResponseType::CANCEL);
        dialog->add_button("Allow Once", Gtk::ResponseType::OK);
        dialog->signal_response().connect([dialog, done](int response) {
            done(response == Gtk::ResponseType::OK);
            dialog->hide();
            // Deleting the dialog inside its own response signal would pull it from under the
            // emission, so it is hidden now and deleted when idle.
            Glib::signal_idle().connect_once([dialog] { delete dialog; });
        });
        dialog->show();
    }

private:
    // Not owned, may be null; a window given here has to outlive the prompts raised on it.
    Gtk::Window* parent_;
};

} // namespace

// Can be called again with another parent: the former clipboard object is replaced. Prompts
// already open keep working, since their handlers hold the dialog and the callback but not this
// object.
void installTerminalClipboard(Gtk::Window* parentForPrompts) {
    static GtkTerminalClipboard* clipboard = nullptr;
    delete clipboard;
    clipboard = new GtkTerminalClipboard(parentForPrompts);
    GhosttyApp::shared().clipboard = clipboard;
}

Glib::RefPtr<Gtk::DropTarget> makeTerminalDropTarget(std::weak_ptr<GhosttySession> weak) {
    // Dropped files are pasted as quoted paths; dropped text is pasted as it is.
    auto drop = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
    // Replaces the single type given at creation, so that text is accepted beside files.
    drop->set_gtypes({GDK_TYPE_FILE_LIST, G_TYPE_STRING});
    drop->signal_drop().connect(
        [weak](const Glib::ValueBase& value, double, double) {
            auto s = weak.lock();
            // Returning false tells the source that the drop was refused, which is the answer
            // while no program is there to receive it.
            if (!s || !s->surface()) return false;
            if (G_VALUE_HOLDS(value.gobj(), GDK_TYPE_FILE_LIST)) {
                auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value.gobj()));
                std::vector<std::string> paths;
                GSList* files = gdk_file_list_get_files(list);
                // Files without a local path give null and are skipped. Two local files and one
                // without a path deliver two paths; if none is left, the drop is refused.
                for (GSList* f = files; f; f = f->next)
                    if (char* path = g_file_get_path(G_FILE(f->data))) {
                        paths.emplace_back(path);
                        g_free(path);
                    }
                // Frees the list cells alone: the files still belong to the value being dropped.
                g_slist_free(files);
                if (paths.empty()) return false;
                s->deliverFiles(paths);
                return true;
            }
            if (G_VALUE_HOLDS_STRING(value.gobj())) {
                const char* text = g_value_get_string(value.gobj());
                if (!text || !*text) return false;
                s->pasteText(text);
                return true;
            }
            return false;
        },
        false);
    return drop;
}

// Builds the stack from the inside out: terminal, allocation watch, then this overlay with the
// failure label on top. The handlers connected to the terminal carry a raw pointer to this view,
// which is why the destructor disconnects them by that pointer.
GhosttyNSView::GhosttyNSView(const std::shared_ptr<GhosttySession>& session) : session_(session) {
    GtkWidget* widget = vte_terminal_new();
    terminal_ = VTE_TERMINAL(widget);
    terminalWidget_ = Glib::wrap(widget);
    terminalWidget_->set_hexpand(true);
    terminalWidget_->set_vexpand(true);
    sizeWatch_ = Gtk::make_managed<AllocationWatch>();
    sizeWatch_->set_hexpand(true);
    sizeWatch_->set_vexpand(true);
    sizeWatch_->set_child(*terminalWidget_, [this] { scheduleSizeCheck(); });
    // Held until the surface has let go of it: the watch gives it up while the pane is taken apart.
    g_object_ref(widget);
    set_child(*sizeWatch_);
    failureLabel_.set_wrap(true);
    failureLabel_.set_margin(24);
    failureLabel_.set_valign(Gtk::Align::CENTER);
    failureLabel_.add_css_class("terminal-start-failure");
    failureLabel_.set_visible(false);
    add_overlay(failureLabel_);
    set_hexpand(true);
    set_vexpand(true);

    vte_terminal_set_allow_hyperlink(terminal_, TRUE);
    vte_terminal_set_enable_fallback_scrolling(terminal_, TRUE);
    // VTE expects match patterns to be compiled with the multiline flag. The terminal takes its
    // own reference to the pattern, so ours is dropped after adding it. If compiling fails, the
    // terminal works without recognising plain URLs.
    if (VteRegex* regex = vte_regex_new_for_match(kURLPattern, -1, PCRE2_MULTILINE, nullptr)) {
        int tag = vte_terminal_match_add_regex(terminal_, regex, 0);
        vte_terminal_match_set_cursor_name(terminal_, tag, "pointer");
        vte_regex_unref(regex);
    }
    if (auto config = GhosttyApp::shared().config()) applyConfig(*config);

    g_signal_connect(widget, "commit",
                     G_CALLBACK(+[](VteTerminal*, const char* text, guint size, gpointer self) {
                         static_cast<GhosttyNSView*>(self)->onCommit(text, static_cast<int>(size));
                     }),
                     this);
    // A change on screen shows that fed output has been processed, so it is acknowledged without
    // waiting for the timer.
    g_signal_connect(widget, "contents-changed", G_CALLBACK(+[](VteTerminal*, gpointer self) {
                         static_cast<GhosttyNSView*>(self)->acknowledgeFed();
                     }),
                     this);

    auto keys = Gtk::EventControllerKey::create();
    // The capture phase sees a key before the terminal does; later, the terminal would already
    // have sent the copy and paste shortcuts to the program.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return onKey(keyval, state); }, false);
    terminalWidget_->add_controller(keys);

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Every primary press reports the tap, and the event is not claimed, so the terminal can still
    // start a selection with it.
    click->signal_pressed().connect([this, click](int, double x, double y) {
        if (onTap) onTap();
        // Links open only on the user's own click, with Control held.
        if ((click->get_current_event_state() & Gdk::ModifierType::CONTROL_MASK) ==
            Gdk::ModifierType::CONTROL_MASK)
            openLinkAt(x, y);
    });
    terminalWidget_->add_controller(click);

    add_controller(makeTerminalDropTarget(session_));

    // A shell started unseen (a window's spare) ran at a guessed grid; once its view is on screen
    // it is seen, and from then on its terminal takes the view's grid, so its line editor wraps
    // at the pane's real width.
    signal_map().connect([this] {
        if (auto s = session_.lock(); s && !s->isVisible()) s->setVisible(true);
    });
}

void GhosttyNSView::scheduleSizeCheck() {
    // The grid follows the widget: the surface hears of it after each layout of the terminal.
    // A check on every frame would keep the window drawing sixty frames a second.
    if (sizeCheck_.connected()) return;
    // Waiting for idle lets the layout finish first and folds several layouts into one check.
    // Returning false ends the source, and the next layout can then schedule a new one.
    sizeCheck_ = Glib::signal_idle().connect([this] {
        updateSurfaceSize();
        return false;
    });
}

// The alive flag is cleared first, so output still on its way is dropped. Timers, renderer and
// signal handlers follow, since each of them calls into this object. The session's view pointer is
// cleared only while it names this view, because another may have taken its place. The last step
// releases the extra reference taken in the constructor.
GhosttyNSView::~GhosttyNSView() {
    *alive_ = false;
    ackTimer_.disconnect();
    sizeCheck_.disconnect();
    surface_.detach();
    if (auto s = session_.lock(); s && s->surfaceContext().nsView == this)
        s->surfaceContext().nsView = nullptr;
    if (terminal_) {
        g_signal_handlers_disconnect_by_data(terminal_, this);
        g_object_unref(terminal_);
    }
}

// Can be called repeatedly: at construction, on attaching a surface and for a changed
// configuration. Foreground, background and palette have fallbacks for missing values, while the
// optional cursor and selection colours below are not touched when empty.
void GhosttyNSView::applyConfig(const GhosttyConfig& config) {
    // A family that is not installed falls back to the desktop's monospace font.
    auto desc = Pango::FontDescription();
    desc.set_family(config.fontFamily.empty() ? "monospace" : config.fontFamily + ",monospace");
    // Pango counts font sizes in units of 1/1024 point, so 12 points are passed as 12288.
    desc.set_size(config.fontSize * PANGO_SCALE);
    vte_terminal_set_font(terminal_, desc.gobj());
    GdkRGBA fg = colour(config.foreground, "#ffffff"), bg = colour(config.background, "#000000");
    GdkRGBA palette[16];
    static const char* fallback[16] = {"#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd",
                                       "#00cdcd", "#e5e5e5", "#7f7f7f", "#ff0000", "#00ff00", "#ffff00",
                                       "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"};
    for (int i = 0; i < 16; ++i)
        palette[i] = colour(config.palette[i], fallback[i]);
    vte_terminal_set_colors(terminal_, &fg, &bg, palette, 16);
    if (!config.cursorColor.empty()) {
        GdkRGBA c = colour(config.cursorColor, "#ffffff");
        vte_terminal_set_color_cursor(terminal_, &c);
    }
    if (!config.cursorText.empty()) {
        GdkRGBA c = colour(config.cursorText, "#000000");
        vte_terminal_set_color_cursor_foreground(terminal_, &c);
    }
    if (!config.selectionBackground.empty()) {
        GdkRGBA c = colour(config.selectionBackground, "#444444");
        vte_terminal_set_color_highlight(terminal_, &c);
    }
    if (!config.selectionForeground.empty()) {
        GdkRGBA c = colour(config.selectionForeground, "#ffffff");
        vte_terminal_set_color_highlight_foreground(terminal_, &c);
    }
    // A style other than "bar" or "underline" gives the block.
    vte_terminal_set_cursor_shape(terminal_, config.cursorStyle == "bar"         ? VTE_CURSOR_SHAPE_IBEAM
                                             : config.cursorStyle == "underline" ? VTE_CURSOR_SHAPE_UNDERLINE
                                                                                 : VTE_CURSOR_SHAPE_BLOCK);
    vte_terminal_set_cursor_blink_mode(terminal_,
                                       config.cursorBlink ? VTE_CURSOR_BLINK_ON : VTE_CURSOR_BLINK_OFF);
    vte_terminal_set_scrollback_lines(terminal_, config.scrollbackLines());
    vte_terminal_set_mouse_autohide(terminal_, config.mouseHideWhileTyping);
    terminalWidget_->set_margin_start(config.paddingX);
    terminalWidget_->set_margin_end(config.paddingX);
    terminalWidget_->set_margin_top(config.paddingY);
    terminalWidget_->set_margin_bottom(config.paddingY);
    // Font and padding change how many cells fit, even where the pane itself keeps its size.
    scheduleSizeCheck();
}

bool GhosttyNSView::isInWindow() const {
    return const_cast<GhosttyNSView*>(this)->get_root() != nullptr;
}

// Bounds are applied before narrowing to 16 bits, so a count cannot wrap round: 5000 columns
// become 4096, and 0 rows become 1. Cell sizes are at least 1, which keeps them usable as
// divisors. Width and height are those of the whole view, padding included.
SurfaceGridMetrics GhosttyNSView::gridMetrics() const {
    SurfaceGridMetrics m;
    auto cols = vte_terminal_get_column_count(terminal_), rows = vte_terminal_get_row_count(terminal_);
    m.cols = static_cast<std::uint16_t>(std::clamp<glong>(cols, 2, 4096));
    m.rows = static_cast<std::uint16_t>(std::clamp<glong>(rows, 1, 4096));
    m.cellWidth = static_cast<std::uint32_t>(std::max<glong>(vte_terminal_get_char_width(terminal_), 1));
    m.cellHeight = static_cast<std::uint32_t>(std::max<glong>(vte_terminal_get_char_height(terminal_), 1));
    m.scale = const_cast<GhosttyNSView*>(this)->get_scale_factor();
    m.widthPoints = const_cast<GhosttyNSView*>(this)->get_width();
    m.heightPoints = const_cast<GhosttyNSView*>(this)->get_height();
    return m;
}

void SurfaceFeed::attach(const std::shared_ptr<TerminalSurface>& surface, const std::shared_ptr<bool>& alive,
                         Draw draw, std::size_t window) {
    surface_ = surface;
    // The renderer holds the flag weakly and tests it before each draw, because draw may carry a
    // raw pointer to the view. A chunk that comes after the view is gone finds the flag false or
    // freed and is dropped.
    std::weak_ptr<bool> token = alive;
    surface->setRenderer(
        [token, draw = std::move(draw)](std::shared_ptr<const std::string> chunk) {
            if (auto a = token.lock(); a && *a) draw(chunk);
        },
        window);
}

// Harmless when nothing is attached or the surface has already gone, so the destructor can call it
// after an earlier detach.
void SurfaceFeed::detach() {
    if (auto surface = surface_.lock()) surface->clearRenderer();
    surface_.reset();
}

void GhosttyNSView::surfaceAttached(const std::shared_ptr<TerminalSurface>& surface) {
    // The configuration exists from the first start on; views made earlier take it now.
    if (auto config = GhosttyApp::shared().config()) applyConfig(*config);
    failureLabel_.set_visible(false);
    // Bytes counted for a former surface must not be acknowledged to the new one.
    unacknowledged_ = 0;
    surface_.attach(surface, alive_, [this](const std::shared_ptr<const std::string>& chunk) { feed(chunk); },
                    kFeedWindow);
    // No real grid is 0 by 0, so the next check that passes its conditions reports the size even
    // if it equals the former surface's.
    lastCols_ = lastRows_ = 0;
    updateSurfaceSize();
    takeFocus();
}

void GhosttyNSView::surfaceDetached() { surface_.detach(); }

// Adds to the count and starts one 20 ms timer if none runs. Later chunks do not restart it, so a
// steady stream cannot put off the acknowledgement. Three chunks of 4096 bytes fed before it fires
// are reported together as 12288.
void GhosttyNSView::feed(const std::shared_ptr<const std::string>& chunk) {
    vte_terminal_feed(terminal_, chunk->data(), static_cast<gssize>(chunk->size()));
    unacknowledged_ += chunk->size();
    // Output that changes nothing on screen is acknowledged by the timer.
    if (!ackTimer_.connected())
        ackTimer_ = Glib::signal_timeout().connect(
            [this] {
                acknowledgeFed();
                return false;
            },
            20);
}

// Reached from the timer and from the contents signal, whichever comes first; it stops the timer
// so that the same bytes are not reported twice. If the surface has gone, the count is simply
// dropped.
void GhosttyNSView::acknowledgeFed() {
    ackTimer_.disconnect();
    if (unacknowledged_ == 0) return;
    if (auto surface = surface_.lock()) surface->rendererConsumed(unacknowledged_);
    unacknowledged_ = 0;
}

void GhosttyNSView::onCommit(const char* text, int size) {
    auto s = session_.lock();
    if (!s || !s->surface() || size <= 0) return;
    // Keys and the widget's answers to terminal queries go to the child unchanged.
    sendViewInput(*s, std::string_view(text, static_cast<std::size_t>(size)));
}

// Sends to the session's own surface first, then to the other sessions of a tab that syncs input.
// Those get the bytes directly and not through this function, so input is not passed round in
// circles. The input time is noted for the session typed into, not for the others.
void sendViewInput(GhosttySession& s, std::string_view bytes) {
    if (!s.surface() || bytes.empty()) return;
    s.surface()->sendInputRaw(bytes.data(), bytes.size());
    s.lastInputAt = GhosttySession::Clock::now();
    if (auto tab = s.tab(); tab && tab->syncsInput())
        for (auto& other : tab->allSessions())
            if (other && other.get() != &s && other->surface())
                other->surface()->sendInputRaw(bytes.data(), bytes.size());
}

bool GhosttyNSView::onKey(guint keyval, Gdk::ModifierType state) {
    // Masking drops lock states, so Caps Lock or Num Lock does not defeat the shortcuts. The
    // comparison is then exact: Ctrl+Shift+C copies, but Ctrl+Shift+Alt+C goes on to the terminal.
    const auto mods = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK |
                               Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK);
    const auto ctrlShift = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK;
    // Both letter cases are tested because Caps Lock can turn the shifted key back into a
    // lower-case one. Returning true keeps the key from the program.
    if (mods == ctrlShift && (keyval == GDK_KEY_C || keyval == GDK_KEY_c)) {
        performCopy();
        return true;
    }
    if (mods == ctrlShift && (keyval == GDK_KEY_V || keyval == GDK_KEY_v)) {
        performPaste();
        return true;
    }
    return false;
}

void GhosttyNSView::openLinkAt(double x, double y) {
    // A link the program attached to the text comes before a URL recognised in the text itself.
    // Both calls return a string that has to be freed here.
    char* link = vte_terminal_check_hyperlink_at(terminal_, x, y);
    if (!link) {
        int tag = -1;
        link = vte_terminal_check_match_at(terminal_, x, y, &tag);
    }
    if (!link) return;
    std::string url = link;
    g_free(link);
    auto s = session_.lock();
    TerminalLinkOpener::handle(url, s.get());
}

// No selection and an empty one both give nullopt, so a returned string has at least one
// character.
std::optional<std::string> GhosttyNSView::selectedText() const {
    if (!vte_terminal_get_has_selection(terminal_)) return std::nullopt;
    char* text = vte_terminal_get_text_selected(terminal_, VTE_FORMAT_TEXT);
    if (!text) return std::nullopt;
    std::string out = text;
    g_free(text);
    if (out.empty()) return std::nullopt;
    return out;
}

void GhosttyNSView::performCopy() {
    if (vte_terminal_get_has_selection(terminal_))
        vte_terminal_copy_clipboard_format(terminal_, VTE_FORMAT_TEXT);
}

void GhosttyNSView::performPaste() { pasteClipboard(session_); }

// Reads the clipboard asynchronously, so the pane may close before the answer comes; the weak
// pointer then turns the paste into nothing. The callbacks keep the clipboard object alive
// meanwhile.
void GhosttyNSView::pasteClipboard(const std::weak_ptr<GhosttySession>& weak) {
    auto display = Gdk::Display::get_default();
    if (!display) return;
    auto clipboard = display->get_clipboard();
    // An image becomes a file the program can open; its path is pasted in its place.
    if (clipboard->get_formats()->contain_mime_type("image/png")) {
        // The tab is needed as well as the session, because the image is saved under the tab's id.
        // The path is quoted for the shell before it is pasted. If reading or saving fails,
        // nothing is pasted.
        clipboard->read_texture_async([clipboard, weak](const Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                auto texture = clipboard->read_texture_finish(result);
                auto s = weak.lock();
                auto tab = s ? s->tab() : nullptr;
                if (!texture || !s || !tab) return;
                auto bytes = texture->save_to_png_bytes();
                gsize size = 0;
                auto* data = static_cast<const char*>(bytes->get_data(size));
                if (auto path = PastedImages::save(std::string(data, size), tab->tabID()))
                    s->pasteText(GhosttySession::shellQuotedPaths({path->string()}));
            } catch (...) {
            }
        });
        // When the clipboard offers both an image and text, the image alone is pasted.
        return;
    }
    clipboard->read_text_async([clipboard, weak](const Glib::RefPtr<Gio::AsyncResult>& result) {
        try {
            std::string text = clipboard->read_text_finish(result);
            if (auto s = weak.lock(); s && !text.empty()) s->pasteText(text);
        } catch (...) {
        }
    });
}

void GhosttyNSView::updateSurfaceSize() {
    giveSurfaceGrid(session_.lock(), surface_.lock(), *this, lastCols_, lastRows_);
}

// Gives the surface the view's grid when it may and must change. Hidden sessions and those whose
// grid is held remotely are left alone, as are views under 50 points either way, such as one not
// yet laid out. The caller's last values are updated only past these tests, so a refused check is
// tried afresh next time. After 80 by 24 was sent, widening the pane by less than a cell still
// gives 80 by 24 and sends nothing.
void giveSurfaceGrid(const std::shared_ptr<GhosttySession>& s, const std::shared_ptr<TerminalSurface>& surface,
                     const GhosttySurfaceView& view, std::uint16_t& lastCols, std::uint16_t& lastRows) {
    if (!s || !surface || !s->isVisible() || s->remoteGridHold()) return;
    auto m = view.gridMetrics();
    if (m.widthPoints < 50 || m.heightPoints < 50) return;
    if (m.cols == lastCols && m.rows == lastRows) return;
    lastCols = m.cols;
    lastRows = m.rows;
    surface->setSize(m.cols, m.rows, m.cellWidth, m.cellHeight);
    s->noteSurfaceResized();
}

// Focus goes to the inner terminal, where the key controller sits, not to this overlay.
void GhosttyNSView::takeFocus() {
    terminalWidget_->grab_focus();
}

// The message lies over the terminal until the next surface is attached, which hides it.
void GhosttyNSView::showStartFailure(const std::string& reason) {
    failureLabel_.set_text(reason);
    failureLabel_.set_visible(true);
}

} // namespace orvane
