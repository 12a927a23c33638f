/*
 * Holds the logic of the connect panel and turns its outcome into connection settings. The typed
 * text filters the known hosts, and the selection is an index into that filtered list, so
 * replacing the hosts or changing the text drops the selection before filtering again. Submitting
 * prefers the selected row over the typed text and gives a target, which connectionInfoFor then
 * completes from the saved bookmarks.
 */
#include "ssh/SSHConnectModel.h"

#include "ssh/SSHConnectionManager.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// An absent or empty user passes; only a leading "-" rules a user out.
bool handsOn(const std::string& host, const std::optional<std::string>& user) {
    return !host.empty() && host[0] != '-' && !(user && !user->empty() && (*user)[0] == '-');
}
} // namespace

SSHConnectModel::Parsed SSHConnectModel::parseConnectionString(const std::string& text) {
    Parsed p;
    std::string rest = text;
    if (auto at = text.find('@'); at != std::string::npos) {
        p.user = text.substr(0, at);
        rest = text.substr(at + 1);
    }
    if (auto colon = rest.rfind(':'); colon != std::string::npos) {
        // Only the number's form matters here: "web1:99999" gives port 99999, which
        // connectionInfoFor later drops as out of range.
        if (auto port = SSHBookmark::parseInteger(rest.substr(colon + 1))) {
            p.host = rest.substr(0, colon);
            p.port = port;
            return p;
        }
    }
    p.host = rest;
    return p;
}

std::string SSHConnectModel::trimBlanks(const std::string& text) {
    auto b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // For "  ab " the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

SSHConnectModel::SSHConnectModel(std::vector<SSHBookmarkStore::HostEntry> allHosts) { setHosts(std::move(allHosts)); }

void SSHConnectModel::setHosts(std::vector<SSHBookmarkStore::HostEntry> allHosts) {
    all_ = std::move(allHosts);
    selected_ = -1;
    refilter();
}

void SSHConnectModel::setText(std::string text) {
    // Setting the same text again must keep the selected row.
    if (text == text_) return;
    text_ = std::move(text);
    selected_ = -1;
    refilter();
}

void SSHConnectModel::refilter() {
    filtered_.clear();
    if (text_.empty()) {
        filtered_.assign(all_.begin(), all_.begin() + std::min(all_.size(), kRecentLimit));
        return;
    }
    // The query is not trimmed, so a leading blank has to occur in the host's fields too.
    auto query = lower(text_);
    for (auto& e : all_) {
        auto user = e.user();
        if (lower(e.name()).find(query) != std::string::npos || lower(e.host()).find(query) != std::string::npos ||
            (user && lower(*user).find(query) != std::string::npos))
            filtered_.push_back(e);
    }
}

bool SSHConnectModel::hasSelection() const {
    // select() stores its index unchecked, so both bounds are tested here before submit() uses it.
    return selected_ >= 0 && static_cast<std::size_t>(selected_) < filtered_.size();
}

bool SSHConnectModel::showsSaveToggle() const { return !hasSelection() && !trimBlanks(text_).empty(); }

bool SSHConnectModel::canConnect() const { return hasSelection() || !trimBlanks(text_).empty(); }

bool SSHConnectModel::moveDown() {
    if (filtered_.empty()) return false;
    // From -1 the first step selects row 0. On the last row the index stays put, yet the key still
    // counts as used.
    selected_ = std::min(selected_ + 1, static_cast<int>(filtered_.size()) - 1);
    return true;
}

bool SSHConnectModel::moveUp() {
    if (selected_ < 0) return false;
    // Going up from row 0 gives -1, which means that no row is selected.
    --selected_;
    return true;
}

std::optional<SSHConnectTarget> SSHConnectModel::submit() {
    // Must be worked out before setText() below, which can drop the selection and so make the save
    // toggle count again. A selected row therefore never asks to be saved.
    bool save = saveAsBookmark && showsSaveToggle();
    if (hasSelection()) {
        // A copy, because setText() rebuilds the filtered list.
        auto entry = filtered_[static_cast<std::size_t>(selected_)];
        setText(entry.host());
        if (!entry.isBookmark()) {
            if (!handsOn(entry.host(), std::nullopt)) return std::nullopt;
            // User and port are left out so that ssh finds them itself under the alias.
            return SSHConnectTarget{entry.host(), std::nullopt, std::nullopt, save};
        }
        if (!handsOn(entry.host(), entry.user())) return std::nullopt;
        return SSHConnectTarget{entry.host(), entry.user(), entry.port(), save};
    }
    auto trimmed = trimBlanks(text_);
    if (trimmed.empty()) return std::nullopt;
    auto p = parseConnectionString(trimmed);
    if (!handsOn(p.host, p.user)) return std::nullopt;
    return SSHConnectTarget{p.host, p.user, p.port, save};
}

SSHConnectionInfo connectionInfoFor(const SSHConnectTarget& t, const std::vector<SSHBookmark>& bookmarks) {
    // Ports outside 1 to 65535 become no port, for the target and the bookmarks alike, so their
    // keys compare on equal terms.
    auto narrow = [](std::optional<std::int64_t> p) -> std::optional<int> {
        if (p && *p >= 1 && *p <= 65535) return static_cast<int>(*p);
        return std::nullopt;
    };
    SSHConnectionInfo info;
    info.host = t.host;
    info.user = t.user;
    info.port = narrow(t.port);
    auto key = SSHConnectionManager::connectionKey(info.host, info.user, info.port);
    const SSHBookmark* match = nullptr;
    for (auto& b : bookmarks)
        if (SSHConnectionManager::connectionKey(b.host, b.user, narrow(b.port)) == key) {
            match = &b;
            break;
        }
    if (!match) {
        // Without an exact match the host alone decides, but only if exactly one bookmark has it;
        // with two or more the choice would be arbitrary.
        int same = 0;
        for (auto& b : bookmarks)
            if (b.host == t.host) {
                ++same;
                match = &b;
            }
        if (same != 1) match = nullptr;
    }
    if (match) {
        info.bookmarkID = match->id;
        // Values from the target win; the bookmark only fills the gaps.
        if (!info.user) info.user = match->user;
        if (!info.port) info.port = narrow(match->port);
        info.identityFile = match->identityFile;
        info.jumpHost = match->jumpHost;
        info.remoteDirectory = match->remoteDirectory;
    }
    // Comes last because the key needs the user and port after the bookmark has filled them in;
    // built earlier, it could name a different connection.
    info.controlSocketPath =
        SSHConnectionManager::uniqueSocketPath(SSHConnectionManager::connectionKey(info.host, info.user, info.port));
    return info;
}

} // namespace orvane
