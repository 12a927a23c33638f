/*
 * Stops and continues the processes on a tab's terminals, and keeps a ledger on disk of what was
 * stopped. Pausing finds the processes by terminal device, stops them and records pid and start
 * time in the order they should be continued. Resuming removes the tab's entry and continues only
 * processes whose start time still matches, since a pid alone may have passed to another process.
 * After a crash, entries whose owning app is gone are resumed and then hung up, while those of a
 * running app are kept.
 */
#include "terminal/TTYProcessSuspender.h"

#include "JSONValue.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "terminal/ProcessInspector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Boot time in microseconds since the epoch, from the btime line in seconds, read once per run. If
// it cannot be read the result is 0, and start times then count from boot. Ledgers on disk hold
// times on this base, so a change of base or unit would make their records match nothing.
std::uint64_t bootMicros() {
    static const std::uint64_t boot = [] {
        std::ifstream in("/proc/stat");
        std::string key;
        std::uint64_t value = 0;
        while (in >> key) {
            if (key == "btime" && in >> value) return std::uint64_t(value * 1000000ull);
            // Drops the rest of the line, so the next word read is again a key.
            in.ignore(1 << 20, '\n');
        }
        return std::uint64_t(0);
    }();
    return boot;
}

// Parses the stat file separately from ProcessInspector::process because the terminal device and
// an absolute start time are needed too. No row is returned for a process that has ended.
std::optional<TTYProcess> row(pid_t pid) {
    auto text = ProcessInspector::readProcFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string field; rest >> field;) f.push_back(field);
    // state(0) ppid(1) pgrp(2) session(3) tty_nr(4) ... starttime(19)
    if (f.size() < 20) return std::nullopt;
    TTYProcess p;
    p.pid = pid;
    p.ppid = std::stoi(f[1]);
    p.pgid = std::stoi(f[2]);
    int tty = std::stoi(f[4]);
    // The kernel writes 0 for no terminal; here that becomes -1, which processesOnTTY and ttyOf
    // test for.
    p.tdev = tty == 0 ? -1 : tty;
    // Only a capital T counts, meaning stopped by a signal; a small t marks a process held by a
    // tracer.
    p.isStopped = f[0] == "T";
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    // Multiplying before dividing keeps fractions of a second: 250 ticks at 100 per second are
    // 2,500,000 microseconds after boot.
    p.startTime = bootMicros() + std::stoull(f[19]) * 1000000ull / std::uint64_t(ticks > 0 ? ticks : 100);
    return p;
}

// recoverAfterCrash has a search pattern that expects pid directly followed by startTime, so these
// names and their order matter there as well.
JSONValue processJSON(const PausedProcessLedger::Process& p) { return {{"pid", p.pid}, {"startTime", p.startTime}}; }

std::optional<PausedProcessLedger::Process> processFrom(const JSONValue& v) {
    if (!v.is_object() || !v.contains("pid") || !v["pid"].is_number_integer() || !v.contains("startTime") ||
        !v["startTime"].is_number_integer())
        return std::nullopt;
    return PausedProcessLedger::Process{v["pid"].get<pid_t>(), v["startTime"].get<std::uint64_t>()};
}

} // namespace

std::vector<TTYProcess> TTYProcessSuspender::processTable() {
    std::vector<TTYProcess> out;
    for (auto& p : ProcessInspector::allProcesses())
        if (auto r = row(p.pid)) out.push_back(*r);
    return out;
}

std::vector<TTYProcess> TTYProcessSuspender::processesOnTTY(int tdev, const std::vector<TTYProcess>& table) {
    std::vector<TTYProcess> out;
    // Without this test, -1 would match every process that has no terminal, such as the system's
    // daemons.
    if (tdev == -1) return out;
    for (auto& p : table)
        if (p.tdev == tdev && p.pid > 1 && p.pid != ::getpid()) out.push_back(p);
    return out;
}

