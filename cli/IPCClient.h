#pragma once

#include "CLIError.h"
#include "JSONValue.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// One authenticated connection to the running workspace, for one command run.
// Calls are strictly sequential: one request out, exactly one frame back.
class IPCClient {
public:
    // Connects and authenticates; a client only exists in that state.
    // `cancelFd`, when given, is a descriptor that becomes readable to abandon the
    // connection mid-call (an MCP request the agent cancelled).
    static std::expected<std::unique_ptr<IPCClient>, CLIError>
    create(const std::optional<std::string>& socketPath, const std::optional<std::string>& windowID,
           int cancelFd = -1);
    ~IPCClient();
    IPCClient(const IPCClient&) = delete;
    IPCClient& operator=(const IPCClient&) = delete;

    // The reply's result, null when it carries none. `params` must be an object. A method that
    // answers only when something happens (a wait) is called without a reply limit.
    // Without a limit of its own the call takes the client's (setReplyTimeLimit).
    std::expected<JSONValue, CLIError> call(const std::string& method, JSONValue params = JSONValue::object());
    std::expected<JSONValue, CLIError> call(const std::string& method, JSONValue params,
                                            std::optional<std::chrono::milliseconds> replyLimit);
    // The call's result as `--json` prints it (indented, keys sorted), read straight from
    // the reply.
    std::expected<std::string, CLIError> callPrinted(const std::string& method, JSONValue params,
                                                     std::optional<std::chrono::milliseconds> replyLimit);
    // The next whole frame's payload. The event stream waits for it as long as it takes;
    // a call's reply must come within kReplyTimeLimit.
    std::expected<std::string, CLIError> readFrame(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    void close();
    // How long a call's reply may take; a wait on another pane takes as long as it asks for.
    void setReplyTimeLimit(std::chrono::milliseconds limit) { replyLimit_ = limit; }

    const std::string& socketPath() const { return socketPath_; }

    // "ORVANE_SOCKET" when set (even empty), else the storage root's socket for the profile.
    static std::string defaultSocketPath();
    static std::string tokenFilePath();
    static std::expected<std::string, CLIError> readToken();

    // A reply larger than this is refused before its body is read.
    static constexpr std::uint32_t kLargestFrame = 256u * 1024 * 1024;
    // A workspace that took a request and says nothing for this long is not answering.
    static constexpr std::chrono::milliseconds kReplyTimeLimit{10000};

private:
    IPCClient(std::string socketPath, std::optional<std::string> windowID)
        : socketPath_(std::move(socketPath)), windowID_(std::move(windowID)) {}

    std::expected<void, CLIError> connect();
    std::expected<void, CLIError> authenticate();
    std::expected<void, CLIError> sendFrame(const JSONValue& request);
    std::expected<JSONValue, CLIError> receiveResponse(std::optional<std::chrono::milliseconds> limit);
    std::expected<JSONValue, CLIError> interpretReply(const std::string& frame);
    std::expected<void, CLIError> sendRequest(const std::string& method, JSONValue params);
    std::expected<void, CLIError> fill(std::size_t wanted,
                                       std::optional<std::chrono::steady_clock::time_point> deadline);

    std::string socketPath_;
    std::optional<std::string> windowID_;
    int fd_ = -1;
    std::int64_t requestID_ = 0;
    std::string buffer_;
    int cancelFd_ = -1;
    std::chrono::milliseconds replyLimit_ = kReplyTimeLimit;
    std::chrono::milliseconds activeLimit_ = kReplyTimeLimit; // the limit of the read under way
};

} // namespace orvane
