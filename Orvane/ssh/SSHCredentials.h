#pragma once

#include "ssh/SSHBookmark.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane::SSHCredentials {

// "user@host", or the host alone: the account a password or passphrase is kept under.
std::string account(const std::optional<std::string>& user, const std::string& host);
// The Secret Service name of an account's secret.
std::string serviceFor(const std::string& account);

// Keeps the secret under the bookmark's account and, when ssh resolves the host to another
// name, under that name's account too (ssh's prompt names the resolved host). False when
// the secret could not be kept, so the editor can say so.
bool save(const std::string& secret, const SSHBookmark& bookmark);
std::optional<std::string> load(const SSHBookmark& bookmark);
// True when a secret is kept for "user@host" (or the host alone).
bool hasSecret(const std::optional<std::string>& user, const std::string& host);
// Forgets both accounts' secrets.
void remove(const SSHBookmark& bookmark);

// One login that runs a marker command and exits. Nothing on success; ssh's own error text (or
// the exit status) otherwise. A password given here reaches ssh only through the askpass helper's
// environment and is stored nowhere. Blocks for the life of the ssh process.
struct TestOutcome {
    std::vector<std::string> argv;
    std::optional<std::string> failure;
};
TestOutcome testConnection(const SSHBookmark& bookmark, const std::optional<std::string>& password,
                           const std::optional<std::string>& askpassHelper);
// The environment variable the askpass helper reads a one-off secret from.
inline constexpr const char* kAskpassSecretVariable = "ORVANE_ASKPASS_SECRET";
// The account whose stored secret the askpass helper answers with.
inline constexpr const char* kAskpassAccountVariable = "ORVANE_SSH_ACCOUNT";

} // namespace orvane::SSHCredentials
