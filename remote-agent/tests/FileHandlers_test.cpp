/*
 * Sends file calls to an in-process server and checks both the answer and what is really on disk.
 * The fixture opens one temporary folder as the workspace and passes its id with nearly every
 * call; a second folder stands for everything beyond the root, so that links and paths leading out
 * can be tried. Expected errors are compared by code and text. Two of the tests set threads
 * against the server, one with rival writers and one by swapping a folder during writes, and
 * accept refusals as long as the rule under test holds.
 */
#include "AgentTestSupport.h"
#include "Base64.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace orvane::agent;
using namespace orvane::agent::testing;

namespace {

class FileHandlersTest : public AgentEnvironment {
protected:
    // The base has to run first, so that HOME is already private when the workspace is opened.
    void SetUp() override {
        AgentEnvironment::SetUp();
        id = client.openWorkspace(dir.path());
    }
    // Returns the whole answer, not just the result, because several tests expect an error.
    // Without an expected time the key is left out, which asks for a write without a conflict
    // check.
    WireValue write(const std::string& path, const std::string& content,
                    std::optional<std::int64_t> expected = {}) {
        WireValue p = {
            {"workspace_id", id}, {"path", path}, {"content_base64", orvane::Base64::encode(content)}};
        if (expected) p["expected_mtime_ns"] = *expected;
        return client.call("write_file", p);
    }
    AgentClient client;
    TempDir dir;
    // Never opened as a workspace, so a file turning up here means that a call left the root.
    TempDir outside;
    std::string id;
};

// The struct starts zeroed, so a missing file gives mode 0, which no test expects.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST_F(FileHandlersTest, ListDirShowsEntriesWithoutLitter) {
    writeText(dir / "b.txt", "bb");
    writeText(dir / "a/x", "1");
    writeText(dir / ".env", "S=1");
    writeText(dir / ".DS_Store", "x");
    writeText(dir / "._b.txt", "x");
    // The relative target is resolved from the link's own folder, so it means the b.txt beside it.
    fs::create_symlink("b.txt", dir / "c-link");

    auto root = client.result("list_dir", {{"workspace_id", id}, {"path", ""}});
    EXPECT_EQ(root["path"], "");
    std::vector<std::string> names;
    for (const auto& e : root["entries"])
        names.push_back(e["name"]);
    // Comparing whole vectors fixes the order as well as the names, and the checks by index below
    // depend on it.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b.txt", "c-link"}));
    EXPECT_EQ(root["entries"][0]["kind"], "folder");
    // Fixes the order of the keys too. The 45 characters end inside the word "mtime", because what
    // follows differs on each run.
    EXPECT_EQ(root["entries"][1].dump().substr(0, 45), R"({"name":"b.txt","kind":"file","size":2,"mtime)");
    EXPECT_TRUE(root["entries"][2]["symlink"].get<bool>());

    auto hidden = client.result("list_dir", {{"workspace_id", id}, {"path", ""}, {"show_hidden", true}});
    EXPECT_EQ(hidden["entries"].size(), 4u); // .env, but never .DS_Store or ._ files
    EXPECT_EQ(hidden["entries"][0]["name"], ".env");

    // When hiding leaves nothing, the list is null and not an empty array, and clients have to be
    // ready for that.
    fs::create_directories(dir / "only-hidden");
    writeText(dir / "only-hidden/.h", "x");
    EXPECT_TRUE(
        client.result("list_dir", {{"workspace_id", id}, {"path", "only-hidden"}})["entries"].is_null());
    auto missing = client.error("list_dir", {{"workspace_id", id}, {"path", "nope"}});
    EXPECT_EQ(missing.first, -32000);
    // Only the start is compared, as the rest depends on the cause of the failure.
    EXPECT_TRUE(missing.second.starts_with("failed to read directory: ")) << missing.second;
    EXPECT_EQ(client.error("list_dir", {{"workspace_id", id}, {"path", outside.path()}}),
              std::make_pair(-32000, std::string("path outside workspace")));
}

