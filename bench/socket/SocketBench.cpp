// Round trips per second of "status.ping" on one authenticated connection and of whole
// `orvane-cli status` processes, each beside the same round trip through tmux
// (`display-message -p x` in control mode on one connection, and as a whole client process).
#include "ipc/IPCFraming.h"
#include "ipc/OrvaneIPCServer.h"

#include "AtomicFileWriter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

// Compares an IPC server running inside this process with a tmux server started for the run, both
// kept under a temporary home folder. main starts the two, then times requests over one open
// connection to each, and after that whole client processes run one after another. Each request
// waits for its answer before the next is sent, so the rates reflect latency and not parallel
// load. A rate of 0 means that a step failed or was skipped.
double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A write may take fewer bytes than offered, so the loop goes on from where the last one stopped.
// An error or a zero return ends it with false.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Runs argv to completion with output discarded; the exit status.
int run(const std::vector<std::string>& args) {
    // These pointers borrow the strings in args, which stay alive until the child has been waited
    // for. args must hold at least the program name.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Both a failed start and a child ended by a signal give -1, so callers need only test for 0.
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double socketRoundTrips(const std::filesystem::path& socketPath, const std::string& token, int count) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and one byte is held back, so the path keeps its closing null.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return 0;
    IPCFraming::FrameDecoder decoder;
    char buffer[65536];
    auto roundTrip = [&](const std::string& frame) {
        if (!writeAll(fd, frame)) return false;
        // Asks the decoder first and reads only when it holds no whole frame, as a reply may
        // arrive in pieces. Any complete frame counts as the reply, so only one request may be
        // under way at a time.
        while (true) {
            if (decoder.next()) return true;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return false;
            decoder.append(buffer, static_cast<std::size_t>(n));
        }
    };
    IPCRequest auth;
    auth.id = 1;
    auth.method = "auth";
    auth.params = JSONValue{{"token", token}};
    if (!roundTrip(*IPCFraming::frame(auth))) return 0;
    IPCRequest ping;
    ping.id = 2;
    ping.method = "status.ping";
    // Framed once, so building the request is not part of the timed trips.
    const std::string frame = *IPCFraming::frame(ping);
    for (int i = 0; i < 2000; ++i)
        roundTrip(frame); // warm-up
    auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (!roundTrip(frame)) return 0;
    double rate = count / seconds(start);
    ::close(fd);
    return rate;
}

// tmux control mode: one client connection, one command and its %begin/%end block per trip.
double tmuxControlRoundTrips(const std::string& tmuxSocket, int count) {
    int toTmux[2], fromTmux[2];
    if (::pipe(toTmux) != 0 || ::pipe(fromTmux) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toTmux[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromTmux[1], 1);
    // The child must drop its copies of the parent's ends: while it held the write end of its own
    // input, it would never see that input close. The parent closes the other two after the spawn,
    // so its reads end when tmux exits.
    posix_spawn_file_actions_addclose(&actions, toTmux[1]);
    posix_spawn_file_actions_addclose(&actions, fromTmux[0]);
    const char* argv[] = {"tmux", "-S", tmuxSocket.c_str(), "-C", "attach", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "tmux", &actions, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toTmux[0]);
    ::close(fromTmux[1]);
    std::string pending;
    char buffer[65536];
    auto waitEnd = [&] {
        while (true) {
            auto end = pending.find("\n%end");
            auto error = pending.find("\n%error");
            // npos is the largest value, so min picks whichever marker was found, or the earlier
            // of two, and stays npos when there is neither.
            auto found = std::min(end, error);
            if (found != std::string::npos) {
                // The marker's own line must be complete before it is removed. In "%begin
                // 1\nx\n%end 1\n" the marker is found at 10 and the line ends at 17, so 18
                // characters go. Bytes after that stay for the next call.
                auto eol = pending.find('\n', found + 1);
                if (eol != std::string::npos) {
                    pending.erase(0, eol + 1);
                    return true;
                }
            }
            ssize_t n = ::read(fromTmux[0], buffer, sizeof buffer);
            if (n <= 0) return false;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    };
    waitEnd(); // the attach's own block
    const std::string command = "display-message -p x\n";
    // Untimed trips to warm up both sides.
    for (int i = 0; i < 200; ++i) {
        writeAll(toTmux[1], command);
        waitEnd();
    }
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!writeAll(toTmux[1], command) || !waitEnd()) return 0;
    }
    double rate = count / seconds(start);
    ::close(toTmux[1]);
    ::close(fromTmux[0]);
    ::kill(pid, SIGTERM);
    // Collecting the exit status keeps the ended client from staying behind as a zombie. The tmux
    // server lives on for the whole-process runs.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return rate;
}

double processesPerSecond(const std::vector<std::string>& args, int count) {
    // An untimed first run shows that the command works at all and warms the file cache.
    if (run(args) != 0) return 0;
    auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (run(args) != 0) return 0;
    return count / seconds(start);
}

} // namespace

// With SIGPIPE ignored, writing to a closed peer makes writeAll return false instead of ending the
// benchmark.
int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const int trips = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int processes = argc > 2 ? std::atoi(argv[2]) : 300;

    char pattern[] = "/tmp/orvane-bench-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("ORVANE_PROFILE");
    ::unsetenv("ORVANE_SOCKET");
    ::unsetenv("ORVANE_TOKEN_FILE");
    // The environment is changed before the server starts, and the children spawned later inherit
    // it.
    const auto root = home / ".orvane";
    auto& server = OrvaneIPCServer::shared();
    server.setStoragePaths(root, root / "orvane.sock");
    server.start();
    if (!server.isListening()) return 1;
    // Read only after the start, since the new home folder holds no token before then.
    auto token = readWholeFile(root / "auth-token").value_or("");

    const std::string tmuxSocket = (home / "tmux.sock").string();
    // Its own socket and an empty configuration keep this server apart from any tmux the user is
    // running.
    bool haveTmux =
        run({"tmux", "-S", tmuxSocket, "-f", "/dev/null", "new-session", "-d", "-s", "bench"}) == 0;

    double orvaneTrips = socketRoundTrips(root / "orvane.sock", token, trips);
    // A tenth of the trips, 20000 by default; the results are rates, so they still compare.
    double tmuxTrips = haveTmux ? tmuxControlRoundTrips(tmuxSocket, trips / 10) : 0;
    fmt::print("one connection:   status.ping {:>10.0f} round trips/s   tmux control mode display-message "
               "{:>10.0f}/s\n",
               orvaneTrips, tmuxTrips);

    double cliRate = 0;
    if (std::filesystem::exists(ORVANE_CLI_PATH))
        cliRate = processesPerSecond({ORVANE_CLI_PATH, "status"}, processes);
    double tmuxRate =
        haveTmux ? processesPerSecond({"tmux", "-S", tmuxSocket, "display-message", "-p", "x"}, processes)
                 : 0;
    // The time per run is the inverse of the rate: 250 runs/s gives 4.00 ms. A rate of 0 prints
    // 0.00 instead of dividing by zero.
    fmt::print("whole process:    orvane-cli status {:>8.1f} runs/s ({:.2f} ms)   tmux display-message -p x "
               "{:>8.1f} runs/s ({:.2f} ms)\n",
               cliRate, cliRate > 0 ? 1000.0 / cliRate : 0.0, tmuxRate,
               tmuxRate > 0 ? 1000.0 / tmuxRate : 0.0);

    // Must come before the home folder is removed, because the socket used to reach the server
    // lies in it.
    if (haveTmux) run({"tmux", "-S", tmuxSocket, "kill-server"});
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
