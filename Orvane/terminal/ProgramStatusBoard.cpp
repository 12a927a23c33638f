/*
 * Keeps the latest status of each program in a pane and sums them up for display. A report body is
 * first checked by the parser, then split again here into key=value fields to build a record,
 * which is stored, replaced or erased by id. The record map and the order list change together in
 * apply, so each id appears once in both. The activity looks at all records at once, while the
 * display name goes from the newest report backwards.
 */
#include "terminal/ProgramStatusBoard.h"

#include "Base64.h"
#include "terminal/patches/ProgramStatusParser.h"

#include <algorithm>

namespace orvane {
namespace {

std::string trim(std::string s) {
    auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && ws(s.back()))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && ws(s[i]))
        ++i;
    return s.substr(i);
}

} // namespace

bool ProgramStatusBoard::apply(const std::string& body) {
    auto outcome = ProgramStatus::parse(body, ProgramStatus::Terminator::bel);
    if (!std::holds_alternative<ProgramStatus::Report>(outcome)) return false;
    Record record;
    std::string id;
    std::size_t start = 0;
    while (start <= body.size()) {
        auto colon = body.find(':', start);
        std::string field =
            body.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Only the first '=' separates key from value, so base64 padding survives: "title=YQ=="
        // gives the value "YQ==", decoded to "a".
        auto eq = field.find('=');
        if (eq != std::string::npos) {
            std::string key = trim(field.substr(0, eq)), value = trim(field.substr(eq + 1));
            if (key == "state")
                record.state = value;
            else if (key == "id")
                id = value;
            else if (key == "app")
                record.app = value;
            else if (key == "kind")
                record.kind = value;
            else if (key == "title")
                record.title = Base64::decodeToString(value);
            else if (key == "msg")
                record.message = Base64::decodeToString(value);
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // The state name from the parser replaces the raw text, so the comparisons here and in
    // activity() see one spelling.
    record.state = ProgramStatus::stateName(std::get<ProgramStatus::Report>(outcome).state);
    // Without an id the app name serves as one; reports that give neither share a single record.
    if (id.empty()) id = record.app.value_or("");
    auto it = records.find(id);
    if (record.state == "clear") {
        if (it == records.end()) return false;
        records.erase(it);
        order.erase(std::remove(order.begin(), order.end(), id), order.end());
        return true;
    }
    // An identical report leaves the order alone too, so repeating it does not make a program the
    // newest.
    if (it != records.end() && it->second == record) return false;
    records[id] = record;
    // The id is taken out before it is appended, which moves it to the end without a duplicate.
    order.erase(std::remove(order.begin(), order.end(), id), order.end());
    order.push_back(id);
    return true;
}

std::optional<AgentActivityState> ProgramStatusBoard::activity() const {
    if (records.empty()) return std::nullopt;
    bool working = false;
    for (auto& [id, r] : records) {
        // One blocked program outweighs all others, so the search can stop; working only wins
        // after every record has been seen.
        if (r.state == "blocked") return AgentActivityState::waiting;
        if (r.state == "working") working = true;
    }
    return working ? AgentActivityState::working : AgentActivityState::idle;
}

std::optional<std::string> ProgramStatusBoard::displayName() const {
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto r = records.find(*it);
        if (r == records.end()) continue;
        // Title goes before app within one record, but a newer record's app still beats an older
        // record's title.
        if (r->second.title && !r->second.title->empty()) return r->second.title;
        if (r->second.app && !r->second.app->empty()) {
            std::string name = *r->second.app;
            // toupper is undefined for negative values, hence the unsigned char. "vim" becomes
            // "Vim".
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
            return name;
        }
    }
    return std::nullopt;
}

} // namespace orvane
