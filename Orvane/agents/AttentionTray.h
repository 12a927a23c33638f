#pragma once

// Attention items: who in which tab wants the user, and the tray of them that a main window
// shows as pills in its title bar (one item per tab, newest first).
#include "foundation/AttentionKind.h"

#include "JSONValue.h"
#include "OrvaneUUID.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

std::optional<AttentionKind> attentionKindFromRaw(std::string_view raw);

struct AttentionItem {
    UUID tabID;
    std::optional<UUID> sessionID;
    std::string message;
    std::string source;
    AttentionKind kind = AttentionKind::other;
    std::chrono::system_clock::time_point receivedAt;
    bool operator==(const AttentionItem&) const = default;

    // From the user information of "orvane.aiNotificationToast"; none without a tab, message or source.
    static std::optional<AttentionItem> fromUserInfo(const JSONValue* userInfo,
                                                     std::chrono::system_clock::time_point receivedAt);
};

namespace AttentionTray {
std::vector<AttentionItem> adding(const AttentionItem& item, const std::vector<AttentionItem>& list);
std::vector<std::string> path(const std::optional<std::string>& space, const std::optional<std::string>& container,
                              const std::string& leaf);
} // namespace AttentionTray

// One main window's tray, kept from the toasts of its own tabs. Main thread. The window's title
// bar subscribes with addObserver and redraws its pills from items().
class AttentionTrayModel {
public:
    // What the tray needs of its window.
    std::function<bool(const UUID& tabID)> holdsTab;
    std::function<std::optional<UUID>()> shownTab;
    std::function<bool()> showNotificationBubble = [] { return true; };

    // Starts following "orvane.aiNotificationToast"; stops when the model goes.
    void start();
    ~AttentionTrayModel();

    void receive(const JSONValue& userInfo);
    // The window switched to the tab, or the user dismissed its pill.
    void dismiss(const UUID& tabID);
    void dismissAll();

    const std::vector<AttentionItem>& items() const { return items_; }
    std::uint64_t addObserver(std::function<void()> fn);
    void removeObserver(std::uint64_t token) { observers_.erase(token); }

private:
    void changed();
    std::vector<AttentionItem> items_;
    std::string lastKey_;
    std::chrono::steady_clock::time_point lastAt_{};
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t next_ = 1;
    std::uint64_t observation_ = 0;
};

} // namespace orvane
