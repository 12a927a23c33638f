/*
 * Moves panes between a main window's tabs, new tabs and satellite windows, working on the window
 * only through the hooks it was given. The constructor registers the window as a home for
 * returning panes, listens for break-out and join requests, and adds the join picker to the
 * overlay. Requests find their tab through tabHolding(), and a move that succeeds ends with the
 * save hook. Hooks may be unset, so each is tested before it is called or its absence is handled
 * as a refusal.
 */
#include "workspace/views/MainWindowPaneHome.h"

#include "canvas/CanvasViewModel.h"
#include "workspace/PaneDrag.h"
#include "workspace/ProjectTab.h"
#include "workspace/views/SatelliteWindow.h"

namespace orvane {

namespace {

// A tab of its own for a pane whose tab is gone.
std::shared_ptr<ProjectTab> tabFor(const PaneDetach::Ticket& ticket, const SplitNode::PaneContent& content) {
    // The content is tried as a terminal session, then a web view, then a canvas that has a file
    // path. Anything else gives null, which the caller reports as a pane that could not be taken
    // back.
    if (auto session = content.sessionPtr()) {
        std::filesystem::path root = ticket.rootPath.empty() ? std::filesystem::path("/") : std::filesystem::path(ticket.rootPath);
        return ProjectTab::makeWithSession(root, session, ticket.paneName, TerminalEngine::ghostty);
    }
    if (auto web = content.webPtr()) return ProjectTab::adopting(web, ticket.title, ticket.paneName);
    if (auto* canvas = content.canvasModel(); canvas && canvas->filePath)
        return ProjectTab::makeCanvas(*canvas->filePath, ticket.title);
    return nullptr;
}

} // namespace

MainWindowPaneHome::MainWindowPaneHome(Gtk::Window& window, MainWindowPaneHomeHooks hooks)
    : window_(window), hooks_(std::move(hooks)) {
    homeID_ = SatelliteWindow::registerHome(
        window_, [this](const PaneDetach::Ticket& ticket, const SplitNode::PaneContent& content,
                        const std::shared_ptr<ProjectTab>& wholeTab) {
            // A whole tab needs no search for its source, so it goes straight to insertTab and
            // that result is the answer.
            if (wholeTab) return hooks_.insertTab && hooks_.insertTab(wholeTab);
            bool back = false;
            for (auto& t : hooks_.tabs ? hooks_.tabs() : std::vector<std::shared_ptr<ProjectTab>>{})
                if (t->id == ticket.sourceTabID) {
                    // The search stops at the source tab even if reinsert refuses; back then stays
                    // false and the pane gets a new tab below.
                    back = SatelliteWindow::reinsert(ticket, content, *t);
                    break;
                }
            if (!back) {
                auto tab = tabFor(ticket, content);
                back = tab && hooks_.insertTab && hooks_.insertTab(tab);
            }
            if (back && hooks_.save) hooks_.save();
            return back;
        });
    // Only the window that holds the pane acts, so one request moves it once.
    breakWatch_.emplace(PaneNotifications::paneBreakRequested, [this](const OrvaneNotification& n) {
        // The pointer form of any_cast gives null for an object of another type, so such a
        // notification is ignored instead of throwing.
        auto* leaf = std::any_cast<UUID>(&n.object);
        if (!leaf || !tabHolding(*leaf)) return;
        auto it = n.userInfo.find("window");
        // A missing or non-boolean "window" entry counts as false, and the pane then breaks out
        // into a tab.
        bool toWindow = it != n.userInfo.end() && it->is_boolean() && it->get<bool>();
        if (toWindow)
            detach(*leaf);
        else
            breakOut(*leaf);
    });
    if (hooks_.overlay) {
        picker_ = Gtk::make_managed<JoinPanePickerView>();
        hooks_.overlay->add_overlay(*picker_);
    }
    joinWatch_.emplace(PaneNotifications::joinPanePickerRequested, [this](const OrvaneNotification&) {
        // Without an isKeyMain hook the window answers every join request.
        if (!hooks_.isKeyMain || hooks_.isKeyMain()) showJoinPicker();
    });
    // Detached panes come home before the window's session is written.
    window_.signal_close_request().connect(
        [] {
            // The handler is connected ahead of the default one, so the panes are back before the
            // window closes. Returning false lets the close go on.
            SatelliteWindow::sendAllHome();
            return false;
        },
        false);
}

MainWindowPaneHome::~MainWindowPaneHome() {
    // The registered function captures this, so the registration must not outlive the object.
    SatelliteWindow::unregisterHome(homeID_);
}

std::shared_ptr<ProjectTab> MainWindowPaneHome::tabHolding(const UUID& leafID) const {
    if (!hooks_.tabs) return nullptr;
    for (auto& t : hooks_.tabs())
        if (t->splitRoot && t->splitRoot->containsLeaf(leafID)) return t;
    return nullptr;
}

bool MainWindowPaneHome::breakOut(const UUID& leafID) {
    auto tab = tabHolding(leafID);
    if (!tab || !hooks_.insertTab) return false;
    auto leaf = tab->splitRoot->findLeaf(leafID);
    // Web leaves have their own break-out call. A null result means nothing was broken out, so
    // there is nothing to insert or save.
    auto fresh = leaf && leaf->isWeb() ? tab->breakOutWebLeaf(leafID) : tab->breakOutLeaf(leafID);
    if (!fresh) return false;
    hooks_.insertTab(fresh);
    if (hooks_.save) hooks_.save();
    return true;
}

bool MainWindowPaneHome::detach(const UUID& leafID) {
    auto tab = tabHolding(leafID);
    // homeID_ ties the satellite to this window's registration, and takeTab lets a tab leave the
    // window whole.
    if (!tab || !SatelliteWindow::detachPane(tab, leafID, homeID_, hooks_.takeTab)) return false;
    if (hooks_.save) hooks_.save();
    return true;
}

void MainWindowPaneHome::showJoinPicker() {
    auto current = hooks_.activeTab ? hooks_.activeTab() : nullptr;
    if (!picker_ || !current || current->tabKind != TabKind::project) return;
    // The open picker holds the target weakly: if that tab goes away before a row is chosen, the
    // choice does nothing.
    std::weak_ptr<ProjectTab> into = current;
    picker_->present(hooks_.tabs ? hooks_.tabs() : std::vector<std::shared_ptr<ProjectTab>>{}, *current,
                     [this, into](const std::shared_ptr<ProjectTab>& from, const UUID& leafID) {
                         if (auto target = into.lock()) join(from, leafID, target);
                     });
}

bool MainWindowPaneHome::join(const std::shared_ptr<ProjectTab>& from, const UUID& leafID,
                              const std::shared_ptr<ProjectTab>& into) {
    if (!from || !into) return false;
    bool emptied = false;
    // The callback refers to from and emptied on this stack frame, so it is only valid while this
    // join() runs. emptied becomes true only if the window really let the tab go.
    bool moved = JoinPanePicker::join(leafID, *from, *into, [this, &from, &emptied](ProjectTab&) {
        emptied = hooks_.takeTab && hooks_.takeTab(from);
    });
    // The emptied tab is gone for good: what it still watched stops, its moved shell runs on.
    if (emptied) from->prepareForClose();
    if (!moved) return false;
    if (hooks_.save) hooks_.save();
    // The keyboard was on the picker's row: it goes to the joined pane once its view is built.
    std::weak_ptr<ProjectTab> weak = into;
    Glib::signal_idle().connect_once([weak] {
        if (auto t = weak.lock(); t && t->splitRoot)
            if (auto leaf = t->splitRoot->findLeaf(t->focusedLeafID())) t->requestFocusForLeaf(*leaf);
    });
    return true;
}

} // namespace orvane
