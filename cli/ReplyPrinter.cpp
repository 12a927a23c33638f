/*
 * Turns the result of a reply frame into indented text straight from the input, without building
 * the whole value. prettyResult first runs Reindenter, which copies tokens and gives up at the
 * first one that dump() might write differently. Printer then reads the same frame from its start
 * through the library's SAX parser, decoding strings and numbers and formatting them anew. Both
 * follow the nesting themselves, write out just the outer object's result, and stop when keys
 * inside it do not strictly rise. Output is handed over after a complete read, so a caller never
 * receives part of a result.
 */
#include "ReplyPrinter.h"

#include "JSONValue.h"

#include <vector>

namespace orvane {

namespace {

// A string as dump() writes it. Text that needs no escape (nearly all of it) is copied; the
// lexer has already refused what is not UTF-8.
void appendQuoted(std::string& out, const std::string& s) {
    // Bytes are compared as unsigned because a signed char would make those of é negative, and so
    // less than 0x20. One tab or quote anywhere sends the whole string to dump().
    for (unsigned char c : s)
        if (c < 0x20 || c == '"' || c == '\\') {
            out += JSONValue(s).dump();
            return;
        }
    out += '"';
    out += s;
    out += '"';
}

// A callback that returns false stops the parse and makes sax_parse return false. depth_ counts
// every open container, the reply object included, while stack_ holds just those inside the
// result, so its size gives the indentation.
class Printer : public nlohmann::json_sax<JSONValue> {
public:
    std::string out;
    bool sawResult = false, sawError = false;

    bool null() override { return scalar("null", true); }
    bool boolean(bool v) override { return scalar(v ? "true" : "false", false); }
    bool number_integer(number_integer_t v) override { return scalar(std::to_string(v), false); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v), false); }
    // std::to_string would print 0.1 as 0.100000; dump() gives the short form that reads back as
    // the same number.
    bool number_float(number_float_t v, const string_t&) override { return scalar(JSONValue(v).dump(), false); }
    bool string(string_t& v) override {
        std::string text;
        appendQuoted(text, v);
        return scalar(text, false);
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open('{', true); }
    bool start_array(std::size_t) override { return open('[', false); }
    bool end_object() override { return close('}'); }
    bool end_array() override { return close(']'); }

