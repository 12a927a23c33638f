/*
 * Turns projects and their tasks into JSON text and back, and answers questions about a project's
 * folders and task lists. Reading cuts the text into records, decodes each through a Reader that
 * holds the first problem, and joins the results in addRecord. Records that fail stay as raw JSON
 * beside the good ones, so the encoders can write them back. Writing goes from encodeProject
 * through encodeRecordText to assembleProjectDocument. The encoders and decoders must agree on
 * keys and forms, since a strict reader refuses what doesn't fit.
 */
#include "projects/OrvaneProject.h"

#include "AtomicFileWriter.h"
#include "Base64.h"
#include "foundation/OrvaneStorageIdentity.h"

#include <thread>
#include <atomic>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orvane {

namespace {

// The position in the table is the enumerator's value, so each table must follow the numeric order
// of its enum; toRaw indexes the same tables the other way. Matching is exact: "canvas" gives
// index 1, "Canvas" gives none.
template <typename E, std::size_t N>
std::optional<E> fromTable(const std::string& raw, const char* const (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (raw == names[i]) return static_cast<E>(i);
    return std::nullopt;
}

const char* const kKinds[] = {"terminal", "canvas", "browser"};
const char* const kStatuses[] = {"active", "closed"};
const char* const kModes[] = {"symlink", "copy"};

// The account of the effective user comes before the USER variable, so a changed environment
// doesn't alter the name while the account has an entry.
std::string loginName() {
    if (auto* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return "user";
}

// A strict reader over one JSON object: the first problem is kept and later reads are no-ops.
class Reader {
public:
    // Only a reference is kept, so the JSON value must outlive the reader. A value that isn't an
    // object sets the error here, which stops raw before it looks up a key.
    explicit Reader(const JSONValue& json) : json_(json) {
        if (!json.is_object()) error_ = "not an object";
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The typed reads all pass through here. An absent key and an explicit null count as the same
    // thing, and only a required key turns that into an error. For an optional key, the null
    // pointer leaves the caller's field as it was.
    const JSONValue* raw(const char* key, bool required) {
        if (!ok()) return nullptr;
        auto it = json_.find(key);
        if (it == json_.end() || it->is_null()) {
            if (required) fail(key, "missing");
            return nullptr;
        }
        return &*it;
    }
    // The cast to void gives both arms of the conditional the same type, since fail returns
    // nothing. The output is written only on success, so a wrong type leaves the field's old
    // value.
    void string(const char* key, std::string& out) {
        if (auto* v = raw(key, true)) v->is_string() ? void(out = v->get<std::string>()) : fail(key, "not text");
    }
    void string(const char* key, std::optional<std::string>& out) {
        if (auto* v = raw(key, false)) v->is_string() ? void(out = v->get<std::string>()) : fail(key, "not text");
    }
    void boolean(const char* key, bool& out) {
        if (auto* v = raw(key, true)) v->is_boolean() ? void(out = v->get<bool>()) : fail(key, "not a boolean");
    }
    // An optional flag written only as true: false reads as absent.
    void flag(const char* key, std::optional<bool>& out) {
        if (auto* v = raw(key, false)) {
            if (!v->is_boolean()) return fail(key, "not a boolean");
            if (v->get<bool>()) out = true;
        }
    }
    void number(const char* key, double& out) {
        if (auto* v = raw(key, true)) v->is_number() ? void(out = v->get<double>()) : fail(key, "not a number");
    }
    // A number written with a fraction or exponent is stored as floating point, so 3.0 is refused
    // here just like 3.5, whereas number accepts both forms and whole numbers too.
    void integer(const char* key, std::optional<int>& out) {
        if (auto* v = raw(key, false))
            v->is_number_integer() ? void(out = v->get<int>()) : fail(key, "not an integer");
    }
    void uuid(const char* key, UUID& out) {
        if (auto* v = raw(key, true)) readUUID(key, *v, out);
    }
    void uuid(const char* key, std::optional<UUID>& out) {
        if (auto* v = raw(key, false)) {
            // Read into a local first, so that the optional stays empty when the text isn't an
            // identifier.
            UUID id;
            if (readUUID(key, *v, id)) out = id;
        }
    }
    void date(const char* key, OrvaneDate& out) {
        if (auto* v = raw(key, true)) readDate(key, *v, out);
    }
    void date(const char* key, std::optional<OrvaneDate>& out) {
        if (auto* v = raw(key, false)) {
            OrvaneDate d;
            if (readDate(key, *v, d)) out = d;
        }
    }
    // The enum type is deduced from the output and the conversion function together, so a
    // mismatched pair doesn't compile. A name the function doesn't know is an error that quotes
    // it, not a silent default.
    template <typename E>
    void enumeration(const char* key, E& out, std::optional<E> (*fromRaw)(const std::string&)) {
        auto* v = raw(key, true);
        if (!v) return;
        if (!v->is_string()) return fail(key, "not text");
        if (auto e = fromRaw(v->get<std::string>())) out = *e;
        else fail(key, "unknown value \"" + v->get<std::string>() + "\"");
    }
    // Only the first problem is stored. Nested readers pass their text up as the reason, so a
    // worktree without a path ends as "workspace" "value" "path" missing, which reads from the
    // outside in.
    void fail(const std::string& key, const std::string& what) {
        if (ok()) error_ = "\"" + key + "\" " + what;
    }

private:
    bool readUUID(const char* key, const JSONValue& v, UUID& out) {
        auto id = v.is_string() ? UUID::parse(v.get<std::string>()) : std::nullopt;
        if (!id) return fail(key, "not an identifier"), false;
        out = *id;
        return true;
    }
    bool readDate(const char* key, const JSONValue& v, OrvaneDate& out) {
        auto d = v.is_string() ? parseISODate(v.get<std::string>()) : std::nullopt;
        if (!d) return fail(key, "not a whole-second ISO 8601 date"), false;
        out = *d;
        return true;
    }
    const JSONValue& json_;
    std::string error_;
};

// An empty optional writes no key at all, and Reader::raw treats an absent key as an empty
// optional on the way back.
template <typename T>
void put(JSONValue& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
}
void putDate(JSONValue& j, const char* key, const std::optional<OrvaneDate>& d) {
    if (d) j[key] = formatISODate(*d);
}
// False and unset both leave the key out, the counterpart of Reader::flag, so a stored false comes
// back as unset.
void putFlag(JSONValue& j, const char* key, const std::optional<bool>& v) {
    if (v.value_or(false)) j[key] = true;
}

std::string withStorageRoot(const std::string& leaf) {
    return (OrvaneStorageIdentity::storageRoot() / "worktrees" / leaf).string();
}

// Links are resolved for the part of the path that exists and the rest is kept, so a folder not
// yet created still gets a stable form; on an error the purely textual form serves. Trailing
// slashes go, so "/srv/app/" and "/srv/app" give one pathKey, while "/" stays as it is.
std::string normalisedRealPath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec).lexically_normal();
    auto real = fs::weakly_canonical(p, ec);
    std::string s = (ec ? p : real).string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

} // namespace

std::string toRaw(TaskKind kind) { return kKinds[static_cast<int>(kind)]; }
std::string toRaw(TaskStatus status) { return kStatuses[static_cast<int>(status)]; }
std::string toRaw(SetupEntryMode mode) { return kModes[static_cast<int>(mode)]; }
std::optional<TaskKind> taskKindFromRaw(const std::string& raw) { return fromTable<TaskKind>(raw, kKinds); }
std::optional<TaskStatus> taskStatusFromRaw(const std::string& raw) {
    return fromTable<TaskStatus>(raw, kStatuses);
}
std::optional<SetupEntryMode> setupEntryModeFromRaw(const std::string& raw) {
    return fromTable<SetupEntryMode>(raw, kModes);
}

// Writes UTC with a final "Z". For a year of four digits that is 20 characters, the shorter of the
// two lengths parseISODate accepts.
std::string formatISODate(OrvaneDate date) {
    std::time_t t = date.time_since_epoch().count();
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Takes either 20 characters ending in "Z" or 25 ending in an offset such as "+02:00". Fractions
// of a second match neither length and give none.
std::optional<OrvaneDate> parseISODate(const std::string& s) {
    auto digits = [&](std::size_t at, std::size_t n, int& out) {
        if (at + n > s.size()) return false;
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, se;
    // The order matters: digits checks its own bounds, but the single-character tests don't, so
    // the size test must come before s[4] is read.
    if (!digits(0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' ||
        !digits(8, 2, d) || s[10] != 'T' || !digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi) ||
        s[16] != ':' || !digits(17, 2, se))
        return std::nullopt;
    // A second of 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
    long offset = 0;
    if (s.size() == 20 && (s[19] == 'Z' || s[19] == 'z')) {
    } else if (s.size() == 25 && (s[19] == '+' || s[19] == '-') && s[22] == ':') {
        int oh, om;
        if (!digits(20, 2, oh) || !digits(23, 2, om)) return std::nullopt;
        // The offset is how far local time runs ahead of UTC, so it is subtracted at the end:
        // "12:00:00+02:00" gives 7200 seconds and therefore 10:00:00 UTC. A minus sign turns the
        // subtraction into an addition.
        offset = (oh * 3600L + om * 60L) * (s[19] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // timegm reads the fields as UTC. mktime would apply the machine's own time zone and shift the
    // result.
    return OrvaneDate(std::chrono::seconds(::timegm(&tm) - offset));
}

OrvaneDate nowSeconds() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

// Defaults are filled in, so a reference that leaves out user and port has the same key as one
// that spells them out: for login "u" and host "box", both give "u@box:22".
std::string ProjectRemoteRef::connectionKey() const {
    return user.value_or(loginName()) + "@" + host + ":" + std::to_string(port.value_or(22));
}

std::vector<SetupEntry> ProjectSetupHook::enabledEntries() const {
    std::vector<SetupEntry> out;
    for (const auto& e : entries)
        if (e.isEnabled) out.push_back(e);
    return out;
}

const std::vector<std::string>& ProjectSetupHook::candidatePaths() {
    static const std::vector<std::string> paths = {".env",   ".env.local", ".env.development", "node_modules", "vendor",
                                                   ".venv",  "venv",       "Pods",             "target",       "build",
                                                   "DerivedData", ".direnv", ".bundle"};
    return paths;
}

// The order of the tests sets the rule. An explicit archive date wins at any age, a closed task
// without a closing date is otherwise not archived, and a limit below one day archives at once.
// The last comparison is strict: with 7 days, a task closed exactly 604800 seconds ago isn't
// archived yet, but one second later it is.
bool OrvaneTask::isArchived(int afterDays, OrvaneDate now) const {
    if (status != TaskStatus::closed) return false;
    if (archivedAt) return true;
    if (!closedAt) return false;
    if (afterDays < 1) return true;
    // Widened before multiplying, because 24856 days times 86400 no longer fits in a 32-bit int.
    return *closedAt < now - std::chrono::seconds(static_cast<long long>(afterDays) * 86400);
}

// The checkout's HEAD is asked first, so a branch switched inside the worktree shows up. The
// recorded branch serves when HEAD can't be read or is detached, since it then holds a commit id
// instead of a branch reference.
std::optional<std::string> OrvaneTask::displayBranch() const {
    if (!workspace.worktree) return std::nullopt;
    // The checkout's HEAD, read without running git: ".git" is a file naming the git folder.
    auto fromHead = [&]() -> std::optional<std::string> {
        fs::path dotGit = fs::path(workspace.worktree->path) / ".git";
        fs::path gitDir = dotGit;
        // When this read gives nothing, gitDir stays the ".git" path itself, which suits an
        // ordinary checkout where ".git" is the git folder.
        if (auto text = readWholeFile(dotGit, 4096)) {
            if (text->rfind("gitdir: ", 0) != 0) return std::nullopt;
            std::string dir = text->substr(8);
            while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
            // A relative git folder counts from the worktree. Used as it stands, it would be
            // looked up from the process's current folder.
            gitDir = fs::path(dir).is_absolute() ? fs::path(dir) : fs::path(workspace.worktree->path) / dir;
        }
        auto head = readWholeFile(gitDir / "HEAD", 4096);
        if (!head || head->rfind("ref: refs/heads/", 0) != 0) return std::nullopt;
        // The prefix tested above is 16 characters long, so "ref: refs/heads/feature/login" leaves
        // "feature/login", slashes included.
        std::string b = head->substr(16);
        while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) b.pop_back();
        return b.empty() ? std::nullopt : std::optional(b);
    };
    if (auto b = fromHead()) return b;
    if (!workspace.worktree->branch.empty()) return workspace.worktree->branch;
    return std::nullopt;
}

// The pointer leads into the tasks vector, so adding or removing tasks can leave it dangling. Look
// the task up again after such a change.
const OrvaneTask* OrvaneProject::task(const UUID& taskID) const {
    for (const auto& t : tasks)
        if (t.id == taskID) return &t;
    return nullptr;
}
OrvaneTask* OrvaneProject::task(const UUID& taskID) {
    for (auto& t : tasks)
        if (t.id == taskID) return &t;
    return nullptr;
}

// The slug alone would be shared by projects of the same name, so the key of the primary path is
// added: "My App" gives "my-app-" and eight hex digits. A remote root keeps its "~" unexpanded
// here.
std::string OrvaneProject::defaultWorktreeRoot() const {
    std::string key = OrvaneSlug::make(name) + "-" + pathKey(primaryPath);
    return remote ? "~/.orvane-worktrees/" + key : withStorageRoot(key);
}

std::string OrvaneProject::legacyWorktreeRoot() const {
    std::string slug = OrvaneSlug::make(name);
    return remote ? "~/.orvane-worktrees/" + slug : withStorageRoot(slug);
}

// The roots come out as override, default, then the one by slug alone, without repeats, so an
// override equal to the default is listed once.
std::vector<std::string> OrvaneProject::managedWorktreeRoots() const {
    std::vector<std::string> roots;
    auto add = [&](const std::string& r) {
        if (std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
    };
    if (worktreeRootOverride) add(*worktreeRootOverride);
    add(defaultWorktreeRoot());
    add(legacyWorktreeRoot());
    return roots;
}

// Tasks of other kinds come first in the order given; terminals follow, the most recently opened
// first, with the creation time standing in for one never opened. From terminal A opened at 10,
// browser B, and terminal C created at 20 and never opened, the result is B, C, A.
std::vector<OrvaneTask> OrvaneProject::inDisplayOrder(std::vector<OrvaneTask> input) {
    std::vector<OrvaneTask> out;
    std::vector<OrvaneTask> terminals;
    for (auto& t : input) (t.kind == TaskKind::terminal ? terminals : out).push_back(std::move(t));
    std::stable_sort(terminals.begin(), terminals.end(), [](const OrvaneTask& a, const OrvaneTask& b) {
        return a.lastOpenedAt.value_or(a.createdAt) > b.lastOpenedAt.value_or(b.createdAt);
    });
    for (auto& t : terminals) out.push_back(std::move(t));
    return out;
}

// A remote worktree path is returned unchecked because this machine's disk can't tell whether it
// exists. A local worktree that is gone gives none instead of the project folder, so the caller
// can tell it is missing.
std::optional<std::string> OrvaneProject::workingDirectory(const OrvaneTask& task) const {
    if (task.workspace.worktree) {
        if (isRemote()) return task.workspace.worktree->path;
        std::error_code ec;
        if (std::filesystem::exists(task.workspace.worktree->path, ec)) return task.workspace.worktree->path;
        return std::nullopt;
    }
    // Path index 1 is the first extra folder; anything else is the primary one.
    int index = task.pathIndex.value_or(0);
    if (index < 1 || index > static_cast<int>(extraPaths.size())) return primaryPath;
    return extraPaths[static_cast<std::size_t>(index - 1)];
}

namespace {
// Empty pieces are skipped, so "/a//b/" and "/a/b" both give {a, b}. That lets holdsFolder compare
// paths without regard to doubled or trailing slashes.
std::vector<std::string> pathComponents(std::string path) {
    if (path.starts_with("~")) {
        const char* home = std::getenv("HOME");
        path = std::string(home ? home : "") + path.substr(1);
    }
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        auto j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}
} // namespace

// Compares whole components, not characters: "/srv/app" holds itself and "/srv/app/src", but not
// "/srv/apple". Of the worktree roots, only the one in force counts: the override if set, else the
// default.
bool OrvaneProject::holdsFolder(const std::string& path) const {
    auto target = pathComponents(path);
    std::vector<std::string> folders = {worktreeRootOverride.value_or(defaultWorktreeRoot()), primaryPath};
    folders.insert(folders.end(), extraPaths.begin(), extraPaths.end());
    for (const auto& f : folders) {
        // The size test also guards the comparison below, which reads as many components from the
        // target as the folder has.
        auto parts = pathComponents(f);
        // A folder without components ("/") holds nothing.
        if (parts.empty() || parts.size() > target.size()) continue;
        if (std::equal(parts.begin(), parts.end(), target.begin())) return true;
    }
    return false;
}

std::vector<OrvaneTask> OrvaneProject::activeTasks() const {
    std::vector<OrvaneTask> out;
    for (const auto& t : tasks)
        if (t.status == TaskStatus::active) out.push_back(t);
    return inDisplayOrder(std::move(out));
}

// Uses the same isArchived test as archivedTasks with the opposite answer, so for one value of now
// a closed task appears in exactly one of the two lists.
std::vector<OrvaneTask> OrvaneProject::recentlyClosedTasks(OrvaneDate now) const {
    std::vector<OrvaneTask> out;
    for (const auto& t : tasks)
        if (t.status == TaskStatus::closed && !t.isArchived(archiveDays(), now)) out.push_back(t);
    return inDisplayOrder(std::move(out));
}

std::vector<OrvaneTask> OrvaneProject::archivedTasks(OrvaneDate now) const {
    std::vector<OrvaneTask> out;
    for (const auto& t : tasks)
        if (t.status == TaskStatus::closed && t.isArchived(archiveDays(), now)) out.push_back(t);
    // Sorted by closing time, not by inDisplayOrder. A task archived explicitly without a closing
    // date takes the earliest possible time and lands at the end.
    std::stable_sort(out.begin(), out.end(), [](const OrvaneTask& a, const OrvaneTask& b) {
        return a.closedAt.value_or(OrvaneDate::min()) > b.closedAt.value_or(OrvaneDate::min());
    });
    return out;
}

// Active tasks come before closed ones, each group already in display order. The two filters
// differ: openHere removes only active tasks, and isLive removes only recently closed ones.
std::vector<OrvaneTask> OrvaneProject::sidebarRecords(const std::set<UUID>& openHere,
                                                      const std::function<bool(const UUID&)>& isLive,
                                                      OrvaneDate now) const {
    std::vector<OrvaneTask> out;
    for (auto& t : activeTasks())
        if (!openHere.contains(t.id)) out.push_back(t);
    for (auto& t : recentlyClosedTasks(now))
        if (!isLive(t.id)) out.push_back(t);
    return out;
}

// Mixes each byte of the resolved path into a 64-bit hash and keeps the low 32 bits as eight hex
// digits. The result is part of a folder name in defaultWorktreeRoot, so a change to any step here
// would point projects at different worktree folders.
std::string OrvaneProject::pathKey(const std::string& path) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : normalisedRealPath(path)) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return fmt::format("{:08x}", static_cast<std::uint32_t>(h));
}

namespace OrvaneSlug {

// Runs of other characters become one dash and the ends are trimmed: "Fix  it!" first gives
// "fix-it-" and then "fix-it". Text with nothing usable, such as "...", gives "task", so the
// result is never empty.
std::string make(const std::string& text) {
    // Lower-casing beyond ASCII only matters for letters, which become dashes anyway.
    std::string out;
    bool lastDash = false;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The first byte of a UTF-8 character tells its length, so a multi-byte letter is skipped
        // whole. A byte that fits no pattern counts as one, which keeps the loop moving.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        i += len;
        if (len == 1 && std::isalnum(c)) {
            out += static_cast<char>(std::tolower(c));
            lastDash = false;
        } else if (len == 1 && (c == '.' || c == '_' || c == '-')) {
            out += static_cast<char>(c);
            lastDash = c == '-';
        } else {
            if (!out.empty() && !lastDash) out += '-';
            lastDash = true;
        }
        // Each turn adds at most one character, so this stops at exactly 40. The trimming
        // afterwards can only shorten the result.
        if (out.size() >= 40) break;
    }
    while (!out.empty() && (out.back() == '-' || out.back() == '.')) out.pop_back();
    // Separators never produce a leading dash, but a typed "." or "-" can stand first, so ".env"
    // is cut to "env" here.
    std::size_t lead = 0;
    while (lead < out.size() && (out[lead] == '-' || out[lead] == '.')) ++lead;
    out.erase(0, lead);
    return out.empty() ? "task" : out;
}

// Numbering starts at 2 and takes the first gap: with "a" and "a-2" taken, the result is "a-3".
std::string unique(const std::string& slug, const std::set<std::string>& taken) {
    if (!taken.contains(slug)) return slug;
    for (int n = 2;; ++n)
        if (auto c = slug + "-" + std::to_string(n); !taken.contains(c)) return c;
}

} // namespace OrvaneSlug

JSONValue encodeTask(const OrvaneTask& t) {
    JSONValue j = JSONValue::object();
    j["id"] = t.id.uuidString();
    j["title"] = t.title;
    j["kind"] = toRaw(t.kind);
    j["status"] = toRaw(t.status);
    j["createdAt"] = formatISODate(t.createdAt);
    putDate(j, "lastOpenedAt", t.lastOpenedAt);
    putDate(j, "closedAt", t.closedAt);
    j["order"] = t.order;
    put(j, "agentID", t.agentID);
    // The workspace is a tagged form: "worktree" carries a value object, while "projectPath"
    // stands alone. decodeTask branches on the same two words.
    if (t.workspace.worktree)
        j["workspace"] = {{"kind", "worktree"},
                          {"value",
                           {{"path", t.workspace.worktree->path},
                            {"branch", t.workspace.worktree->branch},
                            {"createdByOrvane", t.workspace.worktree->createdByOrvane}}}};
    else
        j["workspace"] = {{"kind", "projectPath"}};
    put(j, "pathIndex", t.pathIndex);
    put(j, "canvasFilePath", t.canvasFilePath);
    put(j, "url", t.url);
    putFlag(j, "worktreeMissing", t.worktreeMissing);
    if (t.faviconData) j["faviconData"] = Base64::encode(std::span<const std::uint8_t>(*t.faviconData));
    putDate(j, "processExitedAt", t.processExitedAt);
    putDate(j, "archivedAt", t.archivedAt);
    put(j, "agentSessionID", t.agentSessionID);
    putFlag(j, "notifyWhenDone", t.notifyWhenDone);
    return j;
}

// Reads straight through without a check after each field, because the first error turns the later
// reads into no-ops. The single test before the return is enough, and a half-filled task never
// leaves the function.
std::expected<OrvaneTask, std::string> decodeTask(const JSONValue& json) {
    OrvaneTask t;
    Reader r(json);
    r.uuid("id", t.id);
    r.string("title", t.title);
    r.enumeration("kind", t.kind, &taskKindFromRaw);
    r.enumeration("status", t.status, &taskStatusFromRaw);
    r.date("createdAt", t.createdAt);
    r.date("lastOpenedAt", t.lastOpenedAt);
    r.date("closedAt", t.closedAt);
    r.number("order", t.order);
    r.string("agentID", t.agentID);
    if (auto* ws = r.raw("workspace", true)) {
        // Each nested object gets its own reader, and its error must be handed up by hand. Without
        // the fail calls at the end of each level, a bad worktree would pass as a task in the
        // project folder.
        Reader w(*ws);
        std::string kind;
        w.string("kind", kind);
        if (w.ok() && kind == "worktree") {
            if (auto* v = w.raw("value", true)) {
                Reader wt(*v);
                TaskWorktree tree;
                wt.string("path", tree.path);
                wt.string("branch", tree.branch);
                wt.boolean("createdByOrvane", tree.createdByOrvane);
                if (wt.ok()) t.workspace.worktree = tree;
                else w.fail("value", wt.error());
            }
        } else if (w.ok() && kind != "projectPath") {
            w.fail("kind", "unknown value \"" + kind + "\"");
        }
        if (!w.ok()) r.fail("workspace", w.error());
    }
    r.integer("pathIndex", t.pathIndex);
    r.string("canvasFilePath", t.canvasFilePath);
    r.string("url", t.url);
    r.flag("worktreeMissing", t.worktreeMissing);
    if (auto* v = r.raw("faviconData", false)) {
        auto bytes = v->is_string() ? Base64::decode(v->get<std::string>()) : std::nullopt;
        if (bytes) t.faviconData = std::move(*bytes);
        else r.fail("faviconData", "not base64 text");
    }
    r.date("processExitedAt", t.processExitedAt);
    r.date("archivedAt", t.archivedAt);
    r.string("agentSessionID", t.agentSessionID);
    r.flag("notifyWhenDone", t.notifyWhenDone);
    if (!r.ok()) return std::unexpected(r.error());
    return t;
}

JSONValue encodeProject(const OrvaneProject& p) {
    JSONValue j = JSONValue::object();
    j["id"] = p.id.uuidString();
    j["name"] = p.name;
    j["primaryPath"] = p.primaryPath;
    j["extraPaths"] = p.extraPaths;
    if (p.remote) {
        JSONValue r = {{"host", p.remote->host}};
        if (p.remote->bookmarkID) r["bookmarkID"] = p.remote->bookmarkID->uuidString();
        put(r, "user", p.remote->user);
        put(r, "port", p.remote->port);
        j["remote"] = r;
    }
    j["colorHex"] = p.colorHex;
    j["icon"] = {{"kind", p.icon.kind}, {"value", p.icon.value}};
    j["isExpanded"] = p.isExpanded;
    j["isArchiveExpanded"] = p.isArchiveExpanded;
    j["order"] = p.order;
    if (p.spaceID) j["spaceID"] = p.spaceID->uuidString();
    j["createdAt"] = formatISODate(p.createdAt);
    put(j, "worktreeRootOverride", p.worktreeRootOverride);
    put(j, "branchPrefixOverride", p.branchPrefixOverride);
    put(j, "archiveAfterDays", p.archiveAfterDays);
    if (p.setup) {
        JSONValue entries = JSONValue::array();
        for (const auto& e : p.setup->entries)
            entries.push_back({{"path", e.path}, {"mode", toRaw(e.mode)}, {"isEnabled", e.isEnabled}});
        JSONValue s = {{"entries", entries}};
        put(s, "postCreateCommand", p.setup->postCreateCommand);
        j["setup"] = s;
    }
    JSONValue tasks = JSONValue::array();
    for (const auto& t : p.tasks) tasks.push_back(encodeTask(t));
    // Tasks that couldn't be decoded are written back as they were read, so saving a project
    // doesn't lose them. They move behind the readable ones.
    for (const auto& raw : p.unreadableTasks) tasks.push_back(raw);
    j["tasks"] = std::move(tasks);
    return j;
}

// Strict about the project's own fields, lenient about its tasks: one wrong field rejects the
// whole project, while a bad task is only set aside.
std::expected<OrvaneProject, std::string> decodeProject(const JSONValue& json) {
    OrvaneProject p;
    Reader r(json);
    r.uuid("id", p.id);
    r.string("name", p.name);
    r.string("primaryPath", p.primaryPath);
    if (auto* v = r.raw("extraPaths", true)) {
        if (!v->is_array()) r.fail("extraPaths", "not an array");
        else
            for (const auto& e : *v) {
                if (!e.is_string()) {
                    r.fail("extraPaths", "holds something other than text");
                    break;
                }
                p.extraPaths.push_back(e.get<std::string>());
            }
    }
    if (auto* v = r.raw("remote", false)) {
        // The remote part may be absent, but once present it needs a host. A faulty one fails the
        // project instead of making it look like a local one.
        Reader rr(*v);
        ProjectRemoteRef ref;
        rr.uuid("bookmarkID", ref.bookmarkID);
        rr.string("host", ref.host);
        rr.string("user", ref.user);
        rr.integer("port", ref.port);
        if (rr.ok()) p.remote = ref;
        else r.fail("remote", rr.error());
    }
    r.string("colorHex", p.colorHex);
    if (auto* v = r.raw("icon", true)) {
        Reader ir(*v);
        ir.string("kind", p.icon.kind);
        ir.string("value", p.icon.value);
        // The kind is judged only after both texts were read, so a missing field is reported as
        // missing and not as an unknown kind.
        if (ir.ok() && p.icon.kind != "emoji" && p.icon.kind != "symbol")
            ir.fail("kind", "unknown value \"" + p.icon.kind + "\"");
        if (!ir.ok()) r.fail("icon", ir.error());
    }
    r.boolean("isExpanded", p.isExpanded);
    r.boolean("isArchiveExpanded", p.isArchiveExpanded);
    r.number("order", p.order);
    r.uuid("spaceID", p.spaceID);
    r.date("createdAt", p.createdAt);
    r.string("worktreeRootOverride", p.worktreeRootOverride);
    r.string("branchPrefixOverride", p.branchPrefixOverride);
    r.integer("archiveAfterDays", p.archiveAfterDays);
    if (auto* v = r.raw("setup", false)) {
        Reader sr(*v);
        ProjectSetupHook hook;
        if (auto* entries = sr.raw("entries", true)) {
            if (!entries->is_array()) sr.fail("entries", "not an array");
            else
                for (const auto& e : *entries) {
                    Reader er(e);
                    SetupEntry entry;
                    er.string("path", entry.path);
                    er.enumeration("mode", entry.mode, &setupEntryModeFromRaw);
                    er.boolean("isEnabled", entry.isEnabled);
                    // The first bad entry ends the loop and, through the readers above it, fails
                    // the project. The entries gathered so far are never used on their own.
                    if (!er.ok()) {
                        sr.fail("entries", er.error());
                        break;
                    }
                    hook.entries.push_back(entry);
                }
        }
        sr.string("postCreateCommand", hook.postCreateCommand);
        if (sr.ok()) p.setup = hook;
        else r.fail("setup", sr.error());
    }
    if (auto* v = r.raw("tasks", true)) {
        if (!v->is_array()) r.fail("tasks", "not an array");
        else
            for (const auto& raw : *v) {
                // A task that fails is kept as raw JSON, and its reason is not stored; addRecord
                // works it out again when it builds the list of problems.
                if (auto t = decodeTask(raw)) p.tasks.push_back(std::move(*t));
                else p.unreadableTasks.push_back(raw);
            }
    }
    if (!r.ok()) return std::unexpected(r.error());
    return p;
}

// addRecord adds a problem both for an unreadable project and for an unreadable task inside a good
// one, so either makes this true.
bool ProjectDocument::hasDroppedRecords() const { return !problems.empty(); }

namespace {

// The top level of the document split into the text of each project record and the schema
// version's text, without building the whole tree. None when the text is not the plain shape
// the store writes (anything else goes through the full reader, which decides).
struct DocumentSpans {
    // Both members are views into the text given to splitDocument, so that text must stay alive
    // and unchanged until the records have been parsed.
    std::vector<std::string_view> projects;
    std::string_view version;
};

// Can return the size of the text, so callers must test the index before they read a character.
std::size_t skipSpace(std::string_view t, std::size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) ++i;
    return i;
}

// The end of the value starting at i (one past its last character), or npos.
std::size_t valueEnd(std::string_view t, std::size_t i) {
    // Only finds where a value ends; parseJSON judges the content later. Brackets count only
    // outside strings, so {"a":"}"} ends after 9 characters and not at the brace in quotes.
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') {
                inString = false;
                if (depth == 0) return i + 1;
            }
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{': ++depth; break;
        case ']':
        case '}':
            // A closing bracket at depth zero belongs to the container around the value. In [12],
            // starting at the 1, the value ends at index 3, before the bracket.
            if (depth == 0) return i;
            if (--depth == 0) return i + 1;
            break;
        case ',':
        case ' ':
        case '\n':
        case '\r':
        case '\t':
            if (depth == 0) return i;
            break;
        default: break;
        }
    }
    // A bare number may run to the end of the text, but an unclosed string or bracket has no end.
    return depth == 0 && !inString ? i : std::string_view::npos;
}

std::optional<DocumentSpans> splitDocument(std::string_view t) {
    DocumentSpans spans;
    bool sawProjects = false, sawVersion = false;
    std::size_t i = skipSpace(t, 0);
    if (i >= t.size() || t[i] != '{') return std::nullopt;
    i = skipSpace(t, i + 1);
    while (i < t.size() && t[i] != '}') {
        auto keyEnd = valueEnd(t, i);
        if (t[i] != '"' || keyEnd == std::string_view::npos) return std::nullopt;
        // keyEnd lies past the closing quote, so taking off 2 drops both quotes: "projects" spans
        // 10 characters and leaves 8. Escapes aren't decoded, so a key spelled with them matches
        // neither name and goes to the full reader.
        auto key = t.substr(i + 1, keyEnd - i - 2);
        i = skipSpace(t, keyEnd);
        if (i >= t.size() || t[i] != ':') return std::nullopt;
        i = skipSpace(t, i + 1);
        if (key == "projects") {
            // A repeated key also gives none, which leaves the full reader to settle which of the
            // two counts.
            if (sawProjects || i >= t.size() || t[i] != '[') return std::nullopt;
            sawProjects = true;
            i = skipSpace(t, i + 1);
            while (i < t.size() && t[i] != ']') {
                auto e = valueEnd(t, i);
                // An end equal to the start means there is no value, as between two commas in a
                // row.
                if (e == std::string_view::npos || e == i) return std::nullopt;
                spans.projects.push_back(t.substr(i, e - i));
                i = skipSpace(t, e);
                if (i < t.size() && t[i] == ',') i = skipSpace(t, i + 1);
                else if (i >= t.size() || t[i] != ']') return std::nullopt;
            }
            if (i >= t.size()) return std::nullopt;
            ++i;
        } else {
            // Keys other than these two are not ours to judge here.
            if (key != "schemaVersion" || sawVersion) return std::nullopt;
            sawVersion = true;
            auto e = valueEnd(t, i);
            if (e == std::string_view::npos || e == i) return std::nullopt;
            spans.version = t.substr(i, e - i);
            i = e;
        }
        i = skipSpace(t, i);
        if (i < t.size() && t[i] == ',') i = skipSpace(t, i + 1);
        else if (i >= t.size() || t[i] != '}') return std::nullopt;
    }
    // Both keys must have been seen, and only white space may follow the closing brace.
    if (i >= t.size() || skipSpace(t, i + 1) != t.size() || !sawProjects || !sawVersion) return std::nullopt;
    return spans;
}

struct DecodedRecord {
    // The tree outlives decoding only for a project that failed, because addRecord must then keep
    // it. The default error text lets the vector be created at full size before the workers fill
    // it.
    std::optional<JSONValue> raw;
    std::expected<OrvaneProject, std::string> project = std::unexpected(std::string());
};

// Both reading routes end here, so they report problems in the same words. A failed record is kept
// raw and named by its reason; a good one first has its unreadable tasks decoded again, just to
// get their reasons.
void addRecord(ProjectDocument& doc, const JSONValue& raw, std::expected<OrvaneProject, std::string>&& p) {
    if (!p) {
        doc.unreadableProjects.push_back(raw);
        doc.problems.push_back("a project record: " + p.error());
        return;
    }
    for (const auto& bad : p->unreadableTasks) {
        auto why = decodeTask(bad);
        doc.problems.push_back("a task of " + p->name + ": " + (why ? std::string("?") : why.error()));
    }
    // Moved last, since the loop above still reads the project's name and tasks.
    doc.projects.push_back(std::move(*p));
}

// Gives none only when the top level is wrong: not JSON, no "projects" array or no whole-number
// version. A bad record inside the array becomes a problem in the document instead.
std::optional<ProjectDocument> decodeWholeDocument(std::string_view text) {
    auto json = parseJSON(text);
    if (!json || !json->is_object()) return std::nullopt;
    auto projects = json->find("projects");
    auto version = json->find("schemaVersion");
    if (projects == json->end() || !projects->is_array() || version == json->end() ||
        !version->is_number_integer())
        return std::nullopt;
    ProjectDocument doc;
    for (const auto& raw : *projects) addRecord(doc, raw, decodeProject(raw));
    return doc;
}

} // namespace

