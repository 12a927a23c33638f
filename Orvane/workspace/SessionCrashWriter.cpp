// Helper process for the session store's crash and lock tests.
//   crash-loop <windowsRoot> <windowID>: appends numbered sessions until killed and
//       prints each number on stdout once its append has returned.
//   hold-lock <windowsRoot> <windowID> <instanceID>: claims the window and waits.
#include "workspace/WindowSessionStore.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace orvane;

namespace {

// Puts seq into every tab's activeWorkspaceName, where both the next run and the test read it
// back. The line feed in the pane name checks that such text survives being stored and loaded.
WindowSessionSnapshot session(const UUID& windowID, long seq) {
    WindowSessionSnapshot s;
    s.windowID = windowID;
    s.createdAt = s.updatedAt = SavedDates::now();
    for (int t = 0; t < 6; ++t) {
        SavedTabState tab;
        tab.kind = TabKind::project;
        tab.rootPath = "/home/user/project-" + std::to_string(t);
        tab.activeWorkspaceName = std::to_string(seq);
        auto split = std::make_shared<SavedSplitNode>();
        split->isLeaf = false;
        split->direction = SplitDirection::horizontal;
        split->ratio = 0.5;
        split->first = std::make_shared<SavedSplitNode>();
        split->first->sessionID = UUID::random();
        split->first->workingDirectory = std::string(200, 'w');
        split->second = std::make_shared<SavedSplitNode>();
        split->second->sessionID = UUID::random();
        split->second->paneName = "pane\nwith a line feed";
        tab.splitTree = split;
        s.tabs.push_back(std::move(tab));
    }
    // Keeps the index within the six tabs: seq 8 selects tab 2.
    s.activeTabIndex = static_cast<int>(seq % 6);
    return s;
}

} // namespace

// Exit codes tell the failures apart: 2 for bad arguments or an unknown mode, 3 for a refused
// claim, 4 for a failed write to stdout.
int main(int argc, char** argv) {
    if (argc < 4) return 2;
    std::string mode = argv[1];
    auto windowID = UUID::parse(argv[3]);
    if (!windowID) return 2;
    WindowSessionStore::Environment env{argv[2], "boot-test", argc > 4 ? argv[4] : "orvane-test", 0.003,
                                        false};
    WindowSessionStore store(env);
    // The line is printed only once the claim has succeeded, and flushed because stdout to a pipe
    // is buffered. The process then sleeps in pause(), staying alive as the owner until it is
    // killed.
    if (mode == "hold-lock") {
        if (!store.claimLock(*windowID)) return 3;
        std::printf("locked\n");
        std::fflush(stdout);
        pause();
        return 0;
    }
    if (mode != "crash-loop") return 2;
    // Numbering goes on from the stored session, so it keeps rising across restarts: after a
    // stored 41 the first change is 42.
    long seq = 0;
    if (auto s = store.load(*windowID); s && !s->tabs.empty() && s->tabs[0].activeWorkspaceName)
        seq = std::stol(*s->tabs[0].activeWorkspaceName);
    // Every third change takes the queued path through record(), the others recordSync(), so kills
    // can hit both.
    for (long n = seq + 1;; ++n) {
        if (n % 3 == 0)
            store.record(session(*windowID, n));
        else
            store.recordSync(session(*windowID, n));
        if (n % 3 == 0) store.load(*windowID); // waits for the queued append to land
        if (n % 7 == 0) store.checkpointNow(*windowID);
        // The number goes straight to descriptor 1 without a stdio buffer, and only after the
        // append is done. A kill can therefore not swallow a number that was already reported.
        char line[32];
        int len = std::snprintf(line, sizeof line, "%ld\n", n);
        if (::write(1, line, static_cast<std::size_t>(len)) != len) return 4;
    }
}