// Picks the shell among the processes of one terminal. Roots are those whose parent is not on that
// terminal; a root started by this app wins, otherwise the one with the lowest pid. There is none
// when rows is empty.
std::optional<pid_t> TTYProcessSuspender::shellPID(const std::vector<TTYProcess>& rows) {
    std::set<pid_t> pids;
    for (auto& r : rows) pids.insert(r.pid);
    std::vector<TTYProcess> roots;
    for (auto& r : rows)
        if (!pids.count(r.ppid)) roots.push_back(r);
    for (auto& r : roots)
        if (r.ppid == ::getpid()) return r.pid;
    if (roots.empty()) return std::nullopt;
    return std::min_element(roots.begin(), roots.end(), [](auto& a, auto& b) { return a.pid < b.pid; })->pid;
}

// Orders jobs by depth, parents before children and lower pids first at equal depth, with the
// shell last. With shell 50, its child 60 and grandchild 70, the order is 60, 70, 50.
std::vector<pid_t> TTYProcessSuspender::stopOrder(const std::vector<TTYProcess>& rows, std::optional<pid_t> shell) {
    std::map<pid_t, pid_t> parent;
    std::vector<pid_t> candidates;
    for (auto& r : rows) {
        if (r.pid < 2 || r.pid == ::getpid()) continue;
        // The first row for a pid wins; a duplicate would otherwise be signalled twice.
        if (parent.emplace(r.pid, r.ppid).second) candidates.push_back(r.pid);
    }
    std::vector<std::pair<int, pid_t>> jobs;
    for (pid_t pid : candidates) {
        if (shell && pid == *shell) continue;
        int depth = 0;
        // Counts the steps up to an ancestor whose parent is not in the table. The limit of 64
        // ends the walk even if the parent links form a circle.
        for (pid_t at = pid; depth < 64; ++depth) {
            auto it = parent.find(at);
            if (it == parent.end() || !parent.count(it->second)) break;
            at = it->second;
        }
        jobs.emplace_back(depth, pid);
    }
    std::sort(jobs.begin(), jobs.end());
    std::vector<pid_t> out;
    for (auto& [d, pid] : jobs) out.push_back(pid);
    // A shell that is not among the rows is not added, so only listed processes get signalled.
    if (shell && parent.count(*shell)) out.push_back(*shell);
    return out;
}

std::vector<pid_t> TTYProcessSuspender::continueOrder(const std::vector<TTYProcess>& rows, std::optional<pid_t> shell,
                                                      const std::set<pid_t>& keepingStopped) {
    // The reverse of stopping: the example 60, 70, 50 becomes 50, 70, 60, so the shell runs again
    // before its jobs do.
    auto order = stopOrder(rows, shell);
    std::reverse(order.begin(), order.end());
    // Jobs that were already stopped before the pause, for instance by the user with Ctrl-Z, must
    // stay stopped afterwards.
    std::erase_if(order, [&](pid_t p) { return keepingStopped.count(p) > 0; });
    return order;
}

void TTYProcessSuspender::send(int signal, const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        // To kill(), 0 and negative numbers mean process groups or every process, so they must not
        // get through.
        if (pid <= 1 || pid == ::getpid()) continue;
        // A process that has ended or belongs to another user is expected here and passes without
        // a message.
        if (::kill(pid, signal) != 0 && errno != ESRCH && errno != EPERM)
            std::fprintf(stderr, "[Pause] kill(%d, %d) failed: errno %d\n", pid, signal, errno);
    }
}

std::optional<std::uint64_t> TTYProcessSuspender::startTime(pid_t pid) {
    auto r = row(pid);
    return r ? std::optional(r->startTime) : std::nullopt;
}

std::optional<int> TTYProcessSuspender::ttyOf(pid_t pid) {
    auto r = row(pid);
    return r && r->tdev != -1 ? std::optional(r->tdev) : std::nullopt;
}

fs::path PausedProcessLedger::defaultPath() { return OrvaneStorageIdentity::storageRoot() / "paused" / "processes.json"; }

