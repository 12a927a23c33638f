/*
 * Turns loosely structured hook payloads into the few values a notification needs: text, source
 * label, task count and event name. Lookups go through member, which tolerates non-objects and
 * absent keys, and the text lookups then go through trimmedString, so a value of the wrong type or
 * only white space gives way to the next candidate. Candidates are tried in a fixed order and the
 * first hit returns, which makes the order of the checks the precedence. Nothing is kept between
 * calls.
 */
#include "HookPayload.h"

#include "HookText.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace orvane::HookPayload {

namespace {

// The pointer refers into the given object, so it must not outlive the payload. A key holding JSON
// null still gives a pointer; only an absent key or a non-object gives nullptr.
const JSONValue* member(const JSONValue& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string limited(const std::string& text) {
    // Counted in user-perceived characters, not bytes: 600 letters become 497 plus the ellipsis,
    // 498 in all.
    if (HookText::characterCount(text) <= kMessageLimit) return text;
    return HookText::prefixCharacters(text, kMessageLimit - 3) + "\u2026";
}

// Compared with a lower-cased status, so entries must be lower case.
constexpr std::array<const char*, 7> kFinishedStatuses = {"completed", "failed",  "cancelled", "canceled",
                                                          "killed",    "stopped", "done"};

} // namespace

std::optional<std::string> trimmedString(const JSONValue* value) {
    if (!value || !value->is_string()) return std::nullopt;
    std::string text = HookText::trimmed(value->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return text;
}

std::string extractMessage(const JSONValue& input) {
    if (auto message = trimmedString(member(input, "message"))) return limited(*message);
    for (const char* key : {"last_assistant_message", "last-assistant-message"})
        if (auto last = trimmedString(member(input, key))) return limited(*last);
    // An absent type yields an empty optional, which never equals the filled one.
    if (trimmedString(member(input, "type")) == std::optional<std::string>("agent-turn-complete"))
        return "Codex finished its turn";
    // The key's mere presence, whatever its type, keeps the terminationReason text below from
    // being used.
    if (member(input, "hook_event_name")) return "";
    if (member(input, "terminationReason")) return "Antigravity finished its turn";
    return "";
}

std::string resolvedSource(const JSONValue& input) {
    if (const char* fromEnv = std::getenv("ORVANE_NOTIFY_SOURCE")) {
        std::string text = HookText::trimmed(fromEnv);
        // A blank variable falls through to the payload keys.
        if (!text.empty()) return HookText::lowercased(text);
    }
    for (const char* key : {"source", "agent", "tool", "app"})
        if (auto value = trimmedString(member(input, key))) return HookText::lowercased(*value);
    return kDefaultSource;
}

std::optional<std::int64_t> backgroundTaskCount(const JSONValue& input,
                                                const std::optional<std::string>& excludingID) {
    const JSONValue* tasks = member(input, "background_tasks");
    if (!tasks) return std::nullopt;
    if (tasks->is_array()) {
        std::int64_t count = 0;
        for (const auto& task : *tasks) {
            if (task.is_object()) {
                const JSONValue* id = member(task, "id");
                // Only a string id can match; with no excludingID no entry is skipped here.
                if (excludingID && id && id->is_string() && id->get_ref<const std::string&>() == *excludingID)
                    continue;
                const JSONValue* status = member(task, "status");
                if (status && status->is_string()) {
                    std::string lower = HookText::lowercased(status->get_ref<const std::string&>());
                    bool finished = false;
                    for (const char* s : kFinishedStatuses)
                        finished = finished || lower == s;
                    if (finished) continue;
                }
            }
            // Anything not known to be finished counts, including non-objects and entries without
            // a string status: [1, "x", {"status": 4}] gives 3.
            ++count;
        }
        return count;
    }
    // An object counts by its number of keys; neither excludingID nor any status is looked at.
    if (tasks->is_object()) return static_cast<std::int64_t>(tasks->size());
    if (tasks->is_boolean()) return tasks->get<bool>() ? 1 : 0;
    if (tasks->is_number_integer()) return tasks->get<std::int64_t>();
    if (tasks->is_number_float()) {
        double v = tasks->get<double>();
        // The bound lies just under 2^63 (about 9.22e18), so the cast below cannot overflow; 2.9
        // truncates to 2.
        if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(v));
    }
    return std::nullopt;
}

std::string hookEventName(const JSONValue& input, const std::map<std::string, std::string>& env) {
    const JSONValue* name = member(input, "hook_event_name");
    // Returned untrimmed, and even an empty string wins over the environment.
    if (name && name->is_string()) return name->get<std::string>();
    if (auto it = env.find("ORVANE_HOOK_EVENT"); it != env.end() && !it->second.empty()) return it->second;
    // A name that is present but not a string rules out the "Stop" fallback.
    if (name) return "";
    if (member(input, "terminationReason")) return "Stop";
    return "";
}

} // namespace orvane::HookPayload
