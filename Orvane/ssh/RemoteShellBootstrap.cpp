/*
 * Composes the shell script that hosts keep for starting panes, and puts it there when the host's
 * copy reports another version. The tmux settings come from sessionCommands(), pass through
 * tmuxLine() to become shell lines, and are filled into the template once by script(). install()
 * asks the host for its version first and uploads only on a mismatch.
 */
#include "ssh/RemoteShellBootstrap.h"

#include "AtomicFileWriter.h"
#include "OrvaneUUID.h"
#include "ssh/RemoteAgentInstaller.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHDiagnostics.h"
#include "ssh/Subprocess.h"

#include <filesystem>
#include <sstream>

namespace orvane {

const std::vector<std::string>& TmuxControlClient::sessionCommands() {
    static const std::vector<std::string> commands = [] {
        std::vector<std::string> c = {
            "set -g status off",
            "set -g mouse on",
            "set -g set-clipboard on",
            "set -g allow-passthrough on",
            "set -g default-terminal tmux-256color",
            "set -s terminal-overrides[999] ,xterm-256color:RGB",
            "set -g extended-keys on",
            "set -g extended-keys-format csi-u",
            "setenv -g COLORTERM truecolor",
        };
        // Fixed slots, here 900 to 911 for the twelve names, make repeated attaches overwrite the
        // same entries instead of appending, and leave tmux's own low-numbered defaults in place.
        int index = 900;
        for (auto name : {"ORVANE", "ORVANE_VERSION", "ORVANE_PANE_ID", "ORVANE_PROJECT_ID", "ORVANE_PROJECT_NAME",
                          "ORVANE_PROJECT_PATH", "ORVANE_SOCKET", "ORVANE_TOKEN_FILE", "ORVANE_WORKSPACE_ID",
                          "ORVANE_WORKSPACE_PATH", "ORVANE_CONNECTION_KEY", "ORVANE_REMOTE"})
            c.push_back("set -g update-environment[" + std::to_string(index++) + "] " + name);
        c.insert(c.end(), {"unbind -T root MouseDown3Pane", "unbind -T prefix <", "unbind -T prefix >"});
        return c;
    }();
    return commands;
}

namespace RemoteShellBootstrap {

// Splits on whitespace, so a command's words cannot contain blanks and runs of them collapse.
// Without the quotes the shell would take "<" as a redirection and "[900]" as a file pattern.
std::string tmuxLine(const std::string& command) {
    std::string line = "tmux";
    std::istringstream words(command);
    for (std::string w; words >> w;) {
        bool special = w.find_first_of("[]<>&|;$\"'`\\*?") != std::string::npos;
        line += " " + (special ? "'" + w + "'" : w);
    }
    return line;
}

namespace {
// The two double-underscore placeholders are filled in by script(). Wrong usage exits with 2, and
// a folder that cannot be entered leaves the login shell where ssh started it. TMUX is emptied for
// the attach because tmux refuses to nest when it is set.
constexpr const char* kTemplate = R"(#!/bin/sh
# Orvane shell bootstrap.
#   login [--dir FOLDER]        the login shell, in FOLDER when it exists
#   tmux-attach --session NAME  our tmux settings, then attach to NAME
#   version                     prints the version
set -eu
PATH="/opt/homebrew/bin:/usr/local/bin:/home/linuxbrew/.linuxbrew/bin:$PATH"
export PATH

command="${1:-login}"
[ "$#" -gt 0 ] && shift

case "$command" in
version)
    printf '%s\n' "__ORVANE_VERSION__"
    exit 0
    ;;
login)
    dir=""
    while [ "$#" -gt 0 ]; do
        case "$1" in
        --dir)
            [ "$#" -ge 2 ] || exit 2
            dir="$2"
            shift 2
            ;;
        *) break ;;
        esac
    done
    if [ -n "$dir" ]; then
        cd -- "$dir" 2>/dev/null || true
    fi
    exec "${SHELL:-/bin/sh}" -l
    ;;
tmux-attach)
    session=""
    while [ "$#" -gt 0 ]; do
        case "$1" in
        --session)
            [ "$#" -ge 2 ] || exit 2
            session="$2"
            shift 2
            ;;
        *) break ;;
        esac
    done
    [ -n "$session" ] || exit 2
    # Our tmux options go on before attaching, best effort: errors are ignored.
    # Each command ends in "|| true" so that "set -e" does not stop on an option
    # an older tmux lacks (extended-keys-format, for one).
    # The lines come from the same list of session commands as the inline path,
    # so this script cannot drift from it.
    __ORVANE_TMUX_CONFIGURE__
    exec env TMUX= COLORTERM=truecolor tmux attach-session -t "$session"
    ;;
*)
    exit 2
    ;;
esac
)";

void replaceOnce(std::string& text, const std::string& placeholder, const std::string& value) {
    if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
}
} // namespace

const std::string& script() {
    static const std::string text = [] {
        std::string s = kTemplate;
        std::string block;
        for (auto& c : TmuxControlClient::sessionCommands()) {
            // The separator carries the template's four-space indent; the first line gets its
            // indent from the placeholder's own position.
            if (!block.empty()) block += "\n    ";
            block += tmuxLine(c) + " 2>/dev/null || true";
        }
        replaceOnce(s, "__ORVANE_VERSION__", kVersion);
        replaceOnce(s, "__ORVANE_TMUX_CONFIGURE__", block);
        return s;
    }();
    return text;
}

bool install(const SSHConnectionInfo& info) {
    auto run = [&](const std::string& command) {
        return Subprocess::run(SSHCommandBuilder::overControlSocket(info, command).argv, std::chrono::seconds(20));
    };
    // A host without the script gives no version on standard output, which differs from kVersion
    // and so leads to an install.
    auto version = run(std::string(kRemotePath) + " version 2>/dev/null");
    auto answer = version.standardOutput;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    // A matching version ends the work here, so a changed script reaches hosts that have the old
    // one only if kVersion changes too. The "v4" in both path constants is written separately and
    // has to be kept in step.
    if (SSHDiagnostics::trimBlanks(answer) == kVersion) return true;
    // The folder must exist before the upload, which is written beside the final file. $HOME is
    // expanded by the remote shell.
    auto mkdir = run("mkdir -p \"$HOME/.orvane/bin\"");
    if (mkdir.exitStatus != 0) {
        SSHDiagnostics::log("bootstrap-install host=" + info.host + " exit=" + std::to_string(mkdir.exitStatus) +
                            " stderr=" + SSHDiagnostics::condense(mkdir.standardError));
        return false;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    // The random part keeps installs running at the same time from sharing, and deleting, one
    // local file.
    auto local = fs::temp_directory_path(ec) / ("orvane-shell-bootstrap-" + UUID::random().uuidString() + ".sh");
    if (!AtomicFileWriter::write(local, script(), {.durable = false, .followLinks = false})) return false;
    auto placed = RemoteAgentInstaller::placeExecutable(info, local, kRelativePath, "bootstrap");
    // Removed whether or not the placement worked; an error here is ignored, so only the placement
    // decides the result.
    fs::remove(local, ec);
    return placed.has_value();
}

} // namespace RemoteShellBootstrap
} // namespace orvane