// All or nothing: one malformed part rejects the whole text. That lets recoverAfterCrash notice
// the damage and salvage the pids instead of silently losing some.
std::optional<PausedProcessLedger> PausedProcessLedger::decode(const std::string& text) {
    auto j = parseJSON(text);
    if (!j || !j->is_object() || !j->contains("entries") || !(*j)["entries"].is_array()) return std::nullopt;
    PausedProcessLedger l;
    for (auto& e : (*j)["entries"]) {
        if (!e.is_object() || !e.contains("tabID") || !e["tabID"].is_string() || !e.contains("terminals") ||
            !e["terminals"].is_array())
            return std::nullopt;
        auto id = UUID::parse(e["tabID"].get<std::string>());
        if (!id) return std::nullopt;
        Entry entry{*id, {}, std::nullopt};
        for (auto& t : e["terminals"]) {
            if (!t.is_object() || !t.contains("tty") || !t["tty"].is_number_integer() || !t.contains("processes") ||
                !t["processes"].is_array())
                return std::nullopt;
            Terminal term{t["tty"].get<int>(), {}};
            for (auto& p : t["processes"]) {
                auto proc = processFrom(p);
                if (!proc) return std::nullopt;
                term.processes.push_back(*proc);
            }
            entry.terminals.push_back(term);
        }
        // An entry without an owner is valid, but one with a malformed owner is not.
        if (e.contains("owner")) {
            entry.owner = processFrom(e["owner"]);
            if (!entry.owner) return std::nullopt;
        }
        l.entries.push_back(entry);
    }
    return l;
}

std::string PausedProcessLedger::encode() const {
    JSONValue list = JSONValue::array();
    for (auto& e : entries) {
        JSONValue terminals = JSONValue::array();
        for (auto& t : e.terminals) {
            JSONValue procs = JSONValue::array();
            for (auto& p : t.processes) procs.push_back(processJSON(p));
            terminals.push_back({{"tty", t.tty}, {"processes", procs}});
        }
        JSONValue entry = {{"tabID", e.tabID.uuidString()}, {"terminals", terminals}};
        if (e.owner) entry["owner"] = processJSON(*e.owner);
        list.push_back(entry);
    }
    return JSONValue{{"entries", list}}.dump();
}

// A missing or malformed file gives an empty ledger, so callers need not tell the two apart.
PausedProcessLedger PausedProcessLedger::load(const fs::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode(text).value_or(PausedProcessLedger{});
}

