/*
 * Checks edits by the bytes they leave behind as well as by the values read back. The cases cover
 * adding and then removing a member in several layouts, replacing a list element beside a comment,
 * and input that must be refused.
 */
#include "jsonc/JsoncDocument.h"

#include <gtest/gtest.h>

using namespace orvane;

// An edit and its undoing leave a user's file exactly as it was, comments and layout included.
TEST(JsoncDocument, AddingThenRemovingOurMemberGivesBackTheSameBytes) {
    struct Case {
        const char* label;
        std::string text;
        JsoncDocument::Path path;
    };
    const JSONValue ours = {{"command", "/home/u/.orvane/bin/orvane"}, {"args", {"mcp"}}};
    std::vector<Case> cases = {
        {"comments and a sibling", "{\n  // my servers\n  \"mcpServers\": {\n    \"mine\": {\"command\": \"x\"} /* keep */\n  },\n  \"theme\": \"dark\"\n}\n",
         {"mcpServers", "orvane"}},
        {"trailing comma", "{\n    \"mcpServers\": {\n        \"mine\": {\"command\": \"x\"},\n    },\n}\n", {"mcpServers", "orvane"}},
        {"container made on the way", "{\n\t\"theme\": \"dark\" // tabs\n}", {"mcpServers", "orvane"}},
        {"one line", "{\"a\": 1, \"b\": [1, 2]}", {"orvane"}},
    };
    for (const auto& c : cases) {
        auto doc = JsoncDocument::parse(c.text);
        ASSERT_TRUE(doc) << c.label;
        // Recorded before set, which may create the outer object itself.
        bool madeContainer = !doc->valueAt({c.path.front()});
        ASSERT_TRUE(doc->set(c.path, ours)) << c.label;
        auto reread = JsoncDocument::parse(doc->text());
        ASSERT_TRUE(reread) << c.label << "\n" << doc->text();
        EXPECT_EQ(reread->valueAt(c.path), ours) << c.label;
        EXPECT_NE(doc->text().find(c.text.substr(0, 5)), std::string::npos) << c.label;
        ASSERT_TRUE(doc->remove(c.path)) << c.label;
        // Removing the member leaves a newly made container behind as an empty object, so that
        // must go too before the bytes can match. A path of one name has no container to undo.
        if (madeContainer && c.path.size() > 1) doc->remove({c.path.front()});
        EXPECT_EQ(doc->text(), c.text) << c.label;
    }
}

TEST(JsoncDocument, ListElementsAreDroppedAndAppendedInPlace) {
    std::string text = "{\n  \"hooks\": {\n    \"Stop\": [\n      {\"hooks\": [{\"command\": \"mine.sh\"}]}, // user\n"
                       "      {\"hooks\": [{\"command\": \"old.sh # orvane-notify-hook\"}]}\n    ]\n  }\n}\n";
    auto doc = JsoncDocument::parse(text);
    ASSERT_TRUE(doc);
    auto ours = [](const JSONValue& e) { return e.dump().find("orvane-notify-hook") != std::string::npos; };
    ASSERT_TRUE(doc->removeElements({"hooks", "Stop"}, ours));
    JSONValue entry = {{"hooks", {{{"command", "new.sh # orvane-notify-hook"}}}}};
    // The removal also took the comma after the first element. Appending puts it back in front of
    // the // user comment and starts a new line after that comment.
    ASSERT_TRUE(doc->append({"hooks", "Stop"}, entry));
    auto list = doc->valueAt({"hooks", "Stop"});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]["hooks"][0]["command"], "mine.sh");
    EXPECT_EQ((*list)[1], entry);
    EXPECT_NE(doc->text().find("// user"), std::string::npos);
    // This list does not exist yet, so append creates it through set, next to "Stop".
    ASSERT_TRUE(doc->append({"hooks", "UserPromptSubmit"}, entry));
    EXPECT_EQ(doc->valueAt({"hooks", "UserPromptSubmit"}), JSONValue::array({entry}));
}

TEST(JsoncDocument, RefusesWhatIsNotAJsonObject) {
    // In turn: a top value that is a list, a missing value, an unclosed comment, a bare word, and
    // text after the closing brace.
    for (const char* text : {"[1, 2]", "{\"a\": }", "{\"a\": 1 /* open", "not json", "{\"a\": 1} trailing"})
        EXPECT_FALSE(JsoncDocument::parse(text)) << text;
    // Blank text is accepted and treated as an empty object.
    auto blank = JsoncDocument::parse("  \n");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->value(), JSONValue::object());
    auto doc = JsoncDocument::parse("{\"a\": 5}");
    EXPECT_FALSE(doc->set({"a", "b"}, 1)); // "a" is no object
    EXPECT_EQ(doc->text(), "{\"a\": 5}");
}
