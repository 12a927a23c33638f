#pragma once

#include "OrvaneUUID.h"
#include "platform/OrvaneNotificationCenter.h"
#include "projects/devservers/DevServerWatcher.h"
#include "workspace/SplitNode.h"
#include "workspace/views/PaneDragShield.h"
#include "workspace/views/PaneStatusBar.h"
#include "workspace/views/PaneViewSupport.h"

#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class DevServerChip;
class GhosttySession;
class ProjectTab;
class TerminalPaneView;

// One pane of a tab's split tree: its content (a terminal, or the least form of a web or
// drawing pane) in the pane card, with borders, close button, drag grip, size badge, pane
// number, drop zones, the pane menu, the rename dialog and, under a terminal, its status bar.
class SplitNodeLeafView : public Gtk::Box {
public:
    struct Context {
        bool isActive = false;
        std::optional<UUID> closingLeafID;
        bool isZoomed = false;
        int paneIndex = 0;
    };
    struct Actions {
        std::function<void(const UUID&)> onCloseLeaf;
        std::function<void()> onSplitResized;
    };

    SplitNodeLeafView(std::weak_ptr<ProjectTab> tab, const SplitNode::LeafData& leaf, std::filesystem::path rootURL,
                      Actions actions);
    ~SplitNodeLeafView() override;

    void update(const SplitNode::LeafData& leaf, const Context& context);
    const UUID& leafID() const { return leaf_.id; }
    // Same model object: otherwise the pane's view is made anew.
    bool showsContentOf(const SplitNode::LeafData& leaf) const;
    TerminalPaneView* terminalPane() const { return terminal_; }
    const PaneStatusBar& statusBar() const { return statusBar_; }
    void showPaneMenu(double x, double y);
    void openRenameDialog();
    // Opens a server this pane runs in a web pane of the tab (an existing one on its port first).
    void openServer(const DevServerWatcher::Server& server);

private:
    void buildContent();
    void attachServerChip(const std::shared_ptr<GhosttySession>& session);
    void menuOnSecondaryClick(Gtk::Widget& widget, Gtk::PropagationPhase phase);
    bool armedForDrop() const;
    void setDropZone(std::optional<SplitNode::DropZone> zone);
    void performDrop(const Glib::RefPtr<Gdk::Drop>& drop, SplitNode::DropZone zone);
    void finishDrop(const Glib::RefPtr<Gdk::Drop>& drop, const std::string& payload, SplitNode::DropZone zone);
    void refreshChrome();
    void closeThisPane();
    void updateSizeBadge();

    // First, so that the handlers made while the members are built can be guarded.
    ViewLifetime life_;
    std::weak_ptr<ProjectTab> tab_;
    SplitNode::LeafData leaf_;
    std::filesystem::path rootURL_;
    Actions actions_;
    Context context_;

    Gtk::Overlay overlay_;
    Gtk::Widget* content_ = nullptr;
    TerminalPaneView* terminal_ = nullptr;
    Gtk::Box borderSync_, borderMarked_;
    Gtk::Button close_;
    Gtk::Button grip_;
    Gtk::Label sizeBadge_;
    Gtk::Box numberDim_;
    Gtk::Label number_;
    Gtk::Box dropHighlight_;
    PaneStatusBar statusBar_;
    PaneDragShield shield_;
    Gtk::PopoverMenu* menu_ = nullptr;

    bool hovering_ = false, inBand_ = false, splitResizing_ = false;
    bool isSplitPane_ = false, isHiddenByZoom_ = false, isClosing_ = false;
    std::optional<SplitNode::DropZone> dropZone_;
    std::optional<UUID> lastRenaming_;
    int labelledIndex_ = -1;
    bool sawRenaming_ = false;
    sigc::connection badgeTimer_;
    std::optional<OrvaneObservation> resizeStart_, resizeEnd_, dragStart_, dragEnd_;
    DevServerChip* serverChip_ = nullptr;
    std::optional<UUID> serverSessionID_;
    std::shared_ptr<DevServerSource> serverSource_;
    std::optional<OrvaneObservation> serversWatch_;
};

} // namespace orvane