void PausedProcessLedger::save(const fs::path& file) const {
    std::error_code ec;
    auto folder = file.parent_path();
    // No entries means no file: it is removed, and its folder too if nothing else is in it.
    if (entries.empty()) {
        fs::remove(file, ec);
        if (fs::is_empty(folder, ec)) fs::remove(folder, ec);
        return;
    }
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    auto temporary = file;
    // The text goes to a neighbouring file first and is then renamed over the old one, so a reader
    // finds either the old ledger or the new one, not half of one.
    temporary += ".part";
    {
        // The inner block closes the stream, which writes out its buffer before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        out << encode();
        if (!out) {
            std::fprintf(stderr, "[Pause] could not write %s: the file could not be written\n", file.c_str());
            return;
        }
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    fs::rename(temporary, file, ec);
    if (ec) std::fprintf(stderr, "[Pause] could not write %s: %s\n", file.c_str(), ec.message().c_str());
}

void PausedProcessLedger::set(std::vector<Terminal> terminals, const UUID& tabID, std::optional<Process> owner) {
    // A tab has at most one entry. Passing no terminals therefore just removes it, which is how
    // resumeTabProcesses uses this.
    std::erase_if(entries, [&](const Entry& e) { return e.tabID == tabID; });
    if (!terminals.empty()) entries.push_back({tabID, std::move(terminals), owner});
}

// Lists recorded processes that are still stopped and still the same, each pid once. If pid 700
// was recorded with start time 5000000 and now shows 9000000, the number belongs to a new process
// and is skipped. A start time of 0 means unknown and matches nothing.
std::vector<pid_t> PausedProcessLedger::pidsToContinue(const std::vector<TTYProcess>& table) const {
    std::map<pid_t, const TTYProcess*> byPID;
    for (auto& r : table) byPID.emplace(r.pid, &r);
    std::vector<pid_t> out;
    for (auto& e : entries)
        for (auto& t : e.terminals)
            for (auto& p : t.processes) {
                auto it = byPID.find(p.pid);
                if (p.pid < 2 || p.startTime == 0 || it == byPID.end()) continue;
                if (it->second->startTime != p.startTime || !it->second->isStopped) continue;
                if (std::find(out.begin(), out.end(), p.pid) == out.end()) out.push_back(p.pid);
            }
    return out;
}

// Filters pids by start time and keeps their order. Unlike pidsToContinue it does not ask whether
// they are stopped, because recoverAfterCrash calls it after they have been resumed.
std::vector<pid_t> PausedProcessLedger::stillTheSame(const std::vector<pid_t>& pids,
                                                     const std::vector<TTYProcess>& table) const {
    std::map<pid_t, std::uint64_t> recorded, now;
    for (auto& e : entries)
        for (auto& t : e.terminals)
            for (auto& p : t.processes) recorded.emplace(p.pid, p.startTime);
    for (auto& r : table) now.emplace(r.pid, r.startTime);
    std::vector<pid_t> out;
    for (pid_t pid : pids) {
        auto a = recorded.find(pid);
        auto b = now.find(pid);
        if (a != recorded.end() && b != now.end() && a->second != 0 && a->second == b->second) out.push_back(pid);
    }
    return out;
}

std::vector<pid_t> PausedProcessLedger::recoverAfterCrash(const fs::path& file,
                                                          const std::function<std::vector<TTYProcess>()>& table,
                                                          const std::function<void(const std::vector<pid_t>&)>& resume,
                                                          const std::function<void(const std::vector<pid_t>&)>& hangUp) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return {};
    auto rows = table();
    // Returns before the save at the end, so the ledger stays on disk and the processes are not
    // forgotten.
    if (rows.empty()) {
        std::fprintf(stderr, "[Pause] process table unreadable, paused processes left for the next launch\n");
        return {};
    }
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = decode(text);
    PausedProcessLedger ledger;
    if (decoded) {
        ledger = *decoded;
    } else {
        // Unreadable: kept aside for a person to look at, and every process it still names by pid
        // and start time is treated as orphaned, so nothing stays stopped because of a bad file.
        auto aside = file;
        aside += ".unreadable-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                     std::chrono::system_clock::now().time_since_epoch())
                                                     .count());
        fs::copy_file(file, aside, fs::copy_options::overwrite_existing, ec);
        std::fprintf(stderr, "[Pause] the ledger could not be read; kept aside as %s\n", aside.c_str());
        Terminal salvage;
        // Finds pid and start time pairs anywhere in the damaged text. An owner's pair matches as
        // well; pidsToContinue later drops what is not stopped or no longer the same.
        static const std::regex pair(R"re("pid"\s*:\s*(\d+)\s*,\s*"startTime"\s*:\s*(\d+))re");
        for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it)
            salvage.processes.push_back({std::stoi((*it)[1]), std::stoull((*it)[2])});
        // The tab is unknown, so a random id stands in. Without an owner the entry counts as
        // orphaned below.
        if (!salvage.processes.empty()) ledger.entries.push_back({UUID::random(), {salvage}, std::nullopt});
    }
    std::map<pid_t, std::uint64_t> running;
    for (auto& r : rows) running.emplace(r.pid, r.startTime);
    PausedProcessLedger kept, orphaned;
    for (auto& e : ledger.entries) {
        // The start time has to match too, or an unrelated process that got the owner's old pid
        // would keep these tabs stopped.
        bool ownerAlive = e.owner && e.owner->pid >= 2 && e.owner->startTime != 0 &&
                          running.count(e.owner->pid) && running[e.owner->pid] == e.owner->startTime;
        (ownerAlive ? kept : orphaned).entries.push_back(e);
    }
    if (!kept.entries.empty())
        std::fprintf(stderr, "[Pause] %zu paused tab(s) belong to an app still running, left alone\n",
                     kept.entries.size());
    auto pids = orphaned.pidsToContinue(rows);
    if (!pids.empty()) {
        std::fprintf(stderr, "[Pause] ending %zu process(es) left stopped by a previous run\n", pids.size());
        // Resuming comes first because a stopped process does not act on a hang-up until it is
        // continued. The table is then read again, so a process that ended in between is not
        // signalled under a reused pid.
        resume(pids);
        auto same = orphaned.stillTheSame(pids, table());
        if (!same.empty()) hangUp(same);
    }
    // Orphaned entries are dropped here, and with nothing kept the file itself goes away.
    kept.save(file);
    return pids;
}

