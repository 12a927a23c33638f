// Round trips through the agent's proxy over a loopback ssh connection, beside fresh
// "ssh host cat" and "ssh host find" over the same control connection.
//
//   remote_agent_bench [--reads N] [--lists N] [--cats N] [--snapshots N]
#include "AgentRunPaths.h"
#include "ChildProcess.h"
#include "LoopbackSshd.h"
#include "PipedProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace orvane::agent;
using namespace orvane::agent::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Compares requests to a long-running agent with fresh ssh commands doing the same work on the
// same machine. It builds a project tree, starts a loopback sshd, times cat, then sends read, list
// and snapshot calls one at a time through a single proxy process, with a find after each
// snapshot. The workspace must be opened first, because its id goes into every later request. A
// failed agent call ends the run with 1; a missed goal is only printed.
double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Sorts its own copy and needs at least one value; for an even count it returns the upper of the
// two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 20,000 files in 200 folders of 100, two levels deep.
void makeTree(const std::string& root) {
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b) {
            std::string folder = root + "/d" + std::to_string(a) + "/e" + std::to_string(b);
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f)
                std::ofstream(folder + "/file" + std::to_string(f) + ".txt") << "x\n";
        }
}

// The first occurrence of the name wins. A name given last, with no value after it, is ignored and
// the fallback is used.
int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int reads = argument(argc, argv, "--reads", 2000);
    const int lists = argument(argc, argv, "--lists", 2000);
    const int cats = argument(argc, argv, "--cats", 50);
    const int snapshots = argument(argc, argv, "--snapshots", 5);

    // Held as a string because mkdtemp overwrites the X characters in place, so base then names
    // the real folder.
    std::string base = (fs::temp_directory_path() / "orvane-agent-bench-XXXXXX").string();
    if (!::mkdtemp(base.data())) return 1;
    const std::string remoteHome = base + "/remote-home";
    const std::string project = base + "/project";
    const std::string tree = project + "/tree";
    fs::create_directories(remoteHome);
    fs::create_directories(project);
    std::ofstream(project + "/file.txt") << std::string(4096, 'a');
    makeTree(tree);
    ::setenv("HOME", base.c_str(), 1);

    int status = 0;
    {
        // The sessions get their own HOME inside the temporary folder, apart from the one set for
        // this process. The enclosing block makes the proxy and then sshd go away before the
        // folder is removed.
        LoopbackSshd sshd(base + "/sshd", {{"HOME", remoteHome}});
        if (!sshd.ready()) {
            std::fprintf(stderr, "sshd did not start:\n%s\n", sshd.log().c_str());
            return 1;
        }
        // Each call starts a new ssh process and waits for it, so its time includes process start
        // and session set-up but not the connection's handshake, which is shared.
        auto runSSH = [&](std::vector<std::string> words) {
            ChildProcess::Options o;
            o.argv = sshd.remote(std::move(words));
            o.timeLimit = std::chrono::seconds(120);
            return ChildProcess::run(o);
        };
        // Open the control connection once; every command below shares it.
        runSSH({"true"});

        std::vector<double> catTimes;
        for (int i = 0; i < cats; ++i) {
            auto t0 = Clock::now();
            auto r = runSSH({"cat", project + "/file.txt"});
            catTimes.push_back(seconds(Clock::now() - t0));
            // A wrong size is reported without stopping, and the sample is kept.
            if (r.output.size() != 4096) std::fprintf(stderr, "cat returned %zu bytes\n", r.output.size());
        }

        // One ssh process carries all the calls below, so they pay for a round trip but not for
        // starting a command.
        PipedProcess proxy(sshd.remote({ORVANE_REMOTE_AGENT_BINARY, "proxy", "--project", project}));
        auto opened = proxy.call("open_workspace", {{"path", project}});
        if (!opened || !(*opened).contains("result")) {
            std::fprintf(stderr, "the agent did not answer\n");
            return 1;
        }
        std::string id = (*opened)["result"]["workspace_id"];

        auto t0 = Clock::now();
        for (int i = 0; i < reads; ++i) {
            auto r = proxy.call("read_file", {{"workspace_id", id}, {"path", "file.txt"}});
            // The size is checked in every round, so a quick error answer cannot pass for a fast
            // read.
            if (!r || (*r)["result"]["size"] != 4096) {
                std::fprintf(stderr, "read_file failed\n");
                return 1;
            }
        }
        double readSeconds = seconds(Clock::now() - t0);

        t0 = Clock::now();
        for (int i = 0; i < lists; ++i) {
            // This folder holds exactly the 100 files that makeTree wrote, which the check below
            // relies on.
            auto r = proxy.call("list_dir", {{"workspace_id", id}, {"path", "tree/d0/e0"}});
            if (!r || (*r)["result"]["entries"].size() != 100) {
                std::fprintf(stderr, "list_dir failed\n");
                return 1;
            }
        }
        double listSeconds = seconds(Clock::now() - t0);

        // How long the snapshot's bytes alone take to cross: the same size, by ssh cat.
        std::vector<double> bulkTimes;
        std::size_t snapshotBytes = 0;
        std::vector<double> snapshotTimes, findTimes;
        std::size_t entries = 0, findLines = 0;
        for (int i = 0; i < snapshots; ++i) {
            // Snapshot and find alternate, so a change in the machine's load falls on both.
            t0 = Clock::now();
            // Until the whole answer has arrived, as find's output is taken without reading it.
            auto r = proxy.callRaw("build_snapshot", {{"workspace_id", id}});
            snapshotTimes.push_back(seconds(Clock::now() - t0));
            if (!r) return 1;
            snapshotBytes = r->size();
            auto at = r->find("\"entry_count\":");
            // The count is picked out of the raw text so that parsing the large answer is not
            // needed at all; 14 is the length of the searched key with its quotes and colon, and
            // strtoull stops at the first character that is not a digit.
            entries = at == std::string::npos ? 0 : std::strtoull(r->c_str() + at + 14, nullptr, 10);

            t0 = Clock::now();
            auto f = runSSH({"find", tree});
            findTimes.push_back(seconds(Clock::now() - t0));
            // find prints one line per path, folders and the root included: 20,000 files + 200 +
            // 20 + 1 = 20,221 lines.
            findLines = static_cast<std::size_t>(std::count(f.output.begin(), f.output.end(), '\n'));
        }

        // Written only now because its size comes from the last snapshot, and so that it was not
        // in the project while the snapshots were taken.
        std::ofstream(project + "/bulk.bin") << std::string(snapshotBytes, 'b');
        for (int i = 0; i < snapshots; ++i) {
            t0 = Clock::now();
            runSSH({"cat", project + "/bulk.bin"});
            bulkTimes.push_back(seconds(Clock::now() - t0));
        }

        double catMedian = median(catTimes);
        // A mean over all calls, set against the median of the cat times. If cat took 20 ms and a
        // read 1 ms, the speedup would be 20 and the goal met.
        double readPerCall = readSeconds / reads;
        double snapshotMedian = median(snapshotTimes);
        double findMedian = median(findTimes);
        std::printf("ssh cat (fresh command, shared control connection): %8.2f ms per file (median of %d)\n",
                    catMedian * 1000, cats);
        std::printf("read_file through the proxy:                        %8.3f ms per call, %8.0f calls/s\n",
                    readPerCall * 1000, reads / readSeconds);
        std::printf("list_dir (100 entries) through the proxy:           %8.3f ms per call, %8.0f calls/s\n",
                    listSeconds / lists * 1000, lists / listSeconds);
        std::printf("build_snapshot of %zu entries:                   %8.1f ms (median of %d)\n", entries,
                    snapshotMedian * 1000, snapshots);
        std::printf("ssh find of the same tree (%zu lines):           %8.1f ms (median of %d)\n", findLines,
                    findMedian * 1000, snapshots);
        std::printf("ssh cat of %zu bytes (the snapshot's size):      %8.1f ms (median of %d)\n",
                    snapshotBytes, median(bulkTimes) * 1000, snapshots);
        double readSpeedup = catMedian / readPerCall;
        double snapshotRatio = snapshotMedian / findMedian;
        std::printf("read_file vs ssh cat: %.1fx faster (goal: at least 10x) %s\n", readSpeedup,
                    readSpeedup >= 10 ? "met" : "MISSED");
        std::printf("snapshot vs find:     %.2fx the time (goal: at most 1.5x) %s\n", snapshotRatio,
                    snapshotRatio <= 1.5 ? "met" : "MISSED");

        // Asks the agent to stop while the proxy and sshd are still there to carry the request.
        proxy.call("shutdown");
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return status;
}
