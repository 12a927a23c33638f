/*
 * Starts a real ssh server for tests and builds the command lines that reach it. The constructor
 * does all the work in order: keys, a port, the server and client configuration, then the server
 * process and a wait until it accepts connections. Tests check ready() first and then run the
 * argument lists from sshArgs() or remote(), which refer to the generated client configuration.
 * The destructor ends the shared client connection before it stops the server.
 */
#pragma once

// A throw-away sshd on a free loopback port, with its own host key, one user key and
// a private client configuration that shares one control connection.
#include "ChildProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::agent::testing {

class LoopbackSshd {
public:
    // folder: a private folder for keys, configuration and the sessions' HOME.
    // sessionEnvironment: variables sshd sets in every session (HOME among them).
    LoopbackSshd(const std::string& folder, const std::map<std::string, std::string>& sessionEnvironment)
        : folder_(folder) {
        namespace fs = std::filesystem;
        fs::create_directories(folder_);
        ::chmod(folder_.c_str(), 0700);
        // sshd wants its privilege-separation folder; on a bare CI image it may be missing.
        fs::create_directories("/run/sshd");
        // Both key pairs must exist before the files below are written, because their public
        // halves are copied into authorized_keys and known_hosts.
        keygen(folder_ + "/host_key");
        keygen(folder_ + "/user_key");
        std::filesystem::copy_file(folder_ + "/user_key.pub", folder_ + "/authorized_keys",
                                   fs::copy_options::overwrite_existing);
        // The port has to be known first, since the server configuration, known_hosts and the
        // client configuration all contain it.
        port_ = freePort();
        const passwd* pw = ::getpwuid(::getuid());
        // An account without a passwd entry has no name to look up, so root is used.
        user_ = pw ? pw->pw_name : "root";

        std::ofstream config(folder_ + "/sshd_config");
        config << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << folder_ << "/host_key\n"
               << "AuthorizedKeysFile " << folder_ << "/authorized_keys\n"
               << "UsePAM no\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
               << "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\nPidFile " << folder_
               << "/sshd.pid\n"
               << "MaxSessions 50\nMaxStartups 50\nLogLevel ERROR\n";
        // All variables go on one SetEnv line, separated by spaces and unquoted, so a value must
        // not contain a space.
        if (!sessionEnvironment.empty()) {
            config << "SetEnv";
            for (const auto& [k, v] : sessionEnvironment)
                config << " " << k << "=" << v;
            config << "\n";
        }
        // Closing writes the buffered text out. The server reads the file as soon as it starts.
        config.close();

        // A public key line is type, key and comment. Cutting at the last space drops the comment:
        // "ssh-ed25519 KEY me@host" becomes "ssh-ed25519 KEY". The brackets around the address are
        // the known_hosts form for a port other than 22.
        std::string hostKey = readFile(folder_ + "/host_key.pub");
        std::ofstream known(folder_ + "/known_hosts");
        known << "[127.0.0.1]:" << port_ << " " << hostKey.substr(0, hostKey.rfind(' ')) << "\n";
        known.close();

        std::ofstream client(folder_ + "/ssh_config");
        // BatchMode stops ssh from prompting, so a wrong key fails instead of hanging the test.
        // The first connection becomes the master, later ones go through its socket, and it stays
        // for 60 seconds after the last session. %C is a hash, which keeps the socket path short.
        client << "Host agenthost\n  HostName 127.0.0.1\n  Port " << port_ << "\n  User " << user_
               << "\n  IdentityFile " << folder_ << "/user_key\n  IdentitiesOnly yes\n  BatchMode yes\n"
               << "  UserKnownHostsFile " << folder_ << "/known_hosts\n  StrictHostKeyChecking yes\n"
               << "  ControlMaster auto\n  ControlPath " << folder_ << "/cm-%C\n  ControlPersist 60\n"
               << "  LogLevel ERROR\n";
        client.close();

        // sshd must be started by its absolute path. With -D it stays in the foreground, so pid_
        // remains the server's own process, and -e sends its messages to standard error, which
        // goes to the log file below.
        std::vector<std::string> argv = {"/usr/sbin/sshd", "-D", "-e", "-f", folder_ + "/sshd_config"};
        std::vector<char*> args;
        // These pointers lead into the strings of argv, which must stay unchanged until the spawn.
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::string log = folder_ + "/sshd.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // posix_spawn returns an error number and may leave the pid unset. The -1 keeps the
        // destructor from signalling a process that was never started.
        if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ready_ = pid_ > 0 && waitForPort();
    }

    ~LoopbackSshd() {
        // Close the shared control connection before sshd goes.
        ChildProcess::Options o;
        // This asks the master process to quit through its control socket. If no master is running
        // the command merely fails, and its outcome is ignored. The time limit keeps a stuck
        // client from blocking the clean-up.
        o.argv = sshArgs({"-O", "exit"});
        o.timeLimit = std::chrono::seconds(10);
        ChildProcess::run(o);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // False when the server could not be started or did not accept a connection in time; log()
    // then tells why.
    bool ready() const { return ready_; }
    std::string log() const { return readFile(folder_ + "/sshd.log"); }
    // ssh -F <config> [extra...] agenthost
    std::vector<std::string> sshArgs(std::vector<std::string> extra = {}) const {
        std::vector<std::string> argv = {"/usr/bin/ssh", "-F", folder_ + "/ssh_config"};
        // Extra options go before the host name, because ssh takes what follows the host as the
        // remote command.
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("agenthost");
        return argv;
    }
    // ssh ... agenthost -- command words
    std::vector<std::string> remote(std::vector<std::string> words) const {
        // ssh joins the words with spaces and hands them to the remote shell, so the caller must
        // quote a word that contains spaces or shell characters.
        auto argv = sshArgs();
        argv.insert(argv.end(), words.begin(), words.end());
        return argv;
    }

private:
    // A file that cannot be opened reads as an empty string.
    static std::string readFile(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Writes the private key to path and the public key to path.pub.
    static void keygen(const std::string& path) {
        ChildProcess::Options o;
        o.argv = {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path};
        ChildProcess::run(o);
    }
    // The port in addr is zero, which lets the kernel choose a free one. getsockname then reads
    // the choice back, and ntohs turns it into host byte order.
    static int freePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return ntohs(addr.sin_port);
    }
    // Tries to connect every 50 ms for up to 30 seconds. Each try uses a new socket, because one
    // whose connect failed cannot be relied on for another.
    bool waitForPort() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port_));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (ok) return true;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string folder_;
    std::string user_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace orvane::agent::testing