void pauseTabProcesses(const UUID& tabID, const std::vector<pid_t>& shells, const fs::path& ledgerPath) {
    auto table = TTYProcessSuspender::processTable();
    std::vector<PausedProcessLedger::Terminal> terminals;
    for (pid_t shell : shells) {
        auto tty = TTYProcessSuspender::ttyOf(shell);
        if (!tty) continue;
        auto rows = TTYProcessSuspender::processesOnTTY(*tty, table);
        auto shellPID = TTYProcessSuspender::shellPID(rows);
        // Must be collected before the signal is sent, since afterwards everything on the terminal
        // looks stopped.
        std::set<pid_t> alreadyStopped;
        for (auto& r : rows)
            if (r.isStopped) alreadyStopped.insert(r.pid);
        TTYProcessSuspender::send(SIGSTOP, TTYProcessSuspender::stopOrder(rows, shellPID));
        // A child started between reading the table and stopping its shell is stopped too: its
        // exit would leave the shell's group orphaned, and the kernel continues such a group.
        for (int pass = 0; pass < 5; ++pass) {
            auto now = TTYProcessSuspender::processesOnTTY(*tty, TTYProcessSuspender::processTable());
            std::vector<TTYProcess> late;
            for (auto& r : now)
                if (!r.isStopped && std::none_of(rows.begin(), rows.end(), [&](auto& o) { return o.pid == r.pid; }))
                    late.push_back(r);
            if (late.empty()) break;
            std::vector<pid_t> pids;
            for (auto& r : late) pids.push_back(r.pid);
            TTYProcessSuspender::send(SIGSTOP, pids);
            // Late processes join rows so that the next pass does not count them as new and the
            // ledger records them too.
            rows.insert(rows.end(), late.begin(), late.end());
        }
        PausedProcessLedger::Terminal t{*tty, {}};
        std::map<pid_t, std::uint64_t> starts;
        for (auto& r : rows) starts.emplace(r.pid, r.startTime);
        // Stored in the order for continuing, so resuming can follow the list without knowing
        // which process is the shell.
        for (pid_t pid : TTYProcessSuspender::continueOrder(rows, shellPID, alreadyStopped))
            t.processes.push_back({pid, starts.count(pid) ? starts[pid] : 0});
        terminals.push_back(t);
    }
    auto ledger = PausedProcessLedger::load(ledgerPath);
    auto self = ::getpid();
    // Replaces any earlier entry of this tab. Naming this process as owner makes a second running
    // copy of the app leave the entry alone in recoverAfterCrash.
    ledger.set(terminals, tabID,
               PausedProcessLedger::Process{self, TTYProcessSuspender::startTime(self).value_or(0)});
    ledger.save(ledgerPath);
}

void resumeTabProcesses(const UUID& tabID, const fs::path& ledgerPath) {
    auto ledger = PausedProcessLedger::load(ledgerPath);
    // The tab's entries are copied out before set() removes them, because stillTheSame below needs
    // their recorded start times.
    PausedProcessLedger mine;
    for (auto& e : ledger.entries)
        if (e.tabID == tabID) mine.entries.push_back(e);
    ledger.set({}, tabID, std::nullopt);
    ledger.save(ledgerPath);
    // Only the processes still the same as when they were stopped are continued, shell first.
    auto table = TTYProcessSuspender::processTable();
    std::vector<pid_t> order;
    for (auto& e : mine.entries)
        for (auto& t : e.terminals)
            for (auto& p : t.processes) order.push_back(p.pid);
    TTYProcessSuspender::send(SIGCONT, mine.stillTheSame(order, table));
}

} // namespace orvane
