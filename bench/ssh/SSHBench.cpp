// Our SSH command lines beside plain ssh against a loopback sshd:
//  - a fourth pane's command over a live control master vs "ssh -o ControlPath=... true";
//  - a cold connect that leaves a master behind vs a plain "ssh host true".
//
//   ssh_bench [--runs N]
#include "LoopbackSshd.h"
#include "ssh/SSHCommandBuilder.h"
#include "ssh/SSHConnectionManager.h"
#include "ssh/Subprocess.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace orvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Times one command from spawn to exit in wall-clock seconds. A nonzero exit status ends the whole
// benchmark, so a failed run never enters a sample.
double timed(const std::vector<std::string>& argv) {
    auto start = Clock::now();
    auto r = Subprocess::run(argv, std::chrono::seconds(30));
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (r.exitStatus != 0) {
        std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.standardError.c_str());
        std::exit(1);
    }
    return s;
}

// Takes the samples by value, so sorting leaves the caller's order alone. With an even count it
// picks the upper of the two middle values: four samples give v[2]. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 5.5 ms against 5.0 ms is 1.10x and counts as met; 6.5 ms against 5.0 ms is 1.30x and counts as
// missed. A missed goal is only printed and leaves the exit status alone.
void report(const char* goal, double ours, double plain) {
    double ratio = ours / plain;
    std::printf("%s: ours %.1f ms, plain ssh %.1f ms, %.2fx (goal 1.2x) %s\n", goal, ours * 1000, plain * 1000,
                ratio, ratio <= 1.2 ? "met" : "missed");
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    // Stops one short of the end so that argv[i + 1] exists. Text that is not a number becomes 0
    // and is then raised to 3.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(3, std::atoi(argv[i + 1]));

    fs::path dir = fs::path("/tmp") / ("osshb" + std::to_string(::getpid()));
    fs::create_directories(dir / "home");
    setenv("HOME", (dir / "home").c_str(), 1);
    int status = 0;
    {
        // This scope closes before the folder is removed, so the sshd object is destroyed while
        // its files still exist.
        agent::testing::LoopbackSshd sshd((dir / "sshd").string(), {});
        if (!sshd.ready()) {
            std::fprintf(stderr, "sshd did not start: %s\n", sshd.log().c_str());
            return 1;
        }
        SSHConnectionInfo info;
        info.host = "agenthost";
        info.configFile = (dir / "sshd" / "ssh_config").string();
        auto key = SSHConnectionManager::connectionKey(info.host, info.user, info.port);
        info.controlSocketPath = SSHConnectionManager::uniqueSocketPath(dir / "cs", key);

        // A live master with three panes' sessions on it.
        auto masterCommand = SSHCommandBuilder::overControlSocket(info, "true", true).argv;
        std::vector<std::string> master = {SSHCommandBuilder::sshProgram()};
        auto o = SSHCommandBuilder::connectionOptions(info);
        master.insert(master.end(), o.begin(), o.end());
        // With -N there is no remote command and -f sends ssh to the background after
        // authentication, so timed returns while the master lives on.
        master.insert(master.end(), {"-o", "ControlMaster=yes", "-o", "ControlPersist=60", "-fN", "--", "agenthost"});
        timed(master);
        for (int pane = 0; pane < 3; ++pane)
            timed(masterCommand);

        std::vector<double> ours, plain;
        std::vector<std::string> plainOverMaster = {"/usr/bin/ssh", "-F", *info.configFile, "-o",
                                                    "ControlPath=" + info.controlSocketPath, "agenthost", "true"};
        // The two commands alternate, so a change in machine load falls on both samples.
        for (int i = 0; i < runs; ++i) {
            ours.push_back(timed(masterCommand));
            plain.push_back(timed(plainOverMaster));
        }
        report("fourth pane over a live master", median(ours), median(plain));
        SSHConnectionManager::closeMaster(info);

        // Cold: no master yet; ours starts one that stays for the next panes.
        ours.clear();
        plain.clear();
        // ControlPath=none turns connection sharing off, so each plain run pays for a full
        // connect.
        std::vector<std::string> plainCold = {"/usr/bin/ssh", "-F", *info.configFile, "-o", "ControlPath=none",
                                              "agenthost", "true"};
        for (int i = 0; i < runs; ++i) {
            info.controlSocketPath = SSHConnectionManager::uniqueSocketPath(dir / "cs", key);
            std::vector<std::string> cold = {SSHCommandBuilder::sshProgram()};
            auto co = SSHCommandBuilder::connectionOptions(info);
            cold.insert(cold.end(), co.begin(), co.end());
            // ControlMaster=auto becomes the master when none answers on the socket, and
            // ControlPersist keeps it after "true" has ended.
            cold.insert(cold.end(), {"-o", "ControlMaster=auto", "-o", "ControlPersist=60", "--", "agenthost", "true"});
            ours.push_back(timed(cold));
            // Closed outside the timed span, so the next round starts without this master.
            SSHConnectionManager::closeMaster(info);
            plain.push_back(timed(plainCold));
        }
        report("cold connect", median(ours), median(plain));
    }
    fs::remove_all(dir);
    return status;
}
