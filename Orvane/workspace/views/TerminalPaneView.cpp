/*
 * Shows one terminal session in a pane, with layers over it for warm-up, closing, a grid sized
 * elsewhere, selection analysis and a command assistant. The owner pushes state in through
 * update(), which also refreshes the warm-up layer and the grid banner; the session starts once
 * the pane is both active and mapped. The terminal sits in a bin that decides its allocation:
 * frozen during a divider drag, letterboxed for a held grid, otherwise the full pane. The AI tools
 * open by notifications carrying the session's id, and their replies come back through callbacks.
 * Handlers hold the session weakly and go through life_.guard, so the destructor has to end life_
 * before it takes the widgets apart.
 */
#include "workspace/views/TerminalPaneView.h"

#include "workspace/JoinPanePicker.h"

#include "agents/views/AgentPaneBadge.h"
#include "ai/AIServiceManager.h"
#include "foundation/AppSettings.h"
#include "terminal/GhosttySession.h"
#include "terminal/views/CanvasPaneSurfaceView.h"
#include "terminal/views/GhosttyNSView.h"
#include "terminal/views/GhosttyTerminalView.h"
#include "workspace/Color.h"
#include "workspace/PaneDrag.h"
#include "workspace/views/PaneViewSupport.h"

#include <iostream>

