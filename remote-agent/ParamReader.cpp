/*
 * Reads typed fields out of a request's params without stopping at a bad one: the reader remembers
 * the failure and hands back an empty value. A handler therefore reads its fields first and checks
 * ok() once before using them. The reader points into the params it was given, so they must
 * outlive it.
 */
#include "ParamReader.h"

#include <cmath>

namespace orvane::agent {

ParamReader::ParamReader(const std::optional<remote::WireValue>& params) {
    if (!params)
        fail("params are missing");
    else if (params->is_object())
        object_ = &*params;
    else if (!params->is_null())
        fail("params must be an object");
}

void ParamReader::fail(std::string text) {
    // Later failures are dropped, so the client hears about the first bad field in reading order.
    if (error_.empty()) error_ = std::move(text);
}

const remote::WireValue* ParamReader::member(const char* key) {
    if (!object_) return nullptr;
    auto it = object_->find(key);
    // An explicit null counts as a missing key, not as a wrong type.
    if (it == object_->end() || it->is_null()) return nullptr;
    return &*it;
}

std::string ParamReader::string(const char* key) {
    const auto* v = member(key);
    if (!v) return {};
    if (!v->is_string()) {
        fail(std::string("field \"") + key + "\" must be a string");
        return {};
    }
    return v->get<std::string>();
}

bool ParamReader::boolean(const char* key) {
    const auto* v = member(key);
    if (!v) return false;
    if (!v->is_boolean()) {
        fail(std::string("field \"") + key + "\" must be a boolean");
        return false;
    }
    return v->get<bool>();
}

// Both a missing key and a bad value give nullopt; only ok() tells them apart.
std::optional<std::int64_t> ParamReader::optionalInteger(const char* key) {
    const auto* v = member(key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) {
        // 9223372036854775808 fits an unsigned number but not the signed result, so it is refused
        // rather than wrapped to a negative.
        if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            fail(std::string("field \"") + key + "\" is out of range");
            return std::nullopt;
        }
        return v->get<std::int64_t>();
    }
    if (v->is_number_float()) {
        double d = v->get<double>();
        // 5e3 is an integer written another way; 1.5 is not.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    fail(std::string("field \"") + key + "\" must be an integer");
    return std::nullopt;
}

std::int64_t ParamReader::integer(const char* key) {
    return optionalInteger(key).value_or(0);
}

std::vector<std::string> ParamReader::stringList(const char* key) {
    const auto* v = member(key);
    if (!v) return {};
    if (!v->is_array()) {
        fail(std::string("field \"") + key + "\" must be a list of strings");
        return {};
    }
    std::vector<std::string> out;
    for (const auto& item : *v) {
        if (!item.is_string()) {
            fail(std::string("field \"") + key + "\" must be a list of strings");
            // One wrong item empties the whole list: ["a", 1] does not return "a".
            return {};
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

} // namespace orvane::agent
