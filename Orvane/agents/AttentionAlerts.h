#pragma once

#include "OrvaneUUID.h"
#include "foundation/AttentionKind.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// waiting for "waiting", "permission", "approve", "approval", "needs your", "input required";
// finished for "finished" or "completed"; otherwise other.
AttentionKind classifyAttention(std::string_view message);
// The kind of a hook event: "Stop" finished; "Notification", "PermissionRequest" and
// "StopFailure" waiting; any other event the kind of its message.
AttentionKind attentionKindOf(std::string_view hookEvent, std::string_view message);
const char* attentionKindRaw(AttentionKind kind);

// The attention sounds: one per kind, chosen in the settings among the sounds of the desktop's
// sound theme, silent for the tab the user looks at, at most one every 1.5 s.
class AttentionSound {
public:
    static AttentionSound& shared();
    // Any thread.
    void play(AttentionKind kind, std::optional<UUID> unlessShowing);
    void preview(const std::string& name);
    // The sound names on this computer, sorted.
    static const std::vector<std::string>& presets();
    // The tab is the active tab of a window while the application is in front. Main thread.
    static bool isShowing(const UUID& tabID);
    int playedCount() const { return played_; }

private:
    void playSound(const std::string& name, AttentionKind kind);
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
