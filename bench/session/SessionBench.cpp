// session_bench [folder]: the folder (default: a new one under /tmp) must be on the disk
// being measured. Prints medians of each step.
#include "AtomicFileWriter.h"
#include "workspace/WindowSessionStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace orvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Builds one made-up window of 50 tabs and pushes it through each stage of session storage:
// encoding, a plain file write, decoding, log appends, checkpoints and loading. A single snapshot
// runs through main and is changed one tab at a time, so each later step starts from the state the
// earlier ones left. In the append rounds a bare file and two stores receive the same record,
// which makes their times comparable. The run fails with status 1 if the logs do not end in the
// bytes the bare write used.
SavedSplitNodePtr leaf(int i) {
    auto n = std::make_shared<SavedSplitNode>();
    n->sessionID = UUID::random();
    n->paneName = "pane " + std::to_string(i);
    n->workingDirectory = "/home/developer/src/some-project/subfolder-" + std::to_string(i);
    n->agentID = "claude";
    n->agentSessionID = UUID::random().uuidString();
    return n;
}

SavedSplitNodePtr split(SplitDirection d, SavedSplitNodePtr a, SavedSplitNodePtr b) {
    auto n = std::make_shared<SavedSplitNode>();
    n->isLeaf = false;
    n->direction = d;
    n->ratio = 0.5;
    n->first = std::move(a);
    n->second = std::move(b);
    return n;
}

// Only the first leaf carries n in its name and folder, but all four get new random IDs, so two
// trees differ even when n is the same.
SavedSplitNodePtr paneTree(int n) {
    return split(SplitDirection::horizontal, split(SplitDirection::vertical, leaf(n), leaf(1)),
                 split(SplitDirection::vertical, leaf(2), leaf(3)));
}

// A typical change: one tab's panes are new (a pane renamed, split or closed) and the
// window's time of change moves on.
void changeOneTab(WindowSessionSnapshot& s, int n) {
    // Puts a new tree in place instead of editing the old one. With 50 tabs, n = 253 replaces tab
    // 3.
    s.tabs[n % s.tabs.size()].splitTree = paneTree(n);
    // Counted from createdAt and not from the clock, so each different n gives a different time.
    s.updatedAt = s.createdAt + std::chrono::seconds(n);
}

WindowSessionSnapshot window(const UUID& id) {
    WindowSessionSnapshot s;
    s.windowID = id;
    s.createdAt = s.updatedAt = SavedDates::now();
    for (int t = 0; t < 50; ++t) {
        SavedTabState tab;
        tab.kind = TabKind::project;
        tab.spaceID = UUID::random();
        tab.projectID = UUID::random();
        tab.rootPath = "/home/developer/src/project-" + std::to_string(t);
        tab.gutter =
            SavedGutterState{nlohmann::json{{"cards", {"git", "notes", "attachments"}}, {"width", 280}}};
        tab.splitTree = paneTree(0);
        s.tabs.push_back(std::move(tab));
    }
    s.activeTabIndex = 7;
    return s;
}

// The same records as new objects, as a caller that rebuilds every tab's record gives.
WindowSessionSnapshot rebuilt(const WindowSessionSnapshot& s) {
    // Copying the snapshot copies only the pointers to the trees. The trip through JSON below is
    // what yields separate nodes with the same content; tabs without a tree stay without one.
    auto copy = s;
    for (auto& t : copy.tabs)
        if (t.splitTree) t.splitTree = SavedSplitNode::fromJSON(t.splitTree->toJSON());
    return copy;
}

