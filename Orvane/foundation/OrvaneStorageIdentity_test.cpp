/*
 * Checks the naming rules by calling the exposed helper functions directly, and the cached values
 * by reading them in forked children. A child sets its environment before the first read, because
 * that read fixes the value for the rest of the process. The boot identifier test goes further and
 * starts a new program image, so that nothing cached can be carried over.
 */
#include "foundation/OrvaneStorageIdentity.h"

#include "OrvaneVersion.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// The identity is fixed per process, so each scenario runs in a fresh child.
template <typename F> int inChild(F&& body) {
    // The child starts with a copy of the parent's memory, including statics already computed. The
    // profile and path getters must therefore not be called in the parent, or the child would see
    // the parent's values.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The body reports through its return value, since a failed expectation recorded in the
        // child would not reach the parent's test results.
        int rc = body() ? 0 : 1;
        // Leaves without running exit handlers or static destructors copied from the parent, and
        // without flushing its buffered output a second time.
        std::_Exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Gives 0 when the body held, 1 when it did not, and -1 when the child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process number separates concurrent runs, and the random number separates calls within one
// run. The caller removes the folder.
fs::path makeHome() {
    auto dir = fs::temp_directory_path() /
               ("orvane-identity-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    fs::create_directories(dir);
    return dir;
}

} // namespace

TEST(OrvaneStorageIdentity, ProfileSuffixRules) {
    struct Case {
        const char* env;
        bool production;
        std::optional<std::string> expected;
    };
    // Covers an unset variable, blanks only, names with blanks around them, and refused names,
    // with both outcomes of the production flag where the default matters.
    const Case cases[] = {
        {nullptr, true, std::nullopt},   {nullptr, false, "dev"},    {"   \t ", true, std::nullopt},
        {"   ", false, "dev"},           {"  work\t", true, "work"}, {"work", false, "work"},
        {"../evil", true, std::nullopt}, {"a/b", false, "dev"},      {"..", false, "dev"},
    };
    for (const auto& c : cases) {
        // The null pointer of the unset case is swapped for a readable label.
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        EXPECT_EQ(OrvaneStorageIdentity::decideProfileSuffix(c.env, c.production), c.expected);
    }
}

TEST(OrvaneStorageIdentity, OnlyTheInstalledProgramIsProduction) {
    fs::path installed = fs::path(kOrvaneInstallBinDir) / "orvane-app";
    EXPECT_TRUE(OrvaneStorageIdentity::isProductionExecutable(installed));
    EXPECT_TRUE(
        OrvaneStorageIdentity::isProductionExecutable(fs::path(kOrvaneInstallBinDir) / "." / "orvane-app"));
    // The command-line link shares the folder and is not the application.
    EXPECT_FALSE(OrvaneStorageIdentity::isProductionExecutable(fs::path(kOrvaneInstallBinDir) / "orvane"));
    // Differs from the link name only in letter case, and is refused as well.
    EXPECT_FALSE(OrvaneStorageIdentity::isProductionExecutable(fs::path(kOrvaneInstallBinDir) / "Orvane"));
    EXPECT_FALSE(OrvaneStorageIdentity::isProductionExecutable("/home/me/Downloads/orvane"));
    EXPECT_FALSE(OrvaneStorageIdentity::isProductionExecutable("/work/build/bin/orvane-app"));
    // An empty path is what a failed read of the own executable yields.
    EXPECT_FALSE(OrvaneStorageIdentity::isProductionExecutable(""));
}

// Fails if the microseconds get padded: 42 must stay "42", not "000042".
TEST(OrvaneStorageIdentity, BootTimeKeepsItsOwnDigits) {
    EXPECT_EQ(OrvaneStorageIdentity::formatBootTime(1700000000, 42), "1700000000.42");
    EXPECT_EQ(OrvaneStorageIdentity::formatBootTime(1700000000, 0), "1700000000.0");
    EXPECT_EQ(OrvaneStorageIdentity::formatBootTime(5, 123456), "5.123456");
}

TEST(OrvaneStorageIdentity, DevelopmentBuildUsesDevProfile) {
    auto home = makeHome();
    int rc = inChild([&] {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("ORVANE_PROFILE");
        // A test binary is never the installed copy.
        if (OrvaneStorageIdentity::isProductionBuild()) return false;
        // The suffix is checked first because the folder, instance name and socket below are all
        // built from it.
        if (OrvaneStorageIdentity::profileSuffix() != std::optional<std::string>("dev")) return false;
        if (OrvaneStorageIdentity::storageRoot() != home / ".orvane-dev") return false;
        if (OrvaneStorageIdentity::instanceID() != "orvane-dev") return false;
        if (OrvaneStorageIdentity::ipcSocketPath() != home / ".orvane-dev" / "orvane-dev.sock") return false;
        if (OrvaneStorageIdentity::windowsRoot() != home / ".orvane-dev" / "windows") return false;
        struct stat st {};
        // The mask keeps just the permission bits, leaving out the file type that st_mode also
        // holds.
        if (::stat((home / ".orvane-dev").c_str(), &st) != 0 || (st.st_mode & 0777) != 0700) return false;
        return fs::is_directory(home / ".orvane-dev" / "windows");
    });
    EXPECT_EQ(rc, 0);
    // The child has already been waited for, so nothing is still writing to the folder.
    fs::remove_all(home);
}

TEST(OrvaneStorageIdentity, NamedProfileIsReadOnceAndTrimmed) {
    auto home = makeHome();
    int rc = inChild([&] {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("ORVANE_PROFILE", "  work ", 1);
        // This first read fixes the profile as "work". The instance name and socket path are first
        // computed after the variable changes, yet must still follow the cached suffix.
        auto root = OrvaneStorageIdentity::storageRoot();
        ::setenv("ORVANE_PROFILE", "other", 1);
        return root == home / ".orvane-work" && OrvaneStorageIdentity::instanceID() == "orvane-work" &&
               OrvaneStorageIdentity::ipcSocketPath().filename() == "orvane-work.sock";
    });
    EXPECT_EQ(rc, 0);
    fs::remove_all(home);
}

TEST(OrvaneStorageIdentity, UnwritableHomeStillGivesValues) {
    int rc = inChild([] {
        ::setenv("HOME", "/proc/orvane-no-such-home", 1);
        ::setenv("ORVANE_PROFILE", "x", 1);
        // New folders cannot be made under /proc, even by root, so creation fails here and the
        // paths must come back all the same.
        return OrvaneStorageIdentity::storageRoot() == fs::path("/proc/orvane-no-such-home/.orvane-x") &&
               OrvaneStorageIdentity::windowsRoot() ==
                   fs::path("/proc/orvane-no-such-home/.orvane-x/windows");
    });
    EXPECT_EQ(rc, 0);
}

TEST(OrvaneStorageIdentity, BootIDIsTheSameInEveryProcessOfThisBoot) {
    // The pattern below takes a hexadecimal identifier or "<seconds>.<digits>", so the last-resort
    // text "unknown" fails the test.
    const std::string mine = OrvaneStorageIdentity::bootID();
    // The kernel's boot identifier where it can be read, else the boot time.
    ASSERT_TRUE(std::regex_match(mine, std::regex(R"([0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}|\d+\.\d+)")))
        << mine;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Fresh process image so the value is computed again, not inherited.
        ::dup2(fds[1], 1);
        ::execl("/proc/self/exe", "self", "--gtest_filter=OrvaneStorageIdentity.DISABLED_PrintBootID",
                "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        // Reached only when execl fails; the output then lacks the expected line and the final
        // check reports it.
        std::_Exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Reads to the end before waiting, so a child with more output than the pipe holds cannot
    // block forever. The end arrives because the parent closed its own writing end.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    // The child also prints the test framework's own lines, so the value is searched for; the line
    // end rules out a longer value that merely starts the same.
    EXPECT_NE(out.find("bootID=" + mine + "\n"), std::string::npos) << out;
}

// A helper for the test above, which runs it by name in a new process. The prefix keeps it out of
// ordinary runs.
TEST(OrvaneStorageIdentity, DISABLED_PrintBootID) {
    std::printf("bootID=%s\n", OrvaneStorageIdentity::bootID().c_str());
}
