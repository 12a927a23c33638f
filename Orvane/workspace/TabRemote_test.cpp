/*
 * Covers what a tab needs to work on another machine, together with the stores around it: shell
 * quoting, ssh command lines, the environment sent to the remote shell, reconnect delays, GitHub
 * origins, attachment staging and upload, recent projects, folder preferences and the move from
 * the old session file. Many checks run real programs such as /bin/sh and git, because the outcome
 * that matters is what those programs make of the arguments. Work that finishes in the background
 * is awaited by running the main loop until a condition holds, since the results are delivered
 * there.
 */
#include "foundation/OrvaneConfigFile.h"
#include "platform/MainLoopTestHelper.h"
#include "platform/OrvaneUserDefaults.h"
#include "projects/ProjectPreferencesStore.h"
#include "projects/RecentProjectsStore.h"
#include "ssh/RemoteShell.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/Subprocess.h"
#include "workspace/Color.h"
#include "workspace/GitHubRemote.h"
#include "workspace/ProjectTab.h"
#include "workspace/SSHAttachmentStaging.h"
#include "workspace/SessionMigration.h"
#include "workspace/TerminalPane.h"
#include "workspace/WindowSessionStore.h"
#include "workspace/WindowsRegistry.h"

#include <gtest/gtest.h>

#include "AtomicFileWriter.h"
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <sys/stat.h>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

SSHConnectionInfo sshInfo(std::string host, std::optional<std::string> user, std::optional<int> port,
                          std::optional<std::string> dir, std::string socket) {
    SSHConnectionInfo i;
    i.host = std::move(host);
    i.user = std::move(user);
    i.port = port;
    i.remoteDirectory = std::move(dir);
    i.controlSocketPath = std::move(socket);
    return i;
}

// Creates a uniquely named folder and removes it with its contents at scope end. Declare it before
// objects that use the folder, since locals are destroyed in reverse order.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("orvane-remote-" + UUID::random().uuidString());
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Passes argv straight to the program with a limit of 30 seconds. A non-zero exit is recorded as a
// failure but does not stop the test, and the output so far is still returned.
std::string run(const std::vector<std::string>& argv) {
    auto r = Subprocess::run(argv, std::chrono::seconds(30));
    EXPECT_EQ(r.exitStatus, 0) << argv[0] << ": " << r.standardError;
    return r.standardOutput;
}

} // namespace

TEST(RemoteShell, QuotedValuesReachTheShellUnchanged) {
    // Each value breaks a different weak spot in quoting: a quote, a newline that would start a
    // second command, substitution, operators, something that looks like an option, and nothing
    // but quotes.
    for (std::string value :
         {"plain", "it's", "a b\nrm -rf /tmp/x", "$(touch /tmp/never)", "`id`;|&", "-n", "'''"}) {
        // printf %s adds no newline, so the output can be compared with the value byte for byte.
        auto out = run({"/bin/sh", "-c", "printf %s " + RemoteShell::quote(value)});
        EXPECT_EQ(out, value);
    }
    // The leading ~ must still expand to the home folder while the rest of the path stays literal,
    // quote included.
    auto home = run({"/bin/sh", "-c", "printf %s " + RemoteShell::quotePath("~/it's")});
    EXPECT_EQ(home, std::string(getenv("HOME")) + "/it's");
    // Exported values arrive whole in the shell that runs the pane.
    auto env = run({"/bin/sh", "-c",
                    RemoteShell::exportLine({{"ORVANE_PROJECT_NAME", "x'; echo pwned; '"}}) +
                        "; printf %s \"$ORVANE_PROJECT_NAME\""});
    EXPECT_EQ(env, "x'; echo pwned; '");
}

