#pragma once

#include "JSONValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvane::HookPayload {

// Agents describe the same things under different keys; these settle which key wins.

inline constexpr std::size_t kMessageLimit = 500;
inline constexpr const char* kDefaultSource = "claude";

// The value trimmed when it is a string with something left; none otherwise.
std::optional<std::string> trimmedString(const JSONValue* value);

// The notification text of one hook payload (may be empty).
std::string extractMessage(const JSONValue& input);

// The source label, lower case and never empty. "ORVANE_NOTIFY_SOURCE" wins over the payload.
std::string resolvedSource(const JSONValue& input);

// Background tasks still running; none when the payload says nothing countable.
std::optional<std::int64_t> backgroundTaskCount(const JSONValue& input,
                                                const std::optional<std::string>& excludingID);

// The hook event's name from the payload, else "ORVANE_HOOK_EVENT" (taken from `env`).
std::string hookEventName(const JSONValue& input, const std::map<std::string, std::string>& env);

} // namespace orvane::HookPayload