namespace orvane {

namespace {
// Ends with a heading and a line break because the selected text is appended straight after it.
const char* kAnalysisPrompt =
    "The user selected this terminal output and wants to understand it. Analyze it and explain: 1) What "
    "happened, 2) If there's an error, how to fix it. Be concise. Use markdown formatting (headers, bold, code "
    "blocks) for readability.\n\nSelected terminal output:\n";
// Starts with a line break because it follows the user's own words in the prompt.
// generateCommand() puts the reply in the suggestion row as a command, which is why the model is
// told to send nothing else.
const char* kCommandPromptTail =
    "\nReply with ONLY the shell command, no explanation. If multiple commands are needed, join with &&.\n"
    "IMPORTANT: Only suggest commands that can be executed directly in the terminal (CLI tools, shell builtins, "
    "standard Unix commands). Do NOT suggest code that needs to be compiled or run through an interpreter (e.g. "
    "Python scripts, Node.js scripts, C code). Everything must work directly on the command line.\n"
    "IMPORTANT: Do NOT translate the command itself. Always reply with the raw shell command only.";

// Text of whitespace alone gives an empty string; without that early return, substr would get npos
// as its start and throw. For " ls \n" the first kept index is 1 and the last is 2, so the length
// is 2 - 1 + 1 = 2 and the result is "ls".
std::string trimmed(const std::string& s) {
    auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The pointer form of any_cast gives null when the object holds another type, so a notification
// posted with something else yields nullopt instead of an exception.
std::optional<UUID> objectUUID(const OrvaneNotification& n) {
    if (auto* id = std::any_cast<UUID>(&n.object)) return *id;
    return std::nullopt;
}
// Holds the terminal at its size from before a divider drag until the drag ends, clipped to the
// pane meanwhile: re-wrapping every terminal on every pointer motion is what makes a drag slow.
// A canvas pane is not held: it follows the drag itself, drawing every frame at its new size and
// resizing its program at most every 0.1 s.
class DragStableBin : public Gtk::Widget {
public:
    using HeldSize = std::function<std::optional<std::pair<double, double>>()>;
    // The child is kept by reference and parented by hand, so the destructor has to unparent it.
    // An empty held means no letterboxing, and an empty followsDrag means the child is frozen
    // during drags.
    DragStableBin(Gtk::Widget& child, HeldSize held, std::function<bool()> followsDrag = {})
        : Glib::ObjectBase("OrvaneDragStableBin"), child_(child), held_(std::move(held)) {
        set_overflow(Gtk::Overflow::HIDDEN);
        set_hexpand(true);
        set_vexpand(true);
        child_.set_parent(*this);
        // followsDrag is asked at the start of each drag, not once at construction, so a pane that
        // changes its kind between drags is treated by what it is now.
        start_.emplace(PaneNotifications::splitResizeDidStart, life_.guard([this, followsDrag](const OrvaneNotification&) {
            if (followsDrag && followsDrag()) return;
            // Takes the bin's own size. A bin that has no size yet is not frozen, since that would
            // pin the child to zero width or height for the whole drag.
            if (get_width() > 0 && get_height() > 0) frozen_ = std::make_pair(get_width(), get_height());
        }));
        end_.emplace(PaneNotifications::splitResizeDidEnd, life_.guard([this](const OrvaneNotification&) {
            // Clearing the hold changes no layout by itself; the queued allocation is what gives
            // the child its final size, once per drag.
            frozen_.reset();
            queue_allocate();
        }));
    }
    ~DragStableBin() override {
        // GTK expects children to be unparented before their parent is finalized. The check covers
        // a child that has already been detached or moved elsewhere.
        if (child_.get_parent() == this) child_.unparent();
    }

protected:
    // Width and height are measured independently, which matches the -1 passed as the other
    // dimension in the measure calls below.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minBase,
                       int& natBase) const override {
        int m = 0, n = 0, mb = -1, nb = -1;
        child_.measure(orientation, -1, m, n, mb, nb);
        // While frozen the minimum is reported as 0, so the child's own minimum does not stop the
        // pane from shrinking under the divider. The -1 baselines below mean that there is none.
        minimum = frozen_ ? 0 : m;
        natural = n;
        minBase = natBase = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        int m = 0, n = 0, mb, nb;
        // The results are not used: GTK wants a widget measured before it is allocated, and the
        // sizes given below come from elsewhere.
        child_.measure(Gtk::Orientation::HORIZONTAL, -1, m, n, mb, nb);
        child_.measure(Gtk::Orientation::VERTICAL, -1, m, n, mb, nb);
        // The drag hold is tested before the letterbox, so it wins when both apply. The child
        // stays at the top left at its old size: a pane shrinking from 800 to 600 wide clips the
        // right 200 pixels, and one growing to 900 leaves 100 uncovered.
        if (frozen_) {
            child_.size_allocate(Gtk::Allocation(0, 0, frozen_->first, frozen_->second), -1);
            return;
        }
        // A grid held at another client's size keeps that size, letterboxed in the pane.
        if (auto box = RemoteGridLetterbox::place(held_ ? held_() : std::nullopt, width, height)) {
            // Rounded to whole pixels because allocations are integers. In a pane of 800 by 500, a
            // 600 by 400 box gets x = (800 - 600) / 2 = 100, and y = 100 when aligned to the
            // bottom or 50 when centred.
            int w = static_cast<int>(std::lround(box->width)), h = static_cast<int>(std::lround(box->height));
            int y = box->alignBottom ? height - h : (height - h) / 2;
            child_.size_allocate(Gtk::Allocation((width - w) / 2, y, w, h), -1);
            return;
        }
        child_.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    }

private:
    Gtk::Widget& child_;
    HeldSize held_;
    // Width and height of the bin when the drag began; empty outside a drag and for a child that
    // follows the drag.
    std::optional<std::pair<int, int>> frozen_;
    std::optional<OrvaneObservation> start_, end_;
    // Declared last so that it is destroyed first, before the observations and the state their
    // handlers use.
    ViewLifetime life_;
};

} // namespace

// A theme colour that does not parse falls back to a dark blue, about #0B1118 (0.043, 0.067 and
// 0.094 times 255 give 11, 17 and 24). Alpha is fixed at 1.
Gdk::RGBA TerminalPaneView::termBg() {
    auto c = Color::fromHex(AppSettings::shared().terminalThemeColors().background)
                 .value_or(Color::rgb(0.043, 0.067, 0.094));
    return Gdk::RGBA(c.red, c.green, c.blue, 1.0);
}

// Uses the same fallback as termBg(), so the two agree about an unreadable theme colour; change
// them together. A brightness of exactly 0.5 counts as dark.
bool TerminalPaneView::isDarkTerminal() {
    auto c = Color::fromHex(AppSettings::shared().terminalThemeColors().background)
                 .value_or(Color::rgb(0.043, 0.067, 0.094));
    return c.perceivedBrightness() <= 0.5;
}

TerminalPaneView::TerminalPaneView(const std::shared_ptr<GhosttySession>& session, std::filesystem::path rootURL,
                                   UUID leafID, std::function<void()> onTap)
    : session_(session), rootURL_(std::move(rootURL)), leafID_(leafID) {
    set_hexpand(true);
    set_vexpand(true);
    std::weak_ptr<GhosttySession> weak = session;
    // onTap runs before the session asks for focus, so the owner's reaction to the tap is done
    // first. The closure holds the session weakly and does not extend its life.
    terminal_ = Gtk::make_managed<GhosttyTerminalView>(session, [weak, onTap] {
        if (onTap) onTap();
        if (auto s = weak.lock()) s->requestFocus();
    });
    std::weak_ptr<GhosttySession> held = session;
    // Owned by bin_ rather than managed by GTK, so the destructor can choose when it goes. Both
    // callbacks lock the session at the time they are asked; once it is gone the held size is
    // nullopt and the terminal fills the pane.
    bin_ = std::make_unique<DragStableBin>(*terminal_, [held]() -> std::optional<std::pair<double, double>> {
        auto s = held.lock();
        return s ? s->remoteGridPointSize() : std::nullopt;
    }, [held] { return CanvasPaneSurfaceView::wantedFor(held.lock()); });
    set_child(*bin_);

    warmupSpinner_.set_spinning(true);
    warmup_.append(warmupSpinner_);
    warmup_.append(warmupLabel_);
    warmupLabel_.add_css_class("orvane-warmup");
    warmup_.set_halign(Gtk::Align::CENTER);
    warmup_.set_valign(Gtk::Align::CENTER);
    // Lets clicks pass through to the terminal below; the closing tint does the same.
    warmup_.set_can_target(false);
    warmup_.set_visible(false);
    add_overlay(warmup_);

    closingTint_.add_css_class("orvane-closing-tint");
    closingTint_.set_can_target(false);
    closingTint_.set_visible(false);
    add_overlay(closingTint_);

    // The shared-size banner along the top edge.
    gridBanner_.add_css_class("orvane-remote-banner");
    gridBanner_.add_css_class("busy");
    gridBanner_.set_valign(Gtk::Align::START);
    gridTitle_.add_css_class("orvane-status-number");
    gridDetail_.set_ellipsize(Pango::EllipsizeMode::END);
    gridDetail_.set_hexpand(true);
    gridDetail_.set_xalign(0);
    gridDetail_.set_opacity(0.6);
    gridAction_.set_has_frame(false);
    gridBanner_.append(gridTitle_);
    gridBanner_.append(gridDetail_);
    gridBanner_.append(gridAction_);
    // One button serves both banners, and gridBannerIsPhone_, left by the last updateGridBanner(),
    // tells which action the user saw. The session is locked again here because it may have ended
    // while the banner was up.
    gridAction_.signal_clicked().connect(life_.guard([this] {
        auto s = session_.lock();
        if (!s) return;
        if (gridBannerIsPhone_) {
            // The pane takes its own size back; the phone keeps watching.
            s->gridReclaimedByUser = true;
            s->resyncToViewSize();
            // Carries the leaf's id, unlike the two AI notifications watched below, which carry
            // the session's id.
            OrvaneNotificationCenter::shared().post("orvane.pane.gridReleased", leafID_);
        } else if (s->coreGridElsewhere && s->coreTerminal && s->coreTerminal->state == "live") {
            s->sendInputRaw("\x1b[I");
            s->scheduleCoreGridCheck();
        }
        // Redraws from the session's state right after the action, without waiting for the owner's
        // next update().
        updateGridBanner();
    }));
    gridBanner_.set_visible(false);
    add_overlay(gridBanner_);
    AgentPaneBadge::attach(*this, session);

    // Selection analysis, bottom trailing.
    analysis_.add_css_class("orvane-ai-panel");
    analysis_.set_halign(Gtk::Align::END);
    analysis_.set_valign(Gtk::Align::END);
    analysis_.set_margin(12);
    analysis_.set_size_request(300, -1);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* title = Gtk::make_managed<Gtk::Label>("Terminal Analysis");
    title->set_hexpand(true);
    title->set_xalign(0);
    auto* closeAnalysis = Gtk::make_managed<Gtk::Button>("✕");
    closeAnalysis->set_has_frame(false);
    setAccessibleLabel(*closeAnalysis, "Close analysis");
    // Hides the panel and keeps its text; the next analysis shows it again.
    closeAnalysis->signal_clicked().connect(life_.guard([this] { analysis_.set_visible(false); }));
    header->append(*title);
    header->append(*closeAnalysis);
    analysis_.append(*header);
    analysisText_.set_wrap(true);
    analysisText_.set_xalign(0);
    analysisText_.set_selectable(true);
    analysis_.append(analysisText_);
    analysis_.set_visible(false);
    add_overlay(analysis_);

    // Command assistant, along the bottom.
    assistant_.add_css_class("orvane-ai-panel");
    assistant_.set_valign(Gtk::Align::END);
    assistant_.set_margin(12);
    suggestion_.set_selectable(true);
    suggestion_.set_hexpand(true);
    suggestion_.set_xalign(0);
    suggestion_.add_css_class("orvane-status-text");
    suggestionRow_.append(suggestion_);
    auto* insert = Gtk::make_managed<Gtk::Button>("Insert");
    insert->set_tooltip_text("Insert command into terminal (without executing)");
    // The command has to be written first, because closeAssistant() clears suggestedCommand_.
    insert->signal_clicked().connect(life_.guard([this] {
        if (auto s = session_.lock()) s->writeInput(suggestedCommand_);
        closeAssistant();
    }));
    auto* copy = Gtk::make_managed<Gtk::Button>("Copy");
    copy->set_tooltip_text("Copy command");
    copy->signal_clicked().connect(life_.guard([this] { get_clipboard()->set_text(suggestedCommand_); }));
    auto* dismiss = Gtk::make_managed<Gtk::Button>("✕");
    dismiss->set_tooltip_text("Dismiss suggestion");
    setAccessibleLabel(*dismiss, "Dismiss suggestion");
    // Drops the suggestion but keeps the panel and the typed request, so the user can reword it;
    // closeAssistant() clears both.
    dismiss->signal_clicked().connect(life_.guard([this] {
        suggestedCommand_.clear();
        suggestionRow_.set_visible(false);
    }));
    for (auto* b : {insert, copy, dismiss}) {
        b->set_has_frame(false);
        suggestionRow_.append(*b);
    }
    suggestionRow_.set_visible(false);
    assistant_.append(suggestionRow_);
    auto* request = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    query_.set_placeholder_text("Describe what you want to do...");
    query_.set_hexpand(true);
    setAccessibleLabel(query_, "Command request");
    query_.signal_activate().connect(life_.guard([this] { generateCommand(); }));
    // Also runs when closeAssistant() empties the entry, so the button is disabled again for the
    // next opening. The initial state is set by hand below, as no change has been signalled yet.
    query_.signal_changed().connect(life_.guard([this] { send_.set_sensitive(!query_.get_text().empty()); }));
    send_.set_label("↑");
    send_.set_has_frame(false);
    send_.set_sensitive(false);
    setAccessibleLabel(send_, "Send request");
    send_.signal_clicked().connect(life_.guard([this] { generateCommand(); }));
    auto* closeAssistantButton = Gtk::make_managed<Gtk::Button>("✕");
    closeAssistantButton->set_has_frame(false);
    closeAssistantButton->set_tooltip_text("Close (Esc)");
    setAccessibleLabel(*closeAssistantButton, "Close command assistant");
    closeAssistantButton->signal_clicked().connect(life_.guard([this] { closeAssistant(); }));
    request->append(query_);
    request->append(generating_);
    request->append(send_);
    request->append(*closeAssistantButton);
    generating_.set_visible(false);
    assistant_.append(*request);
    assistant_.set_visible(false);
    add_overlay(assistant_);

    auto keys = Gtk::EventControllerKey::create();
    // Capture runs from the outer widget inwards, so Escape is seen here before the focused entry
    // or terminal gets it. It is consumed only while the assistant is shown; otherwise it goes on
    // to the terminal.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        life_.guard([this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval == GDK_KEY_Escape && assistant_.get_visible()) {
                closeAssistant();
                return true;
            }
            return false;
        }),
        false);
    add_controller(keys);

    // The notification is not addressed to one view, so each pane compares the id with its own
    // session's. A missing or non-string selection is passed on as empty text, which brings up the
    // hint on how to select.
    analyzeWatch_.emplace("orvane.terminal.analyzeRequested", life_.guard([this](const OrvaneNotification& n) {
        auto s = session_.lock();
        auto id = objectUUID(n);
        if (!s || !id || *id != s->id()) return;
        auto it = n.userInfo.find("selectedText");
        analyzeTerminalSelection(it != n.userInfo.end() && it->is_string() ? it->get<std::string>() : "");
    }));
    assistantWatch_.emplace("orvane.terminal.commandAssistantRequested", life_.guard([this](const OrvaneNotification& n) {
        auto s = session_.lock();
        auto id = objectUUID(n);
        if (!s || !id || *id != s->id()) return;
        auto it = n.userInfo.find("toggle");
        // A missing or non-boolean "toggle" counts as false, so the request opens the assistant
        // and does not close it.
        openCommandAssistant(it != n.userInfo.end() && it->is_boolean() && it->get<bool>());
    }));

    // Mapping may come after update() has marked the pane active, so both call startIfNeeded() and
    // whichever completes the conditions starts the session.
    signal_map().connect(life_.guard([this] { startIfNeeded(); }));
}

