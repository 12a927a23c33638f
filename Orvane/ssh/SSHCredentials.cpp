/*
 * Stores ssh passwords and passphrases in the secure store and tries out a bookmark's login. The
 * account text made from user and host is the link between the parts: it names the stored secret,
 * tells the askpass helper which one to answer with and serves as the ssh destination in the test.
 */
#include "ssh/SSHCredentials.h"

#include "foundation/OrvaneSecureStore.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHHostResolver.h"
#include "ssh/SSHProcessEnvironment.h"
#include "ssh/Subprocess.h"

#include <chrono>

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
    // The second write stands before "&& ok" so that it is made even when the first one failed;
    // the result is true only if both worked.
    if (auto other = resolvedAccount(b)) ok = OrvaneSecureStore::saveString(secret, serviceFor(*other), *other) && ok;
    return ok;
}

// Reads the account as the bookmark spells it and does no host lookup, so it does not start ssh's
// resolver.
std::optional<std::string> load(const SSHBookmark& b) {
    auto main = account(b.user, b.host);
    return OrvaneSecureStore::loadString(serviceFor(main), main);
}

bool hasSecret(const std::optional<std::string>& user, const std::string& host) {
    auto a = account(user, host);
    return OrvaneSecureStore::loadString(serviceFor(a), a).has_value();
}

void remove(const SSHBookmark& b) {
    // Deletes by service name alone, so serviceFor must keep giving the text that save used.
    OrvaneSecureStore::deleteString(serviceFor(account(b.user, b.host)));
    if (auto other = resolvedAccount(b)) OrvaneSecureStore::deleteString(serviceFor(*other));
}

TestOutcome testConnection(const SSHBookmark& b, const std::optional<std::string>& password,
                           const std::optional<std::string>& askpassHelper) {
    static constexpr const char* kMarker = "__orvane_ok__";
    TestOutcome out;
    // Prompts are turned off only for a bookmark marked as needing no authentication, and only
    // when no password was passed in.
    bool batch = !password && b.noAuth.value_or(false);
    out.argv = {SSHCommandBuilder::sshProgram(), "-o", "ConnectTimeout=10", "-o", "StrictHostKeyChecking=accept-new",
                "-o", batch ? "BatchMode=yes" : "BatchMode=no"};
    if (b.identityFile) out.argv.insert(out.argv.end(), {"-i", *b.identityFile});
    if (b.jumpHost) out.argv.insert(out.argv.end(), {"-J", *b.jumpHost});
    if (b.port) out.argv.insert(out.argv.end(), {"-p", std::to_string(*b.port)});
    out.argv.insert(out.argv.end(), {"--", account(b.user, b.host), std::string("echo ") + kMarker});

    auto env = SSHProcessEnvironment::current(askpassHelper);
    // Inherited values go first. A leftover secret or account would otherwise stand ahead of the
    // new one in the list, and the helper could read the wrong entry.
    std::erase_if(env, [](const std::string& kv) {
        return kv.starts_with(std::string(kAskpassSecretVariable) + "=") ||
               kv.starts_with(std::string(kAskpassAccountVariable) + "=");
    });
    if (password && !password->empty()) env.push_back(std::string(kAskpassSecretVariable) + "=" + *password);
    env.push_back(std::string(kAskpassAccountVariable) + "=" + account(b.user, b.host));

    // Past ssh's own connect time-out, a host that accepted the connection and then stalls.
    auto r = Subprocess::run(out.argv, std::chrono::seconds(60), std::string("/dev/null"), std::nullopt, &env);
    if (!r.started) {
        out.failure = "ssh could not be started.";
        return out;
    }
    // Exit status 0 alone is not enough: a server that forces its own command can end well without
    // running the echo. Leaving failure unset is what reports success.
    if (r.exitStatus == 0 && r.standardOutput.find(kMarker) != std::string::npos) return out;
    auto text = r.standardError;
    auto first = text.find_first_not_of(" \t\r\n");
    // Strips white space and line ends from both sides, so output of only blank lines becomes
    // empty and the exit status is reported instead.
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    out.failure = text.empty() ? "Connection failed (exit " + std::to_string(r.exitStatus) + ")" : text;
    return out;
}

} // namespace orvane::SSHCredentials
