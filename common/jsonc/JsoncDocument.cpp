/*
 * Reads JSON with comments and trailing commas into a tree of byte offsets, then edits the text by
 * splicing at those offsets instead of writing it out again. An edit looks up its place by path,
 * insertChild or removeChild changes text_, and reparse builds a new tree. The tree fits only the
 * text it was parsed from, so after a splice the offsets and any Node pointer are stale until
 * reparse has run and the path is looked up again. Values are not stored in the tree: toValue
 * reads them out of the text on demand.
 */
#include "jsonc/JsoncDocument.h"

#include <memory>

namespace orvane {

struct JsoncDocument::Node {
    enum class Kind { object, array, scalar } kind = Kind::scalar;
    // Half-open range that includes brackets or quotes: in {"a": 1} the root spans 0 to 8 and the
    // value of "a" spans 6 to 7.
    std::size_t begin = 0, end = 0; // the value's bytes
    struct Child;
    std::vector<Child> children;
};

struct JsoncDocument::Node::Child {
    std::string key;       // objects only
    std::size_t start = 0; // the key's first byte, or the element's
    Node value;
    std::size_t comma = std::string::npos; // the comma after the value, when there is one
};

namespace {

// Recursive descent over the text with i_ as the cursor. The first failure ends the whole parse,
// so cursor and depth are not restored on the way out.
class Parser {
public:
    explicit Parser(const std::string& t) : t_(t) {}

    std::optional<JsoncDocument::Node> document() {
        auto node = value();
        if (!node) return std::nullopt;
        skip();
        // Anything but blanks and comments after the top value is refused. An unclosed block
        // comment moves i_ to the end too, which would look like a full read, so ok_ has to be
        // tested as well.
        if (!ok_ || i_ != t_.size()) return std::nullopt;
        return node;
    }

private:
    using Node = JsoncDocument::Node;

    void skip() {
        while (i_ < t_.size()) {
            char c = t_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i_;
            } else if (c == '/' && i_ + 1 < t_.size() && t_[i_ + 1] == '/') {
                while (i_ < t_.size() && t_[i_] != '\n')
                    ++i_;
            } else if (c == '/' && i_ + 1 < t_.size() && t_[i_ + 1] == '*') {
                auto close = t_.find("*/", i_ + 2);
                if (close == std::string::npos) {
                    ok_ = false;
                    i_ = t_.size();
                    return;
                }
                i_ = close + 2;
            } else {
                return;
            }
        }
    }

    // Returns the offset just past the closing quote, or none for an unclosed string or a raw
    // control character. Escapes are only stepped over here; parseJSON judges them later.
    std::optional<std::size_t> stringEnd(std::size_t from) {
        std::size_t j = from + 1;
        while (j < t_.size()) {
            if (t_[j] == '\\') {
                // Steps over the escaped character too, so \" does not end the string. A backslash
                // at the very end pushes j past the size, and the loop ends with none.
                j += 2;
                continue;
            }
            if (t_[j] == '"') return j + 1;
            if (static_cast<unsigned char>(t_[j]) < 0x20) return std::nullopt;
            ++j;
        }
        return std::nullopt;
    }

