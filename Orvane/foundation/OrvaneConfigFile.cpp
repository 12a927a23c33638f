/*
 * Holds the settings as one JSON object in memory and saves it to a file in the background.
 * Construction loads the file and then copies in older values from user defaults. After that,
 * reads and changes of the store run on one queue, where a change marks the state dirty and
 * schedules a delayed write, so changes made close together share one save. When the existing file
 * cannot be read, the object turns read-only for its lifetime: changes still work in memory, but
 * saves are refused and the problem is reported.
 */
#include "foundation/OrvaneConfigFile.h"

#include "AtomicFileWriter.h"
#include "Base64.h"
#include "foundation/OrvaneStorageIdentity.h"
#include "platform/OrvaneLog.h"
#include "platform/OrvaneUserDefaults.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace orvane {

namespace {

// Marks a string that stands for encoded bytes. storedForm() writes it and data() requires it, so
// changing it would make values already saved unreadable through data().
constexpr std::string_view kDataPrefix = "data:base64,";
constexpr double kSaveDelay = 0.1;

// Keys an older version kept in user defaults, copied once into the file in this order.
constexpr std::array<const char*, 53> kMigratedKeys = {
    "orvane.appearance.mode",
    "orvane.terminal.theme.selection",
    "orvane.terminal.theme.colors",
    "orvane.terminal.font",
    "orvane.preview.theme.selection",
    "orvane.preview.theme.colors",
    "orvane.preview.font",
    "orvane.external.editor",
    "orvane.external.customEditors",
    "orvane.git.viewMode",
    "orvane.git.diffDisplayMode",
    "orvane.git.diffViewStyle",
    "orvane.bots.showClaude",
    "orvane.bots.showCodex",
    "orvane.bots.showGemini",
    "orvane.bots.showGhCopilot",
    "orvane.bots.showOpenCode",
    "orvane.preview.minimap",
    "orvane.preview.lineNumbers",
    "orvane.preview.wordWrap",
    "orvane.webBrowser.homepage",
    "orvane.webBrowser.homepageURL",
    "orvane.webBrowser.userAgent",
    "orvane.webBrowser.appearance",
    "orvane.webBrowser.contentBlockerEnabled",
    "orvane.ai.anthropicEnabled",
    "orvane.ai.openaiEnabled",
    "orvane.ai.codexEnabled",
    "orvane.ai.geminiEnabled",
    "orvane.ai.githubModelsEnabled",
    "orvane.ai.useSameModel",
    "orvane.ai.globalModel",
    "orvane.ai.globalModelSelection",
    "orvane.ai.explainCode",
    "orvane.ai.diffSummary",
    "orvane.ai.commitMessage",
    "orvane.ai.prDescription",
    "orvane.ai.prReview",
    "orvane.appearance.groupColorPatterns",
    "orvane.appearance.spaceColorPatterns",
    "orvane.ai.terminalAnalysis",
    "orvane.ai.commandAssistant",
    "orvane.ai.pageSummary",
    "orvane.ai.language",
    "orvane.webBrowser.bookmarks",
    "orvane.webBrowser.history",
    "orvane.webBrowser.profiles",
    "orvane.webBrowser.userScripts",
    "orvane.webBrowser.userscripts",
    "orvane.recent.webtabs",
    "orvane.recent.projects",
    "orvane.project.preferences",
    "orvane.plugins.enabled",
};

// Empty text counts as well, since no character outside the set is found.
bool isWhitespaceOnly(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A value from the user-defaults database in the form the file keeps.
JSONValue convertLegacy(const JSONValue& value) {
    // JSON text has no binary type, so bytes must become a JSON value or a marked string before
    // they enter the store; other values pass unchanged.
    if (value.is_binary()) {
        const auto& bin = value.get_binary();
        return OrvaneConfigFile::storedForm(ConfigData{std::string(bin.begin(), bin.end())});
    }
    return value;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view s, std::string_view suffix) {
    // The size test must come first: with a shorter text the subtraction would wrap around and
    // substr() would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

const OrvaneLog& log() {
    static const OrvaneLog instance("config");
    return instance;
}

} // namespace

// Kept behind a shared pointer so that a delayed save can hold a weak reference and notice that
// the owner is gone. The fields are used on the queue.
struct OrvaneConfigFile::State {
    JSONValue store = JSONValue::object();
    bool dirty = false;
    bool saveScheduled = false;
    bool warnedReadOnly = false;
    std::optional<std::string> saveFailure;
    bool problemReported = false;
    std::function<void(const std::string&)> problemHandler;
};

OrvaneConfigFile& OrvaneConfigFile::shared() {
    // Lives until the process ends: the quit path synchronizes it after other singletons are gone.
    static OrvaneConfigFile* instance = new OrvaneConfigFile(
        OrvaneStorageIdentity::storageRoot() / "config.json", OrvaneUserDefaults::standard());
    return *instance;
}

OrvaneConfigFile::OrvaneConfigFile(std::filesystem::path fileURL, OrvaneUserDefaults& userDefaults)
    : fileURL_(std::move(fileURL)), userDefaults_(userDefaults), state_(std::make_shared<State>()) {
    // Loading comes first because migration writes over the loaded values and needs to know
    // whether the file is read-only. The launch flag is taken last, so migrated settings count as
    // existing ones.
    queue_.sync([this] {
        load();
        migrateFromUserDefaultsIfNeeded();
        hadSettingsAtLaunch_ = !state_->store.empty();
    });
}

OrvaneConfigFile::~OrvaneConfigFile() = default;

// Produces the file's text, indented by two spaces. Invalid UTF-8 inside a string is replaced
// instead of making the dump throw, so one bad value cannot stop a save.
std::string OrvaneConfigFile::serialize(const JSONValue& store) {
    // nlohmann keeps object keys sorted; slashes can only occur inside strings, so escaping every one
    // of them in the output is exact.
    std::string text = store.dump(2, ' ', false, JSONValue::error_handler_t::replace);
    // A value a/b is written as a\/b, which a JSON parser reads back as a/b.
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

// Bytes that parse as a JSON object or array are stored as that structure, which keeps them
// legible in the file. Anything else, even a valid scalar, is encoded: the two bytes "42" become
// "data:base64,NDI=". Without that, data() could not return them, as it accepts only structures
// and marked strings.
JSONValue OrvaneConfigFile::storedForm(const ConfigData& value) {
    if (auto parsed = parseJSON(value.bytes); parsed && (parsed->is_object() || parsed->is_array()))
        return std::move(*parsed);
    return std::string(kDataPrefix) + Base64::encode(value.bytes);
}

void OrvaneConfigFile::load() {
    std::error_code ec;
    // A first start has no file; the store stays an empty object and saving remains allowed.
    if (!std::filesystem::exists(fileURL_, ec)) return;
    auto text = readWholeFile(fileURL_);
    if (text && isWhitespaceOnly(*text)) return; // nothing was saved in it
    if (text) {
        // The top level must be an object, because settings are looked up by key; a valid array or
        // number is treated as unreadable too.
        if (auto parsed = parseJSON(*text); parsed && parsed->is_object()) {
            state_->store = std::move(*parsed);
            return;
        }
    }
    // The file holds something we cannot read. Keep it aside and never write over it this session,
    // so a user's settings are not lost to a parsing fault; every setting starts at its default.
    readOnly_ = true;
    // A copy is attempted only when the bytes could be read at all; otherwise the later messages
    // say that none exists.
    auto aside = text ? keepUnreadableCopy(fileURL_) : std::nullopt;
    unreadableCopy_ = aside;
    log().error("config.json could not be read; settings use their defaults and are not saved this session{}",
                aside ? " (a copy is kept as " + aside->filename().string() + ")" : std::string());
    OrvaneLog::console(fmt::format("[Config] {} could not be read; changes are not saved until it is fixed{}",
                                   fileURL_.string(),
                                   aside ? " (copy: " + aside->string() + ")" : std::string()));
}

// Copies values from user defaults into the store, replacing loaded ones with the same key. The
// flag in user defaults ends this for later launches, and it stays unset while the file is
// read-only.
void OrvaneConfigFile::migrateFromUserDefaultsIfNeeded() {
    if (userDefaults_.boolValue(kMigratedFlag)) return;
    bool copied = false;
    for (const char* key : kMigratedKeys) {
        if (auto value = userDefaults_.object(key)) {
            state_->store[key] = convertLegacy(*value);
            copied = true;
        }
    }
    JSONValue all = userDefaults_.dictionaryRepresentation();
    if (all.is_object()) {
        // The second pass picks up keys that the fixed list cannot name.
        // "orvane.plugin.x.settings" fits both prefix and suffix, while "orvane.plugins.enabled"
        // does not, since an "s" stands where the prefix has its dot; that key comes from the
        // list.
        for (const auto& [key, value] : all.items()) {
            if (startsWith(key, "orvane.ai.")) {
                state_->store[key] = convertLegacy(value);
                copied = true;
            } else if (startsWith(key, "orvane.plugin.") && endsWith(key, ".settings")) {
                state_->store[key] = value;
                copied = true;
            }
        }
    }
    if (readOnly_) {
        // The copy stays in memory only; try again once the file can be read.
        return;
    }
    if (copied) {
        state_->dirty = false;
        state_->saveScheduled = false;
        (void)AtomicFileWriter::write(fileURL_, serialize(state_->store), {.mode = 0600});
    }
    userDefaults_.set(kMigratedFlag, true);
}

// Must run on the queue, as its callers do. The first change starts the delay and later ones only
// set the dirty mark, so a steady stream of changes cannot keep pushing the save back.
void OrvaneConfigFile::scheduleSave() {
    state_->dirty = true;
    if (state_->saveScheduled) return;
    state_->saveScheduled = true;
    std::weak_ptr<State> weak = state_;
    queue_.after(kSaveDelay, [this, weak] {
        // This test has to precede any use of the captured object pointer: once the owner is
        // destroyed its state has expired too, and the task ends here.
        if (weak.expired()) return;
        writeIfDirty();
    });
}

// Shared by the delayed save and synchronize(), and runs on the queue. Whichever comes first
// writes and clears the marks; the other then finds nothing dirty and leaves the file alone.
void OrvaneConfigFile::writeIfDirty() {
    auto& s = *state_;
    if (!s.dirty) {
        s.saveScheduled = false;
        return;
    }
    s.dirty = false;
    s.saveScheduled = false;
    if (readOnly_) {
        // Logged once per session, however many changes follow. The mark also tells a handler
        // installed later that a change was already dropped.
        if (!s.warnedReadOnly) log().info("not writing config.json: the file on disk could not be read");
        s.warnedReadOnly = true;
        reportSaveProblem(readOnlyProblem());
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(fileURL_.parent_path(), ec);
    // The values stay in memory and go out with the next save; the failure is told to the user.
    if (auto written = AtomicFileWriter::write(fileURL_, serialize(s.store), {.mode = 0600}); !written) {
        // Marked dirty again, but no retry is scheduled: the next change or synchronize() makes
        // the next attempt.
        s.dirty = true;
        s.saveFailure = fmt::format("Changes to the settings could not be saved in {}: {}.", fileURL_.string(),
                                    describe(written.error()));
        log().error("config.json could not be written: {}", describe(written.error()));
        reportSaveProblem(*s.saveFailure);
    } else {
        // A successful write clears the earlier failure, so saveProblem() stops returning it.
        s.saveFailure.reset();
    }
}

std::string OrvaneConfigFile::readOnlyProblem() const {
    auto where = unreadableCopy_ ? fmt::format(" Its unreadable copy is kept at {}.", unreadableCopy_->string())
                                 : std::string(" No copy of it could be kept.");
    return fmt::format("The settings file {} could not be read, so changes are not saved this session.{} "
                       "Fix or remove the file and start Orvane again.",
                       fileURL_.string(), where);
}

// Tells the handler at most once for this object, even if the problem changes. Without a handler
// nothing is marked as reported, so the problem can still be delivered when one is set. The
// handler is called directly, on the queue.
void OrvaneConfigFile::reportSaveProblem(const std::string& problem) {
    auto& s = *state_;
    if (s.problemReported || !s.problemHandler) return;
    s.problemReported = true;
    s.problemHandler(problem);
}

// A read-only file is a problem even before anything was changed; otherwise the answer reflects
// the latest failed write, if no later one succeeded.
std::optional<std::string> OrvaneConfigFile::saveProblem() {
    return queue_.syncResult([&]() -> std::optional<std::string> {
        if (readOnly_) return readOnlyProblem();
        return state_->saveFailure;
    });
}

// Lets a caller ask before changing a setting: null means go ahead, otherwise the text says why
// the change would not be saved. Asking also counts as an attempted change, so the handler is
// told.
std::optional<std::string> OrvaneConfigFile::refuseChangeIfReadOnly() {
    if (!readOnly_) return std::nullopt;
    return queue_.syncResult([&]() -> std::optional<std::string> {
        auto problem = readOnlyProblem();
        state_->warnedReadOnly = true;
        reportSaveProblem(problem);
        return problem;
    });
}

std::optional<std::string> OrvaneConfigFile::synchronizeAndReport() {
    // The write must finish first, or the answer would describe the state before the pending
    // changes went out.
    synchronize();
    return saveProblem();
}

void OrvaneConfigFile::setSaveProblemHandler(std::function<void(const std::string& problem)> handler) {
    queue_.sync([&] {
        state_->problemHandler = std::move(handler);
        // A change made before the handler arrived was already dropped: tell it now.
        if (state_->warnedReadOnly) reportSaveProblem(readOnlyProblem());
        else if (state_->saveFailure) reportSaveProblem(*state_->saveFailure);
    });
}

// Returns a copy made on the queue. The typed getters build on this and can inspect their value
// without holding up other users of the store.
std::optional<JSONValue> OrvaneConfigFile::object(const std::string& key) {
    return queue_.syncResult([&]() -> std::optional<JSONValue> {
        auto it = state_->store.find(key);
        if (it == state_->store.end()) return std::nullopt;
        return *it;
    });
}

std::optional<std::string> OrvaneConfigFile::string(const std::string& key) {
    auto v = object(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Numbers other than zero are true. A missing key or any other type, including the text "true",
// gives false.
bool OrvaneConfigFile::boolValue(const std::string& key) {
    auto v = object(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    return false;
}

std::int64_t OrvaneConfigFile::integer(const std::string& key) {
    auto v = object(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    // Checked before the general integer test, which also accepts unsigned values:
    // 9223372036854775808 must become the signed maximum, not wrap to a negative number.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        double d = std::trunc(v->get<double>());
        // NaN fails both range tests below and would reach the cast, whose result is then
        // undefined.
        if (std::isnan(d)) return 0;
        // The bound lies slightly inside the 64-bit limit of about 9.223e18, so the cast further
        // down always receives a value that fits.
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    return 0;
}

double OrvaneConfigFile::doubleValue(const std::string& key) {
    auto v = object(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number()) return v->get<double>();
    return 0;
}

// The reverse of storedForm(). Structures come back as compact JSON with sorted keys, so spacing
// and key order may differ from the bytes that were set; encoded strings come back byte for byte.
std::optional<ConfigData> OrvaneConfigFile::data(const std::string& key) {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (v->is_object() || v->is_array())
        return ConfigData{v->dump(-1, ' ', false, JSONValue::error_handler_t::replace)};
    if (v->is_string()) {
        const auto& text = v->get_ref<const std::string&>();
        // An ordinary text setting is not data, and neither is a marked string whose encoding is
        // broken; both give null.
        if (!startsWith(text, kDataPrefix)) return std::nullopt;
        auto bytes = Base64::decodeToString(std::string_view(text).substr(kDataPrefix.size()));
        if (!bytes) return std::nullopt;
        return ConfigData{std::move(*bytes)};
    }
    return std::nullopt;
}

std::optional<JSONValue> OrvaneConfigFile::dictionary(const std::string& key) {
    auto v = object(key);
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

std::optional<JSONValue> OrvaneConfigFile::array(const std::string& key) {
    auto v = object(key);
    if (!v || !v->is_array()) return std::nullopt;
    return v;
}

void OrvaneConfigFile::set(const JSONValue& value, const std::string& key) {
    // Null means removal, so a key set to null reads as missing afterwards.
    if (value.is_null()) {
        removeObject(key);
        return;
    }
    // Converted before entering the queue, which keeps that work from delaying other callers.
    JSONValue stored = convertLegacy(value);
    queue_.sync([&] {
        state_->store[key] = std::move(stored);
        scheduleSave();
    });
}

void OrvaneConfigFile::set(const ConfigData& value, const std::string& key) {
    JSONValue stored = storedForm(value);
    queue_.sync([&] {
        state_->store[key] = std::move(stored);
        scheduleSave();
    });
}

void OrvaneConfigFile::removeObject(const std::string& key) {
    queue_.sync([&] {
        state_->store.erase(key);
        // Scheduled even when the key was not there; the save then writes the same contents again.
        scheduleSave();
    });
}

// Writes pending changes before returning, without waiting for the delay; with nothing dirty the
// file is not touched.
void OrvaneConfigFile::synchronize() {
    queue_.sync([&] { writeIfDirty(); });
}

JSONValue OrvaneConfigFile::dictionaryRepresentation() {
    return queue_.syncResult([&] { return state_->store; });
}

std::vector<std::string> OrvaneConfigFile::allKeys() {
    // A snapshot in the store's sorted key order; later changes do not affect it.
    return queue_.syncResult([&] {
        std::vector<std::string> keys;
        keys.reserve(state_->store.size());
        for (const auto& [key, value] : state_->store.items())
            keys.push_back(key);
        return keys;
    });
}

} // namespace orvane
