/*
 * Puts the agent executable on the remote host, running each remote step as a shell command over
 * the ssh control connection. ensureInstalled() leads: it turns the host's uname output into a
 * platform name, finds a local build for it, asks the installed agent for its version, and uploads
 * through placeExecutable() unless that version is equal or newer. After an upgrade it stops this
 * project's old daemon. When a remote command fails, its error text goes to the log.
 */
#include "ssh/RemoteAgentInstaller.h"

#include "OrvaneUUID.h"
#include "remote/RemoteAgentProtocol.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/SSHDiagnostics.h"
#include "ssh/Subprocess.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace orvane::RemoteAgentInstaller {

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    auto b = s.find_first_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b);
}

SubprocessResult remote(const SSHConnectionInfo& info, const std::string& command, int seconds = 30,
                        const std::optional<std::string>& input = std::nullopt) {
    auto c = SSHCommandBuilder::overControlSocket(info, command);
    return Subprocess::run(c.argv, std::chrono::seconds(seconds), input);
}

// The caller's short message goes into the Failure, while the host's stderr is kept for the log.
// The false stands for anything but a missing local build, for which ensureInstalled() passes
// true.
Failure failed(const SSHConnectionInfo& info, const std::string& tag, const SubprocessResult& r,
               const std::string& message) {
    auto condensed = SSHDiagnostics::condense(r.standardError);
    SSHDiagnostics::log(tag + " host=" + info.host + " exit=" + std::to_string(r.exitStatus) +
                        " stderr=" + (condensed.empty() ? "<empty>" : condensed));
    return Failure{false, message};
}

std::string nativePlatform() {
    utsname u{};
    ::uname(&u);
    // Going through platformFrom() makes this comparable with the host's name: "Linux x86_64"
    // becomes "linux-amd64" on both sides.
    return platformFrom(std::string(u.sysname) + " " + u.machine);
}

} // namespace

std::string platformFrom(const std::string& unameOutput) {
    std::istringstream in(unameOutput);
    std::vector<std::string> parts;
    for (std::string w; in >> w;) {
        for (auto& c : w)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        parts.push_back(w);
    }
    // Exactly two words are accepted: "Linux aarch64" gives "linux-arm64", while an extra word,
    // such as a greeting printed by the shell, gives an empty result. An unknown CPU passes
    // through unchanged, as in "linux-riscv64", and is left for localAgentFor() to look up.
    if (parts.size() != 2) return {};
    auto& cpu = parts[1];
    if (cpu == "x86_64" || cpu == "amd64") cpu = "amd64";
    else if (cpu == "aarch64" || cpu == "arm64") cpu = "arm64";
    return parts[0] + "-" + cpu;
}

std::optional<fs::path> localAgentFor(const std::string& platform) {
    std::error_code ec;
    std::vector<fs::path> folders;
    // "ORVANE_AGENT_BUILDS" names another folder of builds (tests, private set-ups).
    if (const char* d = std::getenv("ORVANE_AGENT_BUILDS"); d && *d == '/') folders.emplace_back(d);
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        folders.push_back(exe.parent_path().parent_path() / "lib" / "orvane");
        folders.push_back(exe.parent_path());
    }
    std::vector<fs::path> candidates;
    // Folder order decides before the name does: a build in an earlier folder beats one in a later
    // folder. For /usr/bin/app the search covers /usr/lib/orvane and then /usr/bin.
    for (auto& folder : folders) {
        candidates.push_back(folder / ("orvane-remote-agent-" + platform));
        // The build for this machine's own platform carries the plain name.
        if (platform == nativePlatform()) candidates.push_back(folder / "orvane-remote-agent");
    }
    for (auto& c : candidates)
        if (fs::is_regular_file(c, ec) && ::access(c.c_str(), X_OK) == 0) return c;
    return std::nullopt;
}

