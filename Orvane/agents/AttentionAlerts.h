#pragma once

#include "OrvaneUUID.h"
#include "foundation/AttentionKind.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// waiting for "waiting", "permission", "approve", "approval", "needs your", "input required";
// finished for "finished" or "completed"; otherwise other.
AttentionKind classifyAttention(std::string_view message);
// The kind of a hook event: "Stop" finished; "Notification", "PermissionRequest" and
// "StopFailure" waiting; any other event the kind of its message.
AttentionKind attentionKindOf(std::string_view hookEvent, std::string_view message);
const char* attentionKindRaw(AttentionKind kind);

// The attention sounds, through the desktop's event sounds.
class AttentionSound {
public:
    static AttentionSound& shared();
    // Plays the sound of the kind unless the given tab is on screen; at most one a second.
    void play(AttentionKind kind, std::optional<UUID> unlessShowing);
    std::function<std::optional<UUID>()> visibleTabProvider;
    int playedCount() const { return played_; }

private:
    std::chrono::steady_clock::time_point last_{};
    int played_ = 0;
    void* context_ = nullptr;
};

// Desktop notifications through the freedesktop notification service.
class TerminalNotificationCenter {
public:
    static TerminalNotificationCenter& shared();
    // Clicking one posts "orvane.terminalNotificationActivated" with the session's id.
    void notifyAttention(const std::string& title, const std::string& message, const UUID& sessionID);
    int postedCount() const { return posted_; }

private:
    int posted_ = 0;
    bool subscribed_ = false;
};

} // namespace orvane
