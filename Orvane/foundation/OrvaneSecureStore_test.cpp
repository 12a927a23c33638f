/*
 * Tests the secret store against real daemons on a D-Bus session bus of its own, once with
 * gnome-keyring on it and once with nothing that could answer. The outer tests prepare a temporary
 * folder and the bus, then start this same binary again with a changed environment to run one
 * DISABLED_ scenario. The scenario's exit status and error output come back to the outer test,
 * which judges them. The file name mapping is checked directly, without a child process.
 */
#include "foundation/OrvaneSecureStore.h"

#include "AtomicFileWriter.h"
#include "foundation/FoundationTestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace orvane;
using orvane::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// A session bus of our own that activates nothing: only what a test starts on it answers.
class PrivateBus {
public:
    explicit PrivateBus(const fs::path& dir) {
        auto config = dir / "bus.conf";
        std::ofstream(config)
            << "<busconfig><type>session</type><listen>unix:dir=" << dir.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>";
        // The daemon writes its address to descriptor 1, which is made the write end of this pipe.
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        // Kept in a named variable because argv points into it until the spawn has returned.
        std::string configArg = "--config-file=" + config.string();
        const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--print-address=1", nullptr};
        posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // Reading waits until the daemon has printed its address, and so until it listens. The
        // parent's copy of the write end is closed by then, so if the daemon could not start, the
        // read ends at once and the address stays empty, which the tests check.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        ::close(out[0]);
    }
    ~PrivateBus() { stop(pid_); }
    const std::string& address() const { return address_; }

