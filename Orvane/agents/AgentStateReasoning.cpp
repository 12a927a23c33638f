/*
 * Decides whether a pane's agent is working and can say why. inputsOf gathers the facts from a
 * session, reason picks the first rule that fits them, and working turns that rule into a yes or
 * no. reevaluate stores the answer in the session, while explain words the same rule for a reader,
 * so the sentence cannot contradict the verdict.
 */
#include "agents/AgentStateReasoning.h"

#include "agents/AgentCatalog.h"
#include "agents/AgentStateEvents.h"
#include "terminal/GhosttySession.h"

#include <fmt/format.h>

namespace orvane {

using R = AgentStateReasoning::Reason::Rule;

bool AgentStateReasoning::Reason::working() const {
    switch (rule) {
    case R::foregroundNotAgent:
    case R::hooksSay:
        return false;
    case R::backgroundWork:
        return true;
    case R::quietWatchdog:
    case R::outputGuess:
        // The limit itself is already too long: with a limit of 12, 11.9 s of quiet is working and
        // 12 s is not.
        return quiet < limit;
    }
    return false;
}

AgentStateReasoning::Reason AgentStateReasoning::reason(const Inputs& in) {
    Reason r{};
    r.job = in.foregroundJob;
    r.quiet = in.quiet;
    // Comes before the hooks, so a "working" left behind by an agent that is no longer in front
    // does not count.
    if (!in.foregroundJob || !in.foregroundIsAgent) {
        r.rule = R::foregroundNotAgent;
    } else if (!in.hookState) {
        r.rule = R::outputGuess;
        r.limit = in.heuristicQuiet;
    } else if (*in.hookState != AgentActivityState::working) {
        // Idle and waiting are taken at their word, however recent the output is. Only a claim to
        // be working is checked further.
        r.rule = R::hooksSay;
        r.hookState = *in.hookState;
    } else if (in.backgroundTasks > 0) {
        // Tested before the quiet time, so an agent with one task running stays working after 100
        // s of silence, which the watchdog would call idle.
        r.rule = R::backgroundWork;
        r.backgroundTasks = in.backgroundTasks;
    } else {
        r.rule = R::quietWatchdog;
        // With the default of 45 s, an agent that last said working and has been quiet for 50 s
        // counts as idle.
        r.limit = in.hookWatchdog;
    }
    return r;
}

std::string AgentStateReasoning::explain(const Inputs& in) {
    auto r = reason(in);
    std::string word = r.working() ? "working" : "idle";
    // Rounded for display only: 11.6 s reads as 12, yet the verdict compares 11.6 with the limit.
    std::string quiet = fmt::format("{:.0f}", in.quiet > 0 ? in.quiet : 0.0);
    auto whole = [](double s) { return std::to_string(static_cast<long long>(s)); };
    switch (r.rule) {
    case R::foregroundNotAgent:
        return "idle: the foreground holds " + r.job.value_or("nothing this pane could read") +
               ", which is not an agent the catalogue knows. Nothing else is consulted.";
    case R::hooksSay:
        // Uses the hook state and not word, which would turn waiting into idle.
        return std::string(toRaw(r.hookState)) + ": " + r.job.value_or("the agent") +
               " said so itself through its hooks, which are believed over anything the output suggests. Quiet for " +
               quiet + "s.";
    case R::backgroundWork:
        return "working: the hooks say so and " + std::to_string(r.backgroundTasks) +
               " background task(s) are running. Background work prints nothing here, so the quiet watchdog does "
               "not apply.";
    case R::quietWatchdog:
        if (r.working())
            return "working: the hooks last said working, and it has been quiet for " + quiet + "s, inside the " +
                   whole(r.limit) + "s watchdog.";
        return "idle: the hooks last said working, and it has been quiet for " + quiet + "s, past the " +
               whole(r.limit) + "s watchdog, so that word is treated as stale.";
    case R::outputGuess:
        return word + ": " + r.job.value_or("an agent") +
               " is in front and has sent no hooks, so this is a guess from output alone. Quiet for " + quiet +
               "s against a " + whole(r.limit) + "s window. Its integration would give a real answer.";
    }
    return word;
}

AgentStateReasoning::Inputs AgentStateReasoning::inputsOf(const GhosttySession& s) {
    Inputs in;
    in.foregroundJob = s.foregroundJobName;
    if (s.foregroundJobName) {
        std::string name = *s.foregroundJobName;
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only the copy is lowercased for the lookup; foregroundJob keeps the spelling that
        // explain shows.
        in.foregroundIsAgent = AgentCatalog::allProcessNames().count(name) > 0;
    }
    in.hookState = s.hookAgentState;
    if (!in.hookState) {
        // Without hooks, what the program reported through its status sequence.
        if (auto reported = s.programStatus.activity()) in.hookState = reported;
    }
    // A default time point means no output has been seen. The huge value lies past both default
    // limits, so such a pane is not taken for working on the strength of its output.
    in.quiet = s.lastOutputAt == GhosttySession::Clock::time_point{}
                   ? 1e9
                   : std::chrono::duration<double>(GhosttySession::Clock::now() - s.lastOutputAt).count();
    in.backgroundTasks = s.backgroundTaskCount;
    return in;
}

void AgentStateReasoning::reevaluate(GhosttySession& session) {
    session.setAgentWorking(reason(inputsOf(session)).working(), true);
}

} // namespace orvane
