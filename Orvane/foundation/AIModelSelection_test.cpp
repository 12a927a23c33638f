/*
 * Exercises the AI model and language choices of AppSettings against a real configuration file in
 * a temporary folder. Each test writes a file, opens it through the fixture, which runs loading
 * and migration in the constructor, and then looks both at what the getters answer and at what was
 * written back.
 */
#include "foundation/AppSettings.h"

#include "foundation/FoundationTestSupport.h"
#include "foundation/OrvaneConfigFile.h"
#include "platform/OrvaneUserDefaults.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::TempFolder;

namespace {

// Members are built in this order, and userDefaults needs the folder to exist as a path first.
struct AIFixture : ::testing::Test {
    TempFolder dir;
    OrvaneUserDefaults userDefaults{dir / "defaults.json"};
    std::unique_ptr<OrvaneConfigFile> config;

    std::unique_ptr<AppSettings> open(const JSONValue& file) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the configuration file is opened for reading.
        std::ofstream(dir / "config.json") << file.dump();
        config = std::make_unique<OrvaneConfigFile>(dir / "config.json", userDefaults);
        // The other hooks stay empty, which AppSettings accepts, so no test touches the secure
        // store or the desktop's colour scheme.
        AppSettingsServices s;
        s.systemUsesDarkAppearance = [] { return false; };
        return std::make_unique<AppSettings>(*config, s);
    }
};

// Leaves "providerType" out when there is no provider, just as to_json does, so the result can be
// compared directly with stored values.
JSONValue sel(std::optional<const char*> provider, const char* model) {
    JSONValue j{{"modelId", model}};
    if (provider) j["providerType"] = *provider;
    return j;
}

} // namespace

TEST_F(AIFixture, NothingStoredMeansTheBuiltInDefaultEverywhere) {
    auto s = open({{"orvane.other", 1}});
    auto expected = AIModelSelection{AIProviderType::anthropic, "claude-sonnet-4-6"};
    EXPECT_EQ(s->aiGlobalModelSelection(), expected);
    for (auto f : kAllAIFeatures)
        EXPECT_EQ(s->aiFeatureModelSelection(f), expected);
    // The built-in default already names a provider, so reconciling has nothing to resolve and
    // must leave the file as it was.
    auto before = config->dictionaryRepresentation();
    s->reconcileAIModelSelections({{"claude-sonnet-4-6", "Sonnet", AIProviderType::anthropic}});
    EXPECT_EQ(config->dictionaryRepresentation(), before);
}

TEST_F(AIFixture, LegacyIdentifiersAreMigratedByProviderRules) {
    struct Case {
        const char* model;
        bool openai, codex;
        JSONValue stored;
    };
    // "gpt-4o" appears with one, both and neither of the two services enabled, since only the
    // first settles the provider. "claude-x/y" shows that the prefix is tested before the slash.
    const Case cases[] = {
        {"gpt-4o", false, true, sel("codex", "gpt-4o")},
        {"gpt-4o", true, true, sel(std::nullopt, "gpt-4o")},
        {"gpt-4o", false, false, sel(std::nullopt, "gpt-4o")},
        {"o3-mini", true, false, sel("openai", "o3-mini")},
        {"openai/gpt-4.1", true, false, sel("githubModels", "openai/gpt-4.1")},
        {"claude-x/y", false, false, sel("anthropic", "claude-x/y")},
        {"gemini-2.0-flash", false, false, sel("gemini", "gemini-2.0-flash")},
        {"llama3.2", true, false, sel(std::nullopt, "llama3.2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto s = open({{"orvane.ai.globalModel", c.model},
                       {"orvane.ai.openaiEnabled", c.openai},
                       {"orvane.ai.codexEnabled", c.codex},
                       {"orvane.ai.prReview.model", c.model}});
        EXPECT_EQ(config->object("orvane.ai.globalModelSelection"), c.stored);
        EXPECT_EQ(config->object("orvane.ai.prReview.modelSelection"), c.stored);
        EXPECT_EQ(config->string("orvane.ai.globalModel"), c.model) << "legacy keys stay";
        // This feature had no older key, so migration must not write a choice for it.
        EXPECT_FALSE(config->object("orvane.ai.explainCode.modelSelection"));
    }
}

TEST_F(AIFixture, ReconcileResolvesOnlyAUniqueIdentifier) {
    auto s = open({{"orvane.ai.globalModel", "llama3.2"},
                   {"orvane.ai.diffSummary.modelSelection", sel(std::nullopt, "gpt-4o")}});
    // "llama3.2" is offered once and resolves to ollama. "gpt-4o" is offered by two providers and
    // has to stay unresolved.
    s->reconcileAIModelSelections({{"llama3.2", "Llama", AIProviderType::ollama},
                                   {"gpt-4o", "GPT", AIProviderType::openai},
                                   {"gpt-4o", "GPT", AIProviderType::codex}});
    EXPECT_EQ(config->object("orvane.ai.globalModelSelection"), sel("ollama", "llama3.2"));
    EXPECT_EQ(config->object("orvane.ai.diffSummary.modelSelection"), sel(std::nullopt, "gpt-4o"));
    // Features without their own choice follow the global one and get nothing written.
    EXPECT_FALSE(config->object("orvane.ai.explainCode.modelSelection"));
    EXPECT_EQ(s->aiFeatureModelSelection(AIFeature::explainCode),
              (AIModelSelection{AIProviderType::ollama, "llama3.2"}));
}

TEST_F(AIFixture, UnreadableStoredChoiceFallsBackOrIsReplaced) {
    auto s = open(
        {{"orvane.ai.globalModelSelection", sel("mistral", "m")}, {"orvane.ai.globalModel", "claude-3"}});
    // "mistral" is not a known provider, so the stored choice reads as absent and the migrated
    // "claude-3" takes its place.
    EXPECT_EQ(config->object("orvane.ai.globalModelSelection"), sel("anthropic", "claude-3"));
    // With no older key to migrate from, the getter ends at the built-in default.
    auto t = open({{"orvane.ai.globalModelSelection", sel("mistral", "m")}});
    EXPECT_EQ(t->aiGlobalModelSelection(),
              (AIModelSelection{AIProviderType::anthropic, "claude-sonnet-4-6"}));
}

TEST_F(AIFixture, FeatureLanguageFallsBackOnlyWhenAbsent) {
    auto s = open({{"orvane.ai.language", "French"}, {"orvane.ai.terminalAnalysis.language", ""}});
    // An empty text is still a stored choice, so "French" must not replace it.
    EXPECT_EQ(s->aiFeatureLanguage(AIFeature::terminalAnalysis), "");
    EXPECT_EQ(s->aiFeatureLanguage(AIFeature::prReview), "French");
    s->setAIFeatureLanguage("Japanese", AIFeature::prReview);
    EXPECT_EQ(config->string("orvane.ai.prReview.language"), "Japanese");
    // Spelled out in full because the key is what existing files contain.
    EXPECT_EQ(AppSettings::aiFeatureModelSelectionKey(AIFeature::commandAssistant),
              "orvane.ai.commandAssistant.modelSelection");
}
