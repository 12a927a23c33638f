#include "ReplyPrinter.h"

#include "JSONValue.h"

#include <vector>

namespace orvane {

namespace {

// A string as dump() writes it. Text that needs no escape (nearly all of it) is copied; the
// lexer has already refused what is not UTF-8.
void appendQuoted(std::string& out, const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == '"' || c == '\\') {
            out += JSONValue(s).dump();
            return;
        }
    out += '"';
    out += s;
    out += '"';
}

class Printer : public nlohmann::json_sax<JSONValue> {
public:
    std::string out;
    bool sawResult = false, sawError = false;

    bool null() override { return scalar("null", true); }
    bool boolean(bool v) override { return scalar(v ? "true" : "false", false); }
    bool number_integer(number_integer_t v) override { return scalar(std::to_string(v), false); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v), false); }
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
        if (!capturing_ && depth_ == 2) {
            if (next_ == Next::error) sawError = true;
            capturing_ = next_ == Next::result;
            next_ = Next::other;
            if (capturing_) out.clear();
        }
        if (capturing_) {
            beforeValue();
            out += bracket;
            stack_.push_back({object, 0, {}});
        }
        return true;
    }

    bool close(char bracket) {
        --depth_;
        if (!capturing_) return true;
        int members = stack_.back().members;
        stack_.pop_back();
        if (members) {
            out += '\n';
            out.append(2 * stack_.size(), ' ');
        }
        out += bracket;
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

} // namespace

std::optional<std::string> prettyResult(std::string_view frame) {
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