TerminalPaneView::~TerminalPaneView() {
    // Comes first so that no guarded handler runs against a view that is being taken apart. The
    // pending warm-up timer is then cancelled.
    life_.end();
    warmupWork_.cancel();
    // The bin lets go of the terminal view before the overlay goes (when the overlay is
    // finalized first, it has already let go of everything).
    if (gobj()) unset_child();
    bin_.reset();
}

// Changes are worked out against the old flags before these are overwritten, so the two
// comparisons must stay at the top. This is the only caller of followWarmUp(): a change in the
// session's warm-up reaches the overlay at the next update().
void TerminalPaneView::update(bool isActive, bool isFocused, bool isSplit, bool isClosing) {
    bool activeChanged = isActive != isActive_;
    bool gainedFocus = isFocused && !isFocused_;
    isActive_ = isActive;
    isFocused_ = isFocused;
    isClosing_ = isClosing;
    auto s = session_.lock();
    if (s && isSplit != isSplit_) s->isInSplit = isSplit;
    isSplit_ = isSplit;
    // A pane that is alone in its tab keeps full opacity even without focus.
    terminal_->set_opacity(isSplit && !isFocused ? 0.55 : 1.0);
    closingTint_.set_visible(isClosing);
    // Written again on gaining focus, even when isSplit itself has not changed since the last
    // call.
    if (gainedFocus && isSplit && s) s->isInSplit = true;
    if (activeChanged) startIfNeeded();
    followWarmUp();
    updateGridBanner();
}

