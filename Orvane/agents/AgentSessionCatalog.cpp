/*
 * Finds recent conversations of three agents for one project folder by reading the files those
 * agents keep, without changing them. Claude and Codex transcripts are gathered, sorted by
 * modification time and then read only in part, so that large files stay cheap; opencode sessions
 * come from its SQLite database. In all three cases a session counts only if the working directory
 * it recorded is the project, compared through samePath(). Data that can't be read is mostly
 * skipped, so an empty list may mean either no sessions or no access.
 */
#include "agents/AgentSessionCatalog.h"

#include "agents/TranscriptReader.h"

#include "OrvaneStoragePaths.h"
#include "OrvaneUUID.h"

#include <algorithm>
#include <cstdio>
#include <glib.h>
#include <map>
#include <sqlite3.h>

namespace orvane {
namespace fs = std::filesystem;

namespace {

// Returns at most count bytes from the start or the end of the file, and an empty string if it
// can't be opened. The cut may fall inside a line or a multi-byte character; g_utf8_make_valid
// replaces the broken bytes, so the result is valid UTF-8.
std::string readChunk(const fs::path& file, bool fromStart, std::size_t count) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return {};
    long size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // For 48000 bytes from the end of a 100000-byte file, start is 52000. A file shorter than the
    // chunk is read from 0, so head and tail then hold the same text.
    long start = !fromStart && static_cast<long>(count) < size ? size - static_cast<long>(count) : 0;
    std::fseek(f, start, SEEK_SET);
    std::string data(count, '\0');
    std::size_t n = std::fread(data.data(), 1, count, f);
    std::fclose(f);
    data.resize(n);
    gchar* valid = g_utf8_make_valid(data.data(), static_cast<gssize>(data.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

std::optional<std::string> stringValue(const std::string& line, const std::string& key) {
    // A plain search for the quoted key comes first because it spares parsing the many lines that
    // can't match.
    if (line.find("\"" + key + "\"") == std::string::npos) return std::nullopt;
    auto json = parseJSON(line);
    if (json && json->is_object()) {
        auto text = [&](const JSONValue& o) -> std::optional<std::string> {
            auto it = o.find(key);
            if (it != o.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
            return std::nullopt;
        };
        if (auto v = text(*json)) return v;
        // The top level wins, and an object under "payload" is tried next. A line that parses but
        // holds the key deeper than that gives no value.
        if (auto p = json->find("payload"); p != json->end() && p->is_object()) return text(*p);
        return std::nullopt;
    }
    // Reached when the line is not a JSON object, as happens to the line a chunk boundary cut in
    // two. The text scan can still recover a value that lies whole within the part that was read.
    return AgentSessionCatalog::scanQuotedValue(line, key);
}

// Empty lines are dropped, and a last line without a newline is kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        if (nl > start) out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

std::optional<std::string> firstStringValue(const std::string& text, const std::string& key) {
    for (const auto& l : lines(text))
        if (auto v = stringValue(l, key)) return v;
    return std::nullopt;
}

// Walks backwards, so the value nearest the end of the text wins; in a file that grows by
// appending, that is the latest one.
std::optional<std::string> lastStringValue(const std::string& text, const std::string& key) {
    auto ls = lines(text);
    for (auto it = ls.rbegin(); it != ls.rend(); ++it)
        if (auto v = stringValue(*it, key)) return v;
    return std::nullopt;
}

// Compares after resolving "..", symbolic links and trailing slashes, so /a/b/../c/ equals /a/c.
// weakly_canonical also accepts paths that no longer exist, and if it fails the purely textual
// form is used. The size test keeps the root "/" from becoming empty.
bool samePath(const std::string& a, const std::string& b) {
    auto norm = [](const std::string& p) {
        std::error_code ec;
        auto c = fs::weakly_canonical(fs::path(p).lexically_normal(), ec);
        std::string s = (ec ? fs::path(p).lexically_normal() : c).string();
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    return norm(a) == norm(b);
}

std::optional<std::string> firstUserMessage(const std::string& text) {
    for (const auto& l : lines(text)) {
        // The search expects the type field written without spaces; it filters out other lines
        // before the costlier parse.
        if (l.find("\"type\":\"user\"") == std::string::npos) continue;
        auto json = parseJSON(l);
        if (!json || !json->is_object() || !json->contains("message") || !(*json)["message"].is_object()) continue;
        const auto& content = (*json)["message"]["content"];
        if (content.is_string()) return AgentSessionCatalog::summarize(content.get<std::string>());
        // Content may also be a list of parts; the first part with non-empty text is used, and
        // parts without text are passed over.
        if (content.is_array())
            for (const auto& part : content)
                if (part.is_object() && part.contains("text") && part["text"].is_string() &&
                    !part["text"].get<std::string>().empty())
                    return AgentSessionCatalog::summarize(part["text"].get<std::string>());
    }
    return std::nullopt;
}

using Dated = std::pair<fs::path, fs::file_time_type>;

// The file clock may count from another epoch than the system clock, so the time has to be
// converted rather than its count reused.
std::chrono::system_clock::time_point wallClock(fs::file_time_type t) {
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
}

std::vector<AgentSession> claudeSessions(const std::string& project, int limit, const fs::path& home) {
    std::vector<std::string> folders{project};
    std::error_code ec;
    auto resolved = fs::canonical(project, ec);
    // The transcript folder is named after a path, which may be the project as given or its
    // resolved form. Both are searched, but only if they differ, or each file would be listed
    // twice.
    if (!ec && resolved.string() != project) folders.push_back(resolved.string());
    std::vector<Dated> files;
    for (const auto& folder : folders)
        for (fs::directory_iterator it(home / ".claude/projects" / TranscriptReader::claudeFolderName(folder), ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().starts_with(".") || it->path().extension() != ".jsonl") continue;
            std::error_code te;
            // A separate error code lets a file whose time can't be read be skipped without ending
            // the directory walk.
            auto t = fs::last_write_time(it->path(), te);
            if (!te) files.emplace_back(it->path(), t);
        }
    std::stable_sort(files.begin(), files.end(), [](const Dated& a, const Dated& b) { return a.second > b.second; });
    std::vector<AgentSession> out;
    // Opens at most twice as many files as sessions wanted: with limit 20, the 40 newest. This
    // bounds the reading when many files turn out not to match.
    for (std::size_t i = 0; i < files.size() && i < static_cast<std::size_t>(limit) * 2; ++i) {
        const auto& [path, time] = files[i];
        std::string id = path.stem().string();
        if (id.size() != 36 || !UUID::parse(id)) continue;
        std::string head = readChunk(path, true, 48000);
        auto cwd = firstStringValue(head, "cwd");
        // The folder name is not taken as proof: the directory recorded in the transcript itself
        // must be the project.
        if (!cwd || !samePath(*cwd, project)) continue;
        // The title is sought in the tail, where the latest one stands, and the opening user
        // message from the head replaces it if none is found.
        auto title = lastStringValue(readChunk(path, false, 48000), "aiTitle");
        if (!title) title = firstUserMessage(head);
        out.push_back({id, "claude", title, wallClock(time), *cwd, path.string(), false});
        if (out.size() >= static_cast<std::size_t>(limit)) break;
    }
    return out;
}

// Maps session ids to names from at most the first 64 MiB of the index. Later lines overwrite
// earlier ones, so a session listed more than once gets its last name.
std::map<std::string, std::string> codexIndexTitles() {
    std::map<std::string, std::string> titles;
    auto text = readChunk(OrvaneStoragePaths::homeDirectory() / ".codex/session_index.jsonl", true, 64 << 20);
    for (const auto& l : lines(text)) {
        auto json = parseJSON(l);
        if (!json || !json->is_object()) continue;
        auto id = json->find("id");
        auto name = json->find("thread_name");
        if (id != json->end() && id->is_string() && name != json->end() && name->is_string() &&
            !name->get<std::string>().empty())
            titles[id->get<std::string>()] = name->get<std::string>();
    }
    return titles;
}

std::vector<AgentSession> codexSessions(const std::string& project, int limit, const fs::path& home) {
    std::vector<Dated> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home / ".codex/sessions", fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.starts_with(".")) {
            // Skipping the entry alone would not be enough: the iterator would still descend into
            // a hidden directory at the next step.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->path().extension() != ".jsonl" || !name.starts_with("rollout-")) continue;
        std::error_code te;
        auto t = fs::last_write_time(it->path(), te);
        if (!te) files.emplace_back(it->path(), t);
    }
    std::stable_sort(files.begin(), files.end(), [](const Dated& a, const Dated& b) { return a.second > b.second; });
    auto titles = codexIndexTitles();
    std::vector<AgentSession> out;
    // Sessions of all projects share this tree, so more candidates are examined than for Claude:
    // with limit 20, up to 120 files. Matches older than those are not found.
    for (std::size_t i = 0; i < files.size() && i < static_cast<std::size_t>(limit) * 6; ++i) {
        const auto& [path, time] = files[i];
        // Directory and session id are looked for in the first 8000 bytes only; a transcript that
        // yields neither there is left out.
        std::string head = readChunk(path, true, 8000);
        auto cwd = firstStringValue(head, "cwd");
        if (!cwd || !samePath(*cwd, project)) continue;
        auto id = firstStringValue(head, "session_id");
        if (!id) continue;
        std::optional<std::string> title;
        if (auto t = titles.find(*id); t != titles.end()) title = t->second;
        out.push_back({*id, "codex", title, wallClock(time), *cwd, path.string(), false});
        if (out.size() >= static_cast<std::size_t>(limit)) break;
    }
    std::vector<std::string> paths;
    for (const auto& s : out)
        paths.push_back(s.path);
    // Asked once for the whole result, because each call walks the open files of all processes. A
    // session counts as busy while some readable process holds its transcript open.
    auto open = AgentSessionCatalog::openFiles(paths);
    for (auto& s : out)
        s.isBusy = open.count(s.path) > 0;
    return out;
}

std::vector<AgentSession> opencodeSessions(const std::string& project, int limit) {
    auto db = OrvaneStoragePaths::homeDirectory() / ".local/share/opencode/opencode.db";
    std::error_code ec;
    if (!fs::exists(db, ec)) return {};
    // The 400 newest unarchived rows are taken before the project filter below, so a project whose
    // sessions are all older than those shows none.
    auto rows = AgentSessionCatalog::sqliteRows(
        db, "SELECT id, title, directory, time_updated FROM session WHERE time_archived IS NULL ORDER BY "
            "time_updated DESC LIMIT 400");
    std::vector<AgentSession> out;
    if (!rows) return out;
    for (const auto& row : *rows) {
        if (!row.contains("id") || !row["id"].is_string() || !row.contains("directory") || !row["directory"].is_string())
            continue;
        if (!samePath(row["directory"].get<std::string>(), project)) continue;
        // The column is treated as milliseconds since the Unix epoch. Without a number it becomes
        // 0, which dates the session to 1970 but keeps it in the list.
        double ms = row.contains("time_updated") && row["time_updated"].is_number() ? row["time_updated"].get<double>() : 0;
        std::optional<std::string> title;
        if (row.contains("title") && row["title"].is_string() && !row["title"].get<std::string>().empty())
            title = row["title"].get<std::string>();
        out.push_back({row["id"].get<std::string>(), "opencode", title,
                       std::chrono::system_clock::time_point(std::chrono::milliseconds(static_cast<long long>(ms))),
                       row["directory"].get<std::string>(), "", false});
        if (out.size() >= static_cast<std::size_t>(limit)) break;
    }
    return out;
}

} // namespace

// Reads a string value without parsing the line, so it also works on a fragment. It takes the
// first occurrence of the quoted key and gives up if no colon and opening quote follow.
std::optional<std::string> AgentSessionCatalog::scanQuotedValue(const std::string& line, const std::string& key) {
    auto at = line.find("\"" + key + "\"");
    if (at == std::string::npos) return std::nullopt;
    // Steps over the key and its two quotes: in {"cwd":"/a"} the key's quote is at 1, so 1 + 3 + 2
    // gives 6, the colon.
    std::size_t i = at + key.size() + 2;
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (i >= line.size() || line[i] != ':') return std::nullopt;
    ++i;
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (i >= line.size() || line[i] != '"') return std::nullopt;
    std::string out;
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            // Newline and tab escapes are decoded; after any other backslash the next character is
            // taken as it is, so an escaped quote does not end the value.
            out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
            continue;
        }
        if (c == '"') return out.empty() ? std::nullopt : std::optional(out);
        out += c;
    }
    // No closing quote was found, so the value was cut off; a partial path or title is not
    // returned.
    return std::nullopt;
}

// Takes the first line that is not blank, trimmed. The limit counts characters, not bytes: 70 stay
// as they are, while 71 become the first 70 and an ellipsis.
std::optional<std::string> AgentSessionCatalog::summarize(const std::string& text) {
    for (const auto& l : lines(text)) {
        auto b = l.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        std::string line = l.substr(b, l.find_last_not_of(" \t") - b + 1);
        if (g_utf8_strlen(line.c_str(), static_cast<gssize>(line.size())) <= 70) return line;
        // Turns the character offset into a byte position, so the cut never splits a multi-byte
        // character.
        const char* end = g_utf8_offset_to_pointer(line.c_str(), 70);
        return line.substr(0, static_cast<std::size_t>(end - line.c_str())) + "\u2026";
    }
    return std::nullopt;
}

// Follows the descriptor links under /proc and returns those of the given paths that some process
// has open. The comparison is with the link target as text.
std::set<std::string> AgentSessionCatalog::openFiles(const std::vector<std::string>& paths) {
    std::set<std::string> wanted;
    for (const auto& p : paths)
        if (!p.empty()) wanted.insert(p);
    std::set<std::string> open;
    if (wanted.empty()) return open;
    std::error_code ec;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        std::error_code fe;
        // The inner error code is separate, so entries that are not processes, or whose
        // descriptors may not be read, are skipped while the outer walk goes on.
        for (fs::directory_iterator fd(proc->path() / "fd", fe), fend; !fe && fd != fend; fd.increment(fe)) {
            std::error_code le;
            auto target = fs::read_symlink(fd->path(), le);
            if (!le && wanted.count(target.string())) open.insert(target.string());
        }
    }
    return open;
}

// Returns rows as objects keyed by column name. A failure and a query without rows both give no
// value, so callers can't tell them apart; rows read before a failing step are discarded.
std::optional<std::vector<JSONValue>> AgentSessionCatalog::sqliteRows(const fs::path& db, const std::string& query) {
    sqlite3* handle = nullptr;
    // Read-only and immutable to us: the agent owns the database.
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite may hand out a connection even when opening fails, so it is closed here too;
        // closing a null handle does nothing.
        sqlite3_close(handle);
        return std::nullopt;
    }
    // If another process holds a lock, SQLite retries for up to about three seconds before it
    // reports busy, so the call may block that long.
    sqlite3_busy_timeout(handle, 3000);
    sqlite3_stmt* statement = nullptr;
    std::vector<JSONValue> rows;
    bool ok = sqlite3_prepare_v2(handle, query.c_str(), -1, &statement, nullptr) == SQLITE_OK;
    while (ok) {
        int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) {
            ok = false;
            break;
        }
        JSONValue row = JSONValue::object();
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const char* name = sqlite3_column_name(statement, i);
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                row[name] = sqlite3_column_int64(statement, i);
                break;
            case SQLITE_FLOAT:
                row[name] = sqlite3_column_double(statement, i);
                break;
            case SQLITE_NULL:
                row[name] = nullptr;
                break;
            default:
                // Text and blobs both arrive here. The byte count is passed along, so a zero byte
                // inside the value does not cut it short.
                row[name] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
            }
        }
        rows.push_back(std::move(row));
    }
    // The statement has to go before the connection, because sqlite3_close refuses to close while
    // one is outstanding. If preparing failed, the statement is null and finalizing it does
    // nothing.
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    if (!ok || rows.empty()) return std::nullopt;
    return rows;
}

// These ids must match the branches of recentSessions(); an agent named in only one of the two
// would get an empty picker or none.
bool AgentSessionCatalog::supportsPicker(const std::string& agentID) {
    return agentID == "claude" || agentID == "codex" || agentID == "opencode";
}

std::vector<AgentSession> AgentSessionCatalog::recentSessions(const std::string& agentID, const std::string& project,
                                                              int limit, const fs::path& home) {
    if (agentID == "claude") return claudeSessions(project, limit, home);
    if (agentID == "codex") return codexSessions(project, limit, home);
    if (agentID == "opencode") return opencodeSessions(project, limit);
    return {};
}

} // namespace orvane