TEST_F(FileHandlersTest, ReadFileBoundsLengthAndChoosesEncoding) {
    // 3 MiB is more than one answer may carry. Length 0 means "as much as allowed": 2097152 bytes
    // come back, while "size" still gives the full 3145728, so a client can tell that more is
    // left.
    std::string big(3 * 1024 * 1024, 'a');
    writeText(dir / "big.txt", big);
    auto first = client.result("read_file", {{"workspace_id", id}, {"path", "big.txt"}, {"length", 0}});
    EXPECT_EQ(first["content"].get<std::string>().size(), 2u * 1024 * 1024);
    EXPECT_EQ(first["size"], big.size());
    // An offset beyond the end, here 3145733, is no error; it gives empty text, so a client can
    // read on until nothing comes.
    auto past =
        client.result("read_file", {{"workspace_id", id}, {"path", "big.txt"}, {"offset", big.size() + 5}});
    EXPECT_EQ(past["content"], "");
    EXPECT_EQ(past["encoding"], "utf8");
    auto piece = client.result("read_file",
                               {{"workspace_id", id}, {"path", "big.txt"}, {"offset", 10}, {"length", 3}});
    EXPECT_EQ(piece["content"], "aaa");

    struct Case {
        std::string name, bytes, encoding;
    };
    // Text is sent as it is only if it is valid UTF-8 and has no NUL near its start. A NUL after
    // 5000 characters no longer counts, while the lone byte E9 is not valid UTF-8 and forces
    // base64. The lengths are given because a plain literal would end at the NUL.
    const Case cases[] = {
        {"text.txt", "gr\xC3\xBC\xC3\x9F", "utf8"},
        {"nul-early.bin", std::string("ab\0cd", 5), "base64"},
        {"nul-late.txt", std::string(5000, 'x') + std::string("\0y", 2), "utf8"},
        {"latin1.txt", "caf\xE9", "base64"},
    };
    for (const auto& c : cases) {
        writeText(dir / c.name, c.bytes);
        auto r = client.result("read_file", {{"workspace_id", id}, {"path", c.name}});
        EXPECT_EQ(r["encoding"], c.encoding) << c.name;
        std::string content = r["content"];
        // Decodes only what was encoded, so both kinds are compared with the very bytes written to
        // disk.
        EXPECT_EQ(c.encoding == "utf8" ? content : *orvane::Base64::decodeToString(content), c.bytes)
            << c.name;
    }
    auto err = client.error("read_file", {{"workspace_id", id}, {"path", "none.txt"}});
    EXPECT_EQ(err.first, -32000);
    EXPECT_TRUE(err.second.starts_with("stat failed: "));
}

TEST_F(FileHandlersTest, WriteFileDetectsConflictsAndKeepsModes) {
    auto created = write("a/b/new.txt", "hello");
    ASSERT_TRUE(created.contains("result")) << created.dump();
    EXPECT_EQ(readText(dir / "a/b/new.txt"), "hello");
    // The write itself had to create both folders, so their modes are the server's choice.
    EXPECT_EQ(modeOf(dir / "a"), 0755u);
    EXPECT_EQ(modeOf(dir / "a/b"), 0755u);
    EXPECT_EQ(modeOf(dir / "a/b/new.txt"), 0644u);
    std::int64_t mtime = created["result"]["mtime_ns"];

    // One nanosecond off is enough to count as another version: the times are compared for
    // equality, not for age. The refused write must leave the old text in place.
    auto conflict = write("a/b/new.txt", "theirs", mtime - 1);
    EXPECT_EQ(conflict["error"].dump(), R"({"code":-32001,"message":"file changed on remote"})");
    EXPECT_EQ(readText(dir / "a/b/new.txt"), "hello");

    auto matching = write("a/b/new.txt", "second", mtime);
    ASSERT_TRUE(matching.contains("result"));
    EXPECT_EQ(matching["result"]["size"], 6);
    // No expected time matches 0 here, yet the write succeeds: 0 asks for no check, just like a
    // missing value.
    EXPECT_EQ(write("a/b/new.txt", "third", 0)["result"]["size"], 5);

    writeText(dir / "run.sh", "#!/bin/sh\n");
    ::chmod((dir / "run.sh").c_str(), 0755);
    // An existing file keeps its own mode; with the 0644 of new files the script would no longer
    // be executable.
    write("run.sh", "#!/bin/sh\necho hi\n");
    EXPECT_EQ(modeOf(dir / "run.sh"), 0755u);

    // A link inside the root is written through; the link stays.
    fs::create_symlink("run.sh", dir / "run-link");
    write("run-link", "#!/bin/sh\n");
    EXPECT_TRUE(fs::is_symlink(dir / "run-link"));
    EXPECT_EQ(readText(dir / "run.sh"), "#!/bin/sh\n");

    // Nothing leaks out through a link, and no temporary file is left behind.
    fs::create_directory_symlink(outside.path(), dir / "out");
    EXPECT_EQ(write("out/evil.txt", "x")["error"]["message"], "path escapes workspace");
    EXPECT_FALSE(fs::exists(outside / "evil.txt"));
    // -32602 is the JSON-RPC code for invalid parameters: the content is refused before any file
    // is made.
    auto invalid =
        client.error("write_file", {{"workspace_id", id}, {"path", "x.txt"}, {"content_base64", "@@@"}});
    EXPECT_EQ(invalid.first, -32602);
    EXPECT_TRUE(invalid.second.starts_with("content_base64 is invalid: "));
    // Comes after both the accepted and the refused writes, so it covers what either might leave.
    // The iterator does not follow folder links, so "out" is not entered.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".orvane-write-")) << e.path();

    // The snapshot learns of the write.
    auto snapshot = client.result("get_snapshot", {{"workspace_id", id}});
    // No build_snapshot is sent in this test, so the entry must be there without the client asking
    // for a new scan.
    bool found = false;
    for (const auto& e : snapshot["entries"])
        found = found || e["path"] == "a/b/new.txt";
    EXPECT_TRUE(found);
}

