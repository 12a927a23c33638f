#pragma once

#include "OrvaneUUID.h"
#include "projects/devservers/DevServerWatcher.h"

namespace orvane {

class ProjectTab;

// Opens a development server that a terminal pane runs: in the tab's first web pane that
// already shows that loopback port (which takes the focus and loads the server's address),
// else in a new web pane beside the terminal pane.
void openServerBesidePane(ProjectTab& tab, const UUID& paneLeafID, const DevServerWatcher::Server& server);

} // namespace orvane