std::expected<void, Failure> placeExecutable(const SSHConnectionInfo& info, const fs::path& local,
                                             const std::string& relativePath, const std::string& tag) {
    // A complete, executable file replaces the old one by a rename within its folder.
    std::string tmp = relativePath + ".tmp." + UUID::random().uuidString().substr(0, 8);
    // The path follows the quoted $HOME without quotes, so relativePath must be free of blanks and
    // shell characters. The random suffix keeps two simultaneous installs from writing to the same
    // file.
    auto upload = remote(info, "cat > \"$HOME\"/" + tmp, 60, local.string());
    if (upload.exitStatus != 0) {
        // The shell creates the file before cat runs, so a failed upload can leave a partial one
        // behind.
        remote(info, "rm -f \"$HOME\"/" + tmp);
        return std::unexpected(failed(info, tag + "-upload", upload,
                                      "Upload failed (exit " + std::to_string(upload.exitStatus) + ")"));
    }
    // The rename runs only if chmod succeeded, so the final name is not given to a file that
    // cannot be executed.
    auto place = remote(info, "chmod 755 \"$HOME\"/" + tmp + " && mv -f \"$HOME\"/" + tmp + " \"$HOME\"/" + relativePath);
    if (place.exitStatus != 0) {
        remote(info, "rm -f \"$HOME\"/" + tmp);
        return std::unexpected(failed(info, tag + "-install", place, "atomic install failed"));
    }
    return {};
}

std::expected<Outcome, Failure> ensureInstalled(const SSHConnectionInfo& info, const std::string& projectPath) {
    auto uname = remote(info, "uname -sm");
    if (!uname.started || uname.exitStatus != 0 || uname.standardOutput.empty())
        return std::unexpected(failed(info, "agent-detect", uname,
                                      "Failed to detect remote platform (exit " + std::to_string(uname.exitStatus) + ")"));
    auto platform = platformFrom(uname.standardOutput);
    if (platform.empty()) return std::unexpected(Failure{false, "Unexpected uname output: " + uname.standardOutput});
    // Looked up before the version check, so a host without a matching local build fails here even
    // if it already has an agent.
    auto local = localAgentFor(platform);
    if (!local) return std::unexpected(Failure{true, platform});

    // The answer is read as a program name and a version. A failed command or a single word leaves
    // installed empty, which leads to a fresh install.
    auto version = remote(info, std::string(kRemoteAgentPath) + " version 2>/dev/null");
    std::optional<std::string> installed;
    if (version.exitStatus == 0) {
        std::istringstream in(version.standardOutput);
        std::string program, v;
        if (in >> program >> v) installed = v;
    }
    if (installed) {
        if (*installed == remote::kAgentVersion) return Outcome::upToDate;
        if (remote::isVersionOlder(remote::kAgentVersion, *installed)) return Outcome::keptNewer;
    }

    auto mkdir = remote(info, "mkdir -p \"$HOME/.orvane/bin\" \"$HOME/.orvane/run\" && echo ok");
    if (mkdir.exitStatus != 0) return std::unexpected(failed(info, "agent-install", mkdir, "Failed to create remote directories"));
    if (auto placed = placeExecutable(info, *local, ".orvane/bin/orvane-remote-agent", "agent"); !placed)
        return std::unexpected(placed.error());
    if (!installed) return Outcome::installed;

    // The old executable may still run this project's daemon; the next proxy starts the new
    // one. Daemons of the user's other projects are left alone.
    auto run = "\"$HOME/.orvane/run/agent-" + SSHConnectionManager::digestHex(projectPath, 8);
    // The text in run opens a double quote that each suffix closes. kill may fail for a process
    // already gone; the rm after the semicolon runs regardless and sets the exit status.
    auto restart = remote(info, "if [ -f " + run + ".pid\" ]; then kill \"$(cat " + run + ".pid\")\" 2>/dev/null || true; fi; "
                                "rm -f " + run + ".pid\" " + run + ".sock\"");
    // Called for its log entry alone: the new executable is already in place, so the outcome is
    // still an upgrade.
    if (restart.exitStatus != 0) failed(info, "agent-restart", restart, "");
    return Outcome::upgraded;
}

} // namespace orvane::RemoteAgentInstaller
