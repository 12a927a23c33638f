#pragma once

#include "JSONValue.h"
#include "platform/SerialQueue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class OrvaneUserDefaults;

// Bytes handed to the store as binary data (encoded records, opaque blobs), kept apart
// from text so that the store can tell the two kinds of value apart.
struct ConfigData {
    std::string bytes;
    bool operator==(const ConfigData&) const = default;
};

// The key-value store behind every setting: one JSON object of dotted keys in "config.json"
// under the storage root. All state lives on one serial queue; every operation runs there
// synchronously, and changes reach the disk 0.1 s after the first unsaved change.
class OrvaneConfigFile {
public:
    static OrvaneConfigFile& shared();

    // A store over another file and another user-defaults database (tests, tools).
    OrvaneConfigFile(std::filesystem::path fileURL, OrvaneUserDefaults& userDefaults);
    ~OrvaneConfigFile();
    OrvaneConfigFile(const OrvaneConfigFile&) = delete;
    OrvaneConfigFile& operator=(const OrvaneConfigFile&) = delete;

    const std::filesystem::path& fileURL() const { return fileURL_; }
    // The user-defaults database it was filled from; the settings kept outside the file live there.
    OrvaneUserDefaults& userDefaults() const { return userDefaults_; }

    std::optional<JSONValue> object(const std::string& key);
    std::optional<std::string> string(const std::string& key);
    bool boolValue(const std::string& key);
    std::int64_t integer(const std::string& key);
    double doubleValue(const std::string& key);
    std::optional<ConfigData> data(const std::string& key);
    std::optional<JSONValue> dictionary(const std::string& key);
    std::optional<JSONValue> array(const std::string& key);

    // A null value removes the key.
    void set(const JSONValue& value, const std::string& key);
    void set(const ConfigData& value, const std::string& key);
    void removeObject(const std::string& key);
    void synchronize();

    // Every key and its value at once, and the sorted key list (for the socket's config methods).
    JSONValue dictionaryRepresentation();
    std::vector<std::string> allKeys();

    bool hadSettingsAtLaunch() const { return hadSettingsAtLaunch_; }
    // True when the file on disk could not be parsed: it was copied aside and is never overwritten
    // in this session.
    bool isReadOnly() const { return readOnly_; }
    // Where the unreadable file was copied aside, when it could be.
    const std::optional<std::filesystem::path>& unreadableCopy() const { return unreadableCopy_; }

    // Why a change cannot be saved: the file is read-only this session, or the last save failed
    // on disk. None while changes reach the disk.
    std::optional<std::string> saveProblem();
    // For a change from outside: the reason it cannot be saved when the file is read-only this
    // session (and the user is told, once), else none.
    std::optional<std::string> refuseChangeIfReadOnly();
    // Writes pending changes now and returns the save problem, if any.
    std::optional<std::string> synchronizeAndReport();
    // Told once per session, on the store's queue, the first time a change cannot be saved.
    void setSaveProblemHandler(std::function<void(const std::string& problem)> handler);

    // The file's text for a store: pretty-printed, keys sorted, every "/" escaped.
    static std::string serialize(const JSONValue& store);
    // How a value given as binary data is kept: parsed JSON for an array or object, else base64 text.
    static JSONValue storedForm(const ConfigData& value);

    // The user-defaults flag that says the one-time copy into the file was made.
    static constexpr const char* kMigratedFlag = "orvane.config.migratedToFile";

private:
    struct State;
    void load();
    void migrateFromUserDefaultsIfNeeded();
    void scheduleSave();
    void writeIfDirty();
    std::string readOnlyProblem() const;
    void reportSaveProblem(const std::string& problem);

    std::filesystem::path fileURL_;
    OrvaneUserDefaults& userDefaults_;
    std::shared_ptr<State> state_;
    bool hadSettingsAtLaunch_ = false;
    bool readOnly_ = false;
    std::optional<std::filesystem::path> unreadableCopy_;
    SerialQueue queue_{"orvane.config"}; // last member: its worker stops before the state goes
};

} // namespace orvane