// Needs at least one run, since an empty list has no middle element. For an even count it takes
// the upper of the two middle values: 200 runs give index 100, the 101st smallest.
template <typename F> double medianMicros(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    fs::path folder;
    if (argc > 1)
        folder = argv[1];
    else {
        // A writable array, because mkdtemp puts the chosen name in place of the X's.
        char templ[] = "/tmp/orvane-session-bench-XXXXXX";
        folder = ::mkdtemp(templ);
    }
    fs::create_directories(folder);
    auto id = UUID::random();
    auto snap = window(id);
    auto text = snap.encode();
    std::printf("window: 50 tabs x 4 panes, %zu bytes per record\n", text.size());

    double encode = medianMicros(200, [&] { (void)snap.encode(); });
    // Filled once outside the clock, so that even the first timed round below differs from the
    // cached state by a single tab.
    SnapshotTextCache cache;
    (void)cache.encode(snap);
    // Runs on through both loops, 1 to 200 here and 201 to 500 in the append rounds, so no round
    // repeats an earlier updatedAt.
    int change = 0;
    std::vector<double> encodes;
    for (int i = 0; i < 200; ++i) {
        changeOneTab(snap, ++change);
        auto a = Clock::now();
        (void)cache.encode(snap);
        encodes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    std::sort(encodes.begin(), encodes.end());
    double encodeOne = encodes[encodes.size() / 2];
    // The time includes a full encoding without the cache, as well as the file write.
    double snapshotWrite = medianMicros(100, [&] {
        (void)AtomicFileWriter::write(folder / "plain-snapshot.json", snap.encode(),
                                      {.mode = 0600, .durable = false});
    });
    // Decodes the text taken before any tab was changed, so all runs parse the same bytes.
    double decode = medianMicros(200, [&] { (void)WindowSessionSnapshot::decode(text); });

    // The floor: one bare write + fdatasync of the same bytes, same disk, interleaved with
    // the store's appends so all see the same disk conditions. Each round changes one tab;
    // the floor's bytes are that round's record, encoded before the clock starts.
    int fd = ::open((folder / "floor.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    WindowSessionStore store({folder / "windows", "bench", "orvane-bench", 3600, true});
    // A second folder keeps the rebuilt records out of the first store's log, so each log gets one
    // record per round.
    WindowSessionStore other({folder / "windows-rebuilt", "bench", "orvane-bench", 3600, true});
    store.recordSync(snap); // folder made
    other.recordSync(snap);
    std::vector<double> floors, appends, rebuiltAppends;
    std::string line;
    for (int i = 0; i < 300; ++i) {
        changeOneTab(snap, ++change);
        line = snap.encode() + "\n";
        // Rebuilt before any clock starts: the JSON trip is not part of the measured append.
        auto fresh = rebuilt(snap);
        auto timed = [](auto&& f) {
            auto a = Clock::now();
            f();
            return std::chrono::duration<double, std::micro>(Clock::now() - a).count();
        };
        auto bare = [&] {
            if (::write(fd, line.data(), line.size()) < 0) std::perror("write");
            ::fdatasync(fd);
        };
        // The three take turns at going first, so none always follows the encoding pause.
        double t[3] = {0, 0, 0};
        // Round 4, for example, runs 1, 2, 0: store, other, bare. Results are filed by which and
        // not by k, so the order never mixes them up.
        for (int k = 0; k < 3; ++k) {
            int which = (i + k) % 3;
            if (which == 0) t[0] = timed(bare);
            if (which == 1) t[1] = timed([&] { store.recordSync(snap); });
            if (which == 2) t[2] = timed([&] { other.recordSync(fresh); });
        }
        floors.push_back(t[0]);
        appends.push_back(t[1]);
        rebuiltAppends.push_back(t[2]);
    }
    ::close(fd);
    // Read before the checkpoints further down, so the check sees the logs as the append rounds
    // left them. An unreadable log becomes empty text and fails the check.
    auto log = readWholeFile(store.windowFolder(id) / "wal.log").value_or("");
    auto otherLog = readWholeFile(other.windowFolder(id) / "wal.log").value_or("");
    // Compares the last round only. The line includes its newline, so a record cut short does not
    // pass.
    if (!log.ends_with(line) || !otherLog.ends_with(line)) {
        std::fprintf(stderr, "the log's last record differs from the floor's bytes\n");
        return 1;
    }
    std::sort(floors.begin(), floors.end());
    std::sort(appends.begin(), appends.end());
    double floor = floors[floors.size() / 2];
    double append = appends[appends.size() / 2];
    std::sort(rebuiltAppends.begin(), rebuiltAppends.end());
    double rebuiltAppend = rebuiltAppends[rebuiltAppends.size() / 2];
    // Times both calls together. The snapshot no longer changes here, so all 50 runs hand over the
    // same record.
    double checkpoint = medianMicros(50, [&] {
        store.recordSync(snap);
        store.checkpointNow(id);
    });
    // A separate store object on the same folder, so loading goes through one that has recorded
    // nothing itself.
    WindowSessionStore reader({folder / "windows", "bench", "orvane-bench-reader", 3600, true});
    double load = medianMicros(100, [&] { (void)reader.load(id); });

    std::printf("encode snapshot                 %8.1f us\n", encode);
    std::printf("encode, one tab changed         %8.1f us   (tab texts kept)\n", encodeOne);
    std::printf("full snapshot write, no sync    %8.1f us   (goal < 5000)\n", snapshotWrite);
    std::printf("restore records (decode)        %8.1f us   (goal < 20000)\n", decode);
    std::printf("store.load (log, then snapshot) %8.1f us\n", load);
    std::printf("bare write+fdatasync floor      %8.1f us\n", floor);
    // Medians of 600 us for the append and 500 us for the floor would give 1.20, just within the
    // goal.
    std::printf("one change (log append)         %8.1f us   ratio %.2f (goal <= 1.20)\n", append,
                append / floor);
    std::printf("one change, all records rebuilt %8.1f us   ratio %.2f\n", rebuiltAppend,
                rebuiltAppend / floor);
    std::printf("append + checkpoint, synced     %8.1f us\n", checkpoint);
    // Only the folder made here is deleted; one named on the command line keeps its files.
    if (argc <= 1) fs::remove_all(folder);
    return 0;
}
