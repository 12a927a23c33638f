/*
 * Carries one agent hook's JSON payload from standard input to the workspace's Unix socket, as an
 * auth request followed by one activity or notification request. The socket and token files are
 * looked for before input is read, and the connection is made only once payload and token are
 * usable; a check that fails ends the run silently. Replies are waited for, but their content is
 * not examined. Time is limited for the socket, for standard input and, by an alarm, for the whole
 * run.
 */
#include "HookForwarder.h"

#include "AtomicFileWriter.h"

#include "HookPayload.h"
#include "HookText.h"
#include "JSONValue.h"
#include "NotificationContext.h"
#include "OrvaneStoragePaths.h"
#include "ipc/IPCFraming.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane {

namespace {

// Each reply wait, and each write, ends after this long at most.
constexpr int kSocketTimeLimitMs = 2000;
// The length comes from the peer as four bytes, which could ask for almost 4 GB; this bound is
// checked before the buffer is allocated.
constexpr std::uint32_t kLargestReplyFrame = 999'999;
constexpr std::size_t kSocketPathLimit = 104; // bytes, with the terminating NUL
// A hook's payload is a few kilobytes; anything near this is not one.
constexpr std::size_t kLargestInput = 8 * 1024 * 1024;
// Counts the file's surrounding whitespace too, since trimming comes after the read.
constexpr std::size_t kLargestToken = 4096;
// Standard input held open without an end is given up after this long.
constexpr int kInputTimeLimitMs = 5000;
// Whatever else waits (a stuck tmux, a slow disk), the agent's hook is released by then.
constexpr unsigned kOverallTimeLimitSeconds = 15;

// Both are set early in runHookForwarder; until then debugLog does nothing.
bool isDebug = false;
std::filesystem::path debugLogPath;

// The monotonic clock keeps deadlines right when the system time is changed. 12 s and 345,678,901
// ns give 12345.
long long nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Opens the file anew for each line. O_APPEND puts each write at the current end, so hooks running
// at the same time do not overwrite one another. Failures are dropped, because the forwarder has
// nowhere to report them.
void debugLog(const std::string& text) {
    if (!isDebug) return;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string line = std::string("[") + stamp + "] " + text + "\n";
    // The log carries agents' messages: only the user may read it.
    int fd = ::open(debugLogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Asks only whether something is there: a socket, a FIFO or a link to a device passes as well as a
// plain file. An empty path counts as missing.
bool fileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// On success the caller owns the descriptor and has to close it.
std::optional<int> connectSocket(const std::string& path) {
    // Also keeps the copy below inside sun_path. A path of 103 bytes passes, one of 104 does not.
    if (path.size() + 1 > kSocketPathLimit) return std::nullopt;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // Set before connecting: a listener with a full backlog must not hold the hook either.
    timeval tv{kSocketTimeLimitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Zeroed first, so a NUL follows the copied path; the length passed to connect counts the
    // path's own bytes only.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), addr.sun_path);
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

// Failure is not reported. The caller goes on to recvFrame, which ends by its own deadline.
void sendFrame(int fd, const IPCRequest& request) {
    std::string body;
    // An exception must not leave the program, where it would turn into a failed hook, so the
    // request is dropped instead.
    try {
        body = toJSON(request).dump();
    } catch (...) {
        return;
    }
    auto framed = IPCFraming::framePayload(body);
    if (!framed) return;
    const std::string& frame = *framed;
    // One buffer, written to the end: a short write must not leave half a frame behind.
    long long deadline = nowMs() + kSocketTimeLimitMs;
    const char* p = frame.data();
    std::size_t left = frame.size();
    // The deadline stops a peer that takes a few bytes at a time; SO_SNDTIMEO stops a single send
    // that blocks.
    while (left > 0 && nowMs() < deadline) {
        ssize_t w = ::send(fd, p, left, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

// Reads exactly `count` bytes before the deadline; false when the peer closes or is silent.
bool readExact(int fd, char* into, std::size_t count, long long deadline) {
    std::size_t got = 0;
    while (got < count) {
        // Worked out anew in each round, so a peer that sends single bytes cannot stretch the
        // wait.
        long long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = ::recv(fd, into + got, count - got, 0);
        // Nothing to read after all is no failure: go back to poll with the time that is left.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one reply and throws it away. The wait itself matters: the second request goes out after
// the first was answered or timed out, and the socket is not closed while an answer may still be
// due.
void recvFrame(int fd) {
    long long deadline = nowMs() + kSocketTimeLimitMs;
    unsigned char header[4];
    if (!readExact(fd, reinterpret_cast<char*>(header), 4, deadline)) return;
    // The length is big-endian: the bytes 00 00 01 2C give 300.
    std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                           (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    if (length == 0 || length > kLargestReplyFrame) return;
    std::string body(length, '\0');
    readExact(fd, body.data(), length, deadline);
}

// All of standard input, or none when it fails, is larger than kLargestInput or does not
// end within kInputTimeLimitMs.
std::optional<std::string> readAllStandardInput() {
    std::string data;
    char buf[65536];
    // One deadline for the whole input, not one for each read.
    const long long deadline = nowMs() + kInputTimeLimitMs;
    for (;;) {
        long long left = deadline - nowMs();
        if (left <= 0) return std::nullopt;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::nullopt;
        // A closed pipe wakes poll as well, and the read then returns 0; this is the only way out
        // of the loop that returns data.
        if (n == 0) break;
        // Checked before appending, so the string stays within the limit; exactly 8,388,608 bytes
        // are still accepted.
        if (data.size() + static_cast<std::size_t>(n) > kLargestInput) return std::nullopt;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

// Null means unset; a variable set to nothing gives a pointer to an empty string. The pointer
// refers into env and is valid only as long as that entry is.
const std::string* envValue(const EnvironmentMap& env, const char* name) {
    auto it = env.find(name);
    return it == env.end() ? nullptr : &it->second;
}

} // namespace

void runHookForwarder() {
    std::signal(SIGPIPE, SIG_IGN);
    // Without a handler SIGALRM would kill the process, and the agent would see a failed hook.
    // _exit may be called from a signal handler, unlike exit, and skips all cleanup.
    std::signal(SIGALRM, [](int) { ::_exit(0); });
    ::alarm(kOverallTimeLimitSeconds);

    // The same defaults as the workspace's own paths, storage profile included.
    EnvironmentMap startEnv = NotificationContext::processEnvironment();
    auto profile = OrvaneStoragePaths::profileFromEnvironment();
    const std::string* socketVar = envValue(startEnv, "ORVANE_SOCKET");
    const std::string* tokenVar = envValue(startEnv, "ORVANE_TOKEN_FILE");
    // A variable that is set but empty still replaces the default, and fileExists then ends the
    // run.
    std::string socketPath = socketVar ? *socketVar : OrvaneStoragePaths::socketPath(profile).string();
    std::string tokenPath = tokenVar ? *tokenVar : OrvaneStoragePaths::tokenFilePath(profile).string();
    // Being set is enough: an empty value turns the log on too.
    isDebug = envValue(startEnv, "ORVANE_DEBUG_HOOKS") != nullptr;
    debugLogPath = OrvaneStoragePaths::storageRoot(profile) / "notify-debug.log";

    // Tested before reading input, so that a hook does not wait for its payload when there is
    // nobody to send it to.
    if (!fileExists(socketPath) || !fileExists(tokenPath)) return;

    auto raw = readAllStandardInput();
    if (!raw || raw->empty()) return;
    auto parsed = parseJSON(*raw);
    if (!parsed || !parsed->is_object()) return;
    const JSONValue& input = *parsed;

    std::string eventName = HookPayload::hookEventName(input, startEnv);
    if (eventName == "PreToolUse") {
        debugLog("SKIP PreToolUse event");
        return;
    }

    std::optional<std::string> notificationType;
    if (auto it = input.find("notification_type"); it != input.end() && it->is_string())
        notificationType = it->get<std::string>();
    // Silent events are still sent, only as "ai.activity" instead of "ai.notification".
    static const std::set<std::string> silentEvents = {"UserPromptSubmit", "SessionStart", "SessionEnd",
                                                       "SubagentStop"};
    bool isSilentEvent = silentEvents.contains(eventName);

    std::optional<std::string> excluded;
    // The subagent that is just stopping is passed on as the one to leave out of the count.
    if (eventName == "SubagentStop")
        if (auto it = input.find("agent_id"); it != input.end() && it->is_string())
            excluded = it->get<std::string>();
    auto runningBackgroundTasks = HookPayload::backgroundTaskCount(input, excluded);

    // The token becomes part of a JSON string, so it has to be valid UTF-8, and the newline that
    // ends such a file must go.
    auto tokenText = readWholeFile(tokenPath, kLargestToken);
    if (!tokenText || !HookText::isValidUTF8(*tokenText)) return;
    std::string token = HookText::trimmed(*tokenText);
    if (token.empty()) return;

    auto fd = connectSocket(socketPath);
    if (!fd) return;

    EnvironmentMap env = NotificationContext::processEnvironment();
    NotificationContext context = NotificationContext::resolveContext(env);
    // Points into env, which therefore has to stay alive and unchanged until the params are
    // filled.
    const std::string* mulvoPane = envValue(env, "MULVO_PANE_ID");
    bool inMulvoPane = mulvoPane && !mulvoPane->empty();

    // A workspace id alone does not count as context. The connection is open by now, so this exit
    // has to close it.
    if (!inMulvoPane && context.paneID.empty() && context.projectID.empty() && context.projectPath.empty() &&
        context.connectionKey.empty()) {
        ::close(*fd);
        return;
    }

    sendFrame(*fd, IPCRequest{.id = 1, .method = "auth", .params = JSONValue{{"token", token}}});
    recvFrame(*fd);

    std::string message = HookPayload::extractMessage(input);
    std::string source = HookPayload::resolvedSource(input);

    debugLog("SEND event=" + eventName + " source=" + source +
             " message=" + HookText::prefixCharacters(message, 80) + " pane=" + context.paneID +
             " project=" + context.projectID + " path=" + context.projectPath +
             " workspace=" + context.workspaceID + " connKey=" + context.connectionKey);

    JSONValue params = JSONValue::object();
    // These six members are sent even when empty; the ones after them are left out when there is
    // no value.
    params["pane_id"] = context.paneID;
    params["project_id"] = context.projectID;
    params["project_path"] = context.projectPath;
    params["message"] = message;
    params["source"] = source;
    params["hook_event_name"] = eventName;
    if (notificationType) params["notification_type"] = *notificationType;
    if (runningBackgroundTasks) params["background_tasks"] = *runningBackgroundTasks;
    if (!context.workspaceID.empty()) params["workspace_id"] = context.workspaceID;
    if (!context.workspacePath.empty()) params["workspace_path"] = context.workspacePath;
    if (!context.connectionKey.empty()) params["connection_key"] = context.connectionKey;
    // The order decides: {"sessionId":"s1","thread_id":"t1"} gives t1. A key whose value
    // trimmedString refuses does not end the search.
    for (const char* key : {"session_id", "thread-id", "thread_id", "sessionId"}) {
        auto it = input.find(key);
        if (it == input.end()) continue;
        if (auto id = HookPayload::trimmedString(&*it)) {
            params["agent_session_id"] = *id;
            break;
        }
    }
    if (auto it = input.find("transcript_path"); it != input.end())
        if (auto path = HookPayload::trimmedString(&*it)) params["transcript_path"] = *path;
    if (inMulvoPane) {
        params["mulvo_pane_id"] = *mulvoPane;
        if (const std::string* sock = envValue(env, "MULVO_SOCKET_PATH"); sock && !sock->empty())
            params["mulvo_socket_path"] = *sock;
    }

    sendFrame(
        *fd,
        IPCRequest{.id = 2, .method = isSilentEvent ? "ai.activity" : "ai.notification", .params = params});
    recvFrame(*fd);
    ::close(*fd);
}

} // namespace orvane
