/*
 * Builds the welcome tab's list of recents, narrows it by filter and search text, and turns a
 * choice into a payload handed to onTransform. The recent lists are process-wide statics, while
 * query, filter and selection belong to each model. Nothing is cached: the filtered list, the
 * counts and the hint are worked out afresh from the stores on each call. The selection is an
 * index into the filtered list, so code that changes that list must clear or check it. Web tabs
 * are backed by WebBrowserTabStore, which is read on first use of their list.
 */
#include "shell/WelcomeTabModel.h"

#include "browser/WebBrowserProfile.h"
#include "browser/WebBrowserTabStore.h"

#include "OrvaneStoragePaths.h"
#include "shell/ShellCommands.h"
#include "shell/ShellSettings.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fmt/format.h>

namespace orvane {
namespace {

// Text of nothing but white space gives an empty string, which callers treat as no input.
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // and bytes above 127 are negative where char is signed.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::string> hostOf(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    auto start = scheme + 3;
    auto end = url.find_first_of("/?#", start);
    auto host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // User info goes before the port is cut, since it may hold a colon of its own, as in
    // "ann:pw@host".
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (auto colon = host.find(':'); colon != std::string::npos) host = host.substr(0, colon);
    if (host.empty()) return std::nullopt;
    return host;
}

WelcomeTabPayload payload(WelcomeTabPayload::Kind kind) {
    WelcomeTabPayload p;
    p.kind = kind;
    return p;
}

// An action that ShellCommands does not know gives no key caps instead of an error.
std::vector<std::string> caps(const char* action) {
    auto* c = ShellCommands::find(action);
    return c ? ShellCommands::keyCaps(c->accelerator) : std::vector<std::string>{};
}

} // namespace

std::string toRaw(RecentFilter filter) {
    switch (filter) {
    case RecentFilter::all:
        return "all";
    case RecentFilter::projects:
        return "projects";
    case RecentFilter::web:
        return "web";
    case RecentFilter::canvas:
        return "canvas";
    case RecentFilter::ssh:
        return "ssh";
    }
    return "all";
}

// The inverse of toRaw, found by comparing against its output so the names are spelled in one
// place. A new filter must be added to this list too. Unknown or differently cased text gives
// nullopt.
std::optional<RecentFilter> recentFilterFromRaw(const std::string& raw) {
    for (auto f : {RecentFilter::all, RecentFilter::projects, RecentFilter::web, RecentFilter::canvas,
                   RecentFilter::ssh})
        if (toRaw(f) == raw) return f;
    return std::nullopt;
}

// Turns chroma and hue into the a and b axes, cubes the three cone responses, and maps them to
// linear sRGB before gamma encoding. For L 1 and C 0 the red sum is about 1.0003, which the clamp
// brings to 1, and toHex then gives "#ffffff".
RGB oklch(double L, double C, double h) {
    double hr = h * M_PI / 180.0, a = C * std::cos(hr), b = C * std::sin(hr);
    double l_ = L + 0.3963377774 * a + 0.2158037573 * b;
    double m_ = L - 0.1055613458 * a - 0.0638541728 * b;
    double s_ = L - 0.0894841775 * a - 1.291485548 * b;
    double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    double rgb[3] = {4.0767245293 * l - 3.3072168827 * m + 0.2307590544 * s,
                     -1.2681437731 * l + 2.6093323231 * m - 0.341134429 * s,
                     -0.0041119885 * l - 0.7034763098 * m + 1.7068625689 * s};
    for (auto& x : rgb) {
        // A NaN channel becomes 1 here, so the outcome does not hang on how min and max order a
        // NaN.
        if (std::isnan(x)) x = 1;
        x = std::max(0.0, std::min(1.0, x));
        // The sRGB curve: a straight line near black and a power curve above it. The two meet at
        // 0.0031308, where both give about 0.04045.
        x = x > 0.0031308 ? 1.055 * std::pow(x, 1 / 2.4) - 0.055 : 12.92 * x;
    }
    return {rgb[0], rgb[1], rgb[2]};
}

