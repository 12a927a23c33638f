#pragma once

// Whether the agent in a pane counts as working: the hooks' word, checked against what the
// terminal shows (the program in front, how long its output has been quiet). One deciding rule
// gives both the verdict and the sentence that explains it.
#include "agents/AgentActivityState.h"

#include <optional>
#include <string>
#include <variant>

namespace orvane {

class GhosttySession;

namespace AgentStateReasoning {

struct Inputs {
    std::optional<std::string> foregroundJob;
    bool foregroundIsAgent = false;
    std::optional<AgentActivityState> hookState;
    double quiet = 0;
    int backgroundTasks = 0;
    double hookWatchdog = 45;
    double heuristicQuiet = 12;
};

struct Reason {
    enum class Rule { foregroundNotAgent, hooksSay, backgroundWork, quietWatchdog, outputGuess } rule;
    std::optional<std::string> job;
    AgentActivityState hookState = AgentActivityState::idle;
    int backgroundTasks = 0;
    double quiet = 0, limit = 0;
    bool working() const;
};

Reason reason(const Inputs& inputs);
std::string explain(const Inputs& inputs);
// The inputs of an ordinary terminal pane.
Inputs inputsOf(const GhosttySession& session);
// Sets the session's working flag from the verdict.
void reevaluate(GhosttySession& session);

} // namespace AgentStateReasoning
} // namespace orvane