    std::optional<Node> value() {
        skip();
        // The depth limit bounds the recursion here and in toValue. The root counts as 1, so a
        // value at level 513 is refused.
        if (!ok_ || i_ >= t_.size() || ++depth_ > 512) return std::nullopt;
        Node n;
        n.begin = i_;
        char c = t_[i_];
        if (c == '{' || c == '[') {
            bool object = c == '{';
            n.kind = object ? Node::Kind::object : Node::Kind::array;
            ++i_;
            for (;;) {
                skip();
                if (i_ >= t_.size()) return std::nullopt;
                // Testing for the closing bracket before each child is what admits empty
                // containers and a trailing comma. A lone comma as in [,] still fails, because no
                // value can start at it.
                if (t_[i_] == (object ? '}' : ']')) {
                    ++i_;
                    break;
                }
                Node::Child child;
                child.start = i_;
                if (object) {
                    if (t_[i_] != '"') return std::nullopt;
                    auto e = stringEnd(i_);
                    if (!e) return std::nullopt;
                    // The key is decoded, so a key written with escapes still matches the plain
                    // text in a path.
                    auto key = parseJSON(std::string_view(t_).substr(i_, *e - i_));
                    if (!key || !key->is_string()) return std::nullopt;
                    child.key = key->get<std::string>();
                    i_ = *e;
                    skip();
                    if (i_ >= t_.size() || t_[i_] != ':') return std::nullopt;
                    ++i_;
                }
                auto v = value();
                if (!v) return std::nullopt;
                child.value = std::move(*v);
                skip();
                if (i_ < t_.size() && t_[i_] == ',') {
                    child.comma = i_;
                    ++i_;
                    n.children.push_back(std::move(child));
                    continue;
                }
                n.children.push_back(std::move(child));
                skip();
                // Without a comma only the closing bracket may follow. It is not consumed here;
                // the top of the loop does that and leaves.
                if (i_ >= t_.size() || t_[i_] != (object ? '}' : ']')) return std::nullopt;
            }
        } else if (c == '"') {
            auto e = stringEnd(i_);
            if (!e) return std::nullopt;
            if (!parseJSON(std::string_view(t_).substr(i_, *e - i_))) return std::nullopt;
            i_ = *e;
        } else {
            std::size_t j = i_;
            while (j < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[j])) || t_[j] == '-' ||
                                     t_[j] == '+' || t_[j] == '.'))
                ++j;
            if (j == i_ || !parseJSON(std::string_view(t_).substr(i_, j - i_))) return std::nullopt;
            i_ = j;
        }
        n.end = i_;
        --depth_;
        return n;
    }

    const std::string& t_;
    std::size_t i_ = 0;
    int depth_ = 0;
    bool ok_ = true;
};

// The text must be the one the node was parsed from. With duplicate keys the later assignment
// overwrites the earlier, which agrees with find.
JSONValue toValue(const std::string& text, const JsoncDocument::Node& n) {
    using K = JsoncDocument::Node::Kind;
    if (n.kind == K::scalar) return parseJSON(std::string_view(text).substr(n.begin, n.end - n.begin)).value_or(nullptr);
    JSONValue v = n.kind == K::object ? JSONValue::object() : JSONValue::array();
    for (const auto& c : n.children) {
        if (n.kind == K::object)
            v[c.key] = toValue(text, c.value);
        else
            v.push_back(toValue(text, c.value));
    }
    return v;
}

} // namespace

JsoncDocument::JsoncDocument(std::string text) : text_(std::move(text)) {}

std::optional<JsoncDocument> JsoncDocument::parse(std::string text) {
    JsoncDocument doc(std::move(text));
    if (!doc.reparse()) return std::nullopt;
    // The document's own indentation, from its first member on a line of its own.
    if (!doc.root_->children.empty()) {
        auto start = doc.root_->children.front().start;
        auto indent = doc.lineIndent(start);
        // With "{\n    \"a\"" the key starts at 6 and the newline is at 1; 1 + 1 + 4 equals 6, so
        // the unit becomes four spaces. When the first member shares a line with the brace, the
        // default unit stays.
        auto lineStart = doc.text_.rfind('\n', start);
        if (!indent.empty() && lineStart != std::string::npos && lineStart + 1 + indent.size() == start)
            doc.unit_ = indent;
    }
    return doc;
}

bool JsoncDocument::reparse() {
    // An empty file is an empty document.
    bool blank = text_.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank) text_ = "{}\n";
    auto node = Parser(text_).document();
    if (!node || node->kind != Node::Kind::object) return false;
    // A new tree is made rather than the old one changed, so a copied document that shares the old
    // root_ keeps a tree that fits its own text.
    root_ = std::make_shared<Node>(std::move(*node));
    return true;
}

JSONValue JsoncDocument::value() const {
    return toValue(text_, *root_);
}

// An empty path gives the root. The pointer is good only until the next reparse.
const JsoncDocument::Node* JsoncDocument::find(const Path& path) const {
    const Node* n = root_.get();
    for (const auto& key : path) {
        if (n->kind != Node::Kind::object) return nullptr;
        const Node* next = nullptr;
        for (const auto& c : n->children)
            if (c.key == key) next = &c.value; // the last of duplicate keys wins, as parsers read it
        if (!next) return nullptr;
        n = next;
    }
    return n;
}

std::optional<JSONValue> JsoncDocument::valueAt(const Path& path) const {
    auto* n = find(path);
    if (!n) return std::nullopt;
    return toValue(text_, *n);
}

