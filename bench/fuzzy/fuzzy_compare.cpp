// Times our filter against `fzf --filter` as whole processes over the same path list, one
// process per query for each, and prints the time ratio (ours / fzf).
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs two filter programs in turn on each query, both reading the same path list from a file, and
// compares the wall time of the whole processes. main passes each command line to runTimed, which
// spawns it with its output discarded and returns seconds, or a negative value that ends the run.
// Only the second round's totals make the ratio, where a value below 1 means ours took less time.
extern char** environ;

namespace {

double runTimed(const std::vector<std::string>& argv, const char* inputFile) {
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which stay alive until the child has been waited
    // for; posix_spawnp needs a null pointer after the last one.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, inputFile, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Timed from just before the spawn to the child's exit, so process start and reading the list
    // are included.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <our filter> <paths file> [query...]\n", argv[0]);
        return 2;
    }
    std::string ours = argv[1];
    const char* paths = argv[2];
    std::vector<std::string> queries;
    for (int i = 3; i < argc; ++i)
        queries.push_back(argv[i]);
    if (queries.empty())
        queries = {"main",    "cfg",      "libgtk",   "readme", "pyinit",
                   "xmlpars", "Makefile", "icon png", "sysctl", "utf8"};

    double oursTotal = 0, fzfTotal = 0;
    for (int round = 0; round < 2; ++round) { // the first round warms the page cache
        oursTotal = fzfTotal = 0;
        for (const auto& q : queries) {
            double a = runTimed({ours, q}, paths);
            double b = runTimed({"fzf", "--filter", q}, paths);
            if (a < 0 || b < 0) return 1;
            oursTotal += a;
            fzfTotal += b;
            if (round == 1) std::printf("%-12s ours %7.1f ms   fzf %7.1f ms\n", q.c_str(), a * 1e3, b * 1e3);
        }
    }
    std::printf("total        ours %7.1f ms   fzf %7.1f ms   ratio %.3f\n", oursTotal * 1e3, fzfTotal * 1e3,
                oursTotal / fzfTotal);
    return 0;
}
