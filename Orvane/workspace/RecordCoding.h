#pragma once

// Strict readers and the writer helpers shared by the saved records. A missing or null
// key is no value; a present key of the wrong JSON type makes the record unreadable.

#include "OrvaneUUID.h"
#include "workspace/SavedDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvane {

using OrderedJSON = nlohmann::ordered_json;

// Thrown inside the record readers only; the decode entry points turn it into an error value.
struct RecordReadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RecordReader {
public:
    RecordReader(const nlohmann::json& value, const char* record);

    const nlohmann::json* raw(const char* key) const; // present and not null
    const nlohmann::json& required(const char* key) const;

    std::optional<std::string> string(const char* key) const;
    std::optional<bool> flag(const char* key) const;
    bool requiredFlag(const char* key) const;
    std::optional<std::int64_t> integer(const char* key) const;
    std::optional<double> number(const char* key) const;
    std::optional<UUID> uuid(const char* key) const;
    std::optional<std::string> data(const char* key) const; // base64 text
    std::optional<SavedDate> date(const char* key, SavedDateForm form) const;

    [[noreturn]] void fail(const char* key, const char* why) const;

private:
    const nlohmann::json& object_;
    const char* record_;
};

SavedDate readDate(const nlohmann::json& value, SavedDateForm form);

// Writers: a field without a value is left out.
template <typename T> void putOptional(OrderedJSON& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}
void putOptional(OrderedJSON& out, const char* key, const std::optional<UUID>& value);
void putData(OrderedJSON& out, const char* key, const std::optional<std::string>& bytes);
void putTrueOnly(OrderedJSON& out, const char* key, bool value);
OrderedJSON dateJSON(SavedDate date, SavedDateForm form);

// Compact one-line text; invalid UTF-8 is replaced rather than failing the whole record,
// and control characters are escaped, so the text never holds a line feed.
std::string compactText(const OrderedJSON& value);

} // namespace orvane
