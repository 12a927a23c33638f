#pragma once

#include "OrvaneUUID.h"
#include "workspace/SavedDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Writes compact one-line JSON straight into a string: saving a window is on the path of
// every change, so no intermediate tree is built. Strings are escaped (a line feed never
// appears raw) and invalid UTF-8 is replaced, so the output always parses.
class JSONWriter {
public:
    explicit JSONWriter(std::string& out) : out_(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(bool flag);
    void value(int number) { value(static_cast<std::int64_t>(number)); }
    void value(std::int64_t number);
    void value(double number);
    void value(const UUID& id) { value(std::string_view(id.uuidString())); }
    void rawJSON(const nlohmann::json& value);

    template <typename T> void field(std::string_view name, const T& v) {
        key(name);
        value(v);
    }
    template <typename T> void field(std::string_view name, const std::optional<T>& v) {
        if (v) field(name, *v);
    }
    void trueOnly(std::string_view name, bool flag) {
        if (flag) field(name, true);
    }
    void dataField(std::string_view name, const std::optional<std::string>& bytes);
    void dateField(std::string_view name, SavedDate date, SavedDateForm form);

private:
    void open(char c);
    void close(char c);
    void separate();
    void writeString(std::string_view text);
    std::string& out_;
    bool first_ = true;
    bool afterKey_ = false;
};

} // namespace orvane
