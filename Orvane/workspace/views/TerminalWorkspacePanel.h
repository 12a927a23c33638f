#pragma once

#include "OrvaneUUID.h"
#include "platform/OrvaneNotificationCenter.h"
#include "workspace/PaneNeighbors.h"

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class ProjectTab;
class SplitNodeLeafView;
class ResizableDualAxisSplitView;
class TerminalPreviewDrawer;
struct SplitNode;

// What the owner of a pane area decides.
struct TerminalWorkspacePanelCallbacks {
    // Closing a pane (after any confirmation); without one the tab closes it at once.
    std::function<void(const UUID& leafID)> onCloseLeaf;
    // A divider drag or a pane move has ended.
    std::function<void()> onSplitResized;
    // The preview drawer's add-reference action.
    std::function<void(const std::string&)> onAddReference;
    // The preview drawer opened or closed.
    std::function<void(bool open)> onPreviewOpenChanged;
};

// The pane area of one tab: the SSH banner, the tab's split tree drawn with our split views and
// one leaf view per pane, and the preview drawer. It reads the tree from the tab every time and
// keeps no copy of it; a pane that moves keeps its widget, so its shell never restarts.
class TerminalWorkspacePanel : public Gtk::Box {
public:
    TerminalWorkspacePanel(ProjectTab& tab, TerminalWorkspacePanelCallbacks callbacks = {});
    ~TerminalWorkspacePanel() override;

    // The tab is the window's active tab: its panes start their shells once shown.
    void setActive(bool active);
    bool isActive() const { return isActive_; }
    void setClosingLeafID(std::optional<UUID> leafID);
    void setPreviewOpen(bool open);
    // Reads the tab again now (it is also read on every layout change and on a short timer).
    void refresh();
    // Moves the focus to the pane that touches the focused one on that side.
    bool focusNeighbor(PaneDirection direction);

    std::shared_ptr<ProjectTab> tab() const { return tab_.lock(); }
    SplitNodeLeafView* leafView(const UUID& leafID) const;
    ResizableDualAxisSplitView* splitView(const UUID& splitID) const;

private:
    Gtk::Widget* build(const SplitNode& node, std::map<UUID, int>& index, std::set<UUID>& leaves,
                       std::set<UUID>& splits);
    std::string signature() const;
    void updateBanner();
    void layoutDrawer();

    std::weak_ptr<ProjectTab> tab_;
    TerminalWorkspacePanelCallbacks callbacks_;
    bool isActive_ = false;
    std::optional<UUID> closingLeafID_;
    bool isPreviewOpen_ = false, isDrawerFull_ = false;

    Gtk::Box banner_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label bannerText_;
    Gtk::Spinner bannerSpinner_;
    Gtk::Button bannerButton_;
    Gtk::Overlay area_;
    Gtk::Box treeHost_;
    Gtk::Widget* root_ = nullptr;
    Gtk::Box drawer_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button drawerToggle_;
    std::unique_ptr<TerminalPreviewDrawer> previewDrawer_;

    std::map<UUID, std::unique_ptr<SplitNodeLeafView>> leafViews_;
    std::map<UUID, std::unique_ptr<ResizableDualAxisSplitView>> splitViews_;
    std::string lastSignature_;
    sigc::connection timer_;
    // Expires with the panel: a close may rebuild the window's panes and delete this one.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<OrvaneObservation> layoutWatch_, themeWatch_;
};

} // namespace orvane