TEST(SSHCommands, ArgumentVectorsKeepHostsAndWaitForTheMaster) {
    auto info =
        sshInfo("-oProxyCommand=evil", std::string("dev"), 2222, std::string("~/src"), "/tmp/cm.sock");
    // The directory passed here differs from the ~/src in the connection, and the cd checked below
    // shows that the argument wins.
    auto c = SSHCommandBuilder::sshFull(info, false, std::string("/srv/it's"), {{"ORVANE", "1"}});
    auto dd = std::find(c.argv.begin(), c.argv.end(), "--");
    ASSERT_NE(dd, c.argv.end());
    // The host begins with a dash. Standing after "--" and behind "dev@", it can only be read as a
    // destination, not as an ssh option.
    EXPECT_EQ(*(dd + 1), "dev@-oProxyCommand=evil");
    EXPECT_NE(std::find(c.argv.begin(), c.argv.end(), "ControlMaster=no"), c.argv.end());
    // A quote inside single quotes is written by closing them, adding a double-quoted quote and
    // opening them again: it's becomes 'it'"'"'s'.
    EXPECT_NE(c.argv.back().find("cd -- '/srv/it'\"'\"'s'"), std::string::npos);

    TempDir dir;
    auto sock = (dir.path / "s").string();
    SSHCommand echo{{"/bin/echo", "ran"}};
    // Nothing ever creates this socket, so the wait runs out after its one second and the command
    // must run all the same. The check allows 900 ms to leave room for timer slack.
    auto waited = SSHCommandBuilder::waitingForControlMaster(echo, sock, 1);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(waited.argv), "ran\n");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
}

TEST(BootstrapEnvironment, OrderAndFreeSSHLaunch) {
    auto info = sshInfo("build", std::string("dev"), std::nullopt, std::nullopt, "/tmp/cm.sock");
    auto session = UUID::random(), project = UUID::random();
    // Without a connection there is no remote shell to prepare, so the list is empty even though
    // the other values are given.
    EXPECT_TRUE(buildSSHBootstrapEnvironment(project, "P", session, std::nullopt, "w", "/p").empty());
    auto env =
        buildSSHBootstrapEnvironment(project, "P", session, info, std::string("W1"), std::string("/srv/p"));
    std::vector<std::string> keys;
    for (auto& [k, v] : env)
        keys.push_back(k);
    // The list is a sequence of pairs, not a map, so this comparison fixes the order as well as
    // the names.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"ORVANE", "ORVANE_REMOTE", "ORVANE_VERSION", "ORVANE_PANE_ID",
                                        "ORVANE_PROJECT_ID", "ORVANE_PROJECT_NAME", "ORVANE_CONNECTION_KEY",
                                        "ORVANE_SSH_HOST", "ORVANE_WORKSPACE_ID", "ORVANE_WORKSPACE_PATH"}));
    // Entry 6 is ORVANE_CONNECTION_KEY. The connection has no port, and the key fills in 22.
    EXPECT_EQ(env[6].second, "dev@build:22");
    // An empty workspace id counts as absent, like the missing path, so two of the ten entries are
    // left out.
    EXPECT_EQ(buildSSHBootstrapEnvironment(project, "P", session, info, std::string(""), std::nullopt).size(),
              8u);

    auto tab =
        ProjectTab::makeFreeTerminal(FreeTerminalTarget::ssh(info, "build"), nullptr, std::nullopt, true);
    auto tree = SplitNode::leaf(SplitNode::PaneContent::terminal(TerminalPane::make()));
    // Each new pane goes beside the last leaf, giving three terminals whose order in allSessions()
    // matches the order of insertion.
    for (int i = 0; i < 2; ++i)
        tree = tree.inserting(TerminalPane::make(), tree.allLeaves().back().id, SplitDirection::horizontal);
    // A leftover tmux name on a pane that is not the first; applying the launch has to clear it.
    tree.allSessions()[1]->tmuxSessionName = "old";
    tab->applyFreeSSHLaunch(tree);
    auto s = tree.allSessions();
    // The first session opens the shared ssh connection. The others start through /bin/sh, which
    // waits up to 60 seconds for it, so they don't each open a connection of their own.
    EXPECT_NE(std::find(s[0]->launchArguments.begin(), s[0]->launchArguments.end(), "ControlMaster=auto"),
              s[0]->launchArguments.end());
    for (int i : {1, 2}) {
        EXPECT_EQ(s[i]->launchArguments.front(), "/bin/sh");
        EXPECT_EQ(s[i]->launchArguments[5], "60");
    }
    EXPECT_FALSE(s[1]->tmuxSessionName);
    // Three sessions were set up, yet the tab reports a single change.
    EXPECT_EQ(tab->changeCount(), 1);
    auto local = ProjectTab::makeFreeTerminal(FreeTerminalTarget::local(), nullptr, std::nullopt, true);
    auto other = SplitNode::leaf(SplitNode::PaneContent::terminal(TerminalPane::make()));
    // A local tab has no host to reach, so its panes get no launch command.
    local->applyFreeSSHLaunch(other);
    EXPECT_FALSE(other.allSessions()[0]->launchCommand);
}

