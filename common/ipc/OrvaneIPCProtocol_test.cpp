/*
 * Pins down what the envelope readers accept and what the writers produce. The first test runs a
 * table of request payloads through decodeIPCRequest(), the second compares written text and reads
 * responses back, and the last follows number types through normalisation and strict comparison.
 */
#include "ipc/OrvaneIPCProtocol.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(OrvaneIPCProtocol, RequestReaderFollowsTheEnvelopeRules) {
    struct Case {
        const char* json;
        bool readable;
        std::optional<std::int64_t> id;
        bool hasParams;
    };
    // Readable rows cover a null id or params, an unknown key and a different version text.
    // Refused rows include an id of "7", 1.5 or more than a signed 64-bit integer holds, and
    // params given as an array.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"status.ping"})", true, 7, false},
        {R"({"jsonrpc":"2.0","id":7,"method":"status.ping","params":null})", true, 7, false},
        {R"({"jsonrpc":"1.0","id":7,"method":"status.ping"})", true, 7, false},
        {R"({"jsonrpc":"2.0","method":"x.y","params":{"a":1},"extra":true})", true, std::nullopt, true},
        {R"({"jsonrpc":"2.0","id":null,"method":"x.y"})", true, std::nullopt, false},
        {R"({"jsonrpc":"2.0","id":-3,"method":"x.y"})", true, -3, false},
        {R"({"jsonrpc":"2.0","id":"7","method":"status.ping"})", false, {}, false},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"status.ping"})", false, {}, false},
        {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"a.b"})", false, {}, false},
        {R"({"jsonrpc":"2.0","id":1,"method":"a.b","params":[1]})", false, {}, false},
        {R"({"jsonrpc":2,"id":1,"method":"a.b"})", false, {}, false},
        {R"({"jsonrpc":"2.0","id":1})", false, {}, false},
        {R"([1,2])", false, {}, false},
        {"", false, {}, false},
        {"{not json", false, {}, false},
    };
    for (const auto& c : cases) {
        auto request = decodeIPCRequest(c.json);
        ASSERT_EQ(request.has_value(), c.readable) << c.json;
        if (!request) continue;
        EXPECT_EQ(request->id, c.id) << c.json;
        EXPECT_EQ(request->params.has_value(), c.hasParams) << c.json;
    }
}

TEST(OrvaneIPCProtocol, WritersLeaveOutAbsentFields) {
    // Keys come out sorted, whatever order toJSON() set them in.
    EXPECT_EQ(toJSON(IPCResponse::success(3, "pong")).dump(), R"({"id":3,"jsonrpc":"2.0","result":"pong"})");
    EXPECT_EQ(toJSON(IPCResponse::failure(std::nullopt, -32700, "Parse error")).dump(),
              R"({"error":{"code":-32700,"message":"Parse error"},"jsonrpc":"2.0"})");
    IPCEvent event;
    event.method = "tab.closed";
    EXPECT_EQ(toJSON(event).dump(), R"({"jsonrpc":"2.0","method":"tab.closed"})");
    IPCRequest request;
    request.id = 1;
    request.method = "window.openNew";
    EXPECT_EQ(toJSON(request).dump(), R"({"id":1,"jsonrpc":"2.0","method":"window.openNew"})");

    // A response read back keeps exactly what was written.
    auto withData = IPCResponse::failure(9, -3, "Ambiguous", JSONValue{{"candidates", {1, 2}}});
    // This reads the object itself without going through text, so it tests the reader apart from
    // the parser.
    auto back = readIPCResponse(toJSON(withData));
    ASSERT_TRUE(back && back->error);
    EXPECT_EQ(back->error->code, -3);
    EXPECT_EQ(back->error->data, withData.error->data);
    EXPECT_FALSE(back->result);
    auto nullResult = decodeIPCResponse(R"({"jsonrpc":"2.0","id":1,"result":null})");
    ASSERT_TRUE(nullResult);
    EXPECT_FALSE(nullResult->result);
    // The code is a string, so the error is refused and the response with it.
    EXPECT_FALSE(decodeIPCResponse(R"({"jsonrpc":"2.0","error":{"code":"x","message":"m"}})"));
}

TEST(OrvaneIPCProtocol, ValuesKeepTheirCase) {
    // big is the largest signed 64-bit value and stays an integer; huge is the largest unsigned
    // one and becomes a double.
    auto event = decodeIPCEvent(R"({"jsonrpc":"2.0","method":"m","params":{"v":[1,1.5,true,"x",null,{"a":[]}],
        "big":9223372036854775807,"huge":18446744073709551615}})");
    ASSERT_TRUE(event && event->params);
    const auto& v = (*event->params)["v"];
    // is_number_integer() alone would also pass for an unsigned number, so the second test is what
    // proves the folding.
    EXPECT_TRUE(v[0].is_number_integer() && !v[0].is_number_unsigned());
    EXPECT_TRUE(v[1].is_number_float());
    EXPECT_TRUE(v[2].is_boolean());
    EXPECT_TRUE(v[3].is_string());
    EXPECT_TRUE(v[4].is_null());
    EXPECT_TRUE(v[5].is_object() && v[5]["a"].is_array() && v[5]["a"].empty());
    EXPECT_EQ((*event->params)["big"].get<std::int64_t>(), INT64_MAX);
    EXPECT_FALSE((*event->params)["big"].is_number_unsigned());
    EXPECT_TRUE((*event->params)["huge"].is_number_float());

    EXPECT_FALSE(sameJSONValue(JSONValue(1), JSONValue(1.0)));
    EXPECT_TRUE(sameJSONValue(JSONValue(1), JSONValue(1u)));
    EXPECT_TRUE(sameJSONValue(JSONValue{{"a", {1, "b"}}}, JSONValue{{"a", {1, "b"}}}));
    // The difference sits inside an array in an object, where a plain == would find the two equal.
    EXPECT_FALSE(sameJSONValue(JSONValue{{"a", {1, "b"}}}, JSONValue{{"a", {1.0, "b"}}}));
    EXPECT_FALSE(sameJSONValue(JSONValue(true), JSONValue(1)));
}
