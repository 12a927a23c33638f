/*
 * Asks ssh itself how it would read a target, by running "ssh -G" and parsing what it prints, so
 * aliases are resolved by ssh's own rules. Results are cached per user, host and port and dropped
 * when the configuration file's modification time changes. resolve may be called from several
 * threads; parse touches no shared state.
 */
#include "ssh/SSHHostResolver.h"

#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHDiagnostics.h"
#include "ssh/Subprocess.h"

#include <glib.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace orvane::SSHHostResolver {

namespace {

// Guards cache and cacheStamp. It is not held while ssh runs, so one slow target doesn't block the
// others; two threads missing the same key may both run ssh and store a result.
std::mutex lock;
std::map<std::string, Resolved> cache;
std::optional<std::filesystem::file_time_type> cacheStamp;

// An unreadable or missing file gives nothing, which also works as a stamp: creating the file
// later changes it and empties the cache.
std::optional<std::filesystem::file_time_type> configStamp() {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(std::filesystem::path(g_get_home_dir()) / ".ssh" / "config", ec);
    if (ec) return std::nullopt;
    return t;
}

} // namespace

// port is the caller's own and serves as the fallback when the output has no usable port line.
std::optional<Resolved> parse(std::string_view output, std::optional<int> port) {
    std::map<std::string, std::string> first;
    std::vector<std::string> identities;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        auto line = output.substr(start, end - start);
        start = end + 1;
        // Carriage returns are dropped so that they don't end up in the last value of a line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto b = line.find_first_not_of(' ');
        if (b == std::string_view::npos) continue;
        line = line.substr(b);
        auto sp = line.find(' ');
        if (sp == std::string_view::npos) continue;
        std::string key(line.substr(0, sp));
        for (auto& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value = SSHDiagnostics::trimBlanks(line.substr(sp + 1));
        // identityfile may occur several times and is collected in order; for other keys emplace
        // keeps the first value and ignores repeats.
        if (key == "identityfile") identities.push_back(value);
        else first.emplace(key, value);
    }
    Resolved r;
    auto hn = first.find("hostname");
    if (hn == first.end() || hn->second.empty()) return std::nullopt;
    r.hostname = hn->second;
    if (auto u = first.find("user"); u != first.end()) r.user = u->second;
    if (auto pj = first.find("proxyjump"); pj != first.end() && g_ascii_strcasecmp(pj->second.c_str(), "none") != 0)
        r.proxyJump = pj->second;
    r.port = port.value_or(22);
    if (auto p = first.find("port"); p != first.end()) {
        try {
            std::size_t used = 0;
            int n = std::stoi(p->second, &used);
            // stoi accepts leading digits, so "22x" would pass as 22; comparing the used length
            // with the whole text rejects it and keeps the fallback.
            if (used == p->second.size()) r.port = n;
        } catch (...) {
        }
    }
    if (!identities.empty()) r.identityFile = identities.front();
    return r;
}

std::optional<Resolved> resolve(const std::string& host, const std::optional<std::string>& user,
                                std::optional<int> port) {
    if (host.empty() || host.front() == '-' || (user && !user->empty() && user->front() == '-'))
        return std::nullopt;
    // An absent port leaves the end empty, so "dev@box:" and "dev@box:22" are separate entries;
    // the first may resolve to a port from the configuration.
    std::string key = user.value_or("") + "@" + host + ":" + (port ? std::to_string(*port) : "");
    auto stamp = configStamp();
    {
        std::lock_guard g(lock);
        // Must come before the lookup, or an entry made under the old configuration could be
        // returned.
        if (stamp != cacheStamp) {
            cache.clear();
            cacheStamp = stamp;
        }
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    std::vector<std::string> argv = {SSHCommandBuilder::sshProgram(), "-G"};
    if (user && !user->empty()) argv.insert(argv.end(), {"-l", *user});
    if (port) argv.insert(argv.end(), {"-p", std::to_string(*port)});
    // "--" ends the options, so the host is taken as a plain argument.
    argv.insert(argv.end(), {"--", host});
    auto run = Subprocess::run(argv, std::chrono::seconds(10));
    // Failures return without being cached, so the next call tries again.
    if (!run.started || run.timedOut || run.exitStatus != 0) return std::nullopt;
    if (!g_utf8_validate(run.standardOutput.data(), static_cast<gssize>(run.standardOutput.size()), nullptr))
        return std::nullopt;
    auto r = parse(run.standardOutput, port);
    if (!r) return std::nullopt;
    std::lock_guard g(lock);
    cache[key] = *r;
    return r;
}

} // namespace orvane::SSHHostResolver
