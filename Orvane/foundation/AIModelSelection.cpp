/*
 * Converts the AI enums to the texts used in stored settings and model choices to and from JSON.
 * Reading goes through aiProviderFromRaw, which searches with toRaw, so both directions share one
 * spelling for each provider.
 */
#include "foundation/AIModelSelection.h"

namespace orvane {

// These texts become part of settings keys, so changing one detaches what was stored under it. The
// empty result after the switch is reached only by a value outside the enum.
std::string_view toRaw(AIFeature feature) {
    switch (feature) {
    case AIFeature::explainCode:
        return "explainCode";
    case AIFeature::diffSummary:
        return "diffSummary";
    case AIFeature::commitMessage:
        return "commitMessage";
    case AIFeature::prDescription:
        return "prDescription";
    case AIFeature::prReview:
        return "prReview";
    case AIFeature::terminalAnalysis:
        return "terminalAnalysis";
    case AIFeature::commandAssistant:
        return "commandAssistant";
    case AIFeature::pageSummary:
        return "pageSummary";
    }
    return {};
}

std::string_view toRaw(AIProviderType provider) {
    switch (provider) {
    case AIProviderType::anthropic:
        return "anthropic";
    case AIProviderType::openai:
        return "openai";
    case AIProviderType::codex:
        return "codex";
    case AIProviderType::gemini:
        return "gemini";
    case AIProviderType::githubModels:
        return "githubModels";
    case AIProviderType::ollama:
        return "ollama";
    }
    return {};
}

// A provider left out of this list could be written but not read back. The match is exact, case
// included.
std::optional<AIProviderType> aiProviderFromRaw(std::string_view raw) {
    for (auto p : {AIProviderType::anthropic, AIProviderType::openai, AIProviderType::codex,
                   AIProviderType::gemini, AIProviderType::githubModels, AIProviderType::ollama})
        if (toRaw(p) == raw) return p;
    return std::nullopt;
}

void to_json(JSONValue& j, const AIModelSelection& v) {
    j = JSONValue::object();
    if (v.providerType) j["providerType"] = std::string(toRaw(*v.providerType));
    j["modelId"] = v.modelId;
}

void from_json(const JSONValue& j, AIModelSelection& v) {
    // Filled apart from v, so a throw below leaves the caller's value untouched.
    AIModelSelection out;
    out.modelId = j.at("modelId").get<std::string>();
    // Null counts the same as a missing provider: the choice is unresolved.
    if (auto it = j.find("providerType"); it != j.end() && !it->is_null()) {
        auto provider = aiProviderFromRaw(it->get<std::string>());
        if (!provider) throw JSONValue::type_error::create(302, "Unknown providerType.", &*it);
        out.providerType = provider;
    }
    v = std::move(out);
}

} // namespace orvane
