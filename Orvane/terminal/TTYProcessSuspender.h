#pragma once

// Pausing a tab stops every process on its terminals with job-control signals and continues
// them later. The ledger remembers what was stopped, so processes a crashed run left stopped
// are continued at the next launch.
#include "OrvaneUUID.h"

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

struct TTYProcess {
    pid_t pid = 0;
    pid_t ppid = 0;
    int tdev = -1;
    pid_t pgid = 0;
    bool isStopped = false;
    // Microseconds since 1970: with the pid, it names one process across time.
    std::uint64_t startTime = 0;
    bool operator==(const TTYProcess&) const = default;
};

namespace TTYProcessSuspender {
std::vector<TTYProcess> processTable();
std::vector<TTYProcess> processesOnTTY(int tdev, const std::vector<TTYProcess>& table);
std::optional<pid_t> shellPID(const std::vector<TTYProcess>& rows);
// Jobs from the outermost inwards, the shell last; continuing runs it the other way round.
std::vector<pid_t> stopOrder(const std::vector<TTYProcess>& rows, std::optional<pid_t> shell);
std::vector<pid_t> continueOrder(const std::vector<TTYProcess>& rows, std::optional<pid_t> shell,
                                 const std::set<pid_t>& keepingStopped);
void send(int signal, const std::vector<pid_t>& pids);
std::optional<std::uint64_t> startTime(pid_t pid);
// The terminal device a process controls, as the process table gives it.
std::optional<int> ttyOf(pid_t pid);
} // namespace TTYProcessSuspender

struct PausedProcessLedger {
    struct Process {
        pid_t pid = 0;
        std::uint64_t startTime = 0;
        bool operator==(const Process&) const = default;
    };
    struct Terminal {
        int tty = -1;
        std::vector<Process> processes; // continue order, shell first
        bool operator==(const Terminal&) const = default;
    };
    struct Entry {
        UUID tabID;
        std::vector<Terminal> terminals;
        std::optional<Process> owner;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;

    static std::filesystem::path defaultPath();
    static std::optional<PausedProcessLedger> decode(const std::string& text);
    std::string encode() const;
    static PausedProcessLedger load(const std::filesystem::path& file);
    void save(const std::filesystem::path& file) const;
    void set(std::vector<Terminal> terminals, const UUID& tabID, std::optional<Process> owner);

    std::vector<pid_t> pidsToContinue(const std::vector<TTYProcess>& table) const;
    std::vector<pid_t> stillTheSame(const std::vector<pid_t>& pids, const std::vector<TTYProcess>& table) const;

    // At launch: entries of runs that are gone have their stopped processes continued and hung
    // up. A ledger that cannot be read is kept aside beside it, and the processes it still names
    // are continued all the same. Returns the pids continued.
    static std::vector<pid_t> recoverAfterCrash(
        const std::filesystem::path& file,
        const std::function<std::vector<TTYProcess>()>& table = TTYProcessSuspender::processTable,
        const std::function<void(const std::vector<pid_t>&)>& resume =
            [](const std::vector<pid_t>& p) { TTYProcessSuspender::send(SIGCONT, p); },
        const std::function<void(const std::vector<pid_t>&)>& hangUp =
            [](const std::vector<pid_t>& p) { TTYProcessSuspender::send(SIGHUP, p); });
};

// Stops the processes of the given terminals (by one process on each) and records them for
// the tab; resume continues what was recorded, when they are still the same processes.
void pauseTabProcesses(const UUID& tabID, const std::vector<pid_t>& shells,
                       const std::filesystem::path& ledger = PausedProcessLedger::defaultPath());
void resumeTabProcesses(const UUID& tabID, const std::filesystem::path& ledger = PausedProcessLedger::defaultPath());

} // namespace orvane
