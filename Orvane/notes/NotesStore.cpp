/*
 * Keeps a project's notes in memory and on disk together. Construction reads the folder into a
 * note list, highest order first, and a map of attachments by id. Changes then update both that
 * state and the files, while searches and JSON replies use memory alone. A note refers to its
 * attachments by id, and the index supplies their names and stored files. Problems with single
 * files are gathered into a text so that the remaining files are still handled.
 */
#include "notes/NotesStore.h"

#include "AtomicFileWriter.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <mutex>
#include <sstream>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Writes UTC in whole seconds, so a time read back from a file has lost its fraction. 1700000000
// becomes 2023-11-14T22:13:20Z.
std::string isoDate(std::chrono::system_clock::time_point t) {
    std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// timegm reads the fields as UTC, matching gmtime_r above; mktime would shift the time by the
// local zone. Text in another form gives none, and the caller then keeps the field's default.
std::optional<std::chrono::system_clock::time_point> parseDate(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
    if (in.fail()) return std::nullopt;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// The all-blank case must return early, because substr from npos throws. For "  ab " the first
// kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are taken.
std::string trim(const std::string& s, const char* blanks = " \t") {
    auto a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

std::vector<std::string> splitComma(const std::string& s) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(s);
    while (std::getline(in, piece, ','))
        if (!trim(piece).empty()) out.push_back(trim(piece));
    return out;
}

// Works byte by byte. The unsigned char parameter matters, since passing tolower a negative char
// is undefined.
std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Goes by the extension alone, ignoring case, and does not open the file: "A.PNG" is image/png,
// and an unlisted extension gets the general binary type.
std::string mimeOf(const fs::path& p) {
    static const std::map<std::string, std::string> types = {
        {".png", "image/png"},   {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
        {".pdf", "application/pdf"}, {".txt", "text/plain"}, {".md", "text/markdown"}, {".json", "application/json"}};
    auto it = types.find(lower(p.extension().string()));
    return it == types.end() ? "application/octet-stream" : it->second;
}

} // namespace

NotesStore::NotesStore(fs::path root) : dir_(std::move(root) / ".orvane" / "scratchpad") { reload(); }

// Two stores on one folder would each keep their own list and miss the other's changes. The map
// holds weak pointers, so a store lives only as long as its users, and an expired entry is
// replaced on the next call. The lock covers both lookup and creation, so two callers cannot each
// make one.
std::shared_ptr<NotesStore> NotesStore::shared(const fs::path& root) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<NotesStore>> open;
    std::lock_guard guard(lock);
    auto key = root.lexically_normal().string();
    if (auto live = open[key].lock()) return live;
    auto store = std::make_shared<NotesStore>(root);
    open[key] = store;
    return store;
}

// Must stay in step with parse, which reads these fields back. Empty tag and attachment lists get
// no line.
std::string NotesStore::fileText(const ScratchNote& n) {
    std::string out = "---\nid: " + n.id.uuidString() + "\ncreated: " + isoDate(n.createdAt) +
                      "\nupdated: " + isoDate(n.updatedAt) + "\norder: " + std::to_string(n.order) + "\n";
    if (!n.tagIDs.empty()) {
        out += "tags: ";
        for (std::size_t i = 0; i < n.tagIDs.size(); ++i) out += (i ? "," : "") + n.tagIDs[i];
        out += "\n";
    }
    if (!n.attachmentIDs.empty()) {
        out += "attachments: ";
        for (std::size_t i = 0; i < n.attachmentIDs.size(); ++i) out += (i ? "," : "") + n.attachmentIDs[i].uuidString();
        out += "\n";
    }
    out += "---\n\n" + n.text;
    // The closing newline is for the file only; parse trims blanks and newlines from both ends of
    // the text.
    if (n.text.empty() || n.text.back() != '\n') out += "\n";
    return out;
}

std::optional<ScratchNote> NotesStore::parse(const std::string& text) {
    if (!text.starts_with("---\n")) return std::nullopt;
    // The first closing line ends the header, so later "---" lines belong to the note's text.
    auto close = text.find("\n---\n", 3);
    if (close == std::string::npos) return std::nullopt;
    ScratchNote n;
    bool hasID = false;
    std::istringstream header(text.substr(4, close - 4));
    std::string line;
    while (std::getline(header, line)) {
        // Splits at the first colon only, which keeps the colons inside a date such as
        // 2023-11-14T22:13:20Z in the value.
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
        if (key.empty() || value.empty()) continue;
        if (key == "id") {
            if (auto id = UUID::parse(value)) n.id = *id, hasID = true;
        } else if (key == "created") {
            if (auto d = parseDate(value)) n.createdAt = *d;
        } else if (key == "updated") {
            if (auto d = parseDate(value)) n.updatedAt = *d;
        } else if (key == "order") {
            n.order = std::atol(value.c_str());
        } else if (key == "tags") {
            n.tagIDs = splitComma(value);
        } else if (key == "attachments") {
            for (auto& a : splitComma(value))
                if (auto id = UUID::parse(a)) n.attachmentIDs.push_back(*id);
        }
    }
    // The id is what the note's file name is built from, so a file without a valid one is not
    // taken as a note.
    if (!hasID) return std::nullopt;
    n.text = trim(text.substr(close + 5), " \t\r\n");
    return n;
}

// Memory is replaced by what the disk holds. A folder that does not exist yet sets ec and yields
// no entries, leaving an empty store.
void NotesStore::reload() {
    notes_.clear();
    attachments_.clear();
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(dir_, ec)) {
        // Passes over the "attachments" folder as well as files of other kinds.
        if (entry.path().extension() != ".md") continue;
        if (auto text = readWholeFile(entry.path(), 8 << 20))
            if (auto n = parse(*text)) notes_.push_back(std::move(*n));
    }
    // The top of the list holds the highest order.
    std::ranges::sort(notes_, [](const ScratchNote& a, const ScratchNote& b) { return a.order > b.order; });
    if (auto index = readWholeFile(dir_ / "attachments" / "index.json", 8 << 20)) {
        auto parsed = parseJSON(*index);
        if (parsed && parsed->is_object())
            for (auto& [key, a] : parsed->items()) {
                auto id = UUID::parse(key);
                // An entry with a bad key or a value that is no object is skipped, and the rest of
                // the index still loads.
                if (!id || !a.is_object()) continue;
                attachments_[*id] = {*id, a.value("name", ""), a.value("mime", ""), a.value("file", ""),
                                     a.value("size", std::uintmax_t{0})};
            }
    }
}

