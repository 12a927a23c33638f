#pragma once

#include <optional>
#include <string>

namespace orvane {

// "orvane-cli ssh-askpass PROMPT", run by ssh through the storage root's ssh-askpass.sh: prints
// the saved password or passphrase of the account ssh asks about, from the Secret Service (or
// its owner-only fallback file), and never writes it anywhere else. Host-key questions and
// accounts without a secret get no answer (exit 1), so ssh gives up instead of guessing.
int runSSHAskpass(int argc, char** argv);

// The account a prompt names: "user@host" from "user@host's password: " and
// "(user@host) Password: "; nothing for any other prompt.
std::optional<std::string> askpassAccountFromPrompt(const std::string& prompt);

} // namespace orvane