// A phone's hold is checked before a grid set by another core client, so it decides the text and
// the button when both are present. With neither, or with the session gone, the banner is hidden.
void TerminalPaneView::updateGridBanner() {
    auto s = session_.lock();
    // A grid another client set (or gave back) changes where the terminal sits in the pane.
    auto held = s ? s->remoteGridPointSize() : std::nullopt;
    // The bin reads the held size only while it is being allocated, so a change has to queue an
    // allocation. Comparing with the last value avoids a new layout on each update().
    if (held != lastHeldGrid_ && bin_) bin_->queue_allocate();
    lastHeldGrid_ = held;
    if (s && s->remoteGridHold()) {
        gridBannerIsPhone_ = true;
        gridTitle_.set_text("Resized for phone");
        gridDetail_.set_text("The terminal is " + std::to_string(s->remoteGridHold()->cols) + "×" +
                             std::to_string(s->remoteGridHold()->rows) + " to match your phone.");
        gridAction_.set_label("✕");
        gridAction_.set_tooltip_text("Give this pane its width back. The phone keeps watching.");
        setAccessibleLabel(gridAction_, "Give this pane its width back");
        gridBanner_.set_visible(true);
    } else if (s && s->coreGridElsewhere) {
        gridBannerIsPhone_ = false;
        gridTitle_.set_text("Sized by another client");
        gridDetail_.set_text("Another window or device attached to this session set it to " +
                             std::to_string(s->coreGridElsewhere->cols) + "×" +
                             std::to_string(s->coreGridElsewhere->rows) + ".");
        gridAction_.set_label("Use this window's size");
        gridAction_.set_tooltip_text("Resize the session to this pane. The other client keeps watching at this size.");
        setAccessibleLabel(gridAction_, "Use this window's size");
        gridBanner_.set_visible(true);
    } else {
        gridBanner_.set_visible(false);
    }
}

