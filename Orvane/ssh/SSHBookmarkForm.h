#pragma once

#include "ssh/SSHBookmark.h"

#include <optional>
#include <string>

namespace orvane {

// The bookmark editor's fields as typed, and the bookmark they make.
struct SSHBookmarkForm {
    std::string name, host, user, port;
    SSHBookmark::AuthMethod authMethod = SSHBookmark::AuthMethod::Auto;
    std::string identityFile, password, passphrase;
    bool noAuth = false;
    std::string remoteDirectory, jumpHost;
    std::string colorHex = "#3584E4";

    static SSHBookmarkForm from(const SSHBookmark& bookmark, const std::optional<std::string>& secret);

    // A host, and no host or user that ssh would read as an option; the port 1 to 65535 when one is typed.
    bool isValid() const;
    // The password, or the passphrase for a key.
    const std::string& secret() const;
    // The transient bookmark a test runs with.
    SSHBookmark forTest() const;
    // What Save hands on; `id` is the edited bookmark's, or a new one.
    SSHBookmark forSave(const UUID& id) const;
    std::optional<std::int64_t> parsedPort() const { return SSHBookmark::parseInteger(port); }
};

} // namespace orvane
