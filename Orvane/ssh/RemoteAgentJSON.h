#pragma once

// Reading the agent's answers leniently: a missing member, or one of another JSON type,
// gives the fallback.
#include "JSONValue.h"

#include <string>
#include <type_traits>
#include <vector>

namespace orvane::RemoteAgentJSON {

template <typename T>
T member(const JSONValue& o, const char* key, T fallback) {
    if (!o.is_object()) return fallback;
    auto it = o.find(key);
    if (it == o.end()) return fallback;
    if constexpr (std::is_same_v<T, bool>) return it->is_boolean() ? it->get<bool>() : fallback;
    else if constexpr (std::is_same_v<T, std::string>) return it->is_string() ? it->get<std::string>() : fallback;
    else return it->is_number_integer() ? it->get<T>() : fallback;
}

// The elements of the array member that are objects, in order.
inline std::vector<JSONValue> objectsIn(const JSONValue& holder, const char* key) {
    std::vector<JSONValue> out;
    if (!holder.is_object()) return out;
    auto it = holder.find(key);
    if (it == holder.end() || !it->is_array()) return out;
    for (auto& e : *it)
        if (e.is_object()) out.push_back(e);
    return out;
}

} // namespace orvane::RemoteAgentJSON