// Needs the pane active and mapped, and passes once per view. didStart_ is set only after the
// session is locked, so a call that finds no session does not use up the one start.
void TerminalPaneView::startIfNeeded() {
    if (!isActive_ || !get_mapped() || didStart_) return;
    auto s = session_.lock();
    if (!s) return;
    didStart_ = true;
    std::cout << "Orvane startIfNeeded: rootURL=" << rootURL_.string()
              << " session.cwd=" << s->workingDirectory.value_or("") << std::endl;
    // The project root is only a default: a session that is already running, or one told to keep
    // its restored directory, keeps its own.
    if (!s->isStarted() && !s->keepsRestoredWorkingDirectory) s->workingDirectory = rootURL_.string();
    s->start();
}

// warmupWork_ stands for either timer, the pending show or the pending hide, and warmingShown_
// tells which: false while waiting to show, true while waiting to hide. At most one is pending,
// because both are scheduled only when warmupWork_ is empty.
void TerminalPaneView::followWarmUp() {
    auto s = session_.lock();
    bool warming = s && s->isWarmingUp;
    if (warming && !warmingShown_ && !warmupWork_) {
        // A start shorter than 0.09 s never shows the overlay.
        warmupWork_ = MainQueue::after(0.09, life_.guard([this] {
            // Emptied first so that a later update() can schedule again. The warm-up state is then
            // read afresh, because it may have ended during the wait without an update() to cancel
            // this timer.
            warmupWork_ = {};
            auto s = session_.lock();
            if (!s || !s->isWarmingUp) return;
            warmingShown_ = true;
            warmupShownAt_ = std::chrono::steady_clock::now();
            warmup_.set_visible(true);
        }));
    } else if (!warming && warmingShown_ && !warmupWork_) {
        // A shown overlay stays at least 0.35 s.
        double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                     warmupShownAt_.value_or(std::chrono::steady_clock::now()))
                           .count();
        // Waits out the rest of the minimum time. If the overlay appeared at 0.09 s and the
        // warm-up ends at 0.20 s, it has shown for 0.11 s and hides 0.24 s later, at 0.44 s. One
        // shown for longer than 0.35 s gives a negative rest, which max turns into 0.
        warmupWork_ = MainQueue::after(std::max(0.0, 0.35 - shown), life_.guard([this] {
            warmupWork_ = {};
            warmingShown_ = false;
            warmupShownAt_.reset();
            warmup_.set_visible(false);
        }));
    } else if (!warming && !warmingShown_ && warmupWork_) {
        // The warm-up ended before the overlay appeared, so the pending show is dropped.
        warmupWork_.cancel();
        warmupWork_ = {};
    }
}

