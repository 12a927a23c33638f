#pragma once

#include "CommandShape.h"

#include <optional>
#include <string>

namespace orvane::CompletionScripts {

// The completion script of the whole command tree for "bash", "zsh" or "fish".
std::optional<std::string> script(const CommandShape& root, const std::string& shell);

} // namespace orvane::CompletionScripts
