/*
 * Ties one terminal pane's surface to the state the app keeps about it: output history, screen
 * text, agent activity, attention and the link to a multiplexer core terminal. Many of its set and
 * note methods change fields first, then tell the tab through notifyTab and other listeners
 * through publish. Agent state arrives from hooks, mulvo status and the program status board into
 * separate fields, and agentActivityState merges them on demand. Sessions come from make, and
 * their shared ownership lets delayed work refer to them weakly. The structs ahead of the class
 * are plain values for its snapshot, replay, report and occupancy members.
 */
#pragma once

#include "OrvaneUUID.h"
#include "agents/AgentActivityState.h"
#include "foundation/AttentionKind.h"
#include "platform/MainQueue.h"
#include "sessions/MulvoCore.h"
#include "terminal/GhosttySurfaceView.h"
#include "terminal/ProgramStatusBoard.h"
#include "terminal/TerminalProcessServices.h"
#include "workspace/TerminalPane.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class GhosttySession;
class TerminalSurface;
class TerminalTabHost;

// The userdata of a session's surface; it outlives the surface.
struct GhosttySurfaceContext {
    // Weak because the session owns this context through surfaceContext_; a strong pointer here
    // would form a cycle and keep both alive.
    std::weak_ptr<GhosttySession> session;
    // A plain pointer that keeps nothing alive; the session's shared surface_ holds the ownership.
    TerminalSurface* surface = nullptr;
    SurfaceViewRef nsView;
    bool isProgrammaticStop = false;
};

// With ipc, postAIToastIfNeeded posts no toast for the pane, while the alert sound and the native
// notification are decided separately.
enum class NotificationAuthority { none, ipc };

enum class OccupancyVerdictKind { current, otherPane, malformed, stale };
struct OccupancyVerdict {
    OccupancyVerdictKind kind;
    // Has a meaning with the stale verdict; for the other kinds, do not read it.
    std::string presentToken; // for stale
};

struct History {
    std::string text;
    bool truncated = false;
};

// A new shape means nothing scrolled and one row in use. Two shapes are equal when both numbers
// match.
struct ReplayShape {
    long linesScrolled = 0;
    long rowsUsed = 1;
    bool operator==(const ReplayShape&) const = default;
};

struct RemoteSnapshot {
    // No value and an empty string are different answers here, so test the optional before reading
    // the text.
    std::optional<std::string> history;
    std::string replay;
    bool replayTruncated = false;
    bool historyTruncated = false;
};

struct VTSnapshot {
    std::string data;
    std::uint64_t offset = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

struct PaneReport {
    long sequence = 0;
    std::chrono::system_clock::time_point at;
    std::string status;
    std::string summary;
    std::optional<std::string> details;
    std::vector<std::string> changedPaths, nextSteps, blockers, questions;
    std::optional<std::string> resultPath;
    std::optional<long> resultBytes;
    std::string rendered() const;
};

// The session of one terminal pane: its surface, input in and output out, the last 256 KiB
// of output, screen text and snapshots, agent activity and attention. Main thread only,
// except stop(). The tab model sees it as its TerminalPane; the pane's plain fields
// (folder, commands, names, notification state) are the session's own.
class GhosttySession : public TerminalPane, public std::enable_shared_from_this<GhosttySession> {
public:
    using Clock = std::chrono::system_clock;
    struct RemoteGridHold {
        int cols = 0, rows = 0;
        double pixelWidth = 0, pixelHeight = 0;
        bool operator==(const RemoteGridHold&) const = default;
    };
    // Holds the core terminal's grid, not the surface's, when the two differ. With the core at 120
    // by 40 and the surface at 100 by 30, this is 120 by 40.
    struct CoreGridElsewhere {
        int cols = 0, rows = 0;
        bool operator==(const CoreGridElsewhere&) const = default;
    };

    // The way to get a session: shared_from_this and weak_from_this work only on an object that a
    // shared_ptr already owns.
    static std::shared_ptr<GhosttySession> make(const UUID& id);
    // Makes the tab model's new panes sessions of this engine.
    static void installAsPaneFactory();
    ~GhosttySession() override;
    // A copy could not share the uniquely owned surface context, and registered callbacks and
    // delayed work refer to this one object.
    GhosttySession(const GhosttySession&) = delete;
    GhosttySession& operator=(const GhosttySession&) = delete;

    // The method hides the base field of the same name, so the field has to be named with its
    // class.
    const UUID& id() const { return TerminalPane::id; }

