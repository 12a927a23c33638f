#pragma once

#include "JSONValue.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The AI features for which a model and an answer language are chosen, in display order.
enum class AIFeature {
    explainCode,
    diffSummary,
    commitMessage,
    prDescription,
    prReview,
    terminalAnalysis,
    commandAssistant,
    pageSummary
};
enum class AIProviderType { anthropic, openai, codex, gemini, githubModels, ollama };

constexpr std::array<AIFeature, 8> kAllAIFeatures{AIFeature::explainCode,      AIFeature::diffSummary,
                                                  AIFeature::commitMessage,    AIFeature::prDescription,
                                                  AIFeature::prReview,         AIFeature::terminalAnalysis,
                                                  AIFeature::commandAssistant, AIFeature::pageSummary};

std::string_view toRaw(AIFeature feature);
std::string_view toRaw(AIProviderType provider);
std::optional<AIProviderType> aiProviderFromRaw(std::string_view raw);

// A model choice; without a provider it is unresolved.
struct AIModelSelection {
    std::optional<AIProviderType> providerType;
    std::string modelId;
    bool operator==(const AIModelSelection&) const = default;
};

// One model that a provider offers.
struct AIModel {
    std::string id;
    std::string displayName;
    AIProviderType providerType = AIProviderType::anthropic;
};

// "providerType" is left out when unresolved; an unknown provider text makes the value unreadable.
void to_json(JSONValue& j, const AIModelSelection& v);
void from_json(const JSONValue& j, AIModelSelection& v);

} // namespace orvane
