/*
 * Turns the text of an ssh client configuration into a list of concrete host aliases. Each line is
 * cut into a keyword and its arguments. A Host line decides which entries the lines after it may
 * fill, and the next Host or Match line ends that. Loading reads the whole file first and hands
 * its text to the same parser, so an unreadable file gives an empty list, just as one without
 * aliases does.
 */
#include "ssh/SSHConfigParser.h"

#include "OrvaneStoragePaths.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace orvane::SSHConfigParser {

namespace {
std::string lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which plain
    // char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A line's keyword and its arguments; "Key=value" and quoted arguments as ssh reads them.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    // Records that a word has begun even if it has no characters, so "" counts as an empty
    // argument while a run of blanks adds nothing.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || (c == '=' && out.empty()))) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else if (!quoted && c == '#') {
            // The word collected so far is still pushed after the loop.
            break;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}
} // namespace

std::vector<SSHHost> parse(const std::string& text) {
    std::vector<SSHHost> hosts;
    std::vector<std::size_t> current; // the entries the present block sets
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto w = words(line);
        if (w.empty()) continue;
        auto key = lower(w[0]);
        if (key == "host") {
            // Cleared even when no alias below is accepted, so the options of a block with only
            // patterns do not land in the previous block's entries.
            current.clear();
            for (std::size_t i = 1; i < w.size(); ++i) {
                auto& alias = w[i];
                if (alias.empty() || alias[0] == '-' || alias.find_first_of("*?!") != std::string::npos) continue;
                auto id = lower(alias);
                auto it = std::find_if(hosts.begin(), hosts.end(), [&](const SSHHost& h) { return h.id == id; });
                if (it == hosts.end()) {
                    hosts.push_back({id, alias, {}, {}, {}});
                    // Indexes are kept, not pointers, because a later push_back may move the
                    // hosts.
                    current.push_back(hosts.size() - 1);
                }
                // A later block for a known alias adds nothing: ssh takes the first value.
            }
        } else if (key == "match") {
            current.clear();
        } else if (w.size() >= 2) {
            // With "Host db gateway" both entries receive the options that follow.
            for (auto index : current) {
                auto& h = hosts[index];
                // The first value wins, as in ssh.
                if (key == "hostname" && !h.hostName) h.hostName = w[1];
                else if (key == "user" && !h.user) h.user = w[1];
                else if (key == "port" && !h.port) h.port = w[1];
            }
        }
    }
    return hosts;
}

std::filesystem::path defaultPath() { return OrvaneStoragePaths::homeDirectory() / ".ssh" / "config"; }

std::vector<SSHHost> load(const std::filesystem::path& path) {
    std::ifstream f(path);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return parse(s.str());
}

} // namespace orvane::SSHConfigParser
