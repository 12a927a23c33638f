#include "platform/ui/OrvaneGtk.h"
#include "window/views/TabPaneAreaHost.h"

#include "window/views/WebPageView.h"
#include "workspace/ProjectTab.h"
#include "workspace/views/PaneViewSupport.h"
#include "workspace/views/TerminalWorkspacePanel.h"

namespace orvane {

void installWebPaneViews() {
    if (!PaneContentViews::webPage)
        PaneContentViews::webPage = [](const std::shared_ptr<WebBrowserViewModel>& model) -> Gtk::Widget* {
            return WebPageView::viewFor(model);
        };
}

bool paneAreaFollowsItsTab(const ProjectTab& tab) { return tab.splitRoot.has_value(); }

Gtk::Widget* makeTabPaneArea(ProjectTab& tab, const std::function<void()>&) {
    // Every tab with panes gets the full pane area (our split views, pane chrome, drag and drop,
    // zoom); it reads the tab's tree itself, so it is made once per tab.
    if (paneAreaFollowsItsTab(tab)) {
        installWebPaneViews();
        auto* panel = Gtk::make_managed<TerminalWorkspacePanel>(tab);
        panel->setActive(true);
        return panel;
    }
    auto* empty = Gtk::make_managed<Gtk::Label>("No panes");
    empty->set_hexpand(true);
    empty->set_vexpand(true);
    return empty;
}

} // namespace orvane
