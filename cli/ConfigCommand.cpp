/*
 * Carries out the config subcommands, each as one request over a client opened without the window
 * value. The run() methods share one course: call the method, pass a failure on unchanged, then
 * print the result as JSON with --json or as readable text. Setting a value first goes through
 * typed(), which decides from the text alone which JSON type is sent.
 */
#include "ConfigCommand.h"

#include "OutputFormatter.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace orvane {

namespace {

// A plain range test, unlike std::isdigit, does not depend on the locale and is defined for
// negative char values.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text is a decimal number: [+-] digits [. digits] [e [+-] digits], or a leading ".".
bool isDecimalNumber(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, "." and "-" do not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++exp;
        if (exp == 0) return false;
    }
    // Leftover text rejects the whole, so "12ab" and "0x10" are not numbers.
    return i == s.size();
}

std::string valueLine(const JSONValue& value) {
    if (value.is_string()) return OutputFormatter::printable(value.get_ref<const std::string&>());
    return OutputFormatter::printable(OutputFormatter::json(value));
}

} // namespace

// Tries boolean, integer, floating point and quoted string in that order, and otherwise keeps the
// text as a string. So "42" becomes an integer, "1.5" a double and "True" stays text.
JSONValue ConfigSet::typed(const std::string& text) {
    if (text == "true") return true;
    if (text == "false") return false;
    {
        std::string_view digits = text;
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit)) {
            // from_chars accepts a minus but no plus, so the sign is rebuilt: "+5" is parsed as
            // "5". A number beyond 64 bits, such as 9223372036854775808, fails here and becomes a
            // double below.
            std::string signedText = (negative ? "-" : "") + std::string(digits);
            std::int64_t v = 0;
            auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), v);
            if (ec == std::errc() && end == signedText.data() + signedText.size()) return v;
        }
    }
    if (isDecimalNumber(text)) {
        // strtod follows the process locale, where the decimal mark may be a comma; the "C" locale
        // always reads a point. The static is created once and kept for later calls.
        static locale_t posix = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        double v = ::strtod_l(text.c_str(), nullptr, posix);
        // Past the largest double there is no JSON number to send: keep the text.
        if (std::isfinite(v)) return v;
    }
    // Quotes force a string: "5" in quotes is sent as text, not a number. The size test keeps a
    // lone quote from counting as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

CommandResult ConfigGet::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "config.get", {{"key", key}});
        if (!result) return std::unexpected(result.error());
        // JSON is tested first, so an unset key prints as null there and as "(not set)" only in
        // readable output.
        if (globals.json)
            printLine(OutputFormatter::json(*result));
        else if (result->is_null())
            printLine("(not set)");
        else
            printLine(valueLine(*result));
        return 0;
    });
}

CommandResult ConfigSet::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "config.set", {{"key", key}, {"value", typed(value)}});
        if (!result) return std::unexpected(result.error());
        printLine(globals.json ? OutputFormatter::json(*result) : key + " = " + value);
        return 0;
    });
}

CommandResult ConfigList::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "config.list");
        if (!result) return std::unexpected(result.error());
        if (globals.json) {
            printLine(OutputFormatter::json(*result));
        } else if (result->is_array()) {
            // The plain flag matters only for an array result; an object prints one "key = value"
            // line per member.
            printLine(globals.plain ? OutputFormatter::tabTSV(*result)
                                    : OutputFormatter::tabTable(*result, true));
        } else if (result->is_object()) {
            // nlohmann keeps object members in key order already.
            for (const auto& [key, value] : result->items())
                printLine(OutputFormatter::printable(key) + " = " + valueLine(value));
        }
        return 0;
    });
}

CommandResult ConfigPath::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "config.path");
        if (!result) return std::unexpected(result.error());
        if (globals.json)
            printLine(OutputFormatter::json(*result));
        else if (result->is_string())
            printLine(OutputFormatter::printable(result->get_ref<const std::string&>()));
        return 0;
    });
}

CommandResult ConfigEdit::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        auto result = callOrFail(client, "config.edit");
        if (!result) return std::unexpected(result.error());
        printLine(globals.json ? OutputFormatter::json(*result) : "Configuration file opened");
        return 0;
    });
}

} // namespace orvane
