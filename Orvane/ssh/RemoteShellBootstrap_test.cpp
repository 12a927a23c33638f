/*
 * Runs the generated bootstrap script under a real /bin/sh and checks its text, exit codes, output
 * and effect on tmux. ScriptFolder supplies a throwaway home, the script and a fake login shell
 * that echoes its folder and arguments, so a login shows up as one line of output. The last test
 * also needs tmux installed, and talks to a server of its own.
 */
#include "ssh/RemoteShellBootstrap.h"
#include "ssh/Subprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {
struct ScriptFolder {
    // The process id keeps test runs at the same time apart; tests within one process reuse the
    // name one after another.
    fs::path path = fs::temp_directory_path() / ("orvane-boot-" + std::to_string(::getpid()));
    ScriptFolder() {
        fs::create_directories(path / "home");
        std::ofstream(path / "boot") << RemoteShellBootstrap::script();
        // Stands in for the user's login shell: says where and how it was started.
        std::ofstream(path / "shell") << "#!/bin/sh\necho \"$PWD $*\"\n";
        // The script execs this file directly, so it needs the execute bit; "boot" is handed to
        // /bin/sh and does not.
        fs::permissions(path / "shell", fs::perms::owner_all);
    }
    ~ScriptFolder() { fs::remove_all(path); }
    // "-i" clears the environment, so the developer's own SHELL or TMUX cannot change the outcome.
    // Extra variables follow the defaults and therefore win over them.
    SubprocessResult run(std::vector<std::string> args, std::vector<std::string> env = {}) const {
        // ssh starts the remote command in the home folder.
        std::vector<std::string> argv = {"/usr/bin/env", "-i", "-C", (path / "home").string(), "HOME=" + (path / "home").string(),
                                         "PATH=/usr/bin:/bin", "SHELL=" + (path / "shell").string()};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(), {"/bin/sh", (path / "boot").string()});
        argv.insert(argv.end(), args.begin(), args.end());
        return Subprocess::run(argv, std::chrono::seconds(20));
    }
};
} // namespace

TEST(RemoteShellBootstrap, ScriptTextAndTmuxLines) {
    auto& s = RemoteShellBootstrap::script();
    EXPECT_EQ(s.rfind("#!/bin/sh\n", 0), 0u);
    // Finds any placeholder that was left unfilled.
    EXPECT_EQ(s.find("__ORVANE_"), std::string::npos);
    // 9 settings, 12 environment names and 3 unbinds.
    EXPECT_EQ(TmuxControlClient::sessionCommands().size(), 24u);
    for (auto line : {"\n    tmux set -g status off 2>/dev/null || true\n",
                      "\n    tmux set -g 'update-environment[900]' ORVANE 2>/dev/null || true\n",
                      "\n    tmux unbind -T prefix '>' 2>/dev/null || true\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line;
    EXPECT_EQ(RemoteShellBootstrap::tmuxLine("set -s terminal-overrides[999] ,xterm-256color:RGB"),
              "tmux set -s 'terminal-overrides[999]' ,xterm-256color:RGB");
    // The doubled blank in the input checks that runs of blanks collapse.
    EXPECT_EQ(RemoteShellBootstrap::tmuxLine("unbind  -T prefix <"), "tmux unbind -T prefix '<'");
}

TEST(RemoteShellBootstrap, SubcommandsAndTheirErrors) {
    ScriptFolder f;
    auto home = (f.path / "home").string();
    // No arguments means login. A missing folder still gives a login in the home folder, while an
    // option without its value, or an empty session name, is a usage error.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    } cases[] = {
        {{"version"}, 0, "4\n"},
        {{}, 0, home + " -l\n"},
        {{"login", "--dir", "/"}, 0, "/ -l\n"},
        {{"login", "--dir", (f.path / "missing").string()}, 0, home + " -l\n"},
        {{"login", "--dir"}, 2, ""},
        {{"tmux-attach"}, 2, ""},
        {{"tmux-attach", "--session", ""}, 2, ""},
        {{"tmux-attach", "--session"}, 2, ""},
        {{"bogus"}, 2, ""},
    };
    for (auto& c : cases) {
        auto r = f.run(c.args);
        std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + std::to_string(c.args.size());
        EXPECT_EQ(r.exitStatus, c.status) << label;
        EXPECT_EQ(r.standardOutput, c.output) << label;
        EXPECT_EQ(r.standardError, "") << label;
    }
}

TEST(RemoteShellBootstrap, TmuxAttachAppliesTheSessionSettingsFirst) {
    ScriptFolder f;
    // A private socket folder keeps the user's own tmux server out of the test. The same variable
    // goes to the script below, since run() clears the environment and the script would otherwise
    // look for another server.
    auto tmp = "TMUX_TMPDIR=" + f.path.string();
    auto tmux = [&](std::vector<std::string> words) {
        std::vector<std::string> argv = {"/usr/bin/env", tmp, "tmux"};
        argv.insert(argv.end(), words.begin(), words.end());
        return Subprocess::run(argv, std::chrono::seconds(10));
    };
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "work", "sleep 60"}).exitStatus, 0);
    // No terminal here, so the attach itself fails; the settings are in place before it.
    auto r = f.run({"tmux-attach", "--session", "work"}, {tmp});
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_EQ(tmux({"show", "-gv", "status"}).standardOutput, "off\n");
    EXPECT_EQ(tmux({"show", "-gv", "mouse"}).standardOutput, "on\n");
    // This name sits in a bracketed slot, so finding it shows that the quoted index reached tmux
    // intact.
    EXPECT_NE(tmux({"show", "-g", "update-environment"}).standardOutput.find("ORVANE_CONNECTION_KEY"), std::string::npos);
    // Either an error or empty output counts as the key being unbound.
    EXPECT_EQ(tmux({"list-keys", "-T", "root", "MouseDown3Pane"}).exitStatus != 0 ||
                  tmux({"list-keys", "-T", "root", "MouseDown3Pane"}).standardOutput.empty(),
              true);
    // The server outlives the commands that started it, so it is stopped before the folder with
    // its socket is deleted.
    tmux({"kill-server"});
}