    // Record fields read and written across the system (more are TerminalPane's).
    bool keepsRestoredWorkingDirectory = false;
    UUID viewResetID = UUID::random();
    bool isInSplit = false;
    std::optional<std::string> mulvoAgentStatus;
    // The last completion number reported. A changed number reveals a finished run even when the
    // status text is the same as before.
    std::optional<std::uint64_t> mulvoCompletionSeq;
    // Set when mulvo shows that a local claude run ended though no hook state was present. The
    // next hook report clears it, as does forgetMulvoPaneState.
    bool mulvoClaudeHooksMissing = false;
    std::optional<MulvoCore::Terminal> coreTerminal;
    std::optional<std::string> corePendingID;
    std::optional<CoreGridElsewhere> coreGridElsewhere;
    // Empty until the first label map arrives. followCoreLabels needs that difference, since a
    // first map is a baseline and must not rename the tab.
    std::optional<std::map<std::string, std::string>> coreLabelsSeen;
    // Labels sent to the core and not yet seen coming back. The entry for the tab name is erased
    // once the same value returns.
    std::map<std::string, std::string> coreLabelsSent;
    // The tab as the terminal sees it; without one, the tab model's parentTab is used.
    std::weak_ptr<TerminalTabHost> tabHost;
    std::shared_ptr<TerminalTabHost> tab() const;
    NotificationAuthority notificationAuthority() const {
        return notificationFromIPC ? NotificationAuthority::ipc : NotificationAuthority::none;
    }
    // Changes the flag without telling anyone; call announceAttention afterwards if observers must
    // hear of it.
    void setNotificationAuthority(NotificationAuthority value) {
        notificationFromIPC = value == NotificationAuthority::ipc;
    }
    std::function<void()> focusHandler;
    std::map<UUID, std::function<void(const std::string&)>> secondaryOutputObservers;
    std::map<UUID, std::function<void(const std::string&, std::optional<std::uint64_t>)>>
        offsetOutputObservers;
    // A value-initialised time point is the clock's epoch, which stands for "not yet" and makes
    // any elapsed-time test see a very long gap.
    Clock::time_point lastInputAt{};
    Clock::time_point lastOutputAt{};
    Clock::time_point lastCommandFinishedAt{};
    bool isWarmingUp = false;
    // While this has a value it outranks the mulvo status and the program status board, whatever
    // its age.
    std::optional<AgentActivityState> hookAgentState;
    // Kept apart from the state because mulvo and program alerts stay quiet for 120 seconds after
    // a hook report, even if the state itself has been cleared.
    Clock::time_point hookAgentUpdatedAt{};
    int backgroundTaskCount = 0;
    std::optional<std::string> agentTranscriptPath;
    std::optional<Clock::time_point> startedAt;
    // Tells noteShellInForeground that the shell has really reached its prompt, so a restored
    // agent run is no longer waiting to begin.
    bool promptReportedSinceStart = false;
    // Holds the agent id and session id joined by a bar. No value means nothing was compared yet;
    // an empty string means the last check found no run.
    std::optional<std::string> lastAnnouncedRunKey;
    ProgramStatusBoard programStatus;
    std::optional<PaneReport> lastReport;
    long reportSequence = 0;
    long occupancyGeneration = 0;
    std::optional<int> occupantAgentPID;
    std::optional<std::string> claimedName;
    // Starts below the initial occupancyGeneration of 0, so the two numbers differ until a claim
    // is recorded.
    long claimedNameGeneration = -1;
    std::optional<std::string> reservedName;
    std::optional<std::string> foregroundJobName;
    std::optional<std::string> lastNativeAttentionSignature;
    Clock::time_point lastNativeAttentionAt{};
    std::optional<UUID> pluginOutputObserver;
    bool hasEverStarted = false;
    bool gridReclaimedByUser = false;
    std::optional<std::string> startFailure; // why the last start made no terminal

    // 256 × 1024 bytes.
    static constexpr std::int64_t recentOutputCap = 262144;
    static constexpr double activitySignalInterval = 1.0;
    // In seconds. An identical native notification within this time of the last one is dropped.
    static constexpr double nativeAttentionDedupInterval = 2.0;

    // Observable state: any change of a published field calls these, in order.
    std::map<std::uint64_t, std::function<void()>> changeObservers;
    // Keep the returned token; it is the key that removeChangeObserver needs.
    std::uint64_t addChangeObserver(std::function<void()> fn);
    void removeChangeObserver(std::uint64_t token) { changeObservers.erase(token); }

