#pragma once

// The request's active project tab, as the git, editor and workspace methods choose it:
// the window of "windowID" (no fallback when it names none), else the front window.
#include "JSONValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

class ProjectTab;

// Main thread. On failure answers through fail (-32603 "App state not available" or -32602
// "No active project tab") and gives none.
std::shared_ptr<ProjectTab> activeProjectTab(const JSONValue& params,
                                             const std::function<void(std::int64_t, std::string)>& fail);

} // namespace orvane