// Channels are clamped and rounded to the nearest byte, so 0.5 becomes 127.5, then 128, and prints
// as "80".
std::string toHex(RGB c) {
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

std::string WelcomeTabModel::homeForm(const std::string& path) {
    auto home = OrvaneStoragePaths::homeDirectory().string();
    // With a home of "/home/ann", "/home/ann/src" becomes "~/src". The empty check matters because
    // an empty prefix matches every path. The short form is for display; payloads keep the full
    // path.
    if (!home.empty() && path.rfind(home, 0) == 0) return "~" + path.substr(home.size());
    return path;
}

// Uses the same tests as resolveURL, so the command bar's hint agrees with what activation does;
// change both together. "example.com" passes, while "localhost" has no dot and "version 3.5" has a
// space, so both fail.
bool WelcomeTabModel::looksLikeURL(const std::string& text) {
    auto t = trim(text);
    auto l = lower(t);
    if (l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0) return true;
    return t.find('.') != std::string::npos && t.find(' ') == std::string::npos;
}

std::optional<std::string> WelcomeTabModel::resolveURL(const std::string& text) {
    auto t = trim(text);
    if (t.empty()) return std::nullopt;
    auto l = lower(t);
    if (l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0) return t;
    if (t.find('.') != std::string::npos && t.find(' ') == std::string::npos) return "https://" + t;
    // Escapes reserved and non-ASCII characters, so "rust gtk" becomes "rust%20gtk". GLib
    // allocates the result, so it is copied into q and then freed.
    gchar* escaped = g_uri_escape_string(t.c_str(), nullptr, FALSE);
    std::string q = escaped ? escaped : t;
    g_free(escaped);
    return ShellSettings::searchURL(q);
}

// Each unit is a truncating division: 90 seconds is "1 min. ago", 10 days is "1 wk. ago", and a
// time two hours ahead is "in 2 hr.". Months count as 30 days and years as 365, so 364 days reads
// "12 mo. ago".
std::string WelcomeTabModel::relativeDate(std::time_t when, std::time_t now) {
    auto d = static_cast<long long>(now - when);
    bool future = d < 0;
    d = std::llabs(d);
    std::string amount;
    if (d < 60)
        amount = fmt::format("{} sec.", d);
    else if (d < 3600)
        amount = fmt::format("{} min.", d / 60);
    else if (d < 86400)
        amount = fmt::format("{} hr.", d / 3600);
    else if (d < 7 * 86400)
        amount = fmt::format("{} day{}", d / 86400, d / 86400 == 1 ? "" : "s");
    else if (d < 30 * 86400)
        amount = fmt::format("{} wk.", d / (7 * 86400));
    else if (d < 365 * 86400)
        amount = fmt::format("{} mo.", d / (30 * 86400));
    else
        amount = fmt::format("{} yr.", d / (365 * 86400));
    return future ? "in " + amount : amount + " ago";
}

// Lists projects, web tabs, canvases and SSH hosts in that order, keeping each store's own order.
// Ids carry a prefix for the kind, so a project and a canvas with the same path stay distinct.
std::vector<RecentItem> WelcomeTabModel::allRecents() const {
    std::vector<RecentItem> out;
    // Bounds the work for each store; the joined list is cut again at the end.
    auto limit = [](const auto& list) { return std::min<std::size_t>(list.size(), 50); };
    const auto& projects = RecentStores::projects().items();
    for (std::size_t i = 0; i < limit(projects); ++i) {
        const auto& path = projects[i];
        auto p = payload(WelcomeTabPayload::Kind::openLocalProject);
        p.path = path;
        out.push_back({"project:" + path, RecentKind::project,
                       std::filesystem::path(path).filename().string(), homeForm(path), "", p});
    }
    const auto& tabs = RecentStores::webTabs().items();
    // Read once, so all tabs are dated against the same moment.
    auto now = std::time(nullptr);
    for (std::size_t i = 0; i < limit(tabs); ++i) {
        const auto& tab = tabs[i];
        std::string name = !tab.name.empty() ? tab.name : tab.lastURL.value_or("Untitled");
        std::string path;
        // Shows the bare host when there is one, otherwise the whole URL. A tab without a URL has
        // an empty path.
        if (tab.lastURL) path = hostOf(*tab.lastURL).value_or(*tab.lastURL);
        auto p = payload(WelcomeTabPayload::Kind::reopenWebTab);
        p.webTab = tab;
        out.push_back({"web:" + tab.id.uuidString(), RecentKind::web, name, path,
                       relativeDate(tab.lastOpenedAt, now), p});
    }
    const auto& canvases = RecentStores::canvases().items();
    for (std::size_t i = 0; i < limit(canvases); ++i) {
        const auto& path = canvases[i];
        auto p = payload(WelcomeTabPayload::Kind::openCanvasFile);
        p.path = path;
        out.push_back({"canvas:" + path, RecentKind::canvas, std::filesystem::path(path).stem().string(),
                       homeForm(path), "", p});
    }
    const auto& hosts = RecentStores::sshHosts().items();
    for (std::size_t i = 0; i < limit(hosts); ++i) {
        RecentItem item{"", RecentKind::ssh, "", "", "", {}};
        const auto& entry = hosts[i];
        item.id = "ssh:" + entry.id();
        item.name = entry.name();
        item.payload = payload(entry.isBookmark() ? WelcomeTabPayload::Kind::openSSHBookmark
                                                  : WelcomeTabPayload::Kind::openSSHConfig);
        auto host = entry.host();
        auto user = entry.user();
        item.payload.sshHost = hosts[i];
        // Gives "ann@box" when a user is set and plain "box" otherwise.
        item.path = user && !user->empty() ? *user + "@" + host : host;
        out.push_back(std::move(item));
    }
    // The cut falls on the end of the list: with 30 projects and 30 web tabs, 20 of the tabs
    // remain and no canvases or hosts.
    if (out.size() > 50) out.resize(50);
    return out;
}

// An item must pass both the kind filter and the search. The query is trimmed and lowercased, so "
// ORV " finds "orvane".
std::vector<RecentItem> WelcomeTabModel::filteredRecents() const {
    auto query = lower(trim(searchQuery));
    std::vector<RecentItem> out;
    // allRecents returns a fresh vector, so its items can be moved out without touching the
    // stores.
    for (auto& item : allRecents()) {
        bool kindOK = activeFilter == RecentFilter::all ||
                      (activeFilter == RecentFilter::projects && item.kind == RecentKind::project) ||
                      (activeFilter == RecentFilter::web && item.kind == RecentKind::web) ||
                      (activeFilter == RecentFilter::canvas && item.kind == RecentKind::canvas) ||
                      (activeFilter == RecentFilter::ssh && item.kind == RecentKind::ssh);
        if (!kindOK) continue;
        // Name and path are searched as one string with a space between them; the timestamp is not
        // searched.
        if (!query.empty() && lower(item.name + " " + item.path).find(query) == std::string::npos) continue;
        out.push_back(std::move(item));
    }
    return out;
}

// Counts ignore the search text and the active filter. Every filter starts at zero so that its key
// is present even when it has no items, and the four kinds add up to the count for all.
std::map<RecentFilter, int> WelcomeTabModel::counts() const {
    std::map<RecentFilter, int> c{{RecentFilter::all, 0},
                                  {RecentFilter::projects, 0},
                                  {RecentFilter::web, 0},
                                  {RecentFilter::canvas, 0},
                                  {RecentFilter::ssh, 0}};
    for (const auto& item : allRecents()) {
        ++c[RecentFilter::all];
        switch (item.kind) {
        case RecentKind::project:
            ++c[RecentFilter::projects];
            break;
        case RecentKind::web:
            ++c[RecentFilter::web];
            break;
        case RecentKind::canvas:
            ++c[RecentFilter::canvas];
            break;
        case RecentKind::ssh:
            ++c[RecentFilter::ssh];
            break;
        }
    }
    return c;
}

// SSH hosts are left out because clearAll does not clear them.
bool WelcomeTabModel::hasClearableRecents() const {
    return !RecentStores::projects().items().empty() || !RecentStores::canvases().items().empty() ||
           !RecentStores::webTabs().items().empty();
}

// Describes what activateSelection would do with the typed text. There is no hint when a recent is
// selected or is the sole match, since activation then opens that recent.
std::optional<WelcomeTabModel::Hint> WelcomeTabModel::commandBarHint() const {
    auto t = trim(searchQuery);
    if (t.empty() || selectedRecentIndex || filteredRecents().size() == 1) return std::nullopt;
    if (looksLikeURL(t)) return Hint{"arrow.up.right", "Open"};
    return Hint{"magnifyingglass", "Search " + ShellSettings::searchEngineName()};
}

// Tries the selected recent, then a sole match, then the text as a URL or search. Returns false
// only when there is nothing to open; a missing handler still counts as handled.
bool WelcomeTabModel::activateSelection() {
    auto list = filteredRecents();
    // The stores may have shrunk since the index was set, so it is checked against the list just
    // built.
    if (selectedRecentIndex && *selectedRecentIndex >= 0 &&
        *selectedRecentIndex < static_cast<int>(list.size())) {
        if (onTransform) onTransform(list[*selectedRecentIndex].payload);
        return true;
    }
    // A sole match wins even over text that looks like a URL.
    if (list.size() == 1) {
        if (onTransform) onTransform(list.front().payload);
        return true;
    }
    auto url = resolveURL(searchQuery);
    if (!url) return false;
    auto p = payload(WelcomeTabPayload::Kind::openWebTab);
    p.url = *url;
    if (onTransform) onTransform(p);
    return true;
}

void WelcomeTabModel::moveSelection(int step) {
    int n = static_cast<int>(filteredRecents().size());
    if (n == 0) return;
    // With no selection, the start lies just outside the list. For three items, a step of 1 gives
    // index 0 and a step of -1 gives index 2. The clamp below stops at the ends instead of
    // wrapping.
    int base = selectedRecentIndex ? *selectedRecentIndex : (step > 0 ? -1 : n);
    selectedRecentIndex = std::max(0, std::min(n - 1, base + step));
}

void WelcomeTabModel::removeRecent(const RecentItem& item) {
    using K = WelcomeTabPayload::Kind;
    // Edits a copy and hands it to save, so the change goes through the list rather than around
    // it.
    auto drop = [&](RecentList<std::string>& list) {
        auto rest = list.items();
        std::erase(rest, item.payload.path);
        list.save(rest);
    };
    switch (item.payload.kind) {
    case K::openLocalProject:
        drop(RecentStores::projects());
        break;
    case K::openCanvasFile:
        drop(RecentStores::canvases());
        break;
    case K::reopenWebTab: {
        auto rest = RecentStores::webTabs().items();
        // Tabs are matched by id, since name, URL and date may differ from the record held in the
        // item.
        std::erase_if(rest, [&](const WebTabInfo& t) {
            return item.payload.webTab && t.id == item.payload.webTab->id;
        });
        RecentStores::webTabs().save(rest);
        break;
    }
    // SSH entries cannot be removed here, so the selection stays as it is.
    default:
        return;
    }
    // Removal shifts the later indices, so the old one could point at another item.
    selectedRecentIndex.reset();
}

void WelcomeTabModel::clearAll() {
    RecentStores::projects().save({});
    RecentStores::canvases().save({});
    RecentStores::webTabs().save({});
    selectedRecentIndex.reset();
}

// Offers a plain terminal for a recent: in the folder for a project, on the host for an SSH entry.
// Web tabs and canvases have none and give nullopt.
std::optional<std::function<void()>> WelcomeTabModel::plainAction(const RecentItem& item) const {
    using K = WelcomeTabPayload::Kind;
    // The action holds its own copy of the handler, not the model, so it can outlive the model. A
    // handler set later is not picked up.
    auto transform = onTransform;
    if (item.payload.kind == K::openLocalProject) {
        auto p = payload(K::openFreeTerminal);
        p.target = WelcomeTabPayload::TerminalTarget::folder;
        p.path = item.payload.path;
        return [transform, p] {
            if (transform) transform(p);
        };
    }
    if (item.payload.kind == K::openSSHBookmark || item.payload.kind == K::openSSHConfig) {
        auto p = payload(K::openFreeTerminal);
        p.target = WelcomeTabPayload::TerminalTarget::ssh;
        p.sshHost = item.payload.sshHost;
        // A config entry is labelled with its user and host, a bookmark with its own name.
        p.targetName = item.path;
        if (item.payload.kind == K::openSSHBookmark) p.targetName = item.name;
        return [transform, p] {
            if (transform) transform(p);
        };
    }
    return std::nullopt;
}

// The flag changes only the wording of the sessions entry; its payload is the same either way.
std::vector<QuickAction> WelcomeTabModel::quickActions(bool mulvo) {
    using K = WelcomeTabPayload::Kind;
    // No URL is set, which asks for the home page.
    auto open = payload(K::openWebTab);
    auto plain = payload(K::openFreeTerminal);
    plain.target = WelcomeTabPayload::TerminalTarget::local;
    return {
        {"Open Project",
         "Pick a folder: terminal, files, Git, notes and agents together",
         "folder.fill",
         {"Ctrl", "E"},
         {240, 1.0},
         payload(K::openLocalProjectPicker)},
        {mulvo ? "mulvo & tmux Sessions" : "tmux Sessions",
         mulvo ? "Start a new mulvo or tmux session, or attach to a running one"
               : "Start a new tmux session, or attach to a running one",
         "rectangle.connected.to.line.below",
         caps("tmux-sessions"),
         {30, 1.0},
         payload(K::openTmuxSessions)},
        {"Plain Terminal",
         "Just a shell in your home folder, no project",
         "apple.terminal",
         caps("new-terminal"),
         {260, 0.15},
         plain},
        {"New Web Tab", "Open a browser tab", "globe", caps("new-web-tab"), {205, 1.0}, open},
        {"New Canvas",
         "Start a new drawing",
         "doc.badge.plus",
         caps("new-canvas-file"),
         {300, 1.0},
         payload(K::newCanvasFile)},
        {"Open Canvas",
         "Open an Excalidraw file",
         "pencil.and.scribble",
         caps("open-canvas-file"),
         {300, 1.0},
         payload(K::openCanvasPicker)},
        {"SSH Quick Connect",
         "Connect to a remote host",
         "network",
         caps("ssh-connect"),
         {170, 1.0},
         payload(K::sshQuickConnect)},
    };
}

// Created empty on first call and shared by every caller through the returned reference.
RecentList<std::string>& RecentStores::projects() {
    static RecentList<std::string> list;
    return list;
}
RecentList<std::string>& RecentStores::canvases() {
    static RecentList<std::string> list;
    return list;
}
RecentList<WebTabInfo>& RecentStores::webTabs() {
    // Runs once, on first use. The list is allocated and never deleted, so it stays valid while
    // other statics are torn down at exit.
    static RecentList<WebTabInfo>& list = []() -> RecentList<WebTabInfo>& {
        auto* l = new RecentList<WebTabInfo>;
        l->publish(WebBrowserTabStore::shared().storedTabs());
        // Set after the stored tabs are published, so this first fill cannot trigger a write back
        // to the store.
        l->persist = [](const std::vector<WebTabInfo>& items) { WebBrowserTabStore::shared().save(items); };
        return *l;
    }();
    return list;
}
// Tabs of the private profile are dropped before they reach the store or the list. Otherwise the
// list is replaced by what the store returns, which keeps the two in step.
void RecentStores::addWebTab(WebTabInfo record) {
    if (record.profileID == WebBrowserProfile::privateProfileID()) return;
    webTabs().publish(WebBrowserTabStore::shared().add(record));
}
// Needs the same private profile check as addWebTab, or an update could bring such a tab in.
void RecentStores::updateWebTab(WebTabInfo record) {
    if (record.profileID == WebBrowserProfile::privateProfileID()) return;
    webTabs().publish(WebBrowserTabStore::shared().update(record));
}

RecentList<SSHHostEntry>& RecentStores::sshHosts() {
    static RecentList<SSHHostEntry> list;
    return list;
}

} // namespace orvane
