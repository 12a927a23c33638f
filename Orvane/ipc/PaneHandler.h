#pragma once

// The socket's "pane" methods: list, split, close, focus, move, zoom, layout, resize, rotate,
// swap, break, detach and recall. Every action runs on the main queue against the live tabs.
#include "OrvaneUUID.h"
#include "ipc/OrvaneIPCRouter.h"
#include "workspace/SplitNode.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvane {

class ProjectTab;
class OrvaneAppStateProvider;

class PaneHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
    static void install();

    // What only the windows can do; the views fill these in. Main thread.
    struct WindowHooks {
        // Raises the window of that id and makes the application active.
        std::function<void(const UUID& windowID)> bringForward;
        // Whether the application is the one the user works in.
        std::function<bool()> applicationIsActive;
        // Sends every detached pane home; answers how many there were.
        std::function<int()> recallAll;
    };
    static WindowHooks& hooks();

    // Resolution shared by the actions (main thread).
    static std::shared_ptr<ProjectTab> callerTab(const JSONValue& params);
    static std::optional<UUID> resolveTerminalLeafID(const ProjectTab& tab, const JSONValue& params,
                                                     const std::string& key);
    static bool namesAPane(const JSONValue& params, const std::string& key);
    static std::optional<SplitNode::DropZone> parseDropZone(const std::string& text);

    static JSONValue listTerminalPanes(const ProjectTab& tab);
    static JSONValue listWebPanes(const ProjectTab& tab);

    // The leaf whose shell is the peer process or one of its ancestors, in any window.
    static std::optional<UUID> peerLeaf(pid_t peer);
};

} // namespace orvane
