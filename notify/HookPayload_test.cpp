/*
 * Pins the precedence and fallback rules of HookPayload and the character handling of HookText it
 * rests on. Most HookPayload checks are tables of payload and expected result, with the payload
 * printed when a row fails. SourceLabel changes the process environment, so it clears its variable
 * before the first check and again at the end, which keeps other tests independent of it.
 */
#include "HookPayload.h"
#include "HookText.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::string repeat(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

} // namespace

TEST(HookText, CutsByUserPerceivedCharactersNeverMidSequence) {
    // "e" + combining acute is one character; a flag is two regional indicators.
    std::string accented = "e\u0301";
    std::string flag = "\U0001F1E9\U0001F1EA";
    // Six code points, three characters.
    EXPECT_EQ(HookText::characterCount(repeat(accented, 3)), 3u);
    // Four regional indicators in a row pair up into two flags rather than one long cluster.
    EXPECT_EQ(HookText::characterCount(repeat(flag, 2)), 2u);
    EXPECT_EQ(HookText::prefixCharacters(repeat(accented, 3), 2), repeat(accented, 2));
    // The cut falls after both indicators; half a flag would be a different character.
    EXPECT_EQ(HookText::prefixCharacters(flag + "x", 1), flag);
    // The no-break and ideographic spaces go as well, while the inner space stays.
    EXPECT_EQ(HookText::trimmed("\u00a0\t hi there \n\u3000"), "hi there");
    // The accented and Greek letters depend on a UTF-8 locale being installed; without one,
    // lowercased changes ASCII letters only.
    EXPECT_EQ(HookText::lowercased("GEMINI \u00c9T\u00c9 \u0394"), "gemini \u00e9t\u00e9 \u03b4");
}

TEST(HookPayload, MessageRules) {
    std::string long600 = repeat("a", 600);
    // 500 characters but 1000 bytes, exactly at the limit: it must pass uncut, which a limit in
    // bytes would not allow.
    std::string exactly500 = repeat("\u00e9", 500);
    // Rows with two keys show which one wins: a blank message yields to the last assistant
    // message, that message beats the agent-turn-complete text, and hook_event_name silences the
    // terminationReason text.
    const std::pair<JSONValue, std::string> cases[] = {
        {{{"message", long600}}, repeat("a", 497) + "\u2026"},
        {{{"message", exactly500}}, exactly500},
        {{{"message", "   "}, {"last_assistant_message", " done "}}, "done"},
        {{{"type", "agent-turn-complete"}, {"last-assistant-message", "renamed"}}, "renamed"},
        {{{"type", "agent-turn-complete"}}, "Codex finished its turn"},
        {{{"hook_event_name", "Stop"}, {"terminationReason", "done"}}, ""},
        {{{"terminationReason", "done"}}, "Antigravity finished its turn"},
        {JSONValue::object(), ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(HookPayload::extractMessage(input), expected) << input;
    // 497 kept letters plus one ellipsis.
    EXPECT_EQ(HookText::characterCount(HookPayload::extractMessage({{"message", long600}})), 498u);
}

TEST(HookPayload, SourceLabel) {
    ::unsetenv("ORVANE_NOTIFY_SOURCE");
    // A blank source is passed over for the next key.
    EXPECT_EQ(HookPayload::resolvedSource({{"source", "  "}, {"agent", "Gemini"}}), "gemini");
    // So is a value that is not a string.
    EXPECT_EQ(HookPayload::resolvedSource({{"tool", 3}, {"app", "OpenCode"}}), "opencode");
    EXPECT_EQ(HookPayload::resolvedSource(JSONValue::object()), "claude");
    ::setenv("ORVANE_NOTIFY_SOURCE", " Codex ", 1);
    // The variable is trimmed and lower-cased just like a payload value, and wins over it.
    EXPECT_EQ(HookPayload::resolvedSource({{"source", "claude"}}), "codex");
    ::setenv("ORVANE_NOTIFY_SOURCE", "  ", 1); // blank: as if unset
    EXPECT_EQ(HookPayload::resolvedSource({{"source", "Claude"}}), "claude");
    ::unsetenv("ORVANE_NOTIFY_SOURCE");
}

TEST(HookPayload, BackgroundTasks) {
    // The capital in "Completed" checks that statuses match regardless of case, so only t1 counts
    // as running.
    JSONValue tasks = {{"background_tasks",
                        {{{"id", "t1"}, {"status", "running"}}, {{"id", "t2"}, {"status", "Completed"}}}}};
    // Zero and none are different answers: excluding t1 or passing an empty object gives 0, while
    // a string, null or a missing key gives none.
    const std::tuple<JSONValue, std::optional<std::string>, std::optional<std::int64_t>> cases[] = {
        {tasks, std::nullopt, 1},
        {tasks, "t1", 0},
        {{{"background_tasks", {1, "x", {{"status", 4}}}}}, std::nullopt, 3},
        {{{"background_tasks", 3}}, std::nullopt, 3},
        {{{"background_tasks", 2.9}}, std::nullopt, 2},
        {{{"background_tasks", true}}, std::nullopt, 1},
        {{{"background_tasks", JSONValue::object()}}, std::nullopt, 0},
        {{{"background_tasks", "3"}}, std::nullopt, std::nullopt},
        {{{"background_tasks", nullptr}}, std::nullopt, std::nullopt},
        {JSONValue::object(), std::nullopt, std::nullopt},
    };
    for (const auto& [input, excluded, expected] : cases)
        EXPECT_EQ(HookPayload::backgroundTaskCount(input, excluded), expected) << input;
}

TEST(HookPayload, EventName) {
    const std::map<std::string, std::string> stopEnv = {{"ORVANE_HOOK_EVENT", "Stop"}};
    const std::map<std::string, std::string> none;
    // An empty payload name beats the variable, but an empty variable counts as missing and lets
    // terminationReason give "Stop". The numeric name in the fourth row blocks that fallback.
    const std::tuple<JSONValue, std::map<std::string, std::string>, std::string> cases[] = {
        {{{"hook_event_name", "Notification"}}, stopEnv, "Notification"},
        {{{"hook_event_name", ""}}, stopEnv, ""},
        {{{"prompt", "x"}}, stopEnv, "Stop"},
        {{{"hook_event_name", 7}, {"terminationReason", "x"}}, none, ""},
        {{{"terminationReason", "x"}}, none, "Stop"},
        {{{"terminationReason", "x"}}, {{"ORVANE_HOOK_EVENT", ""}}, "Stop"},
        {JSONValue::object(), none, ""},
    };
    for (const auto& [input, env, expected] : cases)
        EXPECT_EQ(HookPayload::hookEventName(input, env), expected) << input;
}
