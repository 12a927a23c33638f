/*
 * Searches, looks up and serialises skill pages, for the command line and for tool calls alike.
 * Text is decoded to code points and lower-cased before any comparison, so positions count
 * characters and not bytes. A query is split into terms, each page is scored by the best field
 * each term appears in, and an excerpt is cut from the body around the densest group of terms.
 * Failed lookups fall back on edit distance to propose similar ids. Matches hold pointers into the
 * caller's page list, which must stay alive and unchanged while they are used.
 */
#include "mcp/SkillPages.h"

#include "IPCClient.h"
#include "Utf8.h"
#include "mcp/MCPTool.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace orvane::SkillLibrary {

namespace {

std::u32string decode(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto d = Utf8::decode(text, i);
        if (!d) {
            // A malformed byte becomes one replacement character and the loop moves on by one
            // byte, so bad input can neither stop the scan nor swallow the text behind it.
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(d->codePoint);
        i += d->length;
    }
    return out;
}

std::string encode(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) Utf8::append(out, c);
    return out;
}

// Maps one code point to exactly one, which keeps positions in lowered text valid in the original;
// excerptOf depends on that. Covers ASCII and the Latin-1 capitals, such as U+00C9 to U+00E9, and
// skips the multiplication sign at 0xD7. Other scripts stay as they are, so they match
// case-sensitively.
char32_t lower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    return c;
}

std::u32string lowered(const std::string& text) {
    std::u32string s = decode(text);
    for (auto& c : s) c = lower(c);
    return s;
}

