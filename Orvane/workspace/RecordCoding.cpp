/*
 * Reads typed fields out of saved JSON records and writes them back in matching forms. Optional
 * readers treat an absent key and a null alike, as no value, but a value of the wrong type throws
 * RecordReadFailure instead of being dropped. The put helpers leave a key out when there is
 * nothing to store, which the readers accept.
 */
#include "workspace/RecordCoding.h"

#include "Base64.h"

#include <cmath>
#include <fmt/format.h>

namespace orvane {

RecordReader::RecordReader(const nlohmann::json& value, const char* record)
    : object_(value), record_(record) {
    if (!value.is_object()) throw RecordReadFailure(fmt::format("{} is not an object", record));
}

// Throws on every call, which is why readers can end with it and return nothing afterwards. The
// message names record and field, as in "tab.name: missing".
void RecordReader::fail(const char* key, const char* why) const {
    throw RecordReadFailure(fmt::format("{}.{}: {}", record_, key, why));
}

const nlohmann::json* RecordReader::raw(const char* key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

const nlohmann::json& RecordReader::required(const char* key) const {
    if (auto* v = raw(key)) return *v;
    fail(key, "missing");
}

std::optional<std::string> RecordReader::string(const char* key) const {
    auto* v = raw(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, "not a string");
    return v->get<std::string>();
}

std::optional<bool> RecordReader::flag(const char* key) const {
    auto* v = raw(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail(key, "not a boolean");
    return v->get<bool>();
}

bool RecordReader::requiredFlag(const char* key) const {
    auto& v = required(key);
    if (!v.is_boolean()) fail(key, "not a boolean");
    return v.get<bool>();
}

std::optional<std::int64_t> RecordReader::integer(const char* key) const {
    auto* v = raw(key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    // A whole number written with a fraction part (2.0) is still that integer.
    if (v->is_number_float()) {
        // Below 9.0e15, just under 2^53, a double holds every whole number exactly, so the
        // conversion loses nothing. 2.0 reads as 2, while 2.5, infinity and 1e16 fail.
        double d = v->get<double>();
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15)
            return static_cast<std::int64_t>(d);
    }
    fail(key, "not an integer");
}

std::optional<double> RecordReader::number(const char* key) const {
    auto* v = raw(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail(key, "not a number");
    return v->get<double>();
}

std::optional<UUID> RecordReader::uuid(const char* key) const {
    auto s = string(key);
    if (!s) return std::nullopt;
    auto id = UUID::parse(*s);
    if (!id) fail(key, "not an identifier");
    return id;
}

std::optional<std::string> RecordReader::data(const char* key) const {
    auto s = string(key);
    if (!s) return std::nullopt;
    auto bytes = Base64::decodeToString(*s);
    if (!bytes) fail(key, "not base64");
    return bytes;
}

SavedDate readDate(const nlohmann::json& v, SavedDateForm form) {
    if (form == SavedDateForm::iso8601) {
        if (!v.is_string()) throw RecordReadFailure("date is not a string");
        auto d = SavedDates::parseISO8601(v.get_ref<const std::string&>());
        if (!d) throw RecordReadFailure("date is not ISO 8601 with whole seconds in UTC");
        return *d;
    }
    if (!v.is_number()) throw RecordReadFailure("date is not a number");
    return SavedDates::fromReferenceSeconds(v.get<double>());
}

std::optional<SavedDate> RecordReader::date(const char* key, SavedDateForm form) const {
    auto* v = raw(key);
    if (!v) return std::nullopt;
    // readDate doesn't know which field it is reading, so its failure is caught and thrown again
    // with the record and key in front.
    try {
        return readDate(*v, form);
    } catch (const RecordReadFailure& e) {
        fail(key, e.what());
    }
}

void putOptional(OrderedJSON& out, const char* key, const std::optional<UUID>& value) {
    if (value) out[key] = value->uuidString();
}

void putData(OrderedJSON& out, const char* key, const std::optional<std::string>& bytes) {
    if (bytes) out[key] = Base64::encode(std::string_view(*bytes));
}

// False is written as no key at all, so it has to be read back with flag, where absence gives no
// value; requiredFlag would fail on it.
void putTrueOnly(OrderedJSON& out, const char* key, bool value) {
    if (value) out[key] = true;
}

OrderedJSON dateJSON(SavedDate date, SavedDateForm form) {
    if (form == SavedDateForm::iso8601) return SavedDates::formatISO8601(date);
    return SavedDates::toReferenceSeconds(date);
}

// An indent of -1 keeps the text on one line. Invalid UTF-8 in a string is replaced, where the
// library's default would throw.
std::string compactText(const OrderedJSON& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace orvane