    // Published accessors.
    const std::optional<std::string>& terminalTitle() const { return title; }
    const std::optional<RemoteGridHold>& remoteGridHold() const { return remoteGridHold_; }
    bool isVisible() const { return isVisible_; }
    // Does not extend the surface's life. Take surfacePtr instead when the surface must survive a
    // call that could release it.
    TerminalSurface* surface() const { return surface_.get(); }
    std::shared_ptr<TerminalSurface> surfacePtr() const { return surface_; }
    // Call this only while a context exists, because the pointer is dereferenced without a test.
    GhosttySurfaceContext& surfaceContext() { return *surfaceContext_; }
    GhosttySurfaceView* boundView() const { return boundView_.get(); }

    // Record.
    void setForegroundJob(const std::optional<std::string>& name,
                          const std::optional<std::string>& sshTarget);
    OccupancyVerdict checkOccupancy(const std::string& token, const UUID& paneID) const;
    std::string occupancyToken() const;

    // Lifecycle.
    void start();
    void createSurface(GhosttySurfaceView* view);
    void stop() override;
    void restart(const std::string& folder) override;
    bool hasSurface() const override { return surface_ != nullptr; }
    void applyCanvasTitle(const std::string& text) override;
    void addOutputObserver(const UUID& observerID, std::function<void(const std::string&)> fn) override;
    void announceTabExitIfLastOne();

    // Display.
    void setVisible(bool visible);
    void requestFocus() override;
    void setGrid(int cols, int rows, bool force);
    std::optional<std::pair<double, double>> remoteGridPointSize() const;
    void resyncToViewSize();
    void noteSurfaceResized(); // the view gave the surface a new size

    // Input.
    void writeInput(const std::string& bytes);
    void sendInputRaw(const std::string& bytes);
    void pasteText(const std::string& text);
    void send(const std::string& command, bool typed);
    void sendShellCommand(const std::string& command);
    void deliverFiles(const std::vector<std::string>& paths);
    // Uploads files dropped on a core or SSH terminal; true when it took them over.
    bool dropFilesOnRemoteTerminal(const std::vector<std::string>& paths, bool paste);
    static std::string shellQuotedPaths(const std::vector<std::string>& paths);
    void pasteRemotePaths(const std::vector<std::string>& paths);

    // Output.
    void notifyOutput(const std::string& chunk, std::optional<std::uint64_t> offset);
    const std::string& recentOutputRing() const { return ring_; }
    std::int64_t outputTotal() const { return outputTotal_; }
    std::int64_t replayFloor = 0;
    struct Replay {
        std::string data;
        bool truncated = false;
    };
    Replay replayableOutput(std::optional<std::int64_t> maxBytes) const;
    static Replay tail(std::string_view data, std::optional<std::int64_t> maxBytes, bool truncated);
    static std::size_t startOfWholeSequence(std::string_view data);
    static ReplayShape replayShape(std::string_view data, long rows);
    static long lineCount(const std::optional<std::string>& text);
    static std::optional<History> historyAbove(const std::string& screen, long drop, std::int64_t maxBytes);
    static std::string droppingCanvasExitNotice(const std::string& text);
    static std::optional<std::string> frozenTranscriptText(const std::string& text, std::int64_t maxBytes);

    // Screen text.
    std::optional<std::string> visibleScreenText();
    std::optional<History> historyText(std::int64_t maxBytes, const std::string& above, bool styled);
    RemoteSnapshot remoteSnapshot(std::int64_t historyBytes, std::int64_t replayBytes, bool styledHistory);
    std::optional<VTSnapshot> snapshotVT(long long historyRows);

    // Agent activity.
    AgentActivityState agentActivityState() const;
    void noteAgentHookState(AgentActivityState state, std::optional<int> backgroundTasks);
    void noteAgentSession(const std::optional<std::string>& id,
                          const std::optional<std::string>& transcriptPath);
    std::optional<AgentRunRef> resumableAgentRun() const override;
    void announceAgentRunIfChanged();
    void noteShellInForeground(const std::string& shell, Clock::time_point now);
    // Pass announceFinish as false when the agent stopped without finishing, for example because
    // it is blocked. That holds back both the unseen mark and the agentDidFinish notification.
    void setAgentWorking(bool working, bool announceFinish);
    void noteProgramStatus(const std::string& body);
    void clearProgramStatus();

