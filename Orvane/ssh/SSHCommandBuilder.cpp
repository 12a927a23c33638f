#include "ssh/SSHCommandBuilder.h"

#include "ssh/SSHAskpass.h"
#include "ssh/SSHCredentials.h"

#include "ssh/RemoteShell.h"

#include <cstdlib>

namespace orvane {

std::string SSHCommand::commandLine() const {
    std::string out;
    for (auto& a : argv) {
        if (!out.empty()) out += ' ';
        out += RemoteShell::quote(a);
    }
    return out;
}

namespace SSHCommandBuilder {

std::string sshProgram() {
    if (const char* p = std::getenv("ORVANE_SSH"); p && *p == '/') return p;
    return "/usr/bin/ssh";
}

std::string controlPathOption(const std::string& socketPath) {
    if (socketPath == "none") return "ControlPath=none";
    // ssh splits an option's value at blanks unless it is in double quotes, and expands
    // "%" tokens in it: a folder with a space or a percent sign stays one literal path.
    std::string value;
    for (char c : socketPath)
        value += c == '%' ? std::string("%%") : std::string(1, c);
    return "ControlPath=\"" + value + "\"";
}

std::vector<std::string> connectionOptions(const SSHConnectionInfo& info) {
    std::vector<std::string> o;
    if (info.configFile) o.insert(o.end(), {"-F", *info.configFile});
    if (info.port) o.insert(o.end(), {"-p", std::to_string(*info.port)});
    if (info.identityFile && !info.identityFile->empty()) o.insert(o.end(), {"-i", *info.identityFile});
    if (info.jumpHost && !info.jumpHost->empty()) o.insert(o.end(), {"-J", *info.jumpHost});
    o.insert(o.end(), {"-o", controlPathOption(info.controlSocketPath)});
    // A host seen for the first time is recorded; a changed host key is still refused.
    o.insert(o.end(), {"-o", "StrictHostKeyChecking=accept-new"});
    return o;
}

std::string destination(const SSHConnectionInfo& info) {
    if (info.user && !info.user->empty()) return *info.user + "@" + info.host;
    return info.host;
}

std::string remoteShellLine(const std::optional<std::string>& remoteDirectory, const SSHEnvironment& env) {
    std::string line;
    auto exports = RemoteShell::exportLine(env);
    if (!exports.empty()) line += exports + "; ";
    if (remoteDirectory && !remoteDirectory->empty())
        line += "cd -- " + RemoteShell::quotePath(*remoteDirectory) + " 2>/dev/null; ";
    line += "exec \"${SHELL:-/bin/sh}\" -l";
    return line;
}

namespace {
SSHCommand shell(const SSHConnectionInfo& info, const char* master, const std::optional<std::string>& dir,
                 const SSHEnvironment& env) {
    SSHCommand c;
    // A connection that logs in itself answers ssh's prompt with the saved secret, when one is
    // kept: through the askpass helper, never on the command line.
    if (std::string_view(master) != "no" && SSHCredentials::hasSecret(info.user, info.host))
        if (auto askpass = SSHAskpass::ensureHelper())
            c.argv = {"env", "SSH_ASKPASS=" + *askpass, "SSH_ASKPASS_REQUIRE=prefer",
                      std::string(SSHCredentials::kAskpassAccountVariable) + "=" +
                          SSHCredentials::account(info.user, info.host)};
    c.argv.insert(c.argv.end(), {sshProgram(), "-t"});
    auto o = connectionOptions(info);
    c.argv.insert(c.argv.end(), o.begin(), o.end());
    c.argv.insert(c.argv.end(), {"-o", std::string("ControlMaster=") + master});
    // The destination follows "--": a host that starts with "-" is never an option.
    c.argv.insert(c.argv.end(), {"--", destination(info), remoteShellLine(dir, env)});
    return c;
}
} // namespace

SSHCommand sshInitialConnect(const SSHConnectionInfo& info, const SSHEnvironment& bootstrapEnv) {
    return shell(info, "auto", info.remoteDirectory, bootstrapEnv);
}

SSHCommand sshFull(const SSHConnectionInfo& info, bool isMaster,
                   const std::optional<std::string>& remoteDirectory, const SSHEnvironment& bootstrapEnv) {
    return shell(info, isMaster ? "auto" : "no", remoteDirectory, bootstrapEnv);
}

SSHCommand waitingForControlMaster(const SSHCommand& command, const std::string& socketPath, int seconds) {
    SSHCommand c;
    // The socket path and the command travel as arguments, never inside the script.
    c.argv = {"/bin/sh",
              "-c",
              "s=\"$1\"; n=$(( $2 * 5 )); shift 2; i=0; "
              "while [ ! -S \"$s\" ] && [ \"$i\" -lt \"$n\" ]; do sleep 0.2; i=$((i+1)); done; exec \"$@\"",
              "orvane-wait",
              socketPath,
              std::to_string(seconds)};
    c.argv.insert(c.argv.end(), command.argv.begin(), command.argv.end());
    return c;
}

SSHCommand overControlSocket(const SSHConnectionInfo& info, const std::string& remoteCommand,
                             bool batchMode) {
    SSHCommand c;
    c.argv = {sshProgram()};
    auto o = connectionOptions(info);
    c.argv.insert(c.argv.end(), o.begin(), o.end());
    c.argv.insert(c.argv.end(), {"-o", "ControlMaster=no", "-o", "ConnectTimeout=5"});
    if (batchMode) c.argv.insert(c.argv.end(), {"-o", "BatchMode=yes"});
    c.argv.insert(c.argv.end(), {"--", destination(info), remoteCommand});
    return c;
}

} // namespace SSHCommandBuilder
} // namespace orvane