std::optional<ProjectDocument> decodeProjectDocument(std::string_view text) {
    // The records are read on a few threads at once, each parsed and decoded on its own; the
    // whole tree of a large file is never built. Any text that is not the plain shape goes to
    // the full reader, so both give the same answer.
    auto spans = splitDocument(text);
    // Short lists take the plain route and start no threads; from 64 records on, the work is
    // shared out.
    if (!spans || spans->projects.size() < 64) return decodeWholeDocument(text);
    // splitDocument only marked where the version's text lies, so its content is checked here, as
    // the full reader does.
    auto version = parseJSON(spans->version);
    if (!version || !version->is_number_integer()) return std::nullopt;
    std::vector<DecodedRecord> records(spans->projects.size());
    std::atomic<bool> malformed = false;
    // Workers take every step-th record: with 4 threads, worker 1 handles 1, 5, 9 and so on. No
    // index belongs to two of them and the vector keeps its size, so the records need no lock. The
    // shared flag only lets the others stop early.
    auto work = [&](std::size_t first, std::size_t step) {
        for (std::size_t i = first; i < records.size() && !malformed; i += step) {
            records[i].raw = parseJSON(spans->projects[i]);
            if (!records[i].raw) {
                malformed = true;
                break;
            }
            records[i].project = decodeProject(*records[i].raw);
            // A record that was read needs its tree no more: it is freed here, not on the caller's thread.
            if (records[i].project) records[i].raw.reset();
        }
    };
    // hardware_concurrency may return 0 when the count is unknown, so at least 1 is assumed. With
    // 1, the pool stays empty and the calling thread does all the work.
    std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    {
        // The threads join when the pool is destroyed at the end of this block. Everything below
        // depends on that, because it reads the records and the flag after the last worker has
        // finished.
        std::vector<std::jthread> pool;
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work, t, threads);
        work(0, threads);
    }
    // A record that is not JSON makes the file unreadable, as it does for the full reader.
    if (malformed) return std::nullopt;
    ProjectDocument doc;
    // Stands in for trees already freed. addRecord reads the raw value only for a failed project,
    // and those still have theirs, so this null never reaches the document.
    static const JSONValue none;
    for (auto& r : records) addRecord(doc, r.raw ? *r.raw : none, std::move(r.project));
    return doc;
}