TEST_F(FileHandlersTest, ReadFileRefusesWhatIsNoRegularFile) {
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A server that just opened the path would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    auto err = client.error("read_file", {{"workspace_id", id}, {"path", "pipe"}});
    // The slash binds tighter than the plus, so the full path is built first and then added to the
    // message.
    EXPECT_EQ(err, (std::pair<int, std::string>{-32000, "not a regular file: " + dir / "pipe"}));
    // Without this, an answer that came only after a long block would still pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The connection still serves.
    writeText(dir / "f.txt", "ok");
    EXPECT_EQ(client.result("read_file", {{"workspace_id", id}, {"path", "f.txt"}})["content"], "ok");
}

// Writers that all saw the same version: exactly one of them replaces it.
TEST_F(FileHandlersTest, ConcurrentWritesWithOneExpectedVersionHaveOneWinner) {
    constexpr int kWriters = 8;
    // Each writer has a server of its own, so a lock kept inside one server object would not be
    // enough to pass.
    std::vector<std::unique_ptr<AgentClient>> writers;
    std::vector<std::string> ids;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::make_unique<AgentClient>());
        ids.push_back(writers.back()->openWorkspace(dir.path()));
    }
    for (int round = 0; round < 20; ++round) {
        // An unconditional write starts each round and gives the one time that all eight writers
        // then claim to have seen.
        std::int64_t mtime = write("shared.txt", "round " + std::to_string(round))["result"]["mtime_ns"];
        // File times tick coarsely: a winner's file must not carry the very time it replaced.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::atomic<int> wins{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kWriters; ++i) {
            // The index is copied because the loop changes it while threads start. The rest can be
            // taken by reference, as all threads are joined before the round ends.
            threads.emplace_back([&, i] {
                auto answer = writers[i]->call(
                    "write_file", {{"workspace_id", ids[i]},
                                   {"path", "shared.txt"},
                                   {"content_base64", orvane::Base64::encode("writer " + std::to_string(i))},
                                   {"expected_mtime_ns", mtime}});
                if (answer.contains("result")) ++wins;
            });
        }
        for (auto& t : threads)
            t.join();
        // Read after the joins, so the count is final. None is as wrong as two: one writer must
        // get through.
        EXPECT_EQ(wins.load(), 1) << "round " << round;
    }
}

// A folder swapped for a link to elsewhere while writes run: no byte may land outside.
TEST_F(FileHandlersTest, AFolderSwappedForALinkMidWriteKeepsWritesInside) {
    fs::create_directories(dir / "sub");
    // The link to be exchanged with "sub"; it points at the folder that must stay empty.
    fs::create_directory_symlink(outside.path(), dir / "swap");
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // RENAME_EXCHANGE swaps both names in one step, so "sub" exists at each moment, now as the
        // real folder and now as the link. A path that was checked can therefore lead elsewhere
        // when it is used.
        while (!done)
            ::renameat2(AT_FDCWD, (dir / "sub").c_str(), AT_FDCWD, (dir / "swap").c_str(), RENAME_EXCHANGE);
    });
    int inside = 0;
    // Many tries are needed to hit the short moment between check and use. Refusals are fine and
    // are just not counted.
    for (int i = 0; i < 2000; ++i)
        if (write("sub/f.txt", "content " + std::to_string(i)).contains("result")) ++inside;
    done = true;
    swapper.join();
    // If every write had been refused, the empty outside folder would prove nothing.
    EXPECT_GT(inside, 0);
    // The folder starts empty and the swapper has ended, so whatever is found here, temporary
    // files included, came from a write.
    for (const auto& e : fs::directory_iterator(outside.path()))
        ADD_FAILURE() << "landed outside: " << e.path();
}

