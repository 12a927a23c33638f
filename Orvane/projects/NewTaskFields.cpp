/*
 * Turns what a user types into a browser address or a search, and makes short titles and paths for
 * display. normalizedURL() trims the text, lets looksLikeURL() choose, and either completes the
 * address or percent-encodes the text for the chosen engine. The functions keep no state between
 * calls.
 */
#include "projects/NewTaskFields.h"

#include <filesystem>

namespace orvane::NewTaskFields {

namespace {
std::string trimSpaces(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}
} // namespace

bool looksLikeURL(const std::string& text) {
    // A scheme wins even with spaces in the text; otherwise a dot is needed: example.org is an
    // address, while localhost and "Done." are searches.
    if (text.find("://") != std::string::npos) return true;
    if (text.find(' ') != std::string::npos) return false;
    return text.find('.') != std::string::npos && !text.ends_with(".");
}

std::string searchQuery(const std::string& urlText) {
    auto t = trimSpaces(urlText);
    return !t.empty() && !looksLikeURL(t) ? t : std::string();
}

std::string encodedQuery(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps the table index within 0 to 15 for bytes above 127; a space becomes %20.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> searchURL(const std::string& text, WebBrowserSearchEngine engine) {
    return orvane::searchURL(engine, encodedQuery(text));
}

std::optional<std::string> normalizedURL(const std::string& urlText, WebBrowserSearchEngine engine) {
    auto t = trimSpaces(urlText);
    if (t.empty()) return std::nullopt;
    if (looksLikeURL(t)) return t.find("://") != std::string::npos ? t : "https://" + t;
    return searchURL(t, engine);
}

std::string browserTitle(const std::optional<std::string>& url) {
    if (!url) return "Web";
    auto scheme = url->find("://");
    if (scheme == std::string::npos) return "Web";
    auto rest = url->substr(scheme + 3);
    auto host = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (host.starts_with("[")) host = host.substr(0, host.find(']') + 1);
    else host = host.substr(0, host.find(':'));
    if (host.empty()) return "Web";
    if (host.starts_with("www.")) host = host.substr(4);
    return host;
}

std::string shownPath(const std::string& path, const std::string& home) {
    // The added slash stops /home/u2 from counting as inside /home/u.
    if (!home.empty() && (path == home || path.starts_with(home + "/"))) return "~" + path.substr(home.size());
    return path;
}

std::string titleOfDrawing(const std::string& path) { return std::filesystem::path(path).stem().string(); }

} // namespace orvane::NewTaskFields
