/*
 * Turns notification payloads into attention items and keeps them as one window's tray. A toast
 * reaches receive, which filters it through the window's callbacks, parses it and puts it at the
 * front of the list; dismiss and dismissAll take items out. Observers are told after the list has
 * changed, so they can read items() straight away.
 */
#include "agents/AttentionTray.h"

#include "agents/AttentionAlerts.h"
#include "platform/OrvaneNotificationCenter.h"

namespace orvane {
namespace {
std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
} // namespace

std::optional<AttentionKind> attentionKindFromRaw(std::string_view raw) {
    if (raw == "waiting") return AttentionKind::waiting;
    if (raw == "finished") return AttentionKind::finished;
    if (raw == "other") return AttentionKind::other;
    return std::nullopt;
}

// Missing keys and values that are not strings are treated alike. A tab ID that does not parse
// rejects the item, while a bad session ID only leaves that field empty.
std::optional<AttentionItem> AttentionItem::fromUserInfo(const JSONValue* info,
                                                        std::chrono::system_clock::time_point receivedAt) {
    if (!info || !info->is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = info->find(key);
        if (it == info->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto tab = text("tabID");
    auto tabID = tab ? UUID::parse(*tab) : std::nullopt;
    auto message = text("message");
    auto source = text("source");
    if (!tabID || !message || !source) return std::nullopt;
    AttentionItem item;
    item.tabID = *tabID;
    if (auto s = text("sessionID")) item.sessionID = UUID::parse(*s);
    item.message = *message;
    item.source = *source;
    auto kind = text("kind");
    auto given = kind ? attentionKindFromRaw(*kind) : std::nullopt;
    // An absent or unknown kind is not an error: the kind is then derived from the message text.
    item.kind = given ? *given : classifyAttention(*message);
    item.receivedAt = receivedAt;
    return item;
}

// Putting the new item first and skipping older ones of its tab keeps the list newest first with
// one entry per tab.
std::vector<AttentionItem> AttentionTray::adding(const AttentionItem& item, const std::vector<AttentionItem>& list) {
    std::vector<AttentionItem> out{item};
    for (const auto& other : list)
        if (other.tabID != item.tabID) out.push_back(other);
    return out;
}

// Blank parts are dropped, and a part equal to the one just before it is not repeated: "Work",
// "api", "api" gives "Work", "api". Only neighbours are compared, so "a", "b", "a" stays whole.
std::vector<std::string> AttentionTray::path(const std::optional<std::string>& space,
                                             const std::optional<std::string>& container, const std::string& leaf) {
    std::vector<std::string> out;
    if (space && !trimmed(*space).empty()) out.push_back(trimmed(*space));
    if (container && !trimmed(*container).empty() && (out.empty() || out.back() != trimmed(*container)))
        out.push_back(trimmed(*container));
    if (!trimmed(leaf).empty() && (out.empty() || out.back() != trimmed(leaf))) out.push_back(trimmed(leaf));
    return out;
}

void AttentionTrayModel::start() {
    // A nonzero token means already subscribed, so a second start does not deliver toasts twice.
    // The callback holds this, which is why the destructor must unsubscribe.
    if (observation_) return;
    observation_ = OrvaneNotificationCenter::shared().addObserver(
        "orvane.aiNotificationToast", [this](const OrvaneNotification& n) { receive(n.userInfo); });
}

AttentionTrayModel::~AttentionTrayModel() {
    if (observation_) OrvaneNotificationCenter::shared().removeObserver(observation_);
}

void AttentionTrayModel::receive(const JSONValue& userInfo) {
    // An unset callback lets the toast through; this holds for all three window callbacks.
    if (showNotificationBubble && !showNotificationBubble()) return;
    auto item = AttentionItem::fromUserInfo(&userInfo, std::chrono::system_clock::now());
    if (!item) return;
    if (holdsTab && !holdsTab(item->tabID)) return;
    // The user is already looking at this tab, so no pill is needed.
    if (shownTab && shownTab() == item->tabID) return;
    std::string key = item->tabID.uuidString() + "|" + item->source + "|" + item->message;
    auto now = std::chrono::steady_clock::now();
    // The same tab, source and message within 1.5 seconds counts as one toast. The steady clock
    // keeps this window unaffected by changes to the system time, and a dropped repeat does not
    // extend it.
    if (key == lastKey_ && now - lastAt_ < std::chrono::milliseconds(1500)) return;
    lastKey_ = key;
    lastAt_ = now;
    items_ = AttentionTray::adding(*item, items_);
    changed();
}

void AttentionTrayModel::dismiss(const UUID& tabID) {
    auto before = items_.size();
    std::erase_if(items_, [&](const AttentionItem& i) { return i.tabID == tabID; });
    if (items_.size() != before) changed();
}

void AttentionTrayModel::dismissAll() {
    if (items_.empty()) return;
    items_.clear();
    changed();
}

std::uint64_t AttentionTrayModel::addObserver(std::function<void()> fn) {
    auto token = next_++;
    observers_[token] = std::move(fn);
    return token;
}

void AttentionTrayModel::changed() {
    // Iterates over a copy, so a callback may add or remove observers without invalidating the
    // loop. One removed during the round is still called in that round.
    auto observers = observers_;
    for (auto& [token, fn] : observers)
        fn();
}

} // namespace orvane
