#pragma once

// The socket's "editor" methods: open a project file in the active project tab's preview
// pane, switch the pane between preview, editor and diff, tell whether the open file has
// unsaved changes, and save it.
#include "ipc/OrvaneIPCRouter.h"

namespace orvane {

class EditorHandler : public OrvaneIPCNamespaceHandler {
public:
    // Gives every local project tab its finder and preview pane, and takes the namespace.
    static void install();

    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
};

} // namespace orvane