    bool key(string_t& k) override {
        if (capturing_) {
            auto& top = stack_.back();
            // Keys print sorted; a reply written in another order is read the ordinary way.
            if (top.members && k <= top.lastKey) return false;
            top.lastKey = k;
            separate(top);
            appendQuoted(out, k);
            out += ": ";
            return true;
        }
        // Names matter just in the reply object itself, so a "result" key nested inside another
        // member is passed over.
        if (depth_ == 1) {
            next_ = k == "result" ? Next::result : k == "error" ? Next::error : Next::other;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Next { other, result, error };
    struct Level {
        bool object;
        int members = 0;
        std::string lastKey;
    };

    // For the result [1,2] the stack holds one level: 1 gets a newline and two spaces, and 2 gets
    // a comma before the same, because members is 1 by then.
    void separate(Level& top) {
        out += top.members++ ? ",\n" : "\n";
        out.append(2 * stack_.size(), ' ');
    }
    // Before a value inside the result: array members are separated here, object members by their key.
    void beforeValue() {
        if (!stack_.empty() && !stack_.back().object) separate(stack_.back());
    }

    bool scalar(const std::string& text, bool isNull) {
        if (capturing_) {
            beforeValue();
            out += text;
            return true;
        }
        if (depth_ == 0) return false; // the reply itself must be an object
        if (depth_ == 1) {
            // A scalar result is complete at once. It is assigned, not appended, so a repeated
            // "result" replaces the earlier one, as it does in a parsed value.
            if (next_ == Next::result) {
                out = text;
                sawResult = true;
            }
            if (next_ == Next::error && !isNull) sawError = true;
            next_ = Next::other;
        }
        return true;
    }

    bool open(char bracket, bool object) {
        if (++depth_ > static_cast<int>(kMaxJSONDepth)) return false;
        if (depth_ == 1) {
            if (!object) return false;
            return true;
        }
        // The reply object is depth 1, so a container opened at depth 2 is the value of the member
        // whose key was just read. An object or array as error counts as an error even when empty.
        if (!capturing_ && depth_ == 2) {
            if (next_ == Next::error) sawError = true;
            capturing_ = next_ == Next::result;
            next_ = Next::other;
            if (capturing_) out.clear();
        }
        if (capturing_) {
            // The separator is written before the push, so the bracket is indented as a member of
            // its parent.
            beforeValue();
            out += bracket;
            stack_.push_back({object, 0, {}});
        }
        return true;
    }

    bool close(char bracket) {
        --depth_;
        if (!capturing_) return true;
        // The level is popped before the indentation is measured, so the closing bracket lines up
        // with the line its opening bracket stands on. Without members no line break is written,
        // which gives {} or [].
        int members = stack_.back().members;
        stack_.pop_back();
        if (members) {
            out += '\n';
            out.append(2 * stack_.size(), ' ');
        }
        out += bracket;
        // An empty stack means the result itself has closed, and the members after it are skipped
        // again.
        if (stack_.empty()) {
            capturing_ = false;
            sawResult = true;
        }
        return true;
    }

    int depth_ = 0;
    bool capturing_ = false;
    Next next_ = Next::other;
    std::vector<Level> stack_;
};

// The common case, fast: a reply as the workspace writes it (compact, keys sorted, escapes as
// dump() makes them) is re-indented token by token, its strings and whole numbers copied as
// they stand. Anything else gives none and is read by the printer above.
class Reindenter {
public:
    explicit Reindenter(std::string_view t) : t_(t) {}

    std::optional<std::string> run() {
        if (!envelope()) return std::nullopt;
        space();
        // Text left after the closing brace means the frame is not one JSON object.
        if (i_ != t_.size()) return std::nullopt;
        if (!sawResult_) return std::string("null");
        return std::move(out_);
    }

private:
    void space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
    }
    bool eat(char c) {
        space();
        if (i_ >= t_.size() || t_[i_] != c) return false;
        ++i_;
        return true;
    }
    void indent(int n) { out_.append(static_cast<std::size_t>(n), ' '); }

    bool envelope() {
        if (!eat('{')) return false;
        if (eat('}')) return true;
        do {
            std::string_view key;
            if (!string(false, &key) || !eat(':')) return false;
            space();
            if (key == "result") {
                // A second result would be appended to the first in out_, so such a frame is left
                // to Printer, where the later one wins.
                if (sawResult_) return false;
                sawResult_ = true;
                if (!value(true, 0, 1)) return false;
            } else if (key == "error") {
                // Any error but null ends the fast path, and Printer then decides. Comparing four
                // characters is enough: in "nullx" the x is neither a comma nor the closing brace,
                // so envelope() fails there.
                if (t_.substr(i_, 4) != "null") return false;
                i_ += 4;
            } else if (!value(false, 0, 1)) {
                return false;
            }
        } while (eat(','));
        return eat('}');
    }

    // With emit false the value passes the same checks but writes nothing. level is the
    // indentation in spaces and grows by 2 per container, while depth grows by 1 and is held to
    // the limit.
    bool value(bool emit, int level, int depth) {
        if (depth > static_cast<int>(kMaxJSONDepth)) return false;
        space();
        if (i_ >= t_.size()) return false;
        char c = t_[i_];
        if (c == '{' || c == '[') return container(emit, level, depth, c == '{');
        if (c == '"') return string(emit, nullptr);
        for (std::string_view word : {"true", "false", "null"})
            if (t_.substr(i_, word.size()) == word) {
                if (emit) out_ += word;
                i_ += word.size();
                return true;
            }
        return number(emit);
    }

    bool container(bool emit, int level, int depth, bool object) {
        ++i_;
        char close = object ? '}' : ']';
        if (emit) out_ += object ? '{' : '[';
        if (eat(close)) {
            if (emit) out_ += close;
            return true;
        }
        // Views into the frame, so keys are compared without copying them.
        std::string_view previous;
        bool first = true;
        do {
            if (emit) {
                out_ += first ? "\n" : ",\n";
                indent(level + 2);
            }
            if (object) {
                std::string_view key;
                space();
                // The key is already in out_ when its order is checked. That needs no undoing,
                // since a refusal discards the whole output.
                if (!string(emit, &key)) return false;
                // Keys print sorted, and an escaped key might sort otherwise than it reads.
                if (key.find('\\') != std::string_view::npos || (!first && key <= previous)) return false;
                previous = key;
                if (!eat(':')) return false;
                if (emit) out_ += ": ";
            }
            first = false;
            if (!value(emit, level + 2, depth + 1)) return false;
        } while (eat(','));
        if (!eat(close)) return false;
        if (emit) {
            out_ += '\n';
            indent(level);
            out_ += close;
        }
        return true;
    }

    // A string written the way dump() writes one; its text between the quotes in *inner.
    bool string(bool emit, std::string_view* inner) {
        space();
        if (i_ >= t_.size() || t_[i_] != '"') return false;
        std::size_t start = i_++;
        while (true) {
            if (i_ >= t_.size()) return false;
            auto c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (i_ + 1 >= t_.size()) return false;
                char e = t_[i_ + 1];
                if (e == 'u') {
                    // Only the control characters without a short form are written this way.
                    auto hex = t_.substr(i_ + 2, 4);
                    if (hex.size() != 4 || hex[0] != '0' || hex[1] != '0' || (hex[2] != '0' && hex[2] != '1')) return false;
                    char h = hex[3];
                    if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f'))) return false;
                    int v = (hex[2] - '0') * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
                    if (v == 8 || v == 9 || v == 10 || v == 12 || v == 13) return false;
                    i_ += 6;
                    continue;
                }
                // An escaped slash is valid too, but dump() writes the slash bare.
                if (e != '"' && e != '\\' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') return false;
                i_ += 2;
                continue;
            }
            if (c < 0x80) {
                ++i_;
                continue;
            }
            if (!utf8(c)) return false;
        }
        ++i_;
        // start is on the opening quote and i_ just past the closing one: for "ab" at 10, i_ is 14
        // and the view takes 2 characters from 11.
        if (inner) *inner = t_.substr(start + 1, i_ - start - 2);
        if (emit) out_.append(t_.substr(start, i_ - start));
        return true;
    }

    // One well-formed multi-byte UTF-8 sequence at i_.
    bool utf8(unsigned char c) {
        // n is the number of bytes that must follow the lead byte. C0, C1 and anything above F4
        // never begin a valid sequence.
        int n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        if (n < 0 || i_ + n >= t_.size()) return false;
        auto b1 = static_cast<unsigned char>(t_[i_ + 1]);
        // The second byte has a narrower range after four leads: E0 and F0 would otherwise allow
        // overlong forms, ED surrogates, and F4 code points beyond U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
        if (b1 < lo || b1 > hi) return false;
        for (int k = 2; k <= n; ++k) {
            auto b = static_cast<unsigned char>(t_[i_ + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i_ += n + 1;
        return true;
    }

    // Whole numbers short enough to keep their text; anything else as dump() writes it.
    bool number(bool emit) {
        std::size_t start = i_;
        if (i_ < t_.size() && t_[i_] == '-') ++i_;
        std::size_t digits = i_;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
        // JSON allows neither a lone minus nor a leading zero, so "-" and "01" fail while "0"
        // passes.
        if (i_ == digits || (t_[digits] == '0' && i_ - digits > 1)) return false;
        bool whole = true;
        while (i_ < t_.size() && (std::string_view(".eE+-").find(t_[i_]) != std::string_view::npos ||
                                  (t_[i_] >= '0' && t_[i_] <= '9'))) {
            whole = false;
            ++i_;
        }
        auto text = t_.substr(start, i_ - start);
        // Eighteen digits always fit in 64 bits, so dump() would print them unchanged. Longer
        // numbers might become floating point, and "-0" prints as 0.
        if (whole && i_ - digits <= 18 && text != "-0") {
            if (emit) out_.append(text);
            return true;
        }
        // The text taken so far may be no number at all, such as "1e+-2"; the parser decides that
        // without throwing. 2.50 comes back as 2.5.
        auto v = JSONValue::parse(text, nullptr, false);
        if (v.is_discarded() || !v.is_number()) return false;
        if (emit) out_ += v.dump();
        return true;
    }

    std::string_view t_;
    std::size_t i_ = 0;
    std::string out_;
    bool sawResult_ = false;
};

} // namespace

std::optional<std::string> prettyResult(std::string_view frame) {
    // A failed attempt leaves nothing behind, as the Reindenter and its partial output are
    // temporary.
    if (auto fast = Reindenter(frame).run()) return fast;
    Printer p;
    try {
        if (!JSONValue::sax_parse(frame, &p) || p.sawError) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!p.sawResult) return std::string("null");
    return std::move(p.out);
}

} // namespace orvane