TEST(ReconnectTimings, DelaysAndLabels) {
    std::vector<double> delays;
    for (int n = 1; n <= 8; ++n)
        delays.push_back(ProjectTab::reconnectDelay(n));
    // The first attempt is immediate, and from the sixth on the delay stays at 120, so a long
    // outage neither stops the retries nor stretches them further.
    EXPECT_EQ(delays, (std::vector<double>{0, 5, 15, 30, 60, 120, 120, 120}));
    auto tab = ProjectTab::make(TabKind::project);
    // With no time of loss recorded the label starts at 0s.
    EXPECT_NE(tab->remoteReconnectingLabel().find("for 0s."), std::string::npos);
    // Times are cut down, not rounded: 3599 seconds is 59m. Hours are the largest unit, so 90000 /
    // 3600 gives 25h. The values just below a boundary leave a little room for the time the test
    // itself takes.
    for (auto [ago, text] : std::vector<std::pair<double, std::string>>{
             {59.9, "59s"}, {60, "1m"}, {3599, "59m"}, {3600, "1h"}, {90000, "25h"}}) {
        // The clock's duration counts whole ticks, so fractional seconds need an explicit cast.
        tab->remoteAgentLostAt = std::chrono::system_clock::now() -
                                 std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(ago));
        // Matching the words on both sides keeps a label such as "11h" from passing for "1h".
        EXPECT_NE(tab->remoteReconnectingLabel().find("for " + text + ". What"), std::string::npos) << ago;
    }
}

TEST(GitHubRemote, OriginsAndTheFoldersTheyBecome) {
    struct Case {
        std::string url;
        std::optional<std::string> repo;
    };
    // Owner and name later become folder names, which is why "..", a missing name and an encoded
    // slash are refused. The host is compared without regard to case, and a ".git" ending is
    // dropped.
    for (auto& c : std::vector<Case>{{"git@github.com:acme/tool.git", "acme/tool"},
                                     {"ssh://git@github.com/acme/tool", "acme/tool"},
                                     {"https://GitHub.com/acme/tool.git", "acme/tool"},
                                     {"https://gitlab.com/acme/tool", std::nullopt},
                                     {"git@github.com:../tool", std::nullopt},
                                     {"https://github.com/acme/..", std::nullopt},
                                     {"git@github.com:acme", std::nullopt},
                                     {"https://github.com/ac%2Fme/tool", std::nullopt}}) {
        auto r = GitHubRemote::parse(c.url);
        EXPECT_EQ(r ? std::optional(r->owner + "/" + r->name) : std::nullopt, c.repo) << c.url;
    }
    auto info = sshInfo("build", std::string("dev"), std::nullopt, std::nullopt, "");
    // The user and host form one folder level, so the same repository reached through two hosts
    // keeps separate state.
    auto root = GitHubRemote::remoteStateRoot("/s", info, {"acme", "tool"});
    EXPECT_EQ(root, fs::path("/s/ssh-github/dev@build/acme/tool"));
    info.user.reset();
    // Without a user the host stands alone as a folder name. ".." would then climb out of
    // ssh-github, so there is no root at all, while the slash in "a/b" is merely replaced to keep
    // it one level.
    info.host = "..";
    EXPECT_FALSE(GitHubRemote::remoteStateRoot("/s", info, {"acme", "tool"}));
    info.host = "a/b";
    EXPECT_EQ(GitHubRemote::remoteStateRoot("/s", info, {"acme", "tool"}),
              fs::path("/s/ssh-github/a_b/acme/tool"));
    // Leading blank lines, surrounding spaces and the carriage return are all stripped, so output
    // with either line ending gives a clean URL.
    EXPECT_EQ(GitHubRemote::firstLine("\r\n\n  git@github.com:a/b.git\r\nnext"), "git@github.com:a/b.git");
}

TEST(GitHubRemote, ProbesARealRepositoryAndFollowsItsOrigin) {
    TempDir dir;
    run({"git", "init", "-q", dir.path.string()});
    // A fresh repository has no origin, which is an ordinary empty answer and not an error.
    EXPECT_FALSE(GitHubRemote::probe(dir.path));
    run({"git", "-C", dir.path.string(), "remote", "add", "origin", "git@github.com:acme/tool.git"});
    auto repo = GitHubRemote::probe(dir.path);
    ASSERT_TRUE(repo);
    EXPECT_EQ(repo->owner, "acme");
    run({"git", "-C", dir.path.string(), "remote", "set-url", "origin", "https://example.org/acme/tool.git"});
    EXPECT_FALSE(GitHubRemote::probe(dir.path));

    // The tab's probe runs off the main thread and clears an earlier answer.
    setenv("HOME", dir.path.c_str(), 1);
    auto tab = ProjectTab::makeProject(dir.path);
    // The origin now points away from GitHub, so the probe's answer is empty. The old value is
    // planted before the main loop runs, and the wait ends when that answer replaces it.
    tab->githubRepoRef = GitHubRepoRef{"old", "value"};
    EXPECT_TRUE(runMainLoopUntil([&] { return !tab->githubRepoRef; }, 30));
}

