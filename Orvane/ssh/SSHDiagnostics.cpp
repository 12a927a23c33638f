/*
 * Turns ssh's error output into one sentence for the user and keeps a small log of connection
 * events. condense cleans the output and picks the line that says most, and describe matches that
 * line against known ssh messages, falling back to the line itself. log can be called from several
 * threads and does not let a failure reach its caller.
 */
#include "ssh/SSHDiagnostics.h"

#include "foundation/OrvaneStorageIdentity.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace orvane::SSHDiagnostics {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7f have where char is signed.
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// substr shortens itself to the text's length, so a text shorter than the prefix compares unequal
// without a separate length check.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(const std::string& s, std::string_view p) { return s.find(p) != std::string::npos; }

} // namespace

std::string trimBlanks(std::string_view s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// Works in two passes: the first drops characters that could disturb a display, the second splits
// the rest into lines and chooses one. The result is empty when no useful line is left, which
// describe relies on for its last message.
std::string condense(std::string_view text) {
    // Control characters go (escape and carriage return among them); tab and line feed stay.
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || c == '\n') clean += static_cast<char>(c);
        else if (c < 0x20 || c == 0x7f) continue;
        else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            ++i; // C1 controls
        else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) & 0xf0) == 0x80 &&
                 ((static_cast<unsigned char>(text[i + 2]) >= 0x8b && static_cast<unsigned char>(text[i + 2]) <= 0x8f) ||
                  (static_cast<unsigned char>(text[i + 2]) >= 0xaa && static_cast<unsigned char>(text[i + 2]) <= 0xae)))
            i += 2; // zero-width and direction marks
        else clean += static_cast<char>(c);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The "<=" still handles the piece after the last line feed. When no line feed is left, end
    // becomes the text's size and start passes it, which ends the loop; an empty text takes one
    // turn and adds nothing.
    while (start <= clean.size()) {
        auto end = clean.find('\n', start);
        if (end == std::string::npos) end = clean.size();
        auto line = trimBlanks(std::string_view(clean).substr(start, end - start));
        auto l = lower(line);
        // These two notices also appear when nothing is wrong, and as the last line they would
        // hide the real error.
        if (!line.empty() && !startsWith(l, "warning: permanently added") && !startsWith(l, "shared connection to"))
            lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty()) return {};
    std::string chosen = lines.back();
    // The last line is normally the cause, but a line from ssh itself beats it. If "ssh: connect
    // to host box port 22: Connection refused" is followed by a general closing line, the first
    // one is chosen.
    if (lines.size() > 1 && !startsWith(lower(lines.back()), "ssh: ")) {
        auto it = std::find_if(lines.begin(), lines.end(), [](auto& l) { return startsWith(lower(l), "ssh: "); });
        if (it != lines.end()) chosen = *it;
    }
    if (chosen.size() > 240) chosen.resize(240);
    return chosen;
}

// Decides only from the text, without a lookup. A name without a dot, such as "nas", counts as
// local.
bool isLocalNetworkName(std::string_view host) {
    auto h = lower(host);
    if (h.size() >= 6 && h.ends_with(".local")) return true;
    if (h.find('.') == std::string::npos) return true;
    if (startsWith(h, "10.") || startsWith(h, "192.168.") || startsWith(h, "169.254.")) return true;
    if (startsWith(h, "172.")) {
        auto rest = h.substr(4);
        auto dot = rest.find('.');
        auto part = rest.substr(0, dot);
        if (!part.empty() && part.size() <= 3 && std::all_of(part.begin(), part.end(), ::isdigit)) {
            int n = std::stoi(part);
            return n >= 16 && n <= 31;
        }
    }
    return false;
}

// The first match wins, so the order of the tests is part of the result. Only the condensed line
// is searched: a phrase elsewhere in ssh's output has no effect.
std::string describe(std::string_view standardError, const std::string& host) {
    auto condensed = condense(standardError);
    auto t = lower(condensed);
    if (contains(t, "no route to host") || contains(t, "network is unreachable")) {
        if (isLocalNetworkName(host))
            return host + " is not answering on the local network. It may be asleep or on another network.";
        return "No route to " + host + ". The host is unreachable from this network.";
    }
    if (contains(t, "could not resolve hostname") || contains(t, "nodename nor servname") ||
        contains(t, "name or service not known") || contains(t, "temporary failure in name resolution"))
        return host + " could not be resolved. Check the hostname or the HostName in ~/.ssh/config.";
    if (contains(t, "connection refused"))
        return host + " refused the connection. Is the SSH server running on that port?";
    if (contains(t, "timed out")) return host + " did not answer in time.";
    if (contains(t, "permission denied") || contains(t, "too many authentication failures"))
        return host + " rejected the credentials. Check the key or the IdentityFile in ~/.ssh/config.";
    if (contains(t, "host key verification failed") || contains(t, "remote host identification has changed"))
        return "Host key verification failed for " + host + ". Fix the entry in ~/.ssh/known_hosts.";
    // ssh prints both phrases in one message when the configuration sets a RemoteCommand and a
    // command is also given on the command line.
    if (contains(t, "command-line") && contains(t, "remote command"))
        return "~/.ssh/config sets RemoteCommand for " + host + ", which Orvane's remote workspace cannot use.";
    if (contains(t, "not found") && contains(t, "proxycommand"))
        return "The ProxyCommand for " + host + " could not be run. Its helper is probably not on the app's PATH.";
    if (!condensed.empty()) return condensed;
    return "SSH to " + host + " failed without an error message.";
}

void log(const std::string& message) {
    static std::mutex lock;
    std::lock_guard g(lock);
    // Anything thrown is swallowed, since a log that can't be written must not break the
    // connection work that called it.
    try {
        auto path = OrvaneStorageIdentity::storageRoot() / "ssh-diagnostics.log";
        std::error_code ec;
        auto size = std::filesystem::file_size(path, ec);
        // A missing file sets ec and skips the trimming. Above 1,000,000 bytes only the last
        // 250,000 are kept: at 1,000,400 bytes reading starts at 750,400.
        if (!ec && size > 1'000'000) {
            std::ifstream in(path, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(size - 250'000));
            std::string tail((std::istreambuf_iterator<char>(in)), {});
            // The cut usually lands inside a line, so everything up to the first line feed is
            // dropped and the kept part starts with a whole entry.
            auto nl = tail.find('\n');
            tail = nl == std::string::npos ? std::string() : tail.substr(nl + 1);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << tail;
        }
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        ::gmtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << stamp << ' ' << message << '\n';
    } catch (...) {
    }
}

} // namespace orvane::SSHDiagnostics
