#pragma once

#include "RemoteAgentProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::agent {

// Reads a request's "params" into record fields: missing keys give empty values,
// "params": null gives all empty values; a missing "params", a non-object or a key of
// the wrong JSON type records the first failure, which the handler then answers.
class ParamReader {
public:
    explicit ParamReader(const std::optional<remote::WireValue>& params);

    std::string string(const char* key);
    bool boolean(const char* key);
    std::int64_t integer(const char* key);
    std::optional<std::int64_t> optionalInteger(const char* key);
    std::vector<std::string> stringList(const char* key);

    bool ok() const { return error_.empty(); }
    const std::string& description() const { return error_; }

private:
    const remote::WireValue* member(const char* key);
    void fail(std::string text);

    const remote::WireValue* object_ = nullptr;
    std::string error_;
};

} // namespace orvane::agent
