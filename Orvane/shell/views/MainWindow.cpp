/*
 * Builds the main window's widget tree and connects its parts through callbacks. The grid of
 * sidebar and content lies in an overlay under a backdrop that holds the command palette, and the
 * backdrop's visibility is the only record of whether the palette is open. Title changes flow from
 * the content view to the pill and the window caption, while tab operations from the pane home
 * flow back into the content's workspace. Session content is not loaded by the constructor; it
 * comes through showInitialContent and adoptPendingItems.
 */
#include "shell/views/MainWindow.h"

#include "agents/views/AttentionPills.h"
#include "platform/MainQueue.h"
#include "workspace/TerminalPane.h"
#include "shell/OpenedItems.h"
#include "shell/ShellCommands.h"
#include "shell/views/ShellViewHelpers.h"
#include "shell/views/WelcomeTabView.h"
#include "window/views/PhoneBadgeRow.h"
#include "window/views/WindowRenderer.h"

namespace orvane {

MainWindow::MainWindow(const Glib::RefPtr<Gtk::Application>& app, UUID windowID)
    : windowID_(windowID), content_(*this, windowID), palette_([this] { togglePalette(); }) {
    // The constructor's last step and isKeyMain both go through get_application(), so the window
    // joins the application first.
    set_application(app);
    signal_realize().connect([] { forgetWindowRendererEnvironment(); }, true);
    set_title("Orvane");
    set_default_size(1200, 800);
    set_show_menubar(true);
    add_css_class("orvane-main");

    // The pill stands where the title would be: the tab picker and the active tab's commands.
    titlePill_ = Gtk::make_managed<ProjectPillMenuButton>("Orvane", [this](Gtk::Widget& pill) {
        sidebar_.showTabPicker(pill);
    });
    titlePill_->add_css_class("orvane-title-pill");
    setAccessibleLabel(*titlePill_, "Tab Picker");
    // Connected phones show right after the pill.
    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    title->append(*titlePill_);
    title->append(*Gtk::make_managed<PhoneBadgeRow>());
    header_.set_title_widget(*title);
    header_.pack_start(*makeAttentionPillsBar(content_.coordinator(), *titlePill_));
    // title_ is read when the callback runs, so a full-screen change passes on the latest title
    // and not the one from construction.
    chrome_.onChange = [this](bool fullScreen) { configurator_.update(title_, true, fullScreen, ""); };
    fullScreen_.attach(this);
    configurator_.applyChrome();
    auto* paletteButton = Gtk::make_managed<Gtk::Button>();
    paletteButton->set_child(*makeSymbolImage("magnifyingglass", 16));
    paletteButton->set_tooltip_text("Command Palette (Ctrl+Shift+P)");
    setAccessibleLabel(*paletteButton, "Command Palette");
    paletteButton->add_css_class("flat");
    paletteButton->signal_clicked().connect([this] { togglePalette(); });
    header_.pack_end(*paletteButton);
    set_titlebar(header_);

    content_.isKeyMain = [this] { return isKeyMain(); };
    content_.onTitleChange = [this](const std::string& title) {
        // The title is kept as received, even when empty; only the caption falls back. "notes"
        // gives "notes — Orvane", and an empty title gives plain "Orvane".
        title_ = title;
        titlePill_->setTitle(title);
        set_title(title.empty() ? "Orvane" : title + " — Orvane");
    };
    content_.set_hexpand(true);
    // The grid coordinates decide the place on screen and the attach order decides the child
    // order, so the content in column 1 is still the first child.
    columns_.attach(content_, 1, 0);
    columns_.attach(sidebar_, 0, 0);
    overlay_.set_child(columns_);

    backdrop_.add_css_class("palette-backdrop");
    backdrop_.set_hexpand(true);
    backdrop_.set_vexpand(true);
    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect([this](int, double x, double y) {
        // Only a click on the backdrop itself closes; the palette takes its own clicks.
        auto* picked = backdrop_.pick(x, y);
        // pick returns the deepest widget under the pointer, so a click on a row inside the
        // palette yields that row or its label and leaves the palette open.
        if (picked == &backdrop_) togglePalette();
    });
    backdrop_.add_controller(click);
    backdrop_.append(palette_);
    palette_.set_hexpand(true);
    // togglePalette inverts this visibility, so it has to start hidden for the first toggle to
    // open the palette.
    backdrop_.set_visible(false);
    overlay_.add_overlay(backdrop_);
    set_child(overlay_);

    observations_.emplace_back("orvane.commandPalette", [this](const OrvaneNotification&) {
        if (isKeyMain()) togglePalette();
    });
    // The hooks look up the workspace on each call instead of keeping a tab list, so they see its
    // current state. Taking a tab out reports false when the workspace returns no tab for that id.
    paneHome_ = std::make_unique<MainWindowPaneHome>(
        *this, MainWindowPaneHomeHooks{[this] { return content_.workspace().tabs(); },
                                       [this](const std::shared_ptr<ProjectTab>& tab) {
                                           content_.workspace().insert(tab, true);
                                           return true;
                                       },
                                       [this] { content_.workspace().save(); },
                                       [this](const std::shared_ptr<ProjectTab>& tab) {
                                           return content_.workspace().takeOut(tab->id) != nullptr;
                                       },
                                       [this] { return content_.workspace().activeTab(); }, &overlay_,
                                       [this] { return isKeyMain(); }});
    disableUnbuiltCommands();
}

MainWindow::~MainWindow() = default;

void MainWindow::disableUnbuiltCommands() {
    // Commands whose subsystems this build has not got are not offered.
    static const char* unbuilt[] = {"new-canvas-file",   "open-canvas-file",
                                    "mulvo-split-right", "mulvo-split-below", "focus-finder"};
    auto app = get_application();
    if (!app) return;
    // A name with no registered action, or with another kind of action, fails the cast and is
    // skipped. The actions belong to the application, so disabling one affects its menu item and
    // shortcut together.
    for (auto* name : unbuilt)
        if (auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(app->lookup_action(name)))
            action->set_enabled(false);
}

void MainWindow::showInitialContent() {
    content_.restoreSession();
}

// If a dialog or no window at all is active, this window still answers true; it yields only to
// another active MainWindow.
bool MainWindow::isKeyMain() const {
    // With one main window at a time, the key main window is this one when it is active or
    // when no other window of ours is.
    if (is_active()) return true;
    auto app = get_application();
    if (!app) return true;
    for (auto* w : app->get_windows())
        if (w->is_active() && dynamic_cast<const MainWindow*>(w)) return false;
    return true;
}

void MainWindow::closeActiveTab() {
    content_.confirmCloseTab(content_.workspace().activeTab());
}

void MainWindow::togglePalette() {
    bool show = !backdrop_.get_visible();
    backdrop_.set_visible(show);
    if (show) {
        // The old focus is dropped before present() moves it to the search field. The backdrop is
        // already visible by then, because a hidden widget cannot take focus.
        unset_focus();
        palette_.present();
    } else if (auto tab = content_.workspace().activeTab()) {
        if (auto s = tab->focusedSession()) s->requestFocus();
    }
}

void MainWindow::adoptPendingItems() {
    showInitialContent();
    auto pending = OpenedItems::shared().takePending();
    // One notification is posted however many drawings are waiting, whereas each link below gets
    // its own queued call, in order.
    if (!pending.drawings.empty()) OrvaneNotificationCenter::shared().post("orvane.openExcalidrawFile");
    // Links open on a later turn, after the session.
    for (const auto& url : pending.webURLs)
        MainQueue::async([this, url] { content_.openWebTab(url); });
}

} // namespace orvane
