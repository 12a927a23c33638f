#pragma once

#include "CommandSpec.h"

#include <optional>
#include <string>

namespace orvane::CompletionScripts {

// The completion script of the whole command tree for "bash", "zsh" or "fish".
std::optional<std::string> script(const CommandSpec& root, const std::string& shell);

} // namespace orvane::CompletionScripts
