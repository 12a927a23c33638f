#include "platform/ui/OrvaneGtk.h"
#include "window/views/TabPaneAreaHost.h"

#include "browser/WebBrowserViewModel.h"
#include "terminal/GhosttySession.h"
#include "terminal/views/GhosttyTerminalView.h"
#include "window/views/WebPageView.h"
#include "workspace/views/TerminalWorkspacePanel.h"
#include "workspace/ProjectTab.h"

namespace orvane {
namespace {

Gtk::Widget* leafWidget(ProjectTab& tab, const SplitNode::LeafData& leaf, const std::function<void()>& onFocus) {
    if (auto session = std::dynamic_pointer_cast<GhosttySession>(leaf.content.sessionPtr())) {
        std::weak_ptr<ProjectTab> weak = tab.shared_from_this();
        auto id = leaf.id;
        auto* view = Gtk::make_managed<GhosttyTerminalView>(session, [weak, id, onFocus] {
            if (auto t = weak.lock()) t->setFocusedLeafID(id);
            if (onFocus) onFocus();
        });
        setAccessibleLabel(*view, "Terminal " + leaf.paneName.value_or(tab.name));
        // The shell starts once its view is on screen and knows its grid.
        if (!session->isStarted()) {
            std::weak_ptr<GhosttySession> weakSession = session;
            view->signal_map().connect([weakSession] {
                if (auto s = weakSession.lock(); s && !s->isStarted()) s->start();
            });
        }
        return view;
    }
    if (auto web = leaf.content.webPtr()) {
        auto* page = WebPageView::viewFor(web);
        if (auto* parent = page->get_parent())
            if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(*page);
        auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        holder->set_hexpand(true);
        holder->set_vexpand(true);
        holder->append(*page);
        // The page outlives this holder: give it back before the holder goes.
        holder->signal_destroy().connect([holder, page] {
            if (page->get_parent() == holder) holder->remove(*page);
        });
        return holder;
    }
    auto* none = Gtk::make_managed<Gtk::Label>("This pane's content is not available here.");
    none->set_hexpand(true);
    none->set_vexpand(true);
    return none;
}

Gtk::Widget* nodeWidget(ProjectTab& tab, const SplitNode& node, const std::function<void()>& onFocus) {
    if (auto* leaf = node.leafData()) return leafWidget(tab, *leaf, onFocus);
    auto* split = node.splitData();
    // Vertical stacks the children (first on top); horizontal puts them side by side.
    auto* paned = Gtk::make_managed<Gtk::Paned>(split->direction == SplitDirection::vertical
                                                    ? Gtk::Orientation::VERTICAL
                                                    : Gtk::Orientation::HORIZONTAL);
    paned->set_start_child(*nodeWidget(tab, *split->first, onFocus));
    paned->set_end_child(*nodeWidget(tab, *split->second, onFocus));
    paned->set_resize_start_child(true);
    paned->set_resize_end_child(true);
    auto ratio = split->ratio;
    // The divider lands at the saved ratio once the paned knows its size.
    paned->property_max_position().signal_changed().connect([paned, ratio] {
        if (!paned->get_data("placed")) {
            paned->set_position(static_cast<int>(paned->property_max_position() * ratio));
            paned->set_data("placed", reinterpret_cast<void*>(1));
        }
    });
    return paned;
}

bool onlyTerminals(const SplitNode& root) {
    for (const auto& leaf : root.allLeaves())
        if (!std::dynamic_pointer_cast<GhosttySession>(leaf.content.sessionPtr())) return false;
    return true;
}

} // namespace

bool paneAreaFollowsItsTab(const ProjectTab& tab) { return tab.splitRoot && onlyTerminals(*tab.splitRoot); }

Gtk::Widget* makeTabPaneArea(ProjectTab& tab, const std::function<void()>& onPaneFocus) {
    // Terminal tabs get the full pane area (our split views, pane chrome, drag and drop, zoom);
    // it reads the tab's tree itself, so it is made once per tab.
    if (paneAreaFollowsItsTab(tab)) {
        auto* panel = Gtk::make_managed<TerminalWorkspacePanel>(tab);
        panel->setActive(true);
        return panel;
    }
    if (!tab.splitRoot) {
        auto* empty = Gtk::make_managed<Gtk::Label>("No panes");
        empty->set_hexpand(true);
        empty->set_vexpand(true);
        return empty;
    }
    if (tab.zoomedLeafID)
        if (auto leaf = tab.splitRoot->findLeaf(*tab.zoomedLeafID)) return leafWidget(tab, *leaf, onPaneFocus);
    return nodeWidget(tab, *tab.splitRoot, onPaneFocus);
}

} // namespace orvane
