/*
 * Pins down the exact strings and fallbacks that callers of the ssh helpers rely on: user-facing
 * error sentences, parsed "ssh -G" output, the child environment, and the connection keys and
 * socket paths. Inputs are literal strings, except that one resolver test runs the installed ssh.
 * The environment and socket path tests work in a temporary folder named after the process id, so
 * parallel runs don't collide, and remove it at the end.
 */
#include "ssh/SSHConnectionManager.h"
#include "ssh/SSHDiagnostics.h"
#include "ssh/SSHHostResolver.h"
#include "ssh/SSHProcessEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

// Sentences are compared whole, so a change of wording in describe must be made here too. The last
// two cases cover the fallbacks: output made up of notices alone gives a generic sentence, and an
// unrecognised line comes back as it is, without its newline.
TEST(SSHDiagnostics, DescribeGivesOneSentencePerCause) {
    struct Case {
        std::string stderrText, host, expected;
    };
    std::vector<Case> cases = {
        {"ssh: connect to host devbox port 22: Connection refused\n", "devbox",
         "devbox refused the connection. Is the SSH server running on that port?"},
        {"ssh: Could not resolve hostname nowhere: nodename nor servname provided\n", "nowhere",
         "nowhere could not be resolved. Check the hostname or the HostName in ~/.ssh/config."},
        {"dev@devbox: Permission denied (publickey,password).", "devbox",
         "devbox rejected the credentials. Check the key or the IdentityFile in ~/.ssh/config."},
        {"Host key for [127.0.0.1]:2222 has changed and you have requested strict checking.\nHost key "
         "verification failed.",
         "box", "Host key verification failed for box. Fix the entry in ~/.ssh/known_hosts."},
        {"Cannot execute command-line and remote command.", "box",
         "~/.ssh/config sets RemoteCommand for box, which Orvane's remote workspace cannot use."},
        {"Warning: Permanently added 'x' (ED25519) to the list of known hosts.\r\nShared connection to x closed.",
         "x", "SSH to x failed without an error message."},
        {"something odd\n", "x", "something odd"},
    };
    // The raw ssh output is streamed into the failure message because the loop gives no other hint
    // of which case broke.
    for (auto& c : cases)
        EXPECT_EQ(SSHDiagnostics::describe(c.stderrText, c.host), c.expected) << c.stderrText;

    // The same ssh error gets a different sentence for a local target. The hosts cover a ".local"
    // name, a single label, and the 10.x, 172.16-31.x and 169.254.x ranges.
    for (auto host : {"printer.local", "nas", "10.0.0.7", "172.20.1.5", "169.254.3.3"})
        EXPECT_NE(SSHDiagnostics::describe("ssh: connect: No route to host", host).find("local network"),
                  std::string::npos)
            << host;
    for (auto host : {"172.32.0.1", "203.0.113.9"})
        EXPECT_EQ(SSHDiagnostics::describe("ssh: connect: No route to host", host),
                  std::string("No route to ") + host + ". The host is unreachable from this network.");
}

TEST(SSHDiagnostics, CondenseKeepsTheLineThatMatters) {
    // A line starting with "ssh:" wins even though another line follows it.
    EXPECT_EQ(SSHDiagnostics::condense("debug one\nssh: connect refused\n\x1b[0mlast words"), "ssh: connect refused");
    // Without such a line the last non-blank one is taken and trimmed, so "b" is chosen over "a".
    EXPECT_EQ(SSHDiagnostics::condense("  a\t\n\n b  "), "b");
    EXPECT_EQ(SSHDiagnostics::condense(std::string(300, 'x')).size(), 240u);
}

TEST(SSHHostResolver, ParsesConfigurationOutput) {
    // One input covers several parsing rules: the second hostname and the second identityfile lose
    // to the first, "proxyjump none" becomes no jump host, and "onlykey" is skipped because it has
    // no value.
    auto r = SSHHostResolver::parse("hostname buildhost\nuser dev\nport 2222\nidentityfile ~/.ssh/id_a\n"
                                    "identityfile ~/.ssh/id_b\nproxyjump none\nhostname other\nonlykey\n",
                                    std::nullopt);
    // Stops the test here if nothing was parsed, since the next line dereferences the result.
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (SSHHostResolver::Resolved{"buildhost", "dev", 2222, "~/.ssh/id_a", std::nullopt}));
    // "many" is not a number, so the port passed by the caller stands; with no port from either
    // side, as in the next check, it is 22.
    EXPECT_EQ(SSHHostResolver::parse("hostname h\nport many\nproxyjump j1,j2\n", 2200)->port, 2200);
    EXPECT_EQ(SSHHostResolver::parse("hostname h\n", std::nullopt)->port, 22);
    EXPECT_EQ(SSHHostResolver::parse("hostname h\nproxyjump NONE\n", std::nullopt)->proxyJump, std::nullopt);
    EXPECT_EQ(SSHHostResolver::parse("hostname h\nproxyjump j1,j2\n", std::nullopt)->proxyJump, "j1,j2");
    // A hostname is the one value parse insists on; a user alone gives no result.
    EXPECT_FALSE(SSHHostResolver::parse("user dev\n", std::nullopt));
}

TEST(SSHHostResolver, AsksTheRealSshAndRefusesOptionLikeTargets) {
    // "ssh -G" prints the configuration without connecting, so a name under the reserved .invalid
    // domain works and no server is needed. An ssh program must be installed.
    auto r = SSHHostResolver::resolve("orvane-resolve-test.invalid", std::string("dev"), 2222);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hostname, "orvane-resolve-test.invalid");
    EXPECT_EQ(r->user, "dev");
    EXPECT_EQ(r->port, 2222);
    // Both calls return before a process is started, because a leading "-" in the host or the user
    // would read as an ssh option.
    EXPECT_FALSE(SSHHostResolver::resolve("-oProxyCommand=touch /tmp/x", std::nullopt, std::nullopt));
    EXPECT_FALSE(SSHHostResolver::resolve("host", std::string("-lroot"), std::nullopt));
}

