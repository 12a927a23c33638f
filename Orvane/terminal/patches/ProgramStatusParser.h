#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

// The program-status command (OSC 7501): a program reports what it is doing, or asks
// whether the terminal understands the command.
namespace ProgramStatus {

enum class State : std::uint8_t { idle, working, done, blocked, error, clear };
enum class Terminator { st, bel };
enum class Error { TooLong, InvalidId, InvalidText, InvalidState };

struct Report {
    std::string body; // the payload exactly as it arrived
    State state;
};
struct Query {
    Terminator terminator;
};
struct Rejected {
    Error error;
};
struct Dropped {}; // over-long payload

using Outcome = std::variant<Report, Query, Rejected, Dropped>;

inline constexpr std::size_t kMaxPayload = 4087;

// Judges one finished sequence: the payload between "7501;" and the terminator.
// Rejections and drops also write their warning line.
Outcome parse(std::string_view payload, Terminator terminator);

// The terminal's answer to a query, ended like the query.
std::string capabilityReply(Terminator terminator);

const char* errorName(Error error);
const char* stateName(State state);

} // namespace ProgramStatus
} // namespace orvane
