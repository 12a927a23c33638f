#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// Every failure of the socket client, with the one sentence the user sees.
struct CLIError {
    enum class Kind {
        connectionFailed,
        serverError,
        notRunning,
        noToken,
        authFailed,
        notConnected,
        connectionClosed,
        unreadableReply,
    };

    Kind kind;
    std::string detail;    // connectionFailed, unreadableReply; the path tried for notRunning
    std::int64_t code = 0; // serverError
    std::string message;   // serverError

    static CLIError make(Kind kind, std::string detail = {}) { return {kind, std::move(detail), 0, {}}; }
    static CLIError connectionFailed(std::string detail) {
        return make(Kind::connectionFailed, std::move(detail));
    }
    static CLIError serverError(std::int64_t code, std::string message) {
        return {Kind::serverError, {}, code, std::move(message)};
    }
    static CLIError notRunning(std::string triedPath) { return make(Kind::notRunning, std::move(triedPath)); }
    static CLIError noToken() { return make(Kind::noToken); }
    static CLIError authFailed() { return make(Kind::authFailed); }
    static CLIError notConnected() { return make(Kind::notConnected); }
    static CLIError connectionClosed() { return make(Kind::connectionClosed); }
    static CLIError unreadableReply(std::string detail) {
        return make(Kind::unreadableReply, std::move(detail));
    }

    std::string description() const;
};

// A path under the home folder written with "~" in front, as people read it.
std::string abbreviatingHome(const std::string& path);

} // namespace orvane
