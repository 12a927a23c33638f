#pragma once

#include "ipc/OrvaneIPCRouter.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;

// The socket's "tab" methods: list, active, new, close, activate, rename, recent, pin, unpin,
// freeze, pause and wake. Each request reaches one window through its state provider, on the
// main queue.
class WindowTabHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
    // The form of a tab in events.
    static JSONValue describe(const ProjectTab& tab, bool active);
    // The form of a tab in answers: its place in the window, its kind and its panes.
    static JSONValue entry(const ProjectTab& tab, int index, bool active, bool withStates);
    static JSONValue panesPayload(const ProjectTab& tab);
    // "frozen", "paused" or "live".
    static std::string stateName(const ProjectTab& tab);
    // Why a tab is left out of a freeze or a pause; none when it qualifies.
    static std::optional<std::string> hibernationRefusal(const std::string& action, const ProjectTab& tab);

    struct SSHTarget {
        std::string host;
        std::optional<std::string> user;
        std::optional<int> port;
    };
    // "[user@]host[:port]"; none when a part is empty, begins with "-" or holds blanks or controls.
    static std::optional<SSHTarget> parseSSHTarget(const std::string& text);
    static void install();
};

} // namespace orvane