// Letters and digits of every script: ASCII by class, beyond it everything but the
// punctuation, symbol and space blocks.
bool isAlnum(char32_t c) {
    if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
    // The multiplication and division signs sit in the middle of the Latin-1 letters.
    if (c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;
    if (c >= 0x3000 && c <= 0x303F) return false;
    if (c >= 0xFE30 && c <= 0xFE4F) return false;
    if (c >= 0xFF00 && c <= 0xFF0F) return false;
    return true;
}

bool isSpaceOrBreak(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 ||
           c == 0xA0 || c == 0x2028 || c == 0x2029 || (c >= 0x2000 && c <= 0x200A) || c == 0x3000;
}

// Built on first use and kept. The words are compared with lowered terms, so an entry must be in
// lower case to have an effect.
const std::set<std::u32string>& stopWords() {
    static const std::set<std::u32string> words = [] {
        std::set<std::u32string> s;
        for (const char* w :
             {"the",   "and",  "for",   "with",  "that",  "this",  "from", "into",  "how",    "what",  "why",
              "when",  "where", "which", "who",   "can",   "does",  "did",  "was",   "are",    "you",   "your",
              "yours", "it",   "its",   "my",    "mine",  "me",    "we",   "our",   "is",     "am",    "be",
              "been",  "being", "do",   "to",    "of",    "in",    "on",   "at",    "an",     "as",    "by",
              "or",    "if",   "so",    "not",   "no",    "yes",   "but",  "then",  "there",  "here",  "them",
              "they",  "he",   "she",   "his",   "her",   "will",  "would", "should", "could", "have", "has",
              "had",   "get",  "got",   "want",  "wants", "need",  "needs", "please", "help"})
            s.insert(decode(w));
        return s;
    }();
    return words;
}

// Splits lowered text at everything that is not a letter or digit, and drops one-letter pieces and
// stop words. "how do panes split?" gives "panes" and "split"; "awake_on" gives just "awake".
// Repeated words are kept, and so weigh more in a search.
std::vector<std::u32string> termsOf(const std::u32string& lower) {
    std::vector<std::u32string> out;
    std::u32string piece;
    auto flush = [&] {
        if (piece.size() >= 2 && !stopWords().contains(piece)) out.push_back(piece);
        piece.clear();
    };
    for (char32_t c : lower) {
        if (isAlnum(c))
            piece.push_back(c);
        else
            flush();
    }
    // The last word has no separator behind it to trigger the flush.
    flush();
    return out;
}

// Word-start occurrences of a term in lower-cased text, at most `most`.
std::vector<std::size_t> mentions(const std::u32string& term, const std::u32string& text, std::size_t most) {
    std::vector<std::size_t> out;
    // An empty term would be found without moving the search position forward.
    if (term.empty()) return out;
    std::size_t from = 0;
    while (out.size() < most) {
        auto at = text.find(term, from);
        if (at == std::u32string::npos) break;
        // Only the start is checked, so "pane" is found in "panes" but "anes" is not.
        if (at == 0 || !isAlnum(text[at - 1])) out.push_back(at);
        from = at + term.size();
    }
    return out;
}

bool mentioned(const std::u32string& term, const std::string& field) {
    return !mentions(term, lowered(field), 1).empty();
}

// Cuts about half the width on each side of the term, then trims to whole words. With width 180
// and a five-letter term at 100, the raw window runs from 10 to 195. Positions index body in code
// points.
std::optional<std::string> cutAround(const std::u32string& term, std::size_t at, const std::u32string& body,
                                     std::size_t width) {
    if (at >= body.size()) return std::nullopt;
    std::size_t start = at, end = std::min(body.size(), at + term.size());
    std::size_t half = width / 2;
    std::size_t from = start > half ? start - half : 0;
    std::size_t to = std::min(body.size(), end + half);
    if (from > 0) {
        // Moves forward past the first space so the excerpt does not open in mid-word. Without a
        // space before the term the raw cut stays, and the term itself is never trimmed.
        for (std::size_t i = from; i < start; ++i)
            if (isSpaceOrBreak(body[i])) {
                from = i + 1;
                break;
            }
    }
    if (to < body.size()) {
        for (std::size_t i = to; i > end; --i)
            if (isSpaceOrBreak(body[i - 1])) {
                to = i - 1;
                break;
            }
    }
    // Runs of spaces and line breaks shrink to one space, so the excerpt fits on a single line.
    std::u32string window;
    bool lastSpace = false;
    for (std::size_t i = from; i < to; ++i) {
        if (isSpaceOrBreak(body[i])) {
            if (!lastSpace) window.push_back(U' ');
            lastSpace = true;
        } else {
            window.push_back(body[i]);
            lastSpace = false;
        }
    }
    while (!window.empty() && window.front() == U' ') window.erase(window.begin());
    while (!window.empty() && window.back() == U' ') window.pop_back();
    if (window.empty()) return std::nullopt;
    std::string out = encode(window);
    // The ellipses tell that text was left out; a side that reaches the end of the body gets none.
    if (from > 0) out = "\u2026" + out;
    if (to < body.size()) out += "\u2026";
    return out;
}

std::optional<std::string> excerptOf(const std::vector<std::u32string>& terms, const std::string& bodyText,
                                     std::size_t width) {
    // Terms are looked for in the lowered copy and the excerpt is cut from the original, so the
    // reader sees the page's own capitals.
    std::u32string original = decode(bodyText);
    std::u32string body = original;
    for (auto& c : body) c = lower(c);
    struct Hit {
        std::size_t term;
        std::size_t at;
    };
    std::vector<Hit> hits;
    // At most 12 mentions of each term are taken, which bounds the pairwise comparison below on
    // long bodies.
    for (std::size_t t = 0; t < terms.size(); ++t)
        for (std::size_t at : mentions(terms[t], body, 12)) hits.push_back({t, at});
    if (hits.empty()) return std::nullopt;
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at < b.at; });
    std::size_t best = 0, bestCount = 0, half = width / 2;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // A set, so a repeated word counts once and the spot with the most different terms wins.
        // With a reach of 90, one term at 10 and 20 and another at 105, the mention at 20 sees
        // both and the one at 10 only its own.
        std::set<std::u32string> near;
        for (const Hit& h : hits)
            if ((h.at >= hits[i].at ? h.at - hits[i].at : hits[i].at - h.at) <= half) near.insert(terms[h.term]);
        // Strictly greater, so among equal spots the earliest in the text is kept.
        if (near.size() > bestCount) {
            bestCount = near.size();
            best = i;
        }
    }
    return cutAround(terms[hits[best].term], hits[best].at, original, width);
}

} // namespace

