/*
 * Keeps a JSON object in memory and mirrors it to one file. The constructor reads that file once;
 * afterwards lookups are answered from values_, while set and remove rewrite the whole file.
 * Public methods that touch values_ hold mutex_, and load and save rely on their caller for
 * exclusive access.
 */
#include "OrvaneUserDefaults.h"

#include "AtomicFileWriter.h"
#include "OrvaneStoragePaths.h"

#include <cstdlib>

namespace orvane {

std::filesystem::path OrvaneUserDefaults::defaultFile() {
    // A relative XDG_CONFIG_HOME counts as unset: /tmp/c gives /tmp/c/orvane/defaults.json, but
    // conf falls back to .config in the home directory.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base =
        (xdg && xdg[0] == '/') ? std::filesystem::path(xdg) : OrvaneStoragePaths::homeDirectory() / ".config";
    return base / "orvane" / "defaults.json";
}

OrvaneUserDefaults& OrvaneUserDefaults::standard() {
    static OrvaneUserDefaults instance(defaultFile());
    return instance;
}

OrvaneUserDefaults::OrvaneUserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

void OrvaneUserDefaults::load() {
    auto text = readWholeFile(file_);
    if (!text) return;
    // Text that is not a JSON object, an array for instance, leaves values_ as the empty object
    // that keyed access needs.
    if (auto parsed = parseJSON(*text); parsed && parsed->is_object()) values_ = std::move(*parsed);
}

void OrvaneUserDefaults::save() {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Invalid UTF-8 in one value must not make every later save throw.
    (void)AtomicFileWriter::write(file_, values_.dump(2, ' ', false, JSONValue::error_handler_t::replace),
                                  {.mode = 0600});
}

std::optional<JSONValue> OrvaneUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool OrvaneUserDefaults::boolValue(const std::string& key) const {
    // object locks mutex_ and returns a copy; locking here as well would deadlock.
    auto v = object(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    return false;
}

void OrvaneUserDefaults::set(const std::string& key, const JSONValue& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    // Saving before the lock is released keeps file writes in the order of the changes.
    save();
}

void OrvaneUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key)) save();
}

JSONValue OrvaneUserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

} // namespace orvane
