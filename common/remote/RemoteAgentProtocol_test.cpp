/*
 * Pins the line protocol spoken with the remote agent by comparing encoded messages with literal
 * text, so a change in member order, spacing or error code fails here. Requests and responses are
 * checked in both directions, next to the helpers for version order and UTF-8. The snapshot tests
 * build the same data as a value tree and as directly written text and require equal output, which
 * ties the two encoders together.
 */
#include "RemoteAgentProtocol.h"
#include "SnapshotEntry.h"

#include <gtest/gtest.h>

using namespace orvane::remote;

TEST(RemoteAgentProtocol, DecodesRequestsAndRefusesMalformedLines) {
    struct Case {
        const char* line;
        bool decodes;
    };
    // A line without a method still decodes, but a member of the wrong type refuses the whole
    // line, as does a top level that is not an object.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", true},
        {R"({"method":"ping","params":null})", true},
        {R"({"id":null})", true},
        {R"([1,2])", false},
        {R"({"method":5})", false},
        {R"({"jsonrpc":2,"method":"ping"})", false},
        {R"(not json)", false},
        {R"("text")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeRequest(c.line).has_value(), c.decodes) << c.line;

    auto r = decodeRequest(R"({"id":"a","method":"hello","params":{"client_version":"0.5"}})");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->id, "a");
    EXPECT_EQ(r->method, "hello");
    ASSERT_TRUE(r->params);
    EXPECT_EQ((*r->params)["client_version"], "0.5");

    // A null id ends up as an empty optional, while null params keep theirs filled with a JSON
    // null.
    auto nullID = decodeRequest(R"({"id":null,"method":"ping","params":null})");
    ASSERT_TRUE(nullID);
    EXPECT_FALSE(nullID->id);
    ASSERT_TRUE(nullID->params); // present and null: all parameters take empty values
    EXPECT_TRUE(nullID->params->is_null());
}

TEST(RemoteAgentProtocol, EncodesAnswersInFieldOrder) {
    RPCResponse ok;
    ok.id = WireValue(7);
    // The keys are given as b, a and expected as a, b: the order of insertion must not reach the
    // wire.
    ok.result = sortedObject({{"b", 1}, {"a", 2}});
    EXPECT_EQ(encodeResponseLine(ok), "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"a\":2,\"b\":1}}\n");

    RPCResponse raw;
    // With this flag a missing id is written as "id":null; the parse error below leaves the member
    // out.
    raw.nullWhenNoID = true;
    raw.error = RPCError::make(RPCErrorCode::invalidParams, "bad");
    EXPECT_EQ(encodeResponseLine(raw),
              "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32602,\"message\":\"bad\"}}\n");

    EXPECT_EQ(encodeResponseLine(parseErrorResponse()),
              "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32700,\"message\":\"parse error\"}}\n");

    // Invalid UTF-8 goes out as U+FFFD instead of breaking the line.
    RPCResponse bad;
    // The literal is split because a hex escape takes in all hex digits that follow, and "b" is
    // one. The expected text is split after \xBD for the same reason.
    bad.result = WireValue(std::string("a\xff") + "b");
    EXPECT_EQ(encodeResponseLine(bad), "{\"jsonrpc\":\"2.0\",\"result\":\"a\xEF\xBF\xBD"
                                       "b\"}\n");

    auto back = decodeResponse(encodeResponseLine(raw));
    ASSERT_TRUE(back && back->error);
    EXPECT_EQ(back->error->code, -32602);
}