TEST(AttachmentStaging, PrivateFolderAndCheckedNames) {
    TempDir dir;
    auto root = SSHAttachmentStaging::stagingRoot(dir.path);
    ASSERT_TRUE(root);
    // lstat describes the entry itself; stat would follow a link and report the permissions of its
    // target.
    struct stat st {};
    ASSERT_EQ(::lstat(root->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The user id in the name keeps accounts that share a temp directory apart.
    EXPECT_NE(root->filename().string().find(std::to_string(::getuid())), std::string::npos);

    // A planted link or an open folder under the same name is never used.
    TempDir other;
    auto name = root->filename();
    fs::remove(*root);
    fs::create_directory_symlink(other.path, *root);
    EXPECT_FALSE(SSHAttachmentStaging::stagingRoot(dir.path));
    // Removes the link and not the folder it points to.
    fs::remove(*root);
    fs::create_directory(*root);
    // perms::all is 0777. The folder belongs to this user, so the open mode alone must be enough
    // for it to be refused.
    fs::permissions(*root, fs::perms::all);
    EXPECT_FALSE(SSHAttachmentStaging::stagingRoot(dir.path));

    // Control characters become underscores, a leading dot is dropped and a name that leaves
    // nothing usable is refused. The length given for "x\0y" is needed because a plain literal
    // would end at the zero byte.
    for (auto [in, out] :
         std::vector<std::pair<std::string, std::optional<std::string>>>{{"notes.txt", "notes.txt"},
                                                                         {"a\nb", "a_b"},
                                                                         {"..", std::nullopt},
                                                                         {".hidden", "hidden"},
                                                                         {std::string("x\0y", 3), "x_y"},
                                                                         {"it's.md", "it's.md"}}) {
        EXPECT_EQ(SSHAttachmentManager::sanitizedName(in), out) << in;
    }
    // The whole remote path is quoted in both places, and cat takes the file's bytes from standard
    // input. The && keeps cat from running when the folder could not be made.
    EXPECT_EQ(SSHAttachmentStaging::uploadCommand("/srv/it's", "12345678_a.txt"),
              "mkdir -p -- '/srv/it'\"'\"'s/.orvane/attachments' && cat > "
              "'/srv/it'\"'\"'s/.orvane/attachments/12345678_a.txt'");

    SSHAttachmentManager manager({}, nullptr, nullptr, dir.path / "stage");
    JSONValue list = JSONValue::array();
    // Builds 150 entries, then turns the first four into a folder, a symlink, a very large file
    // and a name containing a path. Even with all four turned away 146 would remain, so the 96
    // expected below shows that the listing is capped too.
    for (int i = 0; i < 150; ++i)
        list.push_back({{"name", "f" + std::to_string(i)}, {"kind", "file"}, {"size", 1}});
    list[0] = {{"name", "d"}, {"kind", "dir"}};
    list[1] = {{"name", "l"}, {"kind", "file"}, {"symlink", true}};
    list[2] = {{"name", "big"}, {"kind", "file"}, {"size", 60000000}};
    list[3] = {{"name", "../escape"}, {"kind", "file"}};
    SSHAttachmentStaging::adoptListing(manager, list);
    EXPECT_EQ(manager.attachedFiles.size(), 96u);
    // The entries carry no time, so the date stays at the clock's zero point instead of becoming
    // the time of listing.
    EXPECT_EQ(manager.attachedFiles[0].creationDate, std::chrono::system_clock::time_point{});

    // Stale staging folders go; fresh ones stay.
    auto oldDir = *SSHAttachmentStaging::stagingRoot(other.path) / "old";
    auto newDir = oldDir.parent_path() / "new";
    fs::create_directories(oldDir);
    fs::create_directories(newDir);
    // Ages of 25 and 23 hours sit on either side of the limit, with an hour to spare each way so a
    // slow run cannot change the outcome.
    fs::last_write_time(oldDir, fs::file_time_type::clock::now() - std::chrono::hours(25));
    fs::last_write_time(newDir, fs::file_time_type::clock::now() - std::chrono::hours(23));
    SSHAttachmentStaging::sweepStale(oldDir.parent_path(), true);
    EXPECT_FALSE(fs::exists(oldDir));
    EXPECT_TRUE(fs::exists(newDir));
}

TEST(AttachmentStaging, UploadsReportOnTheMainThreadAndCountFilesInFlight) {
    TempDir dir;
    // No agent and no control master: every file that passes the checks fails to upload.
    auto info =
        sshInfo("host.invalid", std::nullopt, std::nullopt, "/srv/app", (dir.path / "none.sock").string());
    // The host name ends in .invalid, a domain reserved never to resolve, so the upload fails
    // without reaching a real machine.
    auto manager = std::make_shared<SSHAttachmentManager>(info, nullptr, nullptr, dir.path / "stage");
    auto file = dir.path / "a.txt";
    std::ofstream(file) << "a";
    fs::create_directories(dir.path / "folder");
    struct Case {
        std::string path;
        std::string reason;
    };
    // The first two are refused by a look at the local path; only the third gets as far as an
    // upload.
    std::vector<Case> cases = {{(dir.path / "missing").string(), "not a readable file"},
                               {(dir.path / "folder").string(), "not a readable file"},
                               {file.string(), "could not be uploaded"}};
    std::vector<std::string> paths;
    for (auto& c : cases)
        paths.push_back(c.path);
    // The callback fills these locals by reference, so the test must not leave before the report
    // has arrived.
    std::optional<RemoteAttachmentUploader::AddReport> report;
    bool onMain = false;
    RemoteAttachmentUploader& uploader = *manager;
    EXPECT_TRUE(uploader.uploadsToHost());
    uploader.addFiles(paths, [&](const RemoteAttachmentUploader::AddReport& r) {
        onMain = MainQueue::isCurrent();
        report = r;
    });
    EXPECT_FALSE(report); // the caller never waits for the host
    ASSERT_TRUE(runMainLoopUntil([&] { return report.has_value(); }, 60));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(report->files.empty());
    ASSERT_EQ(report->skipped.size(), cases.size());
    // Skipped files are reported in the order they were passed in, whichever check stopped them.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(report->skipped[i].first, cases[i].path);
        EXPECT_EQ(report->skipped[i].second, cases[i].reason) << cases[i].path;
    }
    EXPECT_EQ(manager->lastSkipped, report->skipped);
    // The staged copy of a failed upload is gone.
    EXPECT_TRUE(fs::is_empty(dir.path / "stage"));

    // Files still on their way count against the limit of a second drop.
    JSONValue list = JSONValue::array();
    // Fills the list to two below the maximum, so exactly two places are free for the drops that
    // follow.
    for (int i = 0; i < SSHAttachmentManager::maxFiles - 2; ++i)
        list.push_back({{"name", "f" + std::to_string(i)}, {"kind", "file"}, {"size", 1}});
    SSHAttachmentStaging::adoptListing(*manager, list);
    std::vector<RemoteAttachmentUploader::AddReport> reports;
    // This drop takes one of the two places while its upload is pending. The next asks for two, so
    // one file is refused: 1 + 2 - 2 = 1. If pending files were not counted, both drops would fit
    // and none would be refused.
    manager->addFiles({file.string()}, [&](auto& r) { reports.push_back(r); });
    manager->addFiles({file.string(), file.string()}, [&](auto& r) { reports.push_back(r); });
    ASSERT_TRUE(runMainLoopUntil([&] { return reports.size() == 2; }, 60));
    auto tooMany = [](const RemoteAttachmentUploader::AddReport& r) {
        return std::count_if(r.skipped.begin(), r.skipped.end(),
                             [](auto& s) { return s.second == "too many attachments"; });
    };
    // The other two files also fail, but with a different reason, so counting this one text
    // singles out the limit.
    EXPECT_EQ(tooMany(reports[0]) + tooMany(reports[1]), 1);
    // A failed upload leaves no remote path behind for its local file.
    EXPECT_FALSE(manager->remotePath(file.string()));
}

TEST(RecentAndPreferences, ListsNamesAndColours) {
    TempDir dir;
    OrvaneUserDefaults defaults(dir.path / "defaults.json");
    OrvaneConfigFile config(dir.path / "config.json", defaults);
    RecentProjectsStore recent(config);
    // Eleven additions to a list of ten, newest first: /p10 leads and /p0 has dropped off the end.
    for (int i = 0; i < 11; ++i)
        recent.add("/p" + std::to_string(i));
    EXPECT_EQ(recent.projects().size(), 10u);
    EXPECT_EQ(recent.projects().front(), "/p10");
    EXPECT_EQ(recent.projects().back(), "/p1");
    // Adding a path already in the list moves it to the front, so the length does not change.
    recent.add("/p8");
    EXPECT_EQ(recent.projects()[0], "/p8");
    EXPECT_EQ(recent.projects().size(), 10u);
    RecentCanvasProjectsStore drawings(config);
    // The extension is compared without regard to case, and a file of another type is ignored
    // without an error.
    drawings.add("/d/A.EXCALIDRAW");
    drawings.add("/d/b.txt");
    EXPECT_EQ(drawings.projects(), (std::vector<std::string>{"/d/A.EXCALIDRAW"}));

    auto& prefs = ProjectPreferencesStore::shared();
    auto folder = (dir.path / "proj").string();
    fs::create_directories(folder);
    prefs.setColor(*Color::fromHex("#112233"), folder);
    // Names are trimmed before they are stored, and the lookup below shows that a trailing slash
    // still means the same folder.
    prefs.setName("  Mine \n", folder);
    EXPECT_EQ(prefs.name(folder + "/"), "Mine");
    EXPECT_EQ(prefs.preferences(folder).color, "#112233");
    // A name of nothing but spaces removes the name. The colour is kept because the two settings
    // are independent.
    prefs.setName("   ", folder);
    EXPECT_FALSE(prefs.name(folder));
    EXPECT_EQ(prefs.preferences(folder).color, "#112233");

    // A preferences file that cannot be read is kept and never overwritten.
    auto broken = (dir.path / "broken").string();
    fs::create_directories(broken + "/.orvane");
    std::ofstream(broken + "/.orvane/config.json") << "{not json";
    prefs.setName("New", broken);
    EXPECT_EQ(*readWholeFile(broken + "/.orvane/config.json"), "{not json");
}

TEST(SessionMigration, MovesTheOldSessionOnce) {
    TempDir dir;
    auto windows = dir.path / "windows";
    WindowSessionStore store({windows, "boot", "orvane-test", 60.0, false});
    WindowsRegistry registry(windows);
    // The second tab has a kind this program does not know, as a file with newer content might.
    std::ofstream(dir.path / "session.json")
        << R"({"tabs":[{"kind":"project","rootPath":"/p","splitTree":{"isLeaf":true}},{"kind":"future"}],"activeTabIndex":0})";
    // The migration announces itself on standard output, so capture has to start before the run.
    testing::internal::CaptureStdout();
    SessionMigration::runIfNeeded(dir.path, store, registry);
    auto out = testing::internal::GetCapturedStdout();
    auto index = registry.load();
    ASSERT_EQ(index.entries.size(), 1u);
    EXPECT_EQ(index.entries[0].zOrder, 0);
    auto id = index.entries[0].windowID;
    EXPECT_NE(out.find("migrated legacy session.json to window " + id.uuidString()), std::string::npos);
    auto restored = store.load(id);
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->tabs.size(), 2u);
    // The unknown tab is kept in its place and not dropped, so activeTabIndex still refers to the
    // right tab.
    EXPECT_EQ(restored->tabs[1].kind, TabKind::unknown);
    // Removing the old file is part of the move: it leaves nothing to migrate at the next start.
    EXPECT_FALSE(fs::exists(dir.path / "session.json"));

    // The registry now lists a window, so another session.json turning up later is passed over
    // without a message.
    std::ofstream(dir.path / "session.json") << "{}";
    testing::internal::CaptureStdout();
    SessionMigration::runIfNeeded(dir.path, store, registry);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    TempDir fresh;
    WindowSessionStore store2({fresh.path / "windows", "boot", "orvane-test", 60.0, false});
    WindowsRegistry registry2(fresh.path / "windows");
    // This file is valid JSON but has no tabs, which counts as unreadable. It stays on disk, so
    // the user's data is not lost when it cannot be migrated.
    std::ofstream(fresh.path / "session.json") << R"({"activeTabIndex":0})";
    testing::internal::CaptureStdout();
    SessionMigration::runIfNeeded(fresh.path, store2, registry2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("unreadable, skipping"), std::string::npos);
    EXPECT_TRUE(fs::exists(fresh.path / "session.json"));
}