// Gives the leading blanks of the line that holds the offset, even when the offset lies further
// along that line. Callers that need to know whether an entry begins its line must test that
// separately.
std::string JsoncDocument::lineIndent(std::size_t offset) const {
    auto nl = text_.rfind('\n', offset == 0 ? 0 : offset - 1);
    std::size_t start = nl == std::string::npos ? 0 : nl + 1;
    std::size_t end = start;
    while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\t'))
        ++end;
    return text_.substr(start, end - start);
}

std::string JsoncDocument::render(const JSONValue& value, const std::string& indent) const {
    // Line breaks inside strings are escaped by dump, so each raw newline in its output is layout
    // and can take the extra indent. The first line gets none, since it continues after the key or
    // at a place already indented.
    std::string out = value.dump(static_cast<int>(unit_.size()), unit_.empty() || unit_[0] != '\t' ? ' ' : '\t');
    std::string result;
    for (char c : out) {
        result += c;
        if (c == '\n') result += indent;
    }
    return result;
}

// Adds an entry at the end of the container; without a key it is written as a list element. It
// only splices text_, so the caller must reparse.
void JsoncDocument::insertChild(const Node& container, const std::optional<std::string>& key,
                                const JSONValue& value) {
    auto piece = [&](const std::string& indent) {
        return (key ? JSONValue(*key).dump() + ": " : std::string()) + render(value, indent);
    };
    if (!container.children.empty()) {
        const auto& last = container.children.back();
        std::string indent = lineIndent(last.start);
        bool ownLine = text_.compare(last.start - indent.size(), indent.size(), indent) == 0 &&
                       (last.start == indent.size() || text_[last.start - indent.size() - 1] == '\n');
        // After the end of the last member's line, so a comment that ends it stays with it.
        std::size_t after = last.comma != std::string::npos ? last.comma + 1 : last.value.end;
        std::size_t lineEnd = text_.find('\n', after);
        if (lineEnd == std::string::npos) lineEnd = text_.size();
        std::size_t rest = text_.find_first_not_of(" \t\r", after);
        // True when nothing but blanks or a comment follows on the line. A rest of npos, at the
        // end of the text, also passes the first test.
        bool restIsComment = rest >= lineEnd || text_.compare(rest, 2, "//") == 0;
        if (!restIsComment && text_.compare(rest, 2, "/*") == 0) {
            auto close = text_.find("*/", rest + 2);
            // A block comment counts only if it closes on this line with nothing behind it;
            // otherwise a line added at lineEnd could land inside the comment or after other
            // content.
            restIsComment = close != std::string::npos && close < lineEnd &&
                            text_.find_first_not_of(" \t\r", close + 2) >= lineEnd;
        }
        if (!ownLine || !restIsComment) {
            // Goes directly behind the last value and before its comma, if it has one: [1, 2,]
            // with 3 added becomes [1, 2, 3,].
            text_.insert(last.value.end, (ownLine ? ",\n" + indent : std::string(", ")) + piece(indent));
            return;
        }
        if (last.comma != std::string::npos) {
            // A list that ends in a comma keeps doing so.
            text_.insert(lineEnd, "\n" + indent + piece(indent) + ",");
            return;
        }
        // The later position is written first so that last.value.end still holds for the comma.
        // The line "a": 1 // n becomes "a": 1, // n with the new member on the next line.
        text_.insert(lineEnd, "\n" + indent + piece(indent));
        text_.insert(last.value.end, ",");
        return;
    }
    std::string outer = lineIndent(container.begin);
    std::string inner = outer + unit_;
    std::size_t open = container.begin + 1, close = container.end - 1;
    // An empty container such as {} is opened up over several lines. If it holds a comment, that
    // text is kept and the entry goes in just before the closing bracket.
    bool onlySpace = text_.find_first_not_of(" \t\r\n", open) == close;
    if (onlySpace)
        text_.replace(open, close - open, "\n" + inner + piece(inner) + "\n" + outer);
    else
        text_.insert(close, "\n" + inner + piece(inner) + "\n" + outer);
}