TEST(RemoteAgentProtocol, ComparesVersions) {
    struct Case {
        const char* a;
        const char* b;
        bool older;
    };
    // Parts compare as numbers: as text, "10" would sort before "9" and make 0.10.0 older than
    // 0.9.9. A missing part counts as zero, so "0.6" equals "0.6.0".
    const Case cases[] = {
        {"0.5.9", "0.6.0", true},    {"0.6.0", "0.6.0", false},  {"0.6", "0.6.0", false},
        {"1.0.0", "0.6.0", false},   {"0.5.10", "0.6.0", true},  {"abc", "0.6.0", true},
        {"0.6.0.9", "0.6.0", false}, {"0.10.0", "0.9.9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isVersionOlder(c.a, c.b), c.older) << c.a << " vs " << c.b;
}

TEST(RemoteAgentProtocol, ValidatesUTF8) {
    EXPECT_TRUE(isValidUTF8("plain"));
    EXPECT_TRUE(isValidUTF8("gr\xC3\xBC\xC3\x9F"));
    // The explicit length keeps the NUL inside the string; without it the text would end after
    // "nul".
    EXPECT_TRUE(isValidUTF8(std::string("nul\0inside", 10)));
    EXPECT_FALSE(isValidUTF8("\xC3"));             // cut sequence
    EXPECT_FALSE(isValidUTF8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(isValidUTF8("\xF4\x90\x80\x80")); // past U+10FFFF
}

TEST(RemoteAgentProtocol, SnapshotRoundTripsAndEventShape) {
    WorkspaceSnapshot s{"w-1", 3, {SnapshotEntry{"a/b.txt", "b.txt", "file", 4, 99, false, false}}};
    auto wire = toWire(s, true);
    // The literal has path before name and entries before entry_count, so members must keep the
    // order in which they were inserted.
    EXPECT_EQ(
        wire.dump(),
        R"({"entries":[{"path":"a/b.txt","name":"b.txt","kind":"file","size":4,"mtime_ns":99,"hidden":false,"symlink":false}],"entry_count":1,"version":3,"workspace_id":"w-1"})");
    auto back = workspaceSnapshotFromWire(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries, s.entries);

    WorkspaceSnapshot empty{"w-2", 1, {}};
    EXPECT_TRUE(toWire(empty, true)["entries"].is_null());
    EXPECT_TRUE(toWire(empty, false)["entries"].is_array());
    auto event = snapshotEventToWire(empty);
    EXPECT_FALSE(event.contains("id"));
    EXPECT_EQ(event["result"]["event"], "snapshot_updated");
}

TEST(RemoteAgentProtocol, DirectSnapshotTextMatchesTheValueTree) {
    // The values cover what a text writer can get wrong: quotes, a backslash, a tab, control
    // characters, multi-byte text, a lone 0xFF, a negative time and a size beyond 32 bits.
    WorkspaceSnapshot s{"w-\"q\"",
                        9,
                        {SnapshotEntry{"a/\"quoted\" \\ back", "tab\there", "file", 1, -5, true, true},
                         SnapshotEntry{"ctl\x01\x1f", "gr\xC3\xBC\xC3\x9F", "folder", 0, 0, false, false},
                         SnapshotEntry{"bad\xff", "x", "file", 123456789012345, 9, false, false}}};
    for (bool emptyAsNull : {true, false})
        EXPECT_EQ(encodeSnapshot(s, emptyAsNull),
                  toWire(s, emptyAsNull).dump(-1, ' ', false, WireValue::error_handler_t::replace));
    EXPECT_EQ(encodeSnapshotEventLine(s), encodeLine(snapshotEventToWire(s)));
    WorkspaceSnapshot empty{"w", 0, {}};
    EXPECT_EQ(encodeSnapshot(empty, true), toWire(empty, true).dump());
    EXPECT_EQ(encodeSnapshotEventLine(empty), encodeLine(snapshotEventToWire(empty)));

    // A response may carry its result as finished text or as a tree; the reader must not be able
    // to tell which.
    RPCResponse pre;
    pre.id = WireValue("x");
    pre.encodedResult = encodeSnapshot(s, true);
    RPCResponse tree;
    tree.id = WireValue("x");
    tree.result = toWire(s, true);
    EXPECT_EQ(encodeResponseLine(pre), encodeResponseLine(tree));
}
