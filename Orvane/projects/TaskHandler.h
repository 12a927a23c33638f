#pragma once

// "task." methods of the local socket: list, create, open, close, rename and delete. Windows
// act through their state providers; without one the store acts alone or the call fails.
#include "ipc/OrvaneIPCRouter.h"
#include "projects/OrvaneProject.h"

#include <set>
#include <string>

namespace orvane {

class TaskHandler : public OrvaneIPCNamespaceHandler {
public:
    void handle(const std::string& action, const JSONValue& params, std::optional<std::int64_t> requestID,
                const IPCConnectionRef& connection) override;
    static JSONValue payload(const OrvaneTask& task, const OrvaneProject& project);
};

namespace TaskResumeEvidence {
enum class Evidence { confirmed, unverifiable, missing, none };
inline const std::set<std::string> readableAgents = {"claude", "codex", "opencode", "gemini"};
} // namespace TaskResumeEvidence

} // namespace orvane
