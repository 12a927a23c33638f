#pragma once

#include "CommandOutcome.h"
#include "NotificationContext.h"

namespace orvane {

// Raises an attention notification for the pane (or project) the command runs in,
// found as the hook forwarder finds it.
struct NotifyCommand {
    GlobalOptions globals;
    std::string source = "Terminal";
    bool stdinJSON = false;
    std::string message;

    // The message, or the sentence of a validation failure.
    static std::expected<std::string, std::string>
    resolveMessage(const std::string& argument, bool stdinJSON, const std::optional<std::string>& stdinData);
    static std::optional<JSONValue> decodeJSONValue(const std::string& data);
    static std::optional<JSONValue> jsonValue(const JSONValue& value);
    static JSONValue params(const NotifyContext& context, const std::string& message,
                            const std::string& source, const EnvironmentMap& env,
                            const std::optional<JSONValue>& raw);

    CommandResult run() const;
};

} // namespace orvane
