#pragma once

#include "OrvaneUUID.h"
#include "workspace/PaneDetach.h"
#include "workspace/SplitNode.h"

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class ProjectTab;

// Small windows of their own for panes (or single-pane tabs) that left their main window.
// Closing one hands its content back home; the content never stops while it is away.
namespace SatelliteWindow {

// Takes content back; answers whether it did. content is a terminal, web or drawing pane;
// tab is set when a whole tab moved.
using HomeHandler = std::function<bool(const PaneDetach::Ticket&, const SplitNode::PaneContent& content,
                                       const std::shared_ptr<ProjectTab>& tab)>;

// A main window offers itself as a home. The window a pane came from is asked first, then
// the frontmost main window, then the last to register.
UUID registerHome(Gtk::Window& window, HomeHandler handler);
void unregisterHome(const UUID& homeID);
// The home a main window registered, if it did.
std::optional<UUID> homeOf(const Gtk::Window& window);

void adopt(SplitNode::PaneContent content, PaneDetach::Ticket ticket, std::shared_ptr<ProjectTab> tab,
           std::optional<UUID> homeID = std::nullopt);
// Moves a pane of the tab (its focused pane without an id) into a satellite window, one turn of
// the main queue after it left the tab. A whole-tab move needs takeTab to take the tab out of its
// window's list; without it a single-pane tab stays. Answers whether anything moved.
bool detachPane(const std::shared_ptr<ProjectTab>& tab, std::optional<UUID> leafID,
                std::optional<UUID> homeID = std::nullopt,
                std::function<bool(const std::shared_ptr<ProjectTab>&)> takeTab = {});
// Puts a returning pane back beside the source tab's focused pane. Answers whether it did.
bool reinsert(const PaneDetach::Ticket& ticket, const SplitNode::PaneContent& content, ProjectTab& sourceTab);

int sendAllHome();
bool recall(const UUID& tabID);
bool focusIfDetached(const UUID& tabID);
std::vector<std::shared_ptr<ProjectTab>> heldTabs();
std::size_t count();
// The open satellite windows (for the window list and for tests).
std::vector<Gtk::Window*> windows();

} // namespace SatelliteWindow
} // namespace orvane