// Opens the panel at once, with either a hint or a progress text, then replaces that text as
// pieces of the answer arrive. Text of whitespace alone counts as no selection and sends no
// request.
void TerminalPaneView::analyzeTerminalSelection(const std::string& text) {
    std::string t = trimmed(text);
    analysis_.set_visible(true);
    if (t.empty()) {
        isAnalyzing_ = false;
        analysisText_.set_text(
            "No text selected. Select terminal output first, then right-click → Analyze Selection.");
        return;
    }
    isAnalyzing_ = true;
    analysisText_.set_text("Analyzing...");
    // The last 4000 characters, never cutting one in half.
    glong count = g_utf8_strlen(t.c_str(), -1);
    // count is in characters, not bytes, so the offset is turned into a pointer by walking the
    // UTF-8 text. With 4500 characters the first 500 are skipped.
    if (count > 4000) t = g_utf8_offset_to_pointer(t.c_str(), count - 4000);
    auto& ai = AIServiceManager::shared();
    std::string prompt = ai.languageInstruction(AIFeature::terminalAnalysis) + kAnalysisPrompt + t;
    // Shared because the pieces arrive after this function may have returned. Each request gets
    // its own string, so a new answer starts empty.
    auto received = std::make_shared<std::string>();
    ai.streamMessage(
        AIFeature::terminalAnalysis, {{"user", prompt}}, 1024, std::nullopt, 30,
        life_.guard([this, received](const std::string& piece) {
            isAnalyzing_ = false;
            *received += piece;
            // The label is given the whole text so far, which also replaces "Analyzing..." on the
            // first piece.
            analysisText_.set_text(*received);
        }),
        life_.guard([this](std::optional<AIServiceError> error) {
            isAnalyzing_ = false;
            // An error replaces any part of the answer already shown; without one the streamed
            // text stays as it is.
            if (error) analysisText_.set_text("Failed: " + describe(*error));
        }));
}