std::vector<std::string> terms(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& t : termsOf(lowered(text))) out.push_back(encode(t));
    return out;
}

// The position counts code points: "pane" in "é pane" is at 2, though it begins at byte 3.
std::optional<std::size_t> firstMention(const std::string& term, const std::string& text) {
    auto hits = mentions(lowered(term), lowered(text), 1);
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

std::optional<std::string> excerpt(const std::vector<std::string>& ts, const std::string& body, std::size_t width) {
    std::vector<std::u32string> u;
    for (const auto& t : ts) u.push_back(lowered(t));
    return excerptOf(u, body, width);
}

std::vector<SkillMatch> search(const std::string& query, const std::vector<SkillPage>& pages, std::size_t limit) {
    auto qterms = termsOf(lowered(query));
    std::vector<SkillMatch> out;
    if (qterms.empty() || pages.empty()) return out;
    // A term earns the weight of its best field only, so the order of these tests matters and
    // repeating a word within a page gains nothing.
    auto fieldWeight = [](const std::u32string& term, const SkillPage& p) -> int {
        if (mentioned(term, p.title)) return 4;
        if (mentioned(term, p.id)) return 3;
        for (const auto& k : p.keywords)
            if (mentioned(term, k)) return 3;
        if (mentioned(term, p.summary)) return 2;
        if (mentioned(term, p.body)) return 1;
        return 0;
    };
    std::map<std::u32string, int> df;
    for (const auto& t : qterms) {
        if (df.contains(t)) continue;
        int n = 0;
        for (const auto& p : pages)
            if (fieldWeight(t, p) > 0) ++n;
        // At least 1, so a term found on no page does not lead to a division by zero.
        df[t] = std::max(n, 1);
    }
    double N = static_cast<double>(pages.size());
    for (const auto& p : pages) {
        double sum = 0;
        std::vector<std::u32string> matched;
        for (const auto& t : qterms) {
            int w = fieldWeight(t, p);
            if (w == 0) continue;
            matched.push_back(t);
            // Rare terms count for more. Among 11 pages a title match gives 4 * (ln 11 + 1), about
            // 13.6, when one page has the term, and 4 when all do; the + 1 keeps such common terms
            // from scoring zero.
            sum += w * (std::log(N / df[t]) + 1);
        }
        if (matched.empty()) continue;
        // Scaled by the share of query terms found, so a page matching one of two terms keeps half
        // its sum.
        double score = sum * (double(matched.size()) / double(qterms.size()));
        out.push_back({&p, score, excerptOf(matched, p.body, 180)});
    }
    std::stable_sort(out.begin(), out.end(), [](const SkillMatch& a, const SkillMatch& b) {
        // Ties go by id, which makes the result independent of the order of the pages.
        if (a.score != b.score) return a.score > b.score;
        return a.page->id < b.page->id;
    });
    if (out.size() > limit) out.resize(limit);
    return out;
}

// Ignores case and returns the first match, or null. The pointer leads into the caller's list.
const SkillPage* page(const std::string& id, const std::vector<SkillPage>& pages) {
    auto want = lowered(id);
    for (const auto& p : pages)
        if (lowered(p.id) == want) return &p;
    return nullptr;
}

// Counts the insertions, deletions and substitutions that turn a into b, keeping a single row of
// the table. diag saves the value from the row above and one column left before it is overwritten.
std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

std::vector<std::string> nearestIDs(const std::string& id, const std::vector<SkillPage>& pages, std::size_t limit) {
    auto want = lowered(id);
    // Short ids may differ by 2, longer ones by a third of their length: 5 letters allow 2, 12
    // allow 4.
    std::size_t threshold = want.size() < 6 ? 2 : want.size() / 3;
    std::vector<std::pair<std::size_t, const SkillPage*>> near;
    for (const auto& p : pages) {
        std::size_t d = editDistance(want, lowered(p.id));
        if (d <= threshold) near.push_back({d, &p});
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->id < b.second->id;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < near.size() && i < limit; ++i) out.push_back(near[i].second->id);
    return out;
}

// Starts with a space and is empty when nothing is close, so callers can append it to a finished
// sentence.
std::string suggestion(const std::string& id, const std::vector<SkillPage>& pages) {
    auto ids = nearestIDs(id, pages, 3);
    if (ids.empty()) return "";
    std::string s = " Did you mean: ";
    for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? ", " : "") + ids[i];
    return s + "?";
}

