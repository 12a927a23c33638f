/*
 * Locates an agent's transcript on disk or in the opencode database and turns its records into
 * role and text pairs. File-based agents go through locate, then tail and parse for recent
 * history, or size and turnsAppended to follow what is added later. The opencode path runs beside
 * it with locateOpencode, opencodeMark and opencodeTurns, using a creation time where files use a
 * byte offset. Parsing does not need to know the agent: each record is offered to the Claude,
 * Codex and Gemini readers in turn, and the first that accepts it wins.
 */
#include "agents/TranscriptReader.h"

#include "agents/AgentSessionCatalog.h"

#include "JSONValue.h"
#include "OrvaneStoragePaths.h"

#include <algorithm>
#include <cstdio>
#include <glib.h>

namespace orvane {
namespace fs = std::filesystem;
using TranscriptReader::Turn;

namespace {

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Replaces invalid bytes with the Unicode replacement character. A read can begin or end in the
// middle of a multi-byte character, so even a well-formed file needs this before parsing. GLib
// allocates the result, hence the copy and g_free.
std::string validUTF8(std::string bytes) {
    gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out = fixed;
    g_free(fixed);
    return out;
}

// The folder as given comes first, then its link-resolved form if that differs, because an agent
// may have filed its session under either spelling. A folder that cannot be resolved leaves just
// the first.
std::vector<fs::path> candidates(const std::string& cwd) {
    std::vector<fs::path> out{cwd};
    std::error_code ec;
    auto resolved = fs::canonical(cwd, ec);
    if (!ec && resolved != fs::path(cwd)) out.push_back(resolved);
    return out;
}

// Accepts a plain string or a list of parts. Parts typed "text" or ending in "_text" are kept, as
// are parts without a type, and joined by line breaks: a "text" part "a", a "tool_use" part and an
// "output_text" part "b" give "a\nb". Empty output tells the callers to drop the record.
std::string textFromContent(const JSONValue* content) {
    if (!content) return {};
    if (content->is_string()) return trimmed(content->get<std::string>());
    if (!content->is_array()) return {};
    std::string out;
    for (const auto& part : *content) {
        if (!part.is_object()) continue;
        if (auto t = part.find("type"); t != part.end() && t->is_string()) {
            const auto& type = t->get_ref<const std::string&>();
            if (type != "text" && !type.ends_with("_text")) continue;
        }
        if (auto x = part.find("text"); x != part.end() && x->is_string() && !x->get<std::string>().empty())
            out += (out.empty() ? "" : "\n") + x->get<std::string>();
    }
    return trimmed(out);
}

// The pointer refers into o, so it must not outlive that value.
const JSONValue* member(const JSONValue& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

std::optional<Turn> claudeTurn(const JSONValue& r) {
    auto type = member(r, "type");
    auto message = member(r, "message");
    if (!type || !type->is_string() || !message || !message->is_object()) return std::nullopt;
    if (*type != "assistant" && *type != "user") return std::nullopt;
    // Sidechain records are skipped, so their text does not mix with the main conversation.
    if (auto side = member(r, "isSidechain"); side && side->is_boolean() && side->get<bool>()) return std::nullopt;
    auto role = member(*message, "role");
    std::string text = textFromContent(member(*message, "content"));
    if (text.empty()) return std::nullopt;
    // The message's own role is preferred; the record type, already known to be "assistant" or
    // "user", stands in when it is missing.
    return Turn{role && role->is_string() ? role->get<std::string>() : type->get<std::string>(), text};
}

// Takes only "response_item" records whose payload is a "message". Developer messages are dropped;
// other roles pass through unchanged.
std::optional<Turn> codexTurn(const JSONValue& r) {
    auto type = member(r, "type");
    auto payload = member(r, "payload");
    if (!type || *type != "response_item" || !payload || !payload->is_object()) return std::nullopt;
    auto ptype = member(*payload, "type");
    auto role = member(*payload, "role");
    if (!ptype || *ptype != "message" || !role || !role->is_string() || *role == "developer") return std::nullopt;
    std::string text = textFromContent(member(*payload, "content"));
    if (text.empty()) return std::nullopt;
    return Turn{role->get<std::string>(), text};
}

// Maps the different names for the model's side to "assistant", so callers see the same role as
// with the other agents. Records of other types give no turn.
std::optional<Turn> geminiTurn(const JSONValue& m) {
    auto type = member(m, "type");
    if (!type || !type->is_string()) return std::nullopt;
    const auto& t = type->get_ref<const std::string&>();
    auto content = member(m, "content");
    if (t == "user") {
        std::string text = textFromContent(content);
        if (text.empty()) return std::nullopt;
        return Turn{"user", text};
    }
    if (t == "gemini" || t == "assistant" || t == "model") {
        if (content && content->is_string() && !content->get<std::string>().empty())
            return Turn{"assistant", trimmed(content->get<std::string>())};
        std::string text = textFromContent(content);
        if (text.empty()) return std::nullopt;
        return Turn{"assistant", text};
    }
    return std::nullopt;
}

void geminiTurns(const JSONValue& messages, std::vector<Turn>& out) {
    for (const auto& m : messages)
        if (m.is_object())
            if (auto t = geminiTurn(m)) out.push_back(*t);
}

// An empty list passes as well, so a document whose messages are [] is recognised and yields no
// turns.
bool listOfObjects(const JSONValue* v) {
    return v && v->is_array() && std::all_of(v->begin(), v->end(), [](const JSONValue& e) { return e.is_object(); });
}

// Reads from start to the end of the file in 64 KiB blocks and hands start back with the bytes. A
// file that cannot be opened gives nullopt, and a failed seek gives empty data; both callers treat
// the two alike.
std::optional<std::pair<std::string, std::uint64_t>> readFrom(const fs::path& path, std::uint64_t start) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string data;
    if (std::fseek(f, static_cast<long>(start), SEEK_SET) == 0) {
        char buffer[65536];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f))
            data.append(buffer, n);
    }
    std::fclose(f);
    return std::pair{std::move(data), start};
}

} // namespace

