/*
 * Answers AI requests while there is no provider to run them: both request methods ignore their
 * input and report noProviderConfigured through the main queue. Callers can turn that error into
 * text for the user with describe().
 */
#include "ai/AIServiceManager.h"

#include "foundation/AppSettings.h"
#include "platform/MainQueue.h"

namespace orvane {

std::string describe(AIServiceError error) {
    switch (error) {
    case AIServiceError::noProviderConfigured:
        return "No AI provider configured. Set up a provider in Preferences → AI Integration.";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a new error lacks a case.
    return "";
}

AIServiceManager& AIServiceManager::shared() {
    static AIServiceManager instance;
    return instance;
}

std::string AIServiceManager::languageInstruction(AIFeature feature) const {
    std::string language = AppSettings::shared().aiFeatureLanguage(feature);
    // The comparison is exact, so "english" would still yield an instruction. "German" gives
    // "IMPORTANT: Reply in German.\n", ready to be joined to a prompt.
    if (language.empty() || language == "English" || language == "en") return "";
    return "IMPORTANT: Reply in " + language + ".\n";
}

void AIServiceManager::sendMessage(AIFeature, std::vector<AIMessage>, int, std::optional<double>, double,
                                   std::function<void(std::optional<std::string>, std::optional<AIServiceError>)>
                                       completion) {
    // Queued rather than called directly, so the caller gets control back before its completion
    // runs.
    MainQueue::async([completion] {
        if (completion) completion(std::nullopt, AIServiceError::noProviderConfigured);
    });
}

std::shared_ptr<AIStreamTask> AIServiceManager::streamMessage(AIFeature, std::vector<AIMessage>, int,
                                                              std::optional<double>, double,
                                                              std::function<void(const std::string&)>,
                                                              std::function<void(std::optional<AIServiceError>)>
                                                                  onComplete) {
    MainQueue::async([onComplete] {
        if (onComplete) onComplete(AIServiceError::noProviderConfigured);
    });
    // There is no stream to cancel, so callers must check for null before using the task.
    // onComplete still fires, without any piece of text before it.
    return nullptr;
}

} // namespace orvane