JSONValue pageJSON(const SkillPage& p, bool includeBody) {
    JSONValue o{{"id", p.id}, {"title", p.title}, {"summary", p.summary}, {"source", p.source}};
    if (includeBody) o["body"] = p.body;
    return o;
}

JSONValue matchJSON(const SkillMatch& m) {
    JSONValue o = pageJSON(*m.page, false);
    if (m.excerpt) o["excerpt"] = *m.excerpt;
    return o;
}

// Serves the list, search and get actions of a tool call. Missing arguments, unknown ids and
// unknown actions leave as MCPToolError, whose text tells the caller what to try next.
JSONValue answer(const JSONValue& args, const std::vector<SkillPage>& pages) {
    std::string action = MCPArgs::requiredString(args, "action");
    if (action == "list") {
        JSONValue out = JSONValue::array();
        for (const auto& p : pages) out.push_back(pageJSON(p, false));
        return out;
    }
    if (action == "search") {
        JSONValue out = JSONValue::array();
        for (const auto& m : search(MCPArgs::requiredString(args, "query"), pages, 8)) out.push_back(matchJSON(m));
        return out;
    }
    if (action == "get") {
        std::string id = MCPArgs::requiredString(args, "id");
        if (const SkillPage* p = page(id, pages)) return pageJSON(*p, true);
        throw MCPToolError("No page with id '" + id + "'." + suggestion(id, pages) +
                           " Use action 'list' to see them all.");
    }
    throw MCPToolError("Unknown action '" + action + "'. Use list, search or get.");
}

std::vector<SkillPage> pluginPages(IPCClient& client) {
    std::vector<SkillPage> out;
    auto result = client.call("plugin.skills");
    // A failed call and an answer that is not an array both mean no plug-in pages, so callers go
    // on with what they have.
    if (!result || !result->is_array()) return out;
    for (const auto& e : *result) {
        if (!e.is_object()) continue;
        auto str = [&](const char* k) -> const JSONValue* {
            auto it = e.find(k);
            return it != e.end() && it->is_string() ? &*it : nullptr;
        };
        const JSONValue *id = str("id"), *title = str("title"), *body = str("body");
        // An entry needs an id, a title and a body, with id and body not empty. One that falls
        // short is skipped without losing the others.
        if (!id || id->get_ref<const std::string&>().empty() || !title || !body ||
            body->get_ref<const std::string&>().empty())
            continue;
        SkillPage p;
        p.id = id->get<std::string>();
        p.title = title->get<std::string>();
        p.body = body->get<std::string>();
        if (auto k = e.find("keywords"); k != e.end() && k->is_array())
            for (const auto& w : *k)
                if (w.is_string()) p.keywords.push_back(w.get<std::string>());
        p.summary = str("summary") ? str("summary")->get<std::string>() : "";
        // Built-in pages carry "orvane" here, so a reader can tell where a page comes from.
        p.source = str("source") ? str("source")->get<std::string>() : "plugin";
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace orvane::SkillLibrary