TEST_F(FileHandlersTest, DeleteFileRemovesOnlyWhatItNames) {
    writeText(dir / "folder/inner.txt", "x");
    writeText(dir / "target.txt", "keep");
    fs::create_symlink("target.txt", dir / "link.txt");
    // Built before the deletions, so the check further down can show that the snapshot forgets the
    // folder.
    client.result("build_snapshot", {{"workspace_id", id}});

    EXPECT_EQ(client.error("delete_file", {{"workspace_id", id}, {"path", "folder"}}),
              std::make_pair(-32000, std::string("path is a directory; set recursive=true to delete")));
    EXPECT_TRUE(fs::exists(dir / "folder/inner.txt"));
    // An empty path names the root itself, which is refused with its own message.
    EXPECT_EQ(client.error("delete_file", {{"workspace_id", id}, {"path", ""}}),
              std::make_pair(-32000, std::string("cannot delete workspace root")));
    EXPECT_EQ(client.result("delete_file", {{"workspace_id", id}, {"path", "link.txt"}}).dump(),
              R"({"deleted":true,"path":"link.txt"})");
    // is_symlink looks at the link itself and does not follow it; the target is checked separately
    // on the next line.
    EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(readText(dir / "target.txt"), "keep");

    client.result("delete_file", {{"workspace_id", id}, {"path", "folder"}, {"recursive", true}});
    EXPECT_FALSE(fs::exists(dir / "folder"));
    // Looks for the prefix, so the folder and anything below it must have left the snapshot.
    for (const auto& e : client.result("get_snapshot", {{"workspace_id", id}})["entries"])
        EXPECT_FALSE(e["path"].get<std::string>().starts_with("folder")) << e.dump();

    writeText(outside / "precious.txt", "x");
    // Unlike link.txt, this link leads out of the workspace, so the call is refused although it
    // names a path inside.
    fs::create_symlink(outside / "precious.txt", dir / "away");
    EXPECT_EQ(client.error("delete_file", {{"workspace_id", id}, {"path", "away"}}).second,
              "path escapes workspace");
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    auto gone = client.error("delete_file", {{"workspace_id", id}, {"path", "ghost"}});
    EXPECT_TRUE(gone.second.starts_with("file not found: ")) << gone.second;
}

TEST_F(FileHandlersTest, StatAndSymlinkIntoAnAllowedFolder) {
    writeText(dir / "data.txt", "12345");
    fs::create_symlink("data.txt", dir / "alias");
    // Kind, size and name are those of the target; only the "symlink" flag tells that the path was
    // a link.
    auto s = client.result("stat", {{"workspace_id", id}, {"path", "alias"}});
    EXPECT_EQ(s["kind"], "file");
    EXPECT_EQ(s["size"], 5);
    EXPECT_EQ(s["name"], "data.txt");
    EXPECT_TRUE(s["symlink"].get<bool>());
    // Works without a workspace id; "~" stands for the HOME that the fixture has set.
    auto homeStat = client.result("stat", {{"path", "~"}});
    EXPECT_EQ(homeStat["kind"], "folder");
    EXPECT_EQ(homeStat["name"], fs::path(home.path()).filename().string());
    EXPECT_EQ(client.error("stat", {{"workspace_id", id}, {"path", "../x"}}),
              std::make_pair(-32000, std::string("path resolution failed")));
    EXPECT_EQ(client.error("stat", {{"workspace_id", id}, {"path", "nope"}}),
              std::make_pair(-32000, std::string("stat failed")));

    // Does not exist yet, and neither does "deep" below it: the call has to create both.
    const std::string allowed = outside / "links";
    auto linked = client.result("fs_symlink", {{"workspace_id", id},
                                               {"source", "data.txt"},
                                               {"destination", allowed + "/deep/data.txt"},
                                               {"allowed_root", allowed}});
    // The source was given relative to the workspace, but the link stores the absolute path, as it
    // lives in another folder tree.
    EXPECT_EQ(linked["target"], dir / "data.txt");
    EXPECT_EQ(fs::read_symlink(allowed + "/deep/data.txt"), dir / "data.txt");
    // Repeating the call is harmless: an existing destination is reported as skipped and is
    // neither replaced nor treated as an error.
    EXPECT_EQ(client
                  .result("fs_symlink", {{"workspace_id", id},
                                         {"source", "data.txt"},
                                         {"destination", allowed + "/deep/data.txt"},
                                         {"allowed_root", allowed}})
                  .dump(),
              R"({"skipped":"destination exists"})");
    // The allowed folder itself does not count as lying under it.
    EXPECT_EQ(client.error("fs_symlink", {{"workspace_id", id},
                                          {"source", "data.txt"},
                                          {"destination", allowed},
                                          {"allowed_root", allowed}}),
              std::make_pair(-32602, "destination must live under " + allowed));
    // A source that climbs out is a bad parameter, -32602, while the missing source in the next
    // call is an ordinary failure, -32000.
    EXPECT_EQ(client.error("fs_symlink", {{"workspace_id", id},
                                          {"source", "../x"},
                                          {"destination", allowed + "/y"},
                                          {"allowed_root", allowed}}),
              std::make_pair(-32602, std::string("path traversal not allowed")));
    EXPECT_EQ(client.error("fs_symlink", {{"workspace_id", id},
                                          {"source", "ghost"},
                                          {"destination", allowed + "/y"},
                                          {"allowed_root", allowed}}),
              std::make_pair(-32000, std::string("source does not exist: ghost")));
}

} // namespace