// Text that isn't valid UTF-8 is replaced during the dump instead of raising an exception. The
// record ends without a comma or line break, which assembleProjectDocument adds.
std::string encodeRecordText(const JSONValue& record) {
    // Objects are ordered maps, so keys come out sorted. A "/" only ever occurs inside
    // strings, so escaping every one is exact. Lines are indented for their place in the list.
    std::string text = record.dump(2, ' ', false, JSONValue::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    out += "    ";
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
        // Line breaks inside strings are already escaped, so a real one here comes from the layout
        // and the added indent can't change any value.
        if (c == '\n') out += "    ";
    }
    return out;
}

// Expects records already laid out by encodeRecordText and joins them without parsing. The result
// has just the two keys splitDocument knows, so a long list can be read back on several threads.
std::string assembleProjectDocument(const std::vector<const std::string*>& records) {
    if (records.empty()) return "{\n  \"projects\": [],\n  \"schemaVersion\": 1\n}\n";
    // Two characters per record cover the comma and line break, and 64 is enough for the 46
    // characters around the list, so the text grows without reallocating.
    std::size_t size = 64;
    for (auto* r : records) size += r->size() + 2;
    std::string out;
    out.reserve(size);
    out += "{\n  \"projects\": [\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        out += *records[i];
        out += i + 1 < records.size() ? ",\n" : "\n";
    }
    out += "  ],\n  \"schemaVersion\": 1\n}\n";
    return out;
}

std::string encodeProjectDocument(const std::vector<OrvaneProject>& projects,
                                  const std::vector<JSONValue>& unreadableProjects) {
    std::vector<std::string> texts;
    for (const auto& p : projects) texts.push_back(encodeRecordText(encodeProject(p)));
    for (const auto& raw : unreadableProjects) texts.push_back(encodeRecordText(raw));
    // The pointers are taken only once all the texts are in place, because a growing vector moves
    // its strings and would leave earlier pointers dangling.
    std::vector<const std::string*> refs;
    for (const auto& t : texts) refs.push_back(&t);
    return assembleProjectDocument(refs);
}

} // namespace orvane