// With toggle set, a visible assistant is closed. Without it, a visible one stays open with its
// typed text and only gets the focus again.
void TerminalPaneView::openCommandAssistant(bool toggle) {
    if (toggle && assistant_.get_visible()) {
        closeAssistant();
        return;
    }
    assistant_.set_visible(true);
    // The focus is asked for a moment later, so that the panel just made visible has time to be
    // laid out first.
    MainQueue::after(0.05, life_.guard([this] {
        query_.grab_focus();
    }));
}

// Empties the request and the suggestion as well as hiding the panel, so the next opening starts
// blank.
void TerminalPaneView::closeAssistant() {
    assistant_.set_visible(false);
    query_.set_text("");
    suggestedCommand_.clear();
    suggestionRow_.set_visible(false);
}

// Reached from the send button and from Return in the entry. Return does not depend on the button
// being enabled, so the empty request is checked here too.
void TerminalPaneView::generateCommand() {
    std::string request = query_.get_text();
    if (request.empty()) return;
    auto s = session_.lock();
    generating_.set_visible(true);
    generating_.set_spinning(true);
    send_.set_visible(false);
    // The session is used only for its directory; if it is gone or has none, that part of the
    // prompt is empty and the request is still sent.
    std::string prompt = std::string("The user is in a terminal at directory: ") +
                         (s ? s->workingDirectory.value_or("") : "") + "\nThey want to: " + request +
                         kCommandPromptTail;
    AIServiceManager::shared().sendMessage(
        AIFeature::commandAssistant, {{"user", prompt}}, 256, std::nullopt, 60,
        life_.guard([this](std::optional<std::string> text, std::optional<AIServiceError>) {
            // The spinner and the button are restored before the reply is examined, so a failure
            // leaves the panel ready for another try. Without text, an earlier suggestion stays in
            // place.
            generating_.set_visible(false);
            send_.set_visible(true);
            if (!text) return;
            std::string clean = trimmed(*text);
            // Each pass removes three characters and searches again from the start, so the loop
            // ends once no fence is left. The second trim takes off the line breaks the fences
            // enclosed: "```\nls -la\n```" becomes "\nls -la\n" and then "ls -la".
            for (auto at = clean.find("```"); at != std::string::npos; at = clean.find("```"))
                clean.erase(at, 3);
            suggestedCommand_ = trimmed(clean);
            suggestion_.set_text(suggestedCommand_);
            // A reply that was nothing but fences or whitespace hides the row, so Insert and Copy
            // are not offered for an empty command.
            suggestionRow_.set_visible(!suggestedCommand_.empty());
        }));
}

} // namespace orvane
