/*
 * Carries a bookmark into plain text fields for editing and builds a bookmark from them again,
 * with empty text standing for an unset field. The save path extends the test path, so both share
 * the same connection fields. Neither checks the input itself; isValid is the separate gate to ask
 * first.
 */
#include "ssh/SSHBookmarkForm.h"

#include "ssh/SSHConnectModel.h"

namespace orvane {

namespace {
std::optional<std::string> present(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return s;
}
} // namespace

SSHBookmarkForm SSHBookmarkForm::from(const SSHBookmark& b, const std::optional<std::string>& secret) {
    SSHBookmarkForm f;
    f.name = b.name;
    f.host = b.host;
    f.user = b.user.value_or("");
    f.identityFile = b.identityFile.value_or("");
    f.remoteDirectory = b.remoteDirectory.value_or("");
    f.jumpHost = b.jumpHost.value_or("");
    f.port = b.port ? std::to_string(*b.port) : "";
    f.authMethod = b.authMethod;
    f.noAuth = b.noAuth.value_or(false);
    if (b.colorHex) f.colorHex = *b.colorHex;
    // Fills the one field that secret() reads back for the same method.
    if (secret) (b.authMethod == SSHBookmark::AuthMethod::Key ? f.passphrase : f.password) = *secret;
    return f;
}

bool SSHBookmarkForm::isValid() const {
    auto h = SSHConnectModel::trimBlanks(host), u = SSHConnectModel::trimBlanks(user);
    if (h.empty() || h[0] == '-' || (!u.empty() && u[0] == '-')) return false;
    // Only 1 to 65535 reaches ssh; a port of other text is not saved at all.
    if (!port.empty()) {
        // The port is not trimmed, so " 22" is refused.
        auto p = parsedPort();
        if (!p || *p < 1 || *p > 65535) return false;
    }
    return true;
}

const std::string& SSHBookmarkForm::secret() const {
    return authMethod == SSHBookmark::AuthMethod::Key ? passphrase : password;
}

SSHBookmark SSHBookmarkForm::forTest() const {
    SSHBookmark b;
    b.name = "test";
    b.host = SSHConnectModel::trimBlanks(host);
    b.user = present(user);
    b.port = parsedPort();
    // With noAuth on, a chosen Key is dropped for Auto; with it off, noAuth stays unset rather
    // than false.
    b.authMethod = noAuth ? SSHBookmark::AuthMethod::Auto : authMethod;
    b.identityFile = present(identityFile);
    b.jumpHost = present(jumpHost);
    if (noAuth) b.noAuth = true;
    return b;
}

SSHBookmark SSHBookmarkForm::forSave(const UUID& id) const {
    auto b = forTest();
    b.id = id;
    auto n = SSHConnectModel::trimBlanks(name);
    // Replaces forTest's fixed name; a blank one becomes the trimmed host.
    b.name = n.empty() ? b.host : n;
    b.remoteDirectory = present(remoteDirectory);
    b.colorHex = colorHex;
    return b;
}

} // namespace orvane
