/*
 * Moves an SSH host between its JSON record, its typed fields and an alias of the ssh
 * configuration. Reading is all or nothing: the first member that is missing where required, or of
 * the wrong type, ends it with no bookmark, while members it does not know are ignored. Writing
 * leaves unset fields out, so a record read back compares equal. Range checks on what a user typed
 * are separate, and stop at the first message.
 */
#include "ssh/SSHBookmark.h"

#include <charconv>
#include <climits>
#include <string_view>

namespace orvane {

namespace {
// Indexed by the AuthMethod value, so the order must follow the enumerators. The same texts are
// stored in the records: changing one makes the records that hold it unreadable.
constexpr const char* kAuthTexts[] = {"auto", "password", "key", "agent"};

// Absent or null: nothing; a string: the text; anything else fails the record.
bool optionalString(const JSONValue& o, const char* key, std::optional<std::string>& out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}
} // namespace

const char* SSHBookmark::authMethodText(AuthMethod m) { return kAuthTexts[static_cast<int>(m)]; }

std::optional<SSHBookmark::AuthMethod> SSHBookmark::authMethodFrom(const std::string& text) {
    // The bound is the length of kAuthTexts and has to grow with it. The comparison is exact, so
    // "Key" finds nothing where "key" does.
    for (int i = 0; i < 4; ++i)
        if (text == kAuthTexts[i]) return static_cast<AuthMethod>(i);
    return std::nullopt;
}

JSONValue SSHBookmark::toJSON() const {
    JSONValue o = {{"id", id.uuidString()}, {"name", name}, {"host", host}, {"authMethod", authMethodText(authMethod)}};
    // An unset field is left out rather than written as null; one that is set but empty is still
    // written.
    if (user) o["user"] = *user;
    if (port) o["port"] = *port;
    if (identityFile) o["identityFile"] = *identityFile;
    if (remoteDirectory) o["remoteDirectory"] = *remoteDirectory;
    if (colorHex) o["colorHex"] = *colorHex;
    if (jumpHost) o["jumpHost"] = *jumpHost;
    if (noAuth) o["noAuth"] = *noAuth;
    return o;
}

std::optional<SSHBookmark> SSHBookmark::fromJSON(const JSONValue& o) {
    if (!o.is_object()) return std::nullopt;
    SSHBookmark b;
    auto id = o.find("id");
    if (id == o.end() || !id->is_string()) return std::nullopt;
    auto parsed = UUID::parse(id->get<std::string>());
    if (!parsed) return std::nullopt;
    b.id = *parsed;
    // Both must be present as strings, but an empty one passes here; it is validationError that
    // refuses an empty host.
    for (auto [key, field] : {std::pair{"name", &b.name}, std::pair{"host", &b.host}}) {
        auto it = o.find(key);
        if (it == o.end() || !it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    if (!optionalString(o, "user", b.user)) return std::nullopt;
    if (auto it = o.find("port"); it != o.end() && !it->is_null()) {
        // 22.5 and "2222" fail the record. Whether an integer is a usable port is decided in
        // validationError.
        if (!it->is_number_integer()) return std::nullopt;
        b.port = it->get<std::int64_t>();
    }
    auto auth = o.find("authMethod");
    if (auth == o.end() || !auth->is_string()) return std::nullopt;
    auto method = authMethodFrom(auth->get<std::string>());
    if (!method) return std::nullopt;
    b.authMethod = *method;
    for (auto [key, field] : {std::pair{"identityFile", &b.identityFile}, std::pair{"remoteDirectory", &b.remoteDirectory},
                              std::pair{"colorHex", &b.colorHex}, std::pair{"jumpHost", &b.jumpHost}})
        if (!optionalString(o, key, *field)) return std::nullopt;
    if (auto it = o.find("noAuth"); it != o.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        b.noAuth = it->get<bool>();
    }
    if (!b.host.empty() && b.host.front() == '-') return std::nullopt;
    if (b.user && !b.user->empty() && b.user->front() == '-') return std::nullopt;
    return b;
}

std::optional<std::string> SSHBookmark::validationError() const {
    if (host.empty()) return "Enter a host.";
    if (host.front() == '-') return "A host cannot begin with \"-\".";
    if (user && !user->empty() && user->front() == '-') return "A user cannot begin with \"-\".";
    if (port && (*port < 1 || *port > 65535)) return "The port must be a number from 1 to 65535.";
    if (jumpHost && !jumpHost->empty() && jumpHost->front() == '-') return "A jump host cannot begin with \"-\".";
    return std::nullopt;
}

std::optional<std::int64_t> SSHBookmark::parseInteger(const std::string& text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // Empty text and a lone sign hold no digits.
    if (i == text.size()) return std::nullopt;
    // from_chars takes a minus sign of its own, so without this loop "--5" would pass once its
    // first sign is skipped.
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    // The digits are read without their sign and negated at the end: "-22" gives 22 here and
    // returns -22.
    std::int64_t value = 0;
    auto first = text.data() + i, last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) {
        // "-9223372036854775808" is in range only with its sign.
        if (text[0] == '-' && std::string_view(first, last) == "9223372036854775808") return INT64_MIN;
        return std::nullopt;
    }
    return text[0] == '-' ? -value : value;
}

SSHBookmark SSHBookmark::fromSSHConfig(const SSHConfigParser::SSHHost& host) {
    SSHBookmark b;
    b.name = host.name;
    b.host = host.name;
    b.user = host.user;
    // Port text that is not a whole number leaves the port unset.
    if (host.port) b.port = parseInteger(*host.port);
    return b;
}

} // namespace orvane
