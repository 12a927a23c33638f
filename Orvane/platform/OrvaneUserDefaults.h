#pragma once

#include "JSONValue.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace orvane {

// The user-defaults layer: a small JSON object under $XDG_CONFIG_HOME/orvane/ holding
// the few flags that live outside the configuration file, and the values an older
// version kept there. Thread-safe; every change is written at once.
class OrvaneUserDefaults {
public:
    static OrvaneUserDefaults& standard();
    explicit OrvaneUserDefaults(std::filesystem::path file);

    std::optional<JSONValue> object(const std::string& key) const;
    bool boolValue(const std::string& key) const;
    void set(const std::string& key, const JSONValue& value);
    void remove(const std::string& key);
    // Every key and value at once (the merged view).
    JSONValue dictionaryRepresentation() const;
    const std::filesystem::path& fileURL() const { return file_; }

    static std::filesystem::path defaultFile();

private:
    void load();
    void save();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    JSONValue values_ = JSONValue::object();
};

} // namespace orvane