// The name depends only on the id, so saving a changed note replaces its own file.
bool NotesStore::write(const ScratchNote& note) const {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    return AtomicFileWriter::write(dir_ / (note.id.uuidString() + ".md"), fileText(note)).has_value();
}

bool NotesStore::saveIndex() const {
    JSONValue index = JSONValue::object();
    for (auto& [id, a] : attachments_)
        index[id.uuidString()] = {{"name", a.name}, {"mime", a.mime}, {"file", a.file}, {"size", a.size}};
    return AtomicFileWriter::write(dir_ / "attachments" / "index.json", index.dump(2)).has_value();
}

// Copies what it can and returns the refusals joined by "; ". It changes the given note only in
// memory, so the caller must write the note afterwards.
std::string NotesStore::copyIn(ScratchNote& note, const std::vector<std::string>& paths) {
    std::string problems;
    auto folder = dir_ / "attachments";
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (auto& path : paths) {
        // Counts files already attached too: a note with 9 files takes the first valid path and
        // refuses the next.
        if (static_cast<int>(note.attachmentIDs.size()) >= kMaxAttachments) {
            problems += (problems.empty() ? "" : "; ") + path + ": a note holds at most 10 files";
            continue;
        }
        fs::path source = path;
        auto size = fs::file_size(source, ec);
        // ec must be tested first, because is_regular_file overwrites the error left by file_size.
        if (ec || !fs::is_regular_file(source, ec)) {
            problems += (problems.empty() ? "" : "; ") + path + ": not a readable file";
            continue;
        }
        // A file of exactly 50,000,000 bytes is still accepted.
        if (size > kMaxAttachmentBytes) {
            problems += (problems.empty() ? "" : "; ") + path + ": larger than 50 MB";
            continue;
        }
        NoteAttachment a{UUID::random(), source.filename().string(), mimeOf(source), "", size};
        // The id in front keeps files of the same name apart, such as two called report.txt from
        // different folders.
        a.file = a.id.uuidString() + "-" + a.name;
        if (!fs::copy_file(source, folder / a.file, fs::copy_options::overwrite_existing, ec) || ec) {
            problems += (problems.empty() ? "" : "; ") + path + ": " + ec.message();
            continue;
        }
        attachments_[a.id] = a;
        note.attachmentIDs.push_back(a.id);
    }
    if (!saveIndex()) problems += (problems.empty() ? "" : "; ") + std::string("the attachment index was not written");
    return problems;
}

std::string NotesStore::addNote(const std::string& text, const std::vector<std::string>& tagIDs,
                                const std::vector<std::string>& attachmentPaths) {
    ScratchNote n;
    n.id = UUID::random();
    n.text = text;
    n.createdAt = n.updatedAt = std::chrono::system_clock::now();
    // One above the current top, so the new note stays first after a reload: a top order of 4
    // gives 5, and an empty list starts at 0.
    n.order = notes_.empty() ? 0 : notes_.front().order + 1;
    n.tagIDs = tagIDs;
    // Files are copied before the note is written, because the note's header lists their ids.
    std::string problems = attachmentPaths.empty() ? "" : copyIn(n, attachmentPaths);
    // The note enters the list only after its file is written. NotesHandler relies on this when it
    // compares the counts.
    if (!write(n)) return "the note could not be written in " + dir_.string();
    notes_.insert(notes_.begin(), std::move(n));
    return problems;
}

