#pragma once

#include "foundation/AIModelSelection.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct AIMessage {
    std::string role;
    std::string content;
};

enum class AIServiceError { noProviderConfigured };
std::string describe(AIServiceError error);

// A running stream; cancelling drops the pieces still to come.
class AIStreamTask {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    bool cancelled_ = false;
};

// Picks the provider and model of a feature and runs requests on it. Results arrive on the
// main queue. No provider is built in yet, so every request fails with noProviderConfigured.
class AIServiceManager {
public:
    static AIServiceManager& shared();

    // Whether any provider can answer; none is built in yet.
    bool isAIAvailable() const { return false; }
    std::string languageInstruction(AIFeature feature) const;
    void sendMessage(AIFeature feature, std::vector<AIMessage> messages, int maxTokens,
                     std::optional<double> temperature, double timeout,
                     std::function<void(std::optional<std::string> text, std::optional<AIServiceError>)> completion);
    std::shared_ptr<AIStreamTask> streamMessage(AIFeature feature, std::vector<AIMessage> messages, int maxTokens,
                                                std::optional<double> temperature, double timeout,
                                                std::function<void(const std::string&)> onDelta,
                                                std::function<void(std::optional<AIServiceError>)> onComplete);
};

} // namespace orvane
