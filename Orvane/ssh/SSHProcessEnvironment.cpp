/*
 * Builds the environment for ssh children started without a terminal. current copies this
 * process's variables, configure adjusts the copy, and flatten turns it into "KEY=value" strings;
 * the process's own environment is not modified.
 */
#include "ssh/SSHProcessEnvironment.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>

extern char** environ;

namespace orvane::SSHProcessEnvironment {

namespace {
// An empty path counts as missing, and the error code keeps a failed check from throwing.
bool exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}
} // namespace

Variables configure(Variables env, const std::string& home, const std::optional<std::string>& askpass) {
    auto sock = env.find("SSH_AUTH_SOCK");
    // An inherited socket that exists is kept. Otherwise the first existing candidate wins, and if
    // there is none the variable stays as it was.
    if (sock == env.end() || !exists(sock->second)) {
        std::vector<std::string> candidates;
        if (auto rt = env.find("XDG_RUNTIME_DIR"); rt != env.end() && !rt->second.empty())
            for (const char* name : {"/gcr/ssh", "/keyring/ssh", "/ssh-agent.socket", "/openssh_agent"})
                candidates.push_back(rt->second + name);
        candidates.push_back(home + "/.1password/agent.sock");
        for (auto& c : candidates)
            if (exists(c)) {
                env["SSH_AUTH_SOCK"] = c;
                break;
            }
    }

    std::vector<std::string> parts;
    std::string path = env.count("PATH") ? env["PATH"] : "/usr/bin:/bin:/usr/sbin:/sbin";
    std::size_t start = 0;
    // The bound includes path.size() so that a last entry is handled like the others. Empty
    // entries, which a shell reads as the current directory, are dropped.
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    // Each folder goes to the front, so the last in this list ends up first: ~/.local/bin, then
    // /usr/local/bin, then the linuxbrew one. Folders already on the path keep their place.
    for (const std::string& extra : {std::string("/home/linuxbrew/.linuxbrew/bin"), std::string("/usr/local/bin"),
                                     home + "/.local/bin"})
        if (std::find(parts.begin(), parts.end(), extra) == parts.end() && exists(extra))
            parts.insert(parts.begin(), extra);
    std::string joined;
    for (auto& p : parts)
        joined += (joined.empty() ? "" : ":") + p;
    env["PATH"] = joined;

    // Without a helper, inherited SSH_ASKPASS values pass through untouched.
    if (askpass && !askpass->empty()) {
        env["SSH_ASKPASS"] = *askpass;
        env["SSH_ASKPASS_REQUIRE"] = "prefer";
    }
    // A DISPLAY that is already set is kept, even an empty one.
    if (!env.count("DISPLAY")) env["DISPLAY"] = ":0";
    return env;
}

std::vector<std::string> flatten(const Variables& variables) {
    std::vector<std::string> out;
    out.reserve(variables.size());
    for (auto& [k, v] : variables)
        out.push_back(k + "=" + v);
    return out;
}

std::vector<std::string> current(const std::optional<std::string>& askpass) {
    Variables env;
    for (char** e = environ; e && *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        // The split is at the first "=", so values may contain more of them.
        if (eq != std::string::npos) env.emplace(kv.substr(0, eq), kv.substr(eq + 1));
    }
    return flatten(configure(std::move(env), g_get_home_dir(), askpass));
}

} // namespace orvane::SSHProcessEnvironment