    static void stop(pid_t pid) {
        // A pid of -1 means that nothing was started. Passing it on to kill would signal every
        // process the user may signal.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// gnome-keyring's Secret Service on that bus, its login keyring unlocked.
pid_t startKeyring(const fs::path& home, const std::string& busAddress) {
    fs::create_directories(home / "data");
    fs::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    // This is the daemon's entire environment, with nothing inherited, so its home, data and
    // runtime folders all lie in the test's temporary folder.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                    "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                    "DBUS_SESSION_BUS_ADDRESS=" + busAddress, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    // The pointers refer to the strings in env, which must not change until the spawn is done. The
    // null added afterwards ends the list.
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int in[2];
    if (::pipe(in) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The daemon reads the unlock password from standard input. Its copy of the write end is
    // closed, so that it sees the end of input once the parent closes its own.
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::string control = "--control-directory=" + (home / "run").string();
    const char* argv[] = {"gnome-keyring-daemon", "--foreground",  "--unlock",
                          "--components=secrets", control.c_str(), nullptr};
    pid_t pid = -1;
    posix_spawnp(&pid, "gnome-keyring-daemon", &fa, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    // The login keyring is made with this password and stays unlocked.
    (void)!::write(in[1], "orvane-test", 11);
    ::close(in[1]);
    return pid;
}

// Polls every 50 ms until the name has an owner or the time is up, since a daemon that was just
// spawned needs a while to claim it. Must run in the child process, because it connects to the
// session bus of its own environment.
bool waitForName(const char* name, double seconds) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool owned = false;
    while (!owned && std::chrono::steady_clock::now() < deadline) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // A failed call gives no reply and counts as not owned yet, so the loop tries again.
        if (reply) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            owned = has;
            g_variant_unref(reply);
        }
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_object_unref(bus);
    return owned;
}

// Permission bits only, without the file type. A missing path gives 0, which matches neither of
// the modes expected below.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Runs one test of this binary in a new process with the given environment; returns its stderr.
std::pair<int, std::string> runIsolated(const std::string& test, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // Left out so that the values in extraEnv are the only ones. A test that passes no bus
        // address must not inherit the developer's, nor a display through which a bus could be
        // launched.
        if (v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("HOME=") || v.starts_with("DISPLAY="))
            continue;
        env.push_back(v);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int err[2];
    if (::pipe(err) != 0) return {-1, ""};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only standard error is captured, as the store's fallback notice is expected there. The
    // child's standard output, with its test report, goes where the parent's goes.
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    std::string filter = "--gtest_filter=SecureStoreIsolated.DISABLED_" + test;
    // The scenarios carry the DISABLED_ prefix so that an ordinary run skips them; this flag makes
    // the child run the one the filter selects.
    const char* argv[] = {"self", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(err[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waiting for the child. The other way round, a child with more
    // output than the pipe holds would block on writing while the parent waited for its exit.
    while ((n = ::read(err[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1, so a crash fails the
    // check for 0.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

} // namespace

TEST(OrvaneSecureStore, ServiceNamesMapToDistinctFiles) {
    EXPECT_NE(OrvaneSecureStore::filePath("a/b"), OrvaneSecureStore::filePath("a_b"));
    EXPECT_EQ(OrvaneSecureStore::filePath("orvane.bots.aiderApiKey").filename(),
              "orvane.bots.aiderApiKey.key");
    // The slash is encoded, so a name with ".." cannot lead out of the folder.
    EXPECT_EQ(OrvaneSecureStore::filePath("../x").parent_path(), OrvaneSecureStore::dir());
    EXPECT_EQ(OrvaneSecureStore::filePath("a/b").filename(), "a%2Fb.key");
}

TEST(OrvaneSecureStore, KeepsSecretsInARealSecretService) {
    TempFolder dir;
    // Declared after the folder, the bus is destroyed before it, so the daemon has ended when its
    // files are removed.
    PrivateBus bus(dir.path());
    ASSERT_FALSE(bus.address().empty());
    pid_t keyring = startKeyring(dir / "keyring-home", bus.address());
    auto [rc, err] = runIsolated("WithSecretService", {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                                       "HOME=" + (dir / "home").string()});
    // The keyring must live until the child has finished, as runIsolated returns only after that.
    PrivateBus::stop(keyring);
    EXPECT_EQ(rc, 0) << err;
}

TEST(OrvaneSecureStore, FallsBackToAnOwnerOnlyFileWhenNoServiceAnswers) {
    TempFolder dir;
    PrivateBus bus(dir.path());
    ASSERT_FALSE(bus.address().empty());
    // Nothing was started on this bus, so a request for the Secret Service finds no owner.
    auto [rc, err] = runIsolated("WithoutSecretService", {"DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                                          "HOME=" + (dir / "home").string()});
    EXPECT_EQ(rc, 0) << err;
    // Shows that the secret really took the path to the file; exit status 0 alone would not tell
    // why the child succeeded.
    EXPECT_NE(err.find("[SecureStore] No Secret Service answered"), std::string::npos) << err;
    EXPECT_EQ(err.find("hunter2"), std::string::npos) << "the secret itself is never logged";

    // No session bus at all behaves the same.
    auto [rc2, err2] = runIsolated("WithoutSecretService", {"HOME=" + (dir / "home2").string()});
    // The second run has a home folder of its own, so files left by the first cannot make it pass.
    EXPECT_EQ(rc2, 0) << err2;
}

// Scenarios run by the tests above in a process of their own, since a process keeps its first bus.
TEST(SecureStoreIsolated, DISABLED_WithSecretService) {
    // The outer test starts the keyring without waiting for it, so the scenario has to wait before
    // its first save. Otherwise the store could fall back to the file.
    ASSERT_TRUE(waitForName("org.freedesktop.secrets", 20));
    ASSERT_TRUE(OrvaneSecureStore::saveString("  first \n", "orvane.test/a", "alice"));
    ASSERT_TRUE(OrvaneSecureStore::saveString("second\n", "orvane.test/a", "bob"));
    ASSERT_TRUE(OrvaneSecureStore::saveString("other", "orvane.test_a", "alice"));
    // The save for "bob" replaced the one for "alice", and either account now reads the same text,
    // without its line break.
    EXPECT_EQ(OrvaneSecureStore::loadString("orvane.test/a", "alice"), "second");
    EXPECT_EQ(OrvaneSecureStore::loadString("orvane.test/a", "bob"), "second");
    EXPECT_EQ(OrvaneSecureStore::loadString("orvane.test_a", "x"), "other");
    EXPECT_EQ(OrvaneSecureStore::loadString("orvane.test.missing", "x"), std::nullopt);
    // Nothing of it lands in the clear.
    EXPECT_FALSE(fs::exists(OrvaneSecureStore::filePath("orvane.test/a")));
    EXPECT_FALSE(fs::exists(OrvaneSecureStore::filePath("orvane.test_a")));
    EXPECT_TRUE(OrvaneSecureStore::deleteString("orvane.test/a"));
    EXPECT_EQ(OrvaneSecureStore::loadString("orvane.test/a", "alice"), std::nullopt);
    // Deleting "orvane.test/a" must leave the similar name "orvane.test_a" alone.
    EXPECT_EQ(OrvaneSecureStore::loadString("orvane.test_a", "x"), "other");
}

TEST(SecureStoreIsolated, DISABLED_WithoutSecretService) {
    ASSERT_TRUE(OrvaneSecureStore::saveString(" hunter2\n", "svc/a", "alice"));
    ASSERT_TRUE(OrvaneSecureStore::saveString("other", "svc_a", "bob"));
    auto file = OrvaneSecureStore::filePath("svc/a");
    // The file keeps the space and line break as given; only loadString removes them, as the check
    // for "hunter2" further down shows.
    EXPECT_EQ(readWholeFile(file), " hunter2\n");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(OrvaneSecureStore::dir()), 0700u);
    EXPECT_EQ(OrvaneSecureStore::loadString("svc/a", "anyone"), "hunter2");
    EXPECT_EQ(OrvaneSecureStore::loadString("svc_a", "anyone"), "other");
    // Written past the store on purpose, to show how a file of nothing but whitespace is read: as
    // no secret, not as an empty one.
    std::ofstream(OrvaneSecureStore::filePath("blank")) << " \n\t";
    EXPECT_EQ(OrvaneSecureStore::loadString("blank", "x"), std::nullopt);
    // Deleting succeeds without a service, because removing the file is all there is to do.
    EXPECT_TRUE(OrvaneSecureStore::deleteString("svc/a"));
    EXPECT_FALSE(fs::exists(file));
}