TEST(SSHProcessEnvironment, FindsAnAgentSocketAndToolFolders) {
    auto home = fs::temp_directory_path() / ("orvane-env-" + std::to_string(::getpid()));
    fs::create_directories(home / ".local/bin");
    fs::create_directories(home / "run/keyring");
    // The lookup tests for existence and not for the file type, so plain files are enough here.
    std::ofstream(home / "run/keyring/ssh").put('\n');
    std::ofstream(home / "inherited.sock").put('\n');

    // An inherited socket that exists wins; a missing one falls back to the desktop's socket.
    auto env = SSHProcessEnvironment::configure(
        {{"SSH_AUTH_SOCK", (home / "inherited.sock").string()}, {"XDG_RUNTIME_DIR", (home / "run").string()},
         {"PATH", "/usr/bin::/bin"}, {"DISPLAY", ":5"}},
        home.string(), std::string("/opt/askpass"));
    EXPECT_EQ(env["SSH_AUTH_SOCK"], (home / "inherited.sock").string());
    EXPECT_EQ(env["DISPLAY"], ":5");
    EXPECT_EQ(env["SSH_ASKPASS"], "/opt/askpass");
    EXPECT_EQ(env["SSH_ASKPASS_REQUIRE"], "prefer");
    auto path = env["PATH"];
    // rfind with position 0 can match only at the start, which makes this a prefix check: the
    // user's own tool folder has to come first.
    EXPECT_EQ(path.rfind((home / ".local/bin").string() + ":", 0), 0u) << path;
    // The empty entry in "/usr/bin::/bin" is dropped, which leaves the two folders side by side.
    EXPECT_NE(path.find("/usr/bin:/bin"), std::string::npos) << path;
    EXPECT_EQ(path.find("::"), std::string::npos);

    auto fallback = SSHProcessEnvironment::configure(
        {{"SSH_AUTH_SOCK", "/nonexistent/agent"}, {"XDG_RUNTIME_DIR", (home / "run").string()},
         {"PATH", "/usr/local/bin:/usr/bin"}},
        home.string(), std::nullopt);
    EXPECT_EQ(fallback["SSH_AUTH_SOCK"], (home / "run/keyring/ssh").string());
    EXPECT_EQ(fallback["DISPLAY"], ":0");
    // count is used because operator[] would insert the very key whose absence is being checked.
    EXPECT_FALSE(fallback.count("SSH_ASKPASS"));
    auto p = fallback["PATH"];
    // Equal first and last positions mean the folder occurs once.
    EXPECT_EQ(p.find("/usr/local/bin"), p.rfind("/usr/local/bin")); // never added twice

    // With no runtime folder and no agent socket under this home there is no candidate, so the
    // dead inherited value is left in place instead of being removed.
    auto none = SSHProcessEnvironment::configure({{"SSH_AUTH_SOCK", "/nonexistent/agent"}}, home.string(),
                                                 std::nullopt);
    EXPECT_EQ(none["SSH_AUTH_SOCK"], "/nonexistent/agent");
    fs::remove_all(home);
}

TEST(SSHConnectionKeys, KeysAndSocketPaths) {
    // A missing port and an explicit 22 must share one key, or the same target would get two
    // connections.
    EXPECT_EQ(SSHConnectionManager::connectionKey("devbox", std::nullopt, std::nullopt), "devbox:22");
    EXPECT_EQ(SSHConnectionManager::connectionKey("devbox", std::nullopt, 22), "devbox:22");
    EXPECT_EQ(SSHConnectionManager::connectionKey("devbox", std::string("deploy"), 2222), "deploy@devbox:2222");

    auto folder = fs::temp_directory_path() / ("orvane-keys-" + std::to_string(::getpid()));
    // Two calls with the same key must differ, yet both start with the same digest, as the last
    // prefix check shows.
    auto a = SSHConnectionManager::uniqueSocketPath(folder, "deploy@devbox:2222");
    auto b = SSHConnectionManager::uniqueSocketPath(folder, "deploy@devbox:2222");
    EXPECT_NE(a, b);
    auto name = fs::path(a).filename().string();
    // The name is 12 + 1 + 8 + 5 = 26 characters long, a fixed length that the folder check below
    // depends on.
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{12}-[0-9A-F]{8}\\.sock"))) << name;
    // The digest is SHA-256 of the key, the same in every process.
    EXPECT_EQ(name.substr(0, 12), "04be39462edf"); // printf 'deploy@devbox:2222' | sha256sum
    EXPECT_EQ(fs::path(b).filename().string().substr(0, 12), name.substr(0, 12));

    // A folder whose socket paths would pass the address limit gives way to a short one.
    auto deep = folder / std::string(90, 'd');
    // The 90-character folder, a slash and the 26-character name already make 117 characters
    // before the temporary folder is counted, so the deep folder can't be kept.
    auto chosen = SSHConnectionManager::socketFolder(deep);
    EXPECT_NE(chosen, deep);
    // Linux allows 107 characters plus the terminator in a socket address; 17 more are added here
    // so that the path has to leave that much room.
    EXPECT_LE(SSHConnectionManager::uniqueSocketPath(deep, "k").size() + 17, 107u);
    EXPECT_EQ(SSHConnectionManager::socketFolder(folder), folder);
    fs::remove_all(folder);
}