// Erases the bytes from s to e, along with a comma that would be left over. The caller must
// reparse before using offsets again.
void JsoncDocument::removeChild(const Node& container, std::size_t index) {
    const auto& child = container.children[index];
    std::size_t s = child.start;
    std::string indent = lineIndent(s);
    bool atLineStart = s >= indent.size() && (s == indent.size() || text_[s - indent.size() - 1] == '\n') &&
                       text_.compare(s - indent.size(), indent.size(), indent) == 0;
    if (atLineStart) s -= indent.size();
    std::size_t e = child.comma != std::string::npos ? child.comma + 1 : child.value.end;
    std::size_t rest = e;
    while (rest < text_.size() && (text_[rest] == ' ' || text_[rest] == '\t'))
        ++rest;
    // An entry that fills its line takes the newline along, so no blank line remains. If a comment
    // follows on that line, e stays behind the comma and the comment survives. Within a line the
    // blanks after it go instead: {"a": 1, "b": 2} without "a" is {"b": 2}.
    if (atLineStart && rest < text_.size() && text_[rest] == '\n')
        e = rest + 1;
    else if (!atLineStart)
        e = rest;
    bool lastWithoutComma = child.comma == std::string::npos;
    auto prevComma = index > 0 ? container.children[index - 1].comma : std::string::npos;
    if (lastWithoutComma && prevComma != std::string::npos && !atLineStart) {
        // On one line: from the comma before it to its end.
        text_.erase(prevComma, child.value.end - prevComma);
        return;
    }
    text_.erase(s, e - s);
    // The one before now ends the list: its comma goes too.
    if (lastWithoutComma && prevComma != std::string::npos) text_.erase(prevComma, 1);
}

bool JsoncDocument::set(const Path& path, const JSONValue& value) {
    if (path.empty()) return false;
    const Node* n = root_.get();
    for (std::size_t d = 0; d < path.size(); ++d) {
        // Returns before any splice, so a refused set leaves the text as it was.
        if (n->kind != Node::Kind::object) return false;
        const Node::Child* found = nullptr;
        for (const auto& c : n->children)
            if (c.key == path[d]) found = &c;
        if (!found) {
            JSONValue nested = value;
            // Wraps from the inside out. For the path a, b, c with a missing, k runs 2, 1 and
            // gives {"b": {"c": value}}; path[0] becomes the key passed to insertChild.
            for (std::size_t k = path.size(); k-- > d + 1;)
                nested = JSONValue{{path[k], nested}};
            insertChild(*n, path[d], nested);
            return reparse();
        }
        if (d + 1 == path.size()) {
            // An equal value is not written again, which keeps its layout and any comments inside
            // it.
            if (toValue(text_, found->value) == value) return true;
            std::size_t from = found->value.begin, to = found->value.end;
            text_.replace(from, to - from, render(value, lineIndent(found->start)));
            return reparse();
        }
        n = &found->value;
    }
    return false;
}

bool JsoncDocument::remove(const Path& path) {
    if (path.empty()) return false;
    Path parent(path.begin(), path.end() - 1);
    const Node* n = find(parent);
    if (!n || n->kind != Node::Kind::object) return false;
    bool removed = false;
    // Duplicates go too, last first so the offsets before them stay valid.
    for (;;) {
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < n->children.size(); ++i)
            if (n->children[i].key == path.back()) index = i;
        if (!index) return removed;
        removeChild(*n, *index);
        removed = true;
        reparse();
        // reparse has replaced the tree that n and its children belonged to, so the parent is
        // looked up afresh for the next round.
        n = find(parent);
        if (!n) return true;
    }
}

bool JsoncDocument::removeElements(const Path& path, const std::function<bool(const JSONValue&)>& matches) {
    const Node* n = find(path);
    if (!n) return true;
    if (n->kind != Node::Kind::array) return false;
    // Going backwards, a removal does not shift the indexes still to be visited. A missing list is
    // a success, as there is nothing to drop.
    for (std::size_t i = n->children.size(); i-- > 0;) {
        if (!matches(toValue(text_, n->children[i].value))) continue;
        removeChild(*n, i);
        reparse();
        n = find(path);
    }
    return true;
}

bool JsoncDocument::append(const Path& path, const JSONValue& value) {
    const Node* n = find(path);
    // find gives null both for a missing name and for a non-object on the way. set tells them
    // apart: it creates the first and returns false for the second.
    if (!n) return set(path, JSONValue::array({value}));
    if (n->kind != Node::Kind::array) return false;
    insertChild(*n, std::nullopt, value);
    return reparse();
}

} // namespace orvane
