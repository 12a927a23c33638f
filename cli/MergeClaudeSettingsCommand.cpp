/*
 * Merges two Claude settings documents and prints the result on one line, or returns 1 without
 * output when either fails to load as a JSON object.
 */
#include "MergeClaudeSettingsCommand.h"

#include "AtomicFileWriter.h"
#include "UninstallPlan.h"

namespace orvane {

std::optional<JSONValue> MergeClaudeSettingsCommand::load(const std::string& argument) {
    auto first = argument.find_first_not_of(" \t\r\n");
    std::optional<std::string> text;
    if (first != std::string::npos && argument[first] == '{') {
        text = argument;
    } else {
        std::string path = argument;
        if (path == "~" || path.starts_with("~/")) path = Plan::homeDirectory().string() + path.substr(1);
        text = readWholeFile(path);
    }
    if (!text) return std::nullopt;
    auto value = parseJSON(*text);
    // Arrays, numbers and other non-objects are refused, because merged walks both sides by key.
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

JSONValue MergeClaudeSettingsCommand::merged(const JSONValue& ours, const JSONValue& theirs) {
    JSONValue out = ours;
    for (const auto& [key, value] : theirs.items())
        if (key != "hooks") out[key] = value;
    JSONValue hooks = JSONValue::object();
    auto add = [&](const JSONValue& doc) {
        auto it = doc.find("hooks");
        if (it == doc.end() || !it->is_object()) return;
        for (const auto& [event, list] : it->items()) {
            // The event is created even when its list is not an array, so it survives as an empty
            // one.
            if (!hooks.contains(event)) hooks[event] = JSONValue::array();
            if (list.is_array())
                for (const auto& entry : list)
                    hooks[event].push_back(entry);
        }
    };
    add(ours);
    add(theirs);
    // Replaces the hooks copied from ours. With Stop holding [a] in ours and [b] in theirs, the
    // output has [a, b]; if neither side had the key, none is added.
    if (!hooks.empty() || ours.contains("hooks") || theirs.contains("hooks")) out["hooks"] = hooks;
    return out;
}

CommandResult MergeClaudeSettingsCommand::run() const {
    auto a = load(ours), b = load(theirs);
    if (!a || !b) return 1;
    printLine(merged(*a, *b).dump());
    return 0;
}

} // namespace orvane
