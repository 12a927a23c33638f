#pragma once

#include "ssh/SSHBookmark.h"

#include <optional>
#include <string>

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
// Forgets both accounts' secrets.
void remove(const SSHBookmark& bookmark);

} // namespace orvane::SSHCredentials