    // Attention.
    // Tells the pane's observers and its tab that attention fields set from outside changed.
    void announceAttention() {
        // The tab hears first and the observers second, the same order the setters use.
        notifyTab();
        publish();
    }
    void markBellAttention();
    void handleDesktopNotification(const std::string& title, const std::string& body);
    void noteSeen();
    void postAIToastIfNeeded(const std::string& message, const std::string& source, AttentionKind kind);
    // Not a pure question: a true answer records the alert as posted, so ask only when about to
    // post it.
    bool shouldPostNativeAttention(const std::string& title, const std::string& message,
                                   const std::string& source);
    static std::string detectSource(const std::string& text);
    static std::string detectNotificationSource(const std::string& title, const std::string& body);
    static std::string notificationTitle(const std::string& source,
                                         const std::optional<std::string>& tabName);

    // Multiplexer core terminals.
    const std::optional<std::string>& coreTerminalAddress() const {
        return TerminalPane::coreTerminalAddress;
    }
    // Change the address through here, not through the base field; a direct write would reach
    // neither the tab nor the observers.
    void setCoreTerminalAddress(std::optional<std::string> value);
    const std::optional<std::string>& mulvoSessionName() const { return TerminalPane::mulvoSessionName; }
    void setMulvoSessionName(std::optional<std::string> value);
    const std::optional<std::string>& mulvoAgent() const { return mulvoAgent_; }
    void setMulvoAgent(std::optional<std::string> value);
    const std::optional<std::string>& mulvoBranch() const { return mulvoBranch_; }
    void setMulvoBranch(std::optional<std::string> value);
    const std::optional<std::string>& tmuxSessionName() const { return TerminalPane::tmuxSessionName; }
    void setTmuxSessionName(std::optional<std::string> value);
    void noteCoreTerminal(const MulvoCore::Terminal& terminal);
    void followCoreLabels(const std::map<std::string, std::string>& labels);
    void scheduleCoreGridCheck();
    void evaluateCoreGrid();
    static std::optional<std::string> coreAgentName(const std::optional<std::string>& app,
                                                    const std::optional<std::string>& program,
                                                    const std::optional<std::string>& command);
    void noteMulvoAgentStatus(const std::optional<std::string>& status,
                              const std::optional<std::string>& agent,
                              std::optional<std::uint64_t> completion);
    // Call when the pane's tie to mulvo ends. The next status then counts as a first one and
    // raises no alert.
    void forgetMulvoPaneState();

private:
    // Private so that make is the way in and no session can exist outside a shared_ptr.
    explicit GhosttySession(const UUID& id);
    void publish();
    void notifyTab();
    void installObservers();
    bool isOwnSurface(const struct OrvaneNotification& n) const;
    void signalActivity();
    void onChildExit();
    // With soundSparesTab the tab's id goes along to the sound player; otherwise, or without a
    // tab, no id is passed.
    void raiseAttention(const std::string& source, const std::string& message, AttentionKind kind,
                        const std::string& desktopTitle, bool soundSparesTab);
    // Static because a plain function pointer carries no object; the receiver has to be recovered
    // from userdata.
    static void outputCallback(void* userdata, const char* bytes, std::size_t count, std::uint64_t offset);

    std::optional<std::string> mulvoAgent_, mulvoBranch_;
    std::optional<RemoteGridHold> remoteGridHold_;
    // Starts true, so a run that finishes before any visibility change is not marked as unseen.
    bool isVisible_ = true;
    // Shared rather than unique so that surfacePtr can hand out owners that outlast a reset of
    // this member.
    std::shared_ptr<TerminalSurface> surface_;
    std::unique_ptr<GhosttySurfaceContext> surfaceContext_;
    SurfaceViewRef boundView_;
    std::vector<std::uint64_t> observerTokens_;
    std::string ring_;
    std::int64_t outputTotal_ = 0;
    double lastActivitySignalAt_ = 0;
    WorkItem warmUpTimer_;
    // At most one check is pending: scheduling cancels the earlier item, and running the check
    // empties this.
    WorkItem coreGridCheck_;
    std::uint64_t nextChangeToken_ = 1;
    // Keeps the session alive while output is on its way to the main thread.
    std::shared_ptr<std::weak_ptr<GhosttySession>> selfForOutput_;
};

} // namespace orvane