// For example "/home/me/my_app.v2" becomes "-home-me-my-app-v2". Different folders can share a
// name: "/a_b" and "/a.b" both give "-a-b".
std::string TranscriptReader::claudeFolderName(const std::string& cwd) {
    std::string s = cwd;
    for (auto& c : s)
        if (c == '/' || c == '.' || c == '_') c = '-';
    return s;
}

// GLib returns the SHA-256 digest as 64 lowercase hex digits in memory that must be released with
// g_free.
std::string TranscriptReader::geminiProjectHash(const std::string& path) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, path.c_str(), static_cast<gssize>(path.size()));
    std::string out = digest;
    g_free(digest);
    return out;
}

// Extensions are passed without their dot. Hidden files and files whose time cannot be read are
// passed over, and on equal times the first one met stays. A missing folder sets ec at once, so
// the loop never starts and the result is nullopt.
std::optional<fs::path> TranscriptReader::newestFile(const fs::path& folder, const std::vector<std::string>& exts) {
    std::optional<std::pair<fs::path, fs::file_time_type>> best;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.starts_with(".")) continue;
        auto ext = it->path().extension().string();
        if (ext.empty() || std::find(exts.begin(), exts.end(), ext.substr(1)) == exts.end()) continue;
        std::error_code te;
        auto t = fs::last_write_time(it->path(), te);
        if (te) continue;
        if (!best || t > best->second) best = {it->path(), t};
    }
    if (!best) return std::nullopt;
    return best->first;
}

