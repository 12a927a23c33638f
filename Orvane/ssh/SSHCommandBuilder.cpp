#include "ssh/SSHCommandBuilder.h"

#include "ssh/SSHAskpass.h"
#include "ssh/SSHCredentials.h"

#include "ssh/RemoteShell.h"
#include "ssh/RemoteShellBootstrap.h"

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

std::string installedScriptCommand(const SSHEnvironment& env, const std::string& subcommand,
                                   const std::vector<std::string>& arguments) {
    std::string line = "exec ";
    auto exports = RemoteShell::exportLine(env);
    // "export A='x' B='y'" and "env A='x' B='y'" take the same assignments.
    if (!exports.empty()) line += "env " + exports.substr(7) + " ";
    line += std::string(RemoteShellBootstrap::kRemotePath) + " " + subcommand;
    for (auto& a : arguments)
        line += " " + a;
    return line;
}

std::string remoteBootstrapLine(const std::optional<std::string>& remoteDirectory, const SSHEnvironment& env) {
    std::vector<std::string> args;
    if (remoteDirectory) args = {"--dir", RemoteShell::quotePath(*remoteDirectory)};
    // A host with the script runs it (exec replaces the shell); one without falls through.
    return "if [ -x " + std::string(RemoteShellBootstrap::kRemotePath) + " ]; then " +
           installedScriptCommand(env, "login", args) + "; fi; " + remoteShellLine(remoteDirectory, env);
}

std::string remoteTmuxAttachLine(const std::string& session, const SSHEnvironment& env) {
    std::string inline_ = "export PATH=/opt/homebrew/bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:$PATH; ";
    if (auto exports = RemoteShell::exportLine(env); !exports.empty()) inline_ += exports + "; ";
    for (auto& c : TmuxControlClient::sessionCommands())
        inline_ += RemoteShellBootstrap::tmuxLine(c) + " 2>/dev/null; ";
    inline_ += "exec env TMUX= COLORTERM=truecolor tmux attach-session -t " + RemoteShell::quote(session);
    return "if [ -x " + std::string(RemoteShellBootstrap::kRemotePath) + " ]; then " +
           installedScriptCommand(env, "tmux-attach", {"--session", RemoteShell::quote(session)}) + "; fi; " +
           inline_;
}

namespace {
SSHCommand shell(const SSHConnectionInfo& info, const char* master, const std::string& remoteLine) {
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
    c.argv.insert(c.argv.end(), {"--", destination(info), remoteLine});
    return c;
}
} // namespace

SSHCommand sshInitialConnect(const SSHConnectionInfo& info, const SSHEnvironment& bootstrapEnv) {
    // The first pane may reach a host that never had the script: it runs the steps inline.
    return shell(info, "auto", remoteShellLine(info.remoteDirectory, bootstrapEnv));
}

SSHCommand sshFull(const SSHConnectionInfo& info, bool isMaster,
                   const std::optional<std::string>& remoteDirectory, const SSHEnvironment& bootstrapEnv) {
    auto dir = remoteDirectory ? remoteDirectory : info.remoteDirectory;
    // Panes joining the master prefer the script the connection installed.
    return shell(info, isMaster ? "auto" : "no",
                 isMaster ? remoteShellLine(dir, bootstrapEnv) : remoteBootstrapLine(dir, bootstrapEnv));
}

SSHCommand tmuxAttachLaunchCommand(const SSHConnectionInfo& info, const std::string& session,
                                   const SSHEnvironment& bootstrapEnv) {
    return shell(info, "auto", remoteTmuxAttachLine(session, bootstrapEnv));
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
