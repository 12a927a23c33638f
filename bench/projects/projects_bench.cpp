// Prints one line per goal, ending in "met" or "missed".
#include "projects/OrvaneProjectStore.h"
#include "projects/devservers/DevServerWatcher.h"
#include "projects/worktrees/GitRunner.h"
#include "projects/worktrees/LocalGitWorktreeService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

// Measures project store loading and saving, worktree creation and the dev-server scan, and prints
// the median of each against its goal. The steps run in order inside one temporary directory: a
// store is filled and written, loaded repeatedly, then changed repeatedly, and after that a git
// repository is built for the worktree comparison. A missed goal shows only in the printed text,
// while a lost project or a failed worktree ends the run with 1.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy to sort and needs at least one value. For 15 samples it returns index 7, the true
// middle.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A failure is only reported on standard error; the caller goes on.
void git(std::vector<std::string> args, const fs::path& dir) {
    args.insert(args.begin(), "git");
    auto r = GitRunner::run(args, dir);
    if (!r.succeeded()) std::fprintf(stderr, "git failed: %s\n", r.standardError.c_str());
}

// One dev-server scan of 200 idle panes, as the watcher's worker thread runs it.
double devServerScan() {
    std::vector<pid_t> children;
    std::map<UUID, pid_t> foregrounds;
    for (int i = 0; i < 200; ++i) {
        // The child does nothing but sleep until it is killed. _exit keeps it from flushing the
        // parent's copied output buffers or running its exit handlers.
        pid_t pid = ::fork();
        if (pid == 0) {
            ::pause();
            ::_exit(0);
        }
        children.push_back(pid);
        foregrounds[UUID::random()] = pid;
    }
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        auto t0 = Clock::now();
        auto result = DevServerWatcher::scan(foregrounds, ::getpid());
        times.push_back(ms(Clock::now() - t0));
        // Each pane should get an entry even though nothing is listening; a short result is
        // reported, but its time still counts.
        if (!result || result->size() != 200) std::fprintf(stderr, "the scan missed panes\n");
    }
    // Each child is also waited for, so no zombies are left behind.
    for (pid_t pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return median(times);
}

} // namespace

int main() {
    char tmpl[] = "/tmp/orvane-projects-bench-XXXXXX";
    fs::path base = ::mkdtemp(tmpl);
    fs::path storeDir = base / "store";
    fs::create_directories(storeDir);
    {
        // The inner scope destroys this store before the timed loads open the same directory.
        OrvaneProjectStore store(storeDir);
        for (int p = 0; p < 500; ++p) {
            auto project = store.createProject("Project " + std::to_string(p), "/srv/project-" + std::to_string(p));
            // Odd-numbered tasks get a worktree and even ones the project path, so both kinds of
            // workspace are stored: 500 * 10 = 5,000 tasks.
            for (int t = 0; t < 10; ++t)
                store.addTask(project.id, "Task " + std::to_string(t), TaskKind::terminal,
                              t % 2 ? TaskWorkspace::ofWorktree({"/w/p" + std::to_string(p) + "/t" + std::to_string(t),
                                                                 "orvane/t" + std::to_string(t), true})
                                    : TaskWorkspace::projectPath(),
                              std::string("claude"));
        }
        store.writeNow();
    }
    std::vector<double> loads, saves;
    for (int i = 0; i < 15; ++i) {
        auto t0 = Clock::now();
        // Only construction is timed; the store is destroyed at the end of the round, after the
        // time has been taken.
        auto store = std::make_unique<OrvaneProjectStore>(storeDir);
        loads.push_back(ms(Clock::now() - t0));
        if (store->projects().size() != 500) return std::fprintf(stderr, "load lost projects\n"), 1;
    }
    // A running store: its first write after start encodes everything once; later ones
    // encode only the project that changed.
    OrvaneProjectStore running(storeDir);
    running.writeNow();
    for (int i = 0; i < 15; ++i) {
        // A different project is changed in each round, and the time covers both the rename and
        // the write to disk.
        auto& p = running.projects()[i];
        auto t1 = Clock::now();
        running.renameTask(p.tasks[0].id, p.id, "Renamed " + std::to_string(i));
        running.writeNow();
        saves.push_back(ms(Clock::now() - t1));
    }
    double load = median(loads), save = median(saves);
    std::printf("store load, 500 projects / 5,000 tasks: %.1f ms (goal < 50 ms) %s\n", load,
                load < 50 ? "met" : "missed");
    std::printf("one change saved: %.1f ms (goal < 20 ms) %s\n", save, save < 20 ? "met" : "missed");

    // A repository with a few hundred files, so the checkout is real work.
    fs::path repo = base / "repo";
    fs::create_directories(repo / "src");
    git({"init", "-q", "-b", "main"}, repo);
    for (int i = 0; i < 300; ++i) std::ofstream(repo / "src" / ("f" + std::to_string(i) + ".txt")) << std::string(2000, 'x');
    git({"add", "."}, repo);
    // The identity is given on the command line so the commit works on a machine without a git
    // configuration.
    git({"-c", "user.email=b@example.org", "-c", "user.name=B", "commit", "-q", "-m", "files"}, repo);
    LocalGitWorktreeService service;
    std::vector<double> ours, bare;
    for (int i = 0; i < 9; ++i) {
        // Every round needs its own folder and branch names, since git refuses to create a branch
        // that already exists.
        auto n = std::to_string(i);
        auto t0 = Clock::now();
        git({"worktree", "add", "--no-track", "-b", "bare-" + n, "--", (base / "bare" / n).string(), "main"}, repo);
        bare.push_back(ms(Clock::now() - t0));
        auto t1 = Clock::now();
        auto made = service.create(repo.string(), (base / "ours" / n).string(), "orvane/t" + n, std::nullopt, false);
        // Setup with an empty hook is part of our time, as the whole step is compared with the
        // single git command. At 12 ms against 10 ms the ratio is 1.2, which still meets the goal.
        service.applySetup(repo.string(), (base / "ours" / n).string(), ProjectSetupHook{});
        ours.push_back(ms(Clock::now() - t1));
        if (!made) return std::fprintf(stderr, "%s\n", made.error().description().c_str()), 1;
    }
    double o = median(ours), b = median(bare), ratio = o / b;
    std::printf("task worktree: ours %.1f ms, bare git worktree add %.1f ms, ratio %.2f (goal <= 1.2) %s\n", o, b,
                ratio, ratio <= 1.2 ? "met" : "missed");
    double scan = devServerScan();
    // Every 5 s: under 50 ms keeps the idle scan below 1 % of a core (reading /proc/net/tcp once
    // per pane cost about 2.4 s here).
    std::printf("dev-server scan of 200 idle panes: %.2f ms (goal < 50 ms) %s\n", scan, scan < 50 ? "met" : "missed");
    // With an error code, a failed clean-up does not throw after the results have been printed.
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