std::optional<TranscriptReader::Located> TranscriptReader::locate(const std::optional<std::string>& agentName,
                                                                  const std::optional<std::string>& sessionID,
                                                                  const std::string& cwd) {
    std::string agent = agentName.value_or("");
    // Lowercased so that "Claude" and "claude" reach the same branch.
    std::transform(agent.begin(), agent.end(), agent.begin(), [](unsigned char c) { return std::tolower(c); });
    bool haveID = sessionID && !sessionID->empty();
    const fs::path home = OrvaneStoragePaths::homeDirectory();
    std::error_code ec;
    if (agent == "claude") {
        std::vector<fs::path> pool;
        for (const auto& folder : candidates(cwd)) {
            auto dir = home / ".claude/projects" / claudeFolderName(folder.string());
            // An id match in either spelling of the folder beats the newest file of both, so the
            // newest files are only pooled here and compared after the loop.
            if (haveID && fs::exists(dir / (*sessionID + ".jsonl"), ec)) return Located{dir / (*sessionID + ".jsonl"), "by-id"};
            if (auto newest = newestFile(dir, {"jsonl"})) pool.push_back(*newest);
        }
        std::optional<std::pair<fs::path, fs::file_time_type>> best;
        for (const auto& p : pool) {
            std::error_code te;
            auto t = fs::last_write_time(p, te);
            if (!te && (!best || t > best->second)) best = {p, t};
        }
        if (best) return Located{best->first, "by-folder"};
        return std::nullopt;
    }
    if (agent == "codex") {
        // Codex sessions are searched in one tree that is not split by working folder here, so
        // without an id there is nothing to choose by.
        if (!haveID) return std::nullopt;
        auto options = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(home / ".codex/sessions", options, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().filename().string().starts_with(".")) {
                // Skipping a hidden entry is not enough for a folder, since the iterator would
                // still descend into it.
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            // The id is matched at the end of the name, so anything may stand before it: id "42ab"
            // finds "session-42ab.jsonl".
            if (it->is_regular_file() && it->path().filename().string().ends_with(*sessionID + ".jsonl"))
                return Located{it->path(), "by-id"};
        }
        return std::nullopt;
    }
    if (agent == "gemini") {
        for (const auto& folder : candidates(cwd)) {
            // The folder is named by the hash of the path text, so the two spellings of one
            // working folder lead to different places.
            auto chats = home / ".gemini/tmp" / geminiProjectHash(folder.string()) / "chats";
            if (haveID)
                for (fs::directory_iterator it(chats, ec), end; !ec && it != end; it.increment(ec))
                    if (it->path().filename().string().find(*sessionID) != std::string::npos)
                        return Located{it->path(), "by-id"};
            // Each spelling is tried in full, by id and then by newest file, before the next one.
            if (auto newest = newestFile(chats, {"json", "jsonl"})) return Located{*newest, "by-folder"};
        }
    }
    return std::nullopt;
}

// Both sides are resolved to real paths before they are compared, so a link inside the folder that
// leads elsewhere is refused. Agent names must be lowercase here; an unknown one has no roots and
// gives false, as does a path that is missing or not a regular file.
bool TranscriptReader::isAgentsOwnTranscript(const std::string& agentName, const fs::path& path) {
    const fs::path home = OrvaneStoragePaths::homeDirectory();
    std::vector<fs::path> roots;
    if (agentName == "claude") roots = {home / ".claude/projects"};
    if (agentName == "codex") roots = {home / ".codex/sessions"};
    if (agentName == "gemini") roots = {home / ".gemini/tmp"};
    std::error_code ec;
    auto real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec)) return false;
    for (const auto& root : roots) {
        auto realRoot = fs::canonical(root, ec);
        if (ec) continue;
        auto rel = real.lexically_relative(realRoot);
        // A relative path that starts with ".." leaves the root: "/h/x/f" seen from "/h/r" is
        // "../x/f", while "/h/r/p/f" is "p/f". Comparing the whole first component still admits a
        // name like "..notes".
        if (!rel.empty() && *rel.begin() != "..") return true;
    }
    return false;
}

namespace {
fs::path opencodeDatabase() {
    return OrvaneStoragePaths::homeDirectory() / ".local/share/opencode/opencode.db";
}
// Quotes a string as an SQL literal by doubling each single quote: it's becomes 'it''s'. Every
// value of type string that goes into the queries below passes through here.
std::string sqlText(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}
} // namespace

