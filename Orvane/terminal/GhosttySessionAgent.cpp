/*
 * Turns reports about a pane's agent and its multiplexer core into pane state, tab changes and
 * alerts. Hook reports rank highest: while a hook state is present, mulvo and program statuses
 * neither decide the activity nor raise alerts. Core terminal records pass through
 * noteCoreTerminal, which feeds the program status board, the agent name, the folder, the labels
 * and a delayed grid comparison. Alerts with text meet in raiseAttention, which stores the message
 * before announcing it and then tries toast, sound and native notification. Methods compare with
 * the old value before overwriting it, so repeated reports stay quiet.
 */
#include "terminal/GhosttySession.h"

#include "agents/AgentCatalog.h"
#include "agents/AttentionAlerts.h"
#include "platform/OrvaneNotificationCenter.h"
#include "terminal/GhosttyApp.h"
#include "terminal/TerminalTabHost.h"
#include "terminal/patches/TerminalSurface.h"

#include <algorithm>

namespace orvane {
namespace {

std::string trimAll(const std::string& s) {
    auto first = s.find_first_not_of(" \t\r\n\v\f");
    // Text made only of white space ends here as an empty string; without this test, substr would
    // throw on the npos position.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which bytes above 127 become
    // where char is signed.
    for (auto& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string capitalised(std::string s) {
    // Changes the first byte alone, so "codex" becomes "Codex" and the rest keeps its case.
    if (!s.empty()) s[0] = static_cast<char>(toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// Guards words that noteCoreTerminal joins into a colon-separated status body. Since ':' and '='
// are refused, a word cannot add a field of its own: "claude-code" passes, "a:state=idle" does
// not.
bool isSafeWord(const std::optional<std::string>& w) {
    if (!w || w->empty() || w->size() > 32) return false;
    for (unsigned char c : *w)
        if (!isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

bool applicationIsActive() {
    auto& app = GhosttyApp::shared();
    // With no callback installed the app counts as active, so raiseAttention sends no native
    // notification.
    return app.isApplicationActive ? app.isApplicationActive() : true;
}

JSONValue sessionInfo(const UUID& id) {
    return {{"sessionID", id.uuidString()}};
}

} // namespace

// ---- Agent activity ----

AgentActivityState GhosttySession::agentActivityState() const {
    // The order is the ranking. The working flag wins, then any hook state, then mulvo, then the
    // program's own status. With a hook state of idle and a mulvo status of "blocked", the answer
    // is idle.
    if (isAgentWorking) return AgentActivityState::working;
    if (hookAgentState == AgentActivityState::waiting) return AgentActivityState::waiting;
    // Even a hook state of working gives idle here, because working is shown through
    // isAgentWorking alone, which setAgentWorking controls.
    if (hookAgentState) return AgentActivityState::idle;
    if (mulvoAgentStatus == "blocked") return AgentActivityState::waiting;
    if (programStatus.activity() == AgentActivityState::waiting) return AgentActivityState::waiting;
    return AgentActivityState::idle;
}

void GhosttySession::noteAgentHookState(AgentActivityState state, std::optional<int> backgroundTasks) {
    // A report without a count leaves the earlier count standing; a count of 0 replaces it.
    if (backgroundTasks) backgroundTaskCount = *backgroundTasks;
    hookAgentState = state;
    hookAgentUpdatedAt = Clock::now();
    // A report has just arrived from a hook, so the hooks are evidently installed.
    mulvoClaudeHooksMissing = false;
    notifyTab();
    publish();
}

void GhosttySession::noteAgentSession(const std::optional<std::string>& sessionID,
                                      const std::optional<std::string>& transcriptPath) {
    // A missing or empty id keeps the known session. A real one also discards the restored run,
    // which the live session supersedes.
    if (sessionID && !sessionID->empty()) {
        restoredAgentRun.reset();
        if (agentSessionID != sessionID) agentSessionID = sessionID;
    }
    if (transcriptPath && !transcriptPath->empty()) agentTranscriptPath = transcriptPath;
    // Comes last because the comparison reads both the session id and the transcript path set
    // above.
    announceAgentRunIfChanged();
}

std::optional<TerminalPane::AgentRunRef> GhosttySession::resumableAgentRun() const {
    if (!agentSessionID || agentSessionID->empty()) return std::nullopt;
    // The transcript path is the strongest evidence of which agent this is; the foreground job and
    // then the mulvo agent serve when it names none.
    auto agent = AgentCatalog::agentOfTranscriptPath(agentTranscriptPath);
    if (!agent && foregroundJobName) agent = AgentCatalog::agent(*foregroundJobName);
    if (!agent && mulvoAgent_) agent = AgentCatalog::agent(*mulvoAgent_);
    // A run counts as resumable only if the agent is known, supports resuming and has a command to
    // launch it with.
    if (!agent || agent->resumeStyle.kind == AgentResumeStyle::Kind::unsupported || agent->launchCommand.empty())
        return std::nullopt;
    // A session id whose transcript lies outside the agent's own folder is not that agent's run.
    if (!AgentCatalog::transcriptBelongs(*agent, agentTranscriptPath)) return std::nullopt;
    return AgentRunRef{agent->id, *agentSessionID};
}

void GhosttySession::announceAgentRunIfChanged() {
    auto run = resumableAgentRun();
    std::string key = run ? run->agentID + "|" + run->sessionID : "";
    // The first call with no run still differs from the unset key, so it records an empty key but
    // posts nothing.
    if (lastAnnouncedRunKey == key) return;
    // Stored before posting, so an observer that calls back in finds no change. Losing a run
    // stores an empty key, and the same run is therefore announced again if it returns.
    lastAnnouncedRunKey = key;
    if (!key.empty())
        OrvaneNotificationCenter::shared().post(GhosttyNotification::agentRunChanged, {}, sessionInfo(id()));
}

void GhosttySession::noteShellInForeground(const std::string& shell, Clock::time_point now) {
    // With a shell in the foreground, the program that reported this status no longer holds the
    // terminal.
    if (!programStatus.empty()) {
        programStatus = {};
        notifyTab();
    }
    if (!restoredAgentRun || !startedAt) return;
    bool isZsh = shell == "zsh" || shell == "-zsh";
    // Keeps a restored run until the shell has had time to launch it. Before a prompt is reported,
    // bash keeps the run at 12 seconds and drops it at 30, while zsh keeps it however long it
    // takes. A reported prompt drops it for any shell.
    if (promptReportedSinceStart || (!isZsh && now - *startedAt >= std::chrono::seconds(30)))
        restoredAgentRun.reset();
}

void GhosttySession::setAgentWorking(bool working, bool announceFinish) {
    // A repeated state ends here, so one finish cannot be announced twice.
    if (working == isAgentWorking) return;
    // Marks a finish that nobody saw: the pane was hidden and the caller wanted it announced.
    // Starting work clears the mark.
    finishedUnseen = !working && !isVisible_ ? announceFinish : false;
    isAgentWorking = working;
    notifyTab();
    publish();
    // Posted after the fields and listeners are up to date, so a receiver that looks up the
    // session sees it idle.
    if (!working && announceFinish)
        OrvaneNotificationCenter::shared().post(GhosttyNotification::agentDidFinish, {}, sessionInfo(id()));
}

void GhosttySession::noteProgramStatus(const std::string& body) {
    // Read before apply changes the board; the alert below depends on the step from one activity
    // to the next.
    auto before = programStatus.activity();
    if (!programStatus.apply(body)) return;
    auto after = programStatus.activity();
    // A present hook state counts at any age. The 120 seconds matter once that state has been
    // cleared but its time has not.
    bool hooksRecent =
        hookAgentState.has_value() || Clock::now() - hookAgentUpdatedAt < std::chrono::seconds(120);
    // Alerts on entering the waiting state, not while staying in it, and leaves the alert to the
    // hooks when they are in use.
    if (after == AgentActivityState::waiting && !hooksRecent && before != AgentActivityState::waiting) {
        // The program's own display name comes first, then the foreground job, so a job called
        // "codex" gives "Codex is waiting for you".
        std::string name = programStatus.displayName().value_or(
            foregroundJobName ? capitalised(*foregroundJobName) : std::string("The agent"));
        std::string message = trimAll(name + " is waiting for you");
        if (message.empty()) message = "Needs your attention";
        std::string source = trimAll(name);
        if (source.empty()) source = "Terminal";
        auto tab = this->tab();
        std::string title =
            trimAll(name).empty()
                ? notificationTitle(source, tab ? std::optional(tab->tabName()) : std::nullopt)
                : trimAll(name);
        raiseAttention(source, message, AttentionKind::waiting, title, false);
    }
    notifyTab();
    publish();
}

void GhosttySession::clearProgramStatus() {
    // Stops here on an empty board, since noteCoreTerminal calls this for each changed record
    // without a live status.
    if (programStatus.empty()) return;
    programStatus = {};
    notifyTab();
    publish();
}

// ---- Attention ----

void GhosttySession::raiseAttention(const std::string& source, const std::string& message, AttentionKind kind,
                                    const std::string& desktopTitle, bool soundSparesTab) {
    // Source, message and unread flag are set before anyone is told, so listeners never pair the
    // new flag with the old text.
    notificationSource = source;
    notificationMessage = message;
    hasUnreadNotification = true;
    notifyTab();
    publish();
    postAIToastIfNeeded(message, source, kind);
    auto tab = this->tab();
    AttentionSound::shared().play(kind, soundSparesTab && tab ? std::optional(tab->tabID()) : std::nullopt);
    // The order of the two tests matters. While the app is active the second is not run, so an
    // alert seen in the app does not start the two-second window that suppresses repeats.
    if (!applicationIsActive() && shouldPostNativeAttention(desktopTitle, message, source))
        TerminalNotificationCenter::shared().notifyAttention(desktopTitle, message, id());
}

// A bell carries no text, so the stored source and message stay as they were, and no toast or
// native notification is tried.
void GhosttySession::markBellAttention() {
    hasUnreadNotification = true;
    notifyTab();
    publish();
    AttentionSound::shared().play(AttentionKind::waiting, std::nullopt);
}

void GhosttySession::handleDesktopNotification(const std::string& rawTitle, const std::string& rawBody) {
    std::string title = trimAll(rawTitle), body = trimAll(rawBody);
    std::string source = detectNotificationSource(title, body);
    // The body is preferred, then the title. A title of "Codex" with a blank body gives "Codex" as
    // message, source and desktop title.
    std::string message = !body.empty() ? body : !title.empty() ? title : "Needs your attention";
    AttentionKind kind = classifyAttention(title + " " + body);
    message = trimAll(message);
    source = trimAll(source);
    if (message.empty()) message = "Needs your attention";
    if (source.empty()) source = "Terminal";
    auto tab = this->tab();
    std::string desktopTitle =
        !title.empty() ? title
                       : notificationTitle(source, tab ? std::optional(tab->tabName()) : std::nullopt);
    raiseAttention(source, message, kind, desktopTitle, false);
}

void GhosttySession::noteSeen() {
    // Without an unseen finish there is nothing to clear, so showing a pane again causes no
    // updates.
    if (!finishedUnseen) return;
    finishedUnseen = false;
    notifyTab();
    publish();
}

void GhosttySession::postAIToastIfNeeded(const std::string& message, const std::string& source,
                                         AttentionKind kind) {
    if (notificationAuthority() != NotificationAuthority::none) return;
    auto tab = this->tab();
    // The toast carries a tab id, so a session without a tab cannot post one.
    if (!tab || trimAll(message).empty()) return;
    OrvaneNotificationCenter::shared().post(GhosttyNotification::aiNotificationToast, {},
                                            {{"tabID", tab->tabID().uuidString()},
                                             {"sessionID", id().uuidString()},
                                             {"message", message},
                                             {"source", source},
                                             {"kind", attentionKindRaw(kind)}});
}

bool GhosttySession::shouldPostNativeAttention(const std::string& title, const std::string& message,
                                               const std::string& source) {
    // The separator byte keeps field borders distinct, so "ab" with "c" does not give the same
    // signature as "a" with "bc".
    std::string signature = source + "\x1f" + title + "\x1f" + message;
    auto now = Clock::now();
    // Only the latest alert is remembered, and a suppressed repeat does not renew its time.
    // Identical alerts at 0, 1.5 and 3 seconds are posted, dropped and posted.
    if (lastNativeAttentionSignature == signature &&
        now - lastNativeAttentionAt < std::chrono::duration<double>(nativeAttentionDedupInterval))
        return false;
    lastNativeAttentionSignature = signature;
    lastNativeAttentionAt = now;
    return true;
}

std::string GhosttySession::detectSource(const std::string& text) {
    // Order decides when several words occur: text naming both codex and claude gives "Claude".
    // Matching is by substring in lower case.
    static const std::pair<const char*, const char*> kWords[] = {
        {"claude", "Claude"}, {"codex", "Codex"},       {"antigravity", "Antigravity"}, {"gemini", "Gemini"},
        {"aider", "Aider"},   {"opencode", "opencode"}, {"copilot", "Copilot"}};
    std::string l = lower(text);
    for (auto& [word, source] : kWords)
        if (l.find(word) != std::string::npos) return source;
    return "Terminal";
}

std::string GhosttySession::detectNotificationSource(const std::string& title, const std::string& body) {
    // "Terminal" doubles as the no-match answer of detectSource, hence the comparison. A name in
    // the title beats one in the body.
    if (auto s = detectSource(title); s != "Terminal") return s;
    if (auto s = detectSource(body); s != "Terminal") return s;
    std::string t = trimAll(title);
    // An unrecognised title becomes the source itself: "Build done" is kept, while "Terminal bell"
    // falls back to "Terminal".
    if (!t.empty() && lower(t).find("terminal") == std::string::npos) return t;
    return "Terminal";
}

std::string GhosttySession::notificationTitle(const std::string& source,
                                              const std::optional<std::string>& tabName) {
    // Source "Claude" in tab "api" gives both names joined by a dash; without a tab name it gives
    // "Claude" alone, and "Terminal" becomes a full phrase.
    if (tabName && !tabName->empty()) return source + " \u2014 " + *tabName;
    return source == "Terminal" ? "Terminal input required" : source;
}

// ---- Multiplexer core ----

void GhosttySession::setCoreTerminalAddress(std::optional<std::string> value) {
    // An unchanged value returns before any announcement, so callers may set this on every report.
    if (value == TerminalPane::coreTerminalAddress) return;
    TerminalPane::coreTerminalAddress = std::move(value);
    notifyTab();
    publish();
}
void GhosttySession::setMulvoSessionName(std::optional<std::string> value) {
    if (value == TerminalPane::mulvoSessionName) return;
    TerminalPane::mulvoSessionName = std::move(value);
    notifyTab();
    publish();
}
void GhosttySession::setMulvoAgent(std::optional<std::string> value) {
    if (value == mulvoAgent_) return;
    mulvoAgent_ = std::move(value);
    notifyTab();
    publish();
}
void GhosttySession::setMulvoBranch(std::optional<std::string> value) {
    if (value == mulvoBranch_) return;
    mulvoBranch_ = std::move(value);
    notifyTab();
    publish();
}
void GhosttySession::setTmuxSessionName(std::optional<std::string> value) {
    // Compared first, because value is moved from on the next line. This setter tells the tab but
    // does not publish.
    bool changed = value != TerminalPane::tmuxSessionName;
    TerminalPane::tmuxSessionName = std::move(value);
    if (changed) notifyTab();
}

void GhosttySession::noteCoreTerminal(const MulvoCore::Terminal& terminal) {
    // An identical record skips everything below, including the labels and the restart of the grid
    // check.
    if (coreTerminal && *coreTerminal == terminal) return;
    // The foreground program's folder is preferred over the terminal's own, which is the fallback.
    auto folderOf = [](const MulvoCore::Terminal& t) -> std::optional<std::string> {
        if (t.foreground && t.foreground->cwd) return t.foreground->cwd;
        return t.cwd;
    };
    // Has to be read before the stored record is replaced, or the folder comparison below would
    // never differ.
    auto oldFolder = coreTerminal ? folderOf(*coreTerminal) : std::nullopt;
    coreTerminal = terminal;
    auto tab = this->tab();
    if (oldFolder != folderOf(terminal) && tab) tab->announceChange();

    if (terminal.status && terminal.state == "live") {
        // Starts from an empty board so that no field of the previous status survives. A blocked
        // codex with kind "question" is then applied as "state=blocked:app=codex:kind=question".
        programStatus = {};
        std::string body = "state=" + terminal.status->state;
        if (isSafeWord(terminal.status->app)) body += ":app=" + *terminal.status->app;
        if (terminal.status->state == "blocked" && isSafeWord(terminal.status->kind))
            body += ":kind=" + *terminal.status->kind;
        noteProgramStatus(body);
    } else {
        clearProgramStatus();
    }

    std::optional<std::string> firstArg;
    if (terminal.foreground && terminal.foreground->argv && !terminal.foreground->argv->empty())
        firstArg = terminal.foreground->argv->front();
    auto name = coreAgentName(terminal.status ? terminal.status->app : std::nullopt,
                              terminal.foreground ? terminal.foreground->name : std::nullopt, firstArg);
    // The setter skips equal names by itself; this outer test also spares the tab a needless
    // announceChange.
    if (name != mulvoAgent_) {
        setMulvoAgent(name);
        if (tab) tab->announceChange();
    }
    if (tab) {
        // An address without a slash lets the tab take over the terminal's folders. One with a
        // slash instead needs the tab's core channel, provided the tab has an SSH connection.
        if (terminal.address.find('/') == std::string::npos) {
            tab->adoptMulvoCoreFolder(folderOf(terminal));
            tab->adoptMulvoCoreFolder(terminal.cwd);
        } else if (tab->hasSSHConnection()) {
            tab->ensureMulvoCoreChannel();
        }
    }
    followCoreLabels(terminal.labels);
    scheduleCoreGridCheck();
}

void GhosttySession::followCoreLabels(const std::map<std::string, std::string>& labels) {
    // The earlier map is saved before the overwrite, and the new one is kept even without a tab,
    // so later comparisons have a baseline.
    auto previous = coreLabelsSeen;
    coreLabelsSeen = labels;
    auto tab = this->tab();
    if (!tab) return;
    const std::string key = "orvane.tab";
    auto sent = coreLabelsSent.find(key);
    auto now = labels.find(key);
    // The tab's own name has come back from the core. It is crossed off and not treated as a
    // rename made elsewhere.
    if (sent != coreLabelsSent.end() && now != labels.end() && now->second == sent->second) {
        coreLabelsSent.erase(sent);
        tab->requestMulvoCoreLabels();
        return;
    }
    if (previous && now != labels.end() && !now->second.empty()) {
        auto before = previous->find(key);
        bool differs = before == previous->end() || before->second != now->second;
        // A name becomes a rename only if it changed since the last map and differs from the
        // tab's. Previous "api", now "web" and a tab still called "api" renames the tab to "web".
        if (differs && now->second != tab->tabName()) {
            std::shared_ptr<GhosttySession> firstCore;
            for (auto& s : tab->allSessions())
                if (s && s->TerminalPane::coreTerminalAddress) {
                    firstCore = s;
                    break;
                }
            // In a split tab, the first session with a core address alone may rename it, so panes
            // with different labels do not overwrite each other's names.
            if (firstCore.get() == this) {
                tab->setTabName(now->second);
                tab->setHasCustomName(true);
                return;
            }
        }
    }
    tab->requestMulvoCoreLabels();
}

void GhosttySession::scheduleCoreGridCheck() {
    // Each call restarts the delay, so a burst of records or resizes ends in a single comparison.
    coreGridCheck_.cancel();
    // A weak reference lets the session go while the check is pending; the callback then does
    // nothing.
    std::weak_ptr<GhosttySession> weak = weak_from_this();
    coreGridCheck_ = MainQueue::after(1.2, [weak] {
        if (auto s = weak.lock()) s->evaluateCoreGrid();
    });
}

void GhosttySession::evaluateCoreGrid() {
    coreGridCheck_ = WorkItem();
    // Stays empty if any needed part is missing, so an old mismatch is cleared when the terminal
    // is no longer live or the surface is gone.
    std::optional<CoreGridElsewhere> result;
    if (TerminalPane::coreTerminalAddress && coreTerminal && coreTerminal->state == "live" &&
        coreTerminal->cols && coreTerminal->rows && surface_) {
        auto size = surface_->size();
        if (*coreTerminal->cols != size.columns || *coreTerminal->rows != size.rows)
            result = CoreGridElsewhere{*coreTerminal->cols, *coreTerminal->rows};
    }
    if (result != coreGridElsewhere) {
        coreGridElsewhere = result;
        publish();
    }
}

std::optional<std::string> GhosttySession::coreAgentName(const std::optional<std::string>& app,
                                                         const std::optional<std::string>& program,
                                                         const std::optional<std::string>& command) {
    const auto& known = AgentCatalog::allProcessNames();
    if (app) {
        std::string a = lower(*app);
        // Both spellings become "claude", which keeps the agent's name the same however the core
        // reports it.
        if (a == "claude-code" || a == "claude") return std::string("claude");
        if (known.count(a)) return a;
    }
    auto trimmedLower = [](std::string s) {
        auto first = s.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
        return lower(s);
    };
    if (program) {
        std::string p = trimmedLower(*program);
        if (known.count(p)) return p;
    }
    if (command) {
        std::string c = *command;
        // Reduces a path to its last part, so "/usr/local/bin/Codex" is looked up as "codex".
        if (auto slash = c.rfind('/'); slash != std::string::npos) c = c.substr(slash + 1);
        c = trimmedLower(c);
        if (known.count(c)) return c;
    }
    return std::nullopt;
}

void GhosttySession::noteMulvoAgentStatus(const std::optional<std::string>& status,
                                          const std::optional<std::string>& agent,
                                          std::optional<std::uint64_t> completion) {
    // A report without a status changes nothing, not even the stored completion number.
    if (!status) return;
    auto oldStatus = mulvoAgentStatus;
    auto oldCompletion = mulvoCompletionSeq;
    mulvoCompletionSeq = completion;
    // Catches a run that began and ended between two reports: idle to idle with the number going
    // from 4 to 5 counts as finished. A first report never does.
    bool finished =
        oldStatus && completion && completion != oldCompletion && (*status == "idle" || *status == "done");
    if (status == oldStatus && !finished) return;
    mulvoAgentStatus = status;
    auto tab = this->tab();
    std::string agentName = agent ? lower(trimAll(*agent)) : "";
    // A local claude run ended without any hook state, which is the sign of missing hooks. Tabs
    // with an SSH connection are left out, and so is a move to "blocked", which is no ending.
    if ((finished || (oldStatus == "working" && *status != "working" && *status != "blocked")) &&
        !hookAgentState && !mulvoClaudeHooksMissing && !(tab && tab->hasSSHConnection()) &&
        agentName == "claude") {
        mulvoClaudeHooksMissing = true;
        publish();
    }
    if (!hookAgentState) {
        // Moving from working to blocked stops the activity without announcing a finish.
        setAgentWorking(*status == "working", *status != "blocked");
        bool allowed = Clock::now() - hookAgentUpdatedAt >= std::chrono::seconds(120);
        // The first status after a connection is only a starting point and raises no alert; a hook
        // report in the last 120 seconds also holds alerts back.
        if (oldStatus && allowed) {
            std::string display = agent && !agent->empty() ? capitalised(*agent) : "The agent";
            std::optional<AttentionKind> kind;
            std::string message;
            if (*status == "blocked" && status != oldStatus) {
                kind = AttentionKind::waiting;
                message = trimAll(display + " is waiting for you in mulvo");
            } else if (finished) {
                kind = AttentionKind::finished;
                message = trimAll(display + " finished in mulvo");
            }
            if (kind) {
                if (message.empty()) message = "Needs your attention";
                std::string source = trimAll(display);
                if (source.empty()) source = "Terminal";
                std::string title =
                    trimAll(display).empty()
                        ? notificationTitle(source, tab ? std::optional(tab->tabName()) : std::nullopt)
                        : trimAll(display);
                // For a finished run the sound player is given the tab's id; for a blocked one it
                // is not.
                raiseAttention(source, message, *kind, title, *kind == AttentionKind::finished);
            }
        }
    }
    notifyTab();
}

void GhosttySession::forgetMulvoPaneState() {
    mulvoAgentStatus.reset();
    mulvoCompletionSeq.reset();
    mulvoClaudeHooksMissing = false;
    setMulvoBranch(std::nullopt);
    setMulvoAgent(std::nullopt);
    hookAgentState.reset();
    // Back to the epoch, so the 120-second pause after a hook report no longer applies.
    hookAgentUpdatedAt = {};
    setNotificationAuthority(NotificationAuthority::none);
    // The setters above publish only if their own value changed, so this makes sure the fields
    // cleared directly are announced too.
    publish();
}

} // namespace orvane