NotesStore::Removal NotesStore::deleteNote(const UUID& id) {
    auto it = std::ranges::find_if(notes_, [&](const ScratchNote& n) { return n.id == id; });
    if (it == notes_.end()) return Removal::notFound;
    std::error_code ec;
    // A file that is already gone sets no error, so the note still leaves the list. On a real
    // error the method stops with memory unchanged.
    fs::remove(dir_ / (id.uuidString() + ".md"), ec);
    if (ec) return Removal::failed;
    for (auto& a : it->attachmentIDs) {
        if (auto found = attachments_.find(a); found != attachments_.end()) {
            fs::remove(dir_ / "attachments" / found->second.file, ec);
            attachments_.erase(found);
        }
    }
    notes_.erase(it);
    saveIndex();
    return Removal::removed;
}

std::string NotesStore::clearAll() {
    std::string problems;
    // A copy is needed because deleteNote erases from notes_, which would break a loop over that
    // list and the id passed by reference.
    auto ids = notes_;
    for (auto& n : ids)
        if (deleteNote(n.id) == Removal::failed) problems += (problems.empty() ? "" : "; ") + n.id.uuidString();
    return problems.empty() ? "" : "these notes could not be deleted: " + problems;
}

// Returns empty only when each path was taken and the note was written; files that did copy stay
// attached despite other refusals.
std::string NotesStore::attach(const UUID& noteID, const std::vector<std::string>& paths) {
    auto it = std::ranges::find_if(notes_, [&](const ScratchNote& n) { return n.id == noteID; });
    if (it == notes_.end()) return "No note with id " + noteID.uuidString() + " was found.";
    auto problems = copyIn(*it, paths);
    it->updatedAt = std::chrono::system_clock::now();
    if (!write(*it)) problems += (problems.empty() ? "" : "; ") + std::string("the note could not be written");
    return problems;
}

NotesStore::Removal NotesStore::detach(const UUID& noteID, const UUID& attachmentID) {
    auto it = std::ranges::find_if(notes_, [&](const ScratchNote& n) { return n.id == noteID; });
    if (it == notes_.end()) return Removal::notFound;
    auto at = std::ranges::find(it->attachmentIDs, attachmentID);
    if (at == it->attachmentIDs.end()) return Removal::notFound;
    it->attachmentIDs.erase(at);
    std::error_code ec;
    if (auto found = attachments_.find(attachmentID); found != attachments_.end()) {
        fs::remove(dir_ / "attachments" / found->second.file, ec);
        attachments_.erase(found);
    }
    // ec still holds the result of removing the copied file; a file already missing leaves it
    // clear. The note is written before the index, and a failed note write skips the index.
    if (!write(*it) || !saveIndex() || ec) return Removal::failed;
    return Removal::removed;
}

// A note must pass both tests. The tag must match exactly, while the text search ignores case:
// "AUTH" finds "auth". No tag, or an empty query, lets every note through that test. The results
// are copies in list order.
std::vector<ScratchNote> NotesStore::filtered(const std::string& query, const std::optional<std::string>& tag) const {
    std::vector<ScratchNote> out;
    auto q = lower(query);
    for (auto& n : notes_) {
        if (tag && std::ranges::find(n.tagIDs, *tag) == n.tagIDs.end()) continue;
        if (!q.empty() && lower(n.text).find(q) == std::string::npos) continue;
        out.push_back(n);
    }
    return out;
}

// An attachment id without an index entry is left out, and a note with no files to show has no
// "attachments" key. The stored file name is not part of the reply.
JSONValue NotesStore::toJSON(const std::vector<ScratchNote>& list) const {
    JSONValue out = JSONValue::array();
    for (auto& n : list) {
        JSONValue o = {{"id", n.id.uuidString()},
                       {"text", n.text},
                       {"createdAt", isoDate(n.createdAt)},
                       {"updatedAt", isoDate(n.updatedAt)},
                       {"tags", n.tagIDs}};
        JSONValue files = JSONValue::array();
        for (auto& id : n.attachmentIDs)
            if (auto a = attachments_.find(id); a != attachments_.end())
                files.push_back({{"id", id.uuidString()}, {"name", a->second.name}, {"mime", a->second.mime},
                                 {"size", a->second.size}});
        if (!files.empty()) o["attachments"] = std::move(files);
        out.push_back(std::move(o));
    }
    return out;
}

} // namespace orvane