std::optional<TranscriptReader::OpencodeSource> TranscriptReader::locateOpencode(
    const std::optional<std::string>& sessionID, const std::string& cwd) {
    // A given id is taken as it is, without checking that the database has it; an unknown one
    // simply leads to no turns later.
    if (sessionID && !sessionID->empty()) return OpencodeSource{*sessionID, "by-id"};
    std::error_code ec;
    if (!fs::exists(opencodeDatabase(), ec)) return std::nullopt;
    std::string list;
    for (const auto& folder : candidates(cwd))
        list += (list.empty() ? "" : ",") + sqlText(folder.string());
    // Both spellings of the folder are in the list, and the session updated last wins.
    auto rows = AgentSessionCatalog::sqliteRows(
        opencodeDatabase(), "SELECT id FROM session WHERE directory IN (" + list + ") ORDER BY time_updated DESC LIMIT 1;");
    if (!rows || !(*rows)[0].contains("id") || !(*rows)[0]["id"].is_string()) return std::nullopt;
    return OpencodeSource{(*rows)[0]["id"].get<std::string>(), "by-folder"};
}

// Returns the text parts created strictly later than after, oldest first. Passing the value from
// opencodeMark therefore yields what was added since that mark, and 0 yields the parts with a
// positive creation time.
std::vector<Turn> TranscriptReader::opencodeTurns(const std::string& sessionID, std::int64_t after) {
    std::error_code ec;
    if (!fs::exists(opencodeDatabase(), ec)) return {};
    auto rows = AgentSessionCatalog::sqliteRows(
        opencodeDatabase(), "SELECT m.data AS message, p.data AS part, p.time_created AS at FROM part p JOIN message m "
                            "ON m.id = p.message_id WHERE p.session_id = " +
                                sqlText(sessionID) + " AND p.time_created > " + std::to_string(after) +
                                " ORDER BY p.time_created ASC;");
    std::vector<Turn> out;
    if (!rows) return out;
    for (const auto& row : *rows) {
        if (!row.contains("part") || !row["part"].is_string()) continue;
        auto part = parseJSON(row["part"].get<std::string>());
        if (!part || !part->is_object() || part->value("type", "") != "text") continue;
        auto text = part->find("text");
        if (text == part->end() || !text->is_string() || trimmed(text->get<std::string>()).empty()) continue;
        // The role lives in the joined message row, not in the part. If that row cannot be parsed
        // or has no role, the text is still kept and credited to the assistant.
        std::string role = "assistant";
        if (row.contains("message") && row["message"].is_string())
            if (auto m = parseJSON(row["message"].get<std::string>()); m && m->is_object() && m->contains("role") &&
                                                                      (*m)["role"].is_string())
                role = (*m)["role"].get<std::string>();
        out.push_back({role, trimmed(text->get<std::string>())});
    }
    return out;
}

// MAX over no rows is NULL, which is not a number and so falls through to 0, the same value as for
// a missing database.
std::int64_t TranscriptReader::opencodeMark(const std::string& sessionID) {
    std::error_code ec;
    if (!fs::exists(opencodeDatabase(), ec)) return 0;
    auto rows = AgentSessionCatalog::sqliteRows(
        opencodeDatabase(), "SELECT MAX(time_created) AS m FROM part WHERE session_id = " + sqlText(sessionID) + ";");
    if (!rows || !(*rows)[0].contains("m")) return 0;
    const auto& m = (*rows)[0]["m"];
    if (m.is_number_integer()) return m.get<std::int64_t>();
    if (m.is_number()) return static_cast<std::int64_t>(m.get<double>());
    return 0;
}

