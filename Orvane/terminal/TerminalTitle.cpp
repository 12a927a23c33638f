/*
 * Cleans up the titles programs set and decides whether one adds anything to what the pane already
 * shows. Cleaning works on UTF-8 characters, while the decision compares case-folded text with the
 * pane's name and with several spellings of its folder.
 */
#include "terminal/TerminalProcessServices.h"

#include <glib.h>

#include <filesystem>

namespace orvane {

namespace {
std::string folded(const std::string& s) {
    gchar* f = g_utf8_casefold(s.c_str(), static_cast<gssize>(s.size()));
    std::string out = f ? f : s;
    g_free(f);
    return out;
}
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

// Blanks are only remembered, and one space is written when the next visible character arrives.
// Leading and trailing blanks therefore vanish: "  a\n\tb " becomes "a b".
std::optional<std::string> TerminalTitle::normalise(const std::optional<std::string>& title) {
    if (!title) return std::nullopt;
    std::string out;
    bool space = false;
    const char* p = title->c_str();
    const char* end = p + title->size();
    while (p < end) {
        // The two negative results mark an invalid or a cut-off character. Such a byte counts as a
        // blank and is stepped over singly, so the loop always moves on.
        gunichar c = g_utf8_get_char_validated(p, end - p);
        const char* next = (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
                               ? p + 1
                               : g_utf8_next_char(p);
        bool blank = c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || g_unichar_iscntrl(c) ||
                     c == 0x2028 || c == 0x2029 || g_unichar_isspace(c);
        if (blank) {
            space = true;
        } else {
            if (space && !out.empty()) out += ' ';
            space = false;
            out.append(p, next);
        }
        p = next;
    }
    if (out.empty()) return std::nullopt;
    // First 80 characters, never cutting one in half.
    glong count = g_utf8_strlen(out.c_str(), -1);
    // The cut is counted in characters but made in bytes: 80 two-byte letters keep 160 bytes.
    if (count > 80) out.resize(static_cast<std::size_t>(g_utf8_offset_to_pointer(out.c_str(), 80) - out.c_str()));
    return out;
}

bool TerminalTitle::isWorthShowing(const std::optional<std::string>& title,
                                   const std::optional<std::string>& directory,
                                   const std::optional<std::string>& paneName) {
    if (!title || title->empty()) return false;
    std::string t = folded(*title);
    if (paneName && t == folded(*paneName)) return false;
    if (!directory || directory->empty()) return true;
    std::filesystem::path dir = std::filesystem::path(*directory).lexically_normal();
    std::string standard = dir.string();
    if (standard.size() > 1 && standard.back() == '/') standard.pop_back();
    // A folder written with a trailing slash has an empty file name, so its name comes from the
    // parent path: "/srv/app/" gives "app".
    std::string last = dir.filename().empty() ? dir.parent_path().filename().string() : dir.filename().string();
    std::string tilde = standard;
    if (const char* home = g_get_home_dir(); home && *home) {
        std::string h = home;
        // The slash in the prefix test keeps "/home/ann2" from counting as inside "/home/ann".
        if (standard == h)
            tilde = "~";
        else if (standard.rfind(h + "/", 0) == 0)
            tilde = "~" + standard.substr(h.size());
    }
    // With the folder /home/ann/app and the home /home/ann, the forms are "app", "/home/ann/app"
    // and "~/app". A prompt title such as "ann@box:~/app" ends in one of them and is hidden.
    for (const std::string& form : {last, standard, tilde}) {
        std::string f = folded(form);
        if (t == f) return false;
        if (form != last && (endsWith(t, ": " + f) || endsWith(t, ":" + f))) return false;
    }
    // The bare name needs the space after the colon: "zsh: app" is hidden, but "img:app" is shown.
    if (endsWith(t, ": " + folded(last))) return false;
    return true;
}

} // namespace orvane
