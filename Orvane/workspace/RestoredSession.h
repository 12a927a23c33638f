#pragma once

namespace orvane {

class ProjectTab;
class TerminalPane;

// What a terminal of a rebuilt pane tree is given by its tab: the tab itself, file refreshes on
// activity, pasted files to the tab's attachments, and its output to the plug-ins.
struct RestoredSession {
    // Configuring a session again replaces its plug-in output observer, never adds a second.
    static void configure(TerminalPane& session, ProjectTab& tab);
};

} // namespace orvane