// An unreadable file counts as 0 bytes, so a later turnsAppended from that mark starts at the
// beginning.
std::uint64_t TranscriptReader::size(const fs::path& path) {
    std::error_code ec;
    auto s = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<std::string> TranscriptReader::tail(const fs::path& path, std::uint64_t maxBytes) {
    std::error_code ec;
    auto total = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    // A 1000-byte file with maxBytes 300 starts at 700; a file within the limit is read from 0.
    std::uint64_t start = total > maxBytes ? total - maxBytes : 0;
    auto read = readFrom(path, start);
    if (!read || read->first.empty()) return std::nullopt;
    std::string text = validUTF8(std::move(read->first));
    // Starting part-way usually lands inside a line, so everything up to the first line break is
    // dropped. Without any break the fragment is kept.
    if (start > 0)
        if (auto nl = text.find('\n'); nl != std::string::npos) text.erase(0, nl + 1);
    return text;
}

// Tries the text as one JSON document with a messages list first, then line by line. The order
// matters because a chat document may span many lines that are not JSON on their own. Blank,
// broken and unrecognised lines are skipped, so a cut line costs only itself.
std::vector<Turn> TranscriptReader::parse(const std::string& text) {
    std::vector<Turn> out;
    if (auto whole = parseJSON(text); whole && whole->is_object() && listOfObjects(member(*whole, "messages"))) {
        geminiTurns((*whole)["messages"], out);
        return out;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        if (line.empty()) continue;
        auto record = parseJSON(line);
        if (!record || !record->is_object()) continue;
        // A "$set" record carries a whole list of messages, and all its turns are added to those
        // already read.
        if (auto set = member(*record, "$set"); set && set->is_object() && listOfObjects(member(*set, "messages"))) {
            geminiTurns((*set)["messages"], out);
            continue;
        }
        // The order decides for records that more than one reader would accept: a "user" record
        // with a message object goes to the Claude reader, and one with content at the top level
        // falls through to the Gemini reader.
        if (auto t = claudeTurn(*record))
            out.push_back(*t);
        else if (auto c = codexTurn(*record))
            out.push_back(*c);
        else if (auto g = geminiTurn(*record))
            out.push_back(*g);
    }
    return out;
}

std::string TranscriptReader::render(const std::vector<Turn>& turns, std::optional<int> limit) {
    std::size_t first = 0;
    // With 5 turns and a limit of 2, first is 3 and the last two are shown. No limit, or one below
    // 1, shows them all.
    if (limit && *limit >= 1 && static_cast<std::size_t>(*limit) < turns.size()) first = turns.size() - *limit;
    std::string out;
    for (std::size_t i = first; i < turns.size(); ++i)
        out += (i > first ? "\n\n" : "") + turns[i].role + ": " + turns[i].text;
    return out;
}

// Returns the turns written after the given offset, together with the offset to pass in next time.
// A file that is unreadable, unchanged or shorter than before gives no turns and the same offset
// back.
std::pair<std::vector<Turn>, std::uint64_t> TranscriptReader::turnsAppended(const fs::path& path, std::uint64_t after) {
    constexpr std::uint64_t window = 524288;
    std::error_code ec;
    auto total = fs::file_size(path, ec);
    if (ec || total <= after) return {{}, after};
    // At most the last 524288 bytes are read. With after 100 and a size of 600100 the growth is
    // 600000, so reading starts at 75812 and the bytes between are passed over.
    std::uint64_t start = total - after <= window ? after : total - window;
    auto read = readFrom(path, start);
    if (!read || read->first.empty()) return {{}, after};
    std::string& bytes = read->first;
    auto lastNL = bytes.rfind('\n');
    // The next offset stops after the last complete line, so a line still being written is read
    // again in full. With start 100 and the last break at index 39 it is 140.
    std::uint64_t readTo = lastNL == std::string::npos ? start : start + lastNL + 1;
    // Converted only after the offset is known, because a replacement character takes three bytes
    // and would shift positions in the text against those in the file.
    std::string text = validUTF8(bytes);
    // Only a shortened window can begin inside a line; otherwise reading starts at the caller's
    // own mark and the first line must stay.
    if (start > after)
        if (auto nl = text.find('\n'); nl != std::string::npos) text.erase(0, nl + 1);
    return {parse(text), std::max(readTo, after)};
}

} // namespace orvane
