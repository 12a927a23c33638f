#include "ssh/SSHCredentials.h"

#include "foundation/OrvaneSecureStore.h"
#include "ssh/SSHHostResolver.h"

namespace orvane::SSHCredentials {

namespace {
std::optional<std::string> resolvedAccount(const SSHBookmark& b) {
    std::optional<int> port;
    if (b.port) port = static_cast<int>(*b.port);
    auto r = SSHHostResolver::resolve(b.host, b.user, port);
    if (!r || r->hostname == b.host) return std::nullopt;
    return account(b.user, r->hostname);
}
} // namespace

std::string account(const std::optional<std::string>& user, const std::string& host) {
    return user ? *user + "@" + host : host;
}

std::string serviceFor(const std::string& account) { return "Orvane SSH/" + account; }

bool save(const std::string& secret, const SSHBookmark& b) {
    auto main = account(b.user, b.host);
    bool ok = OrvaneSecureStore::saveString(secret, serviceFor(main), main);
    if (auto other = resolvedAccount(b)) ok = OrvaneSecureStore::saveString(secret, serviceFor(*other), *other) && ok;
    return ok;
}

std::optional<std::string> load(const SSHBookmark& b) {
    auto main = account(b.user, b.host);
    return OrvaneSecureStore::loadString(serviceFor(main), main);
}

void remove(const SSHBookmark& b) {
    OrvaneSecureStore::deleteString(serviceFor(account(b.user, b.host)));
    if (auto other = resolvedAccount(b)) OrvaneSecureStore::deleteString(serviceFor(*other));
}

} // namespace orvane::SSHCredentials
