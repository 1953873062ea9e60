// The plain raise reader and the direct event writer against the JSON library as the oracle: what
// the plain reader accepts reads exactly as the document would (values and their JSON types), what
// it declines still reads (or fails) through the full reader, and events are written as the JSON
// writer would write them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shared/protocol/PlainRaise.h"
#include "shared/protocol/RoomMessages.h"

namespace p = korvish::protocol;
using json = nlohmann::json;

namespace {

// The raise a JSON document of `frame` holds, member by member.
void ExpectSameAsDocument(const std::string& frame, const p::ClientMessage& m) {
    // The same text is parsed again by the JSON library, so the expected values never come from
    // the readers under test.
    json doc = json::parse(frame);
    const auto& raise = std::get<p::Raise>(m.op);
    EXPECT_EQ(raise.code, doc["code"].get<int>()) << frame;
    // Dumped text alone can't tell a signed 5 from an unsigned 5, since both print as "5". That is
    // why the entry types are compared as well, further down.
    EXPECT_EQ(raise.content.dump(), doc["content"].dump()) << frame;
    // A fatal check, because the loop below indexes both arrays with the same i.
    ASSERT_EQ(raise.content.size(), doc["content"].size()) << frame;
    for (size_t i = 0; i < raise.content.size(); ++i)
        EXPECT_EQ(raise.content[i].type(), doc["content"][i].type()) << frame << " entry " << i;
    // A frame without "to" must read as Others, so the oracle fills in "others" for a missing
    // member before comparing.
    EXPECT_EQ(raise.to, doc.value("to", "others") == "all" ? p::Receivers::All : p::Receivers::Others) << frame;
    // An id of 0 is still an id: the third frame of the table below must give a message holding 0,
    // not an empty optional.
    if (doc.contains("id")) EXPECT_EQ(m.id, doc["id"].get<int64_t>()) << frame;
    else EXPECT_FALSE(m.id) << frame;
}

// Each frame has to be taken by the plain reader itself, and then by ParseClientMessage with the
// same outcome. A plain reader that merely declined a frame would fail here, although the message
// would still be readable.
TEST(PlainRaise, ReadsCommonRaisesAsTheDocumentWould) {
    // The table varies what the plain reader has to tolerate: members in another order, missing
    // "to" or "id", a tab and a newline between members, empty strings, literals, and an 18-digit
    // integer, which still fits in 64 signed bits.
    const std::string frames[] = {
        R"({"code":100,"content":[5,1234567890123],"op":"raise"})",
        R"({"op":"raise","code":5,"content":[2,3,"01",-90],"to":"others"})",
        R"({"op":"raise","code":6,"content":[],"to":"all","id":-3})",
        R"({"op":"raise","code":1,"content":[12,"Sara 1/2 ~",67,true,false,null],"id":0})",
        R"(  { "op" : "raise" ,	"code":255 , "content":[0,-1,999999999999999999] }
)",
        R"({"op":"raise","code":0,"content":["",""]})",
    };
    for (const auto& frame : frames) {
        auto plain = p::detail::ReadPlainRaise(frame, 4096);
        // Stops before the dereference below, as a declined frame comes back empty.
        ASSERT_TRUE(plain) << frame;
        ExpectSameAsDocument(frame, *plain);
        auto full = p::ParseClientMessage(frame);
        ASSERT_TRUE(full.ok()) << frame;
        // Comparing the serialized text covers op, code, content and receivers in one step; the id
        // is then compared on its own.
        EXPECT_EQ(p::Serialize(*full), p::Serialize(*plain));
        EXPECT_EQ(full.id, plain->id);
    }
}

// Declined frames go to the full reader, which reads them (first table) or names the fault.
TEST(PlainRaise, LeavesEverythingElseToTheFullReader) {
    // Valid frames that go beyond the plain form: fractions and exponents, escapes, non-ASCII
    // text, nested values, a space inside the content array, an unknown member, a repeated member,
    // -0, a number above the signed 64-bit range, and an escaped member name. Widening the plain
    // reader to take one of them means moving its row to the table above.
    const std::string readable[] = {
        R"({"op":"raise","code":5,"content":[1.5,2e3]})",
        R"({"op":"raise","code":5,"content":["a\"b","\u00e9","é"]})",
        R"({"op":"raise","code":5,"content":[[1,2],{"b":1,"a":2}]})",
        R"({"op":"raise","code":5,"content":[1, 2]})",
        R"({"op":"raise","code":5,"content":[1],"extra":{"x":1}})",
        R"({"op":"raise","code":5,"content":[1],"code":6})",
        R"({"op":"raise","code":5,"content":[-0,12345678901234567890]})",
        R"({"\u006fp":"raise","code":5,"content":[1]})",
    };
    for (const auto& frame : readable) {
        EXPECT_FALSE(p::detail::ReadPlainRaise(frame, 4096)) << frame;
        auto full = p::ParseClientMessage(frame);
        ASSERT_TRUE(full.ok()) << frame << ": " << full.error;
        json doc = json::parse(frame);
        // Here the content is compared by JSON value, where a signed and an unsigned number of
        // equal value count as equal. This is looser than the type check in ExpectSameAsDocument.
        EXPECT_EQ(std::get<p::Raise>(full->op).content, doc["content"]) << frame;
    }
    // Frames both readers must turn down: code outside 0 to 255, leading zeros, missing members,
    // trailing text or commas, a cut-off string and too many entries. The last row is an ordinary
    // literal, so \xff becomes one raw byte, which is not valid UTF-8.
    const std::string refused[] = {
        R"({"op":"raise","code":256,"content":[1]})",
        R"({"op":"raise","code":-1,"content":[1]})",
        R"({"op":"raise","code":01,"content":[1]})",
        R"({"op":"raise","code":5,"content":[01]})",
        R"({"op":"raise","code":5})",
        R"({"op":"raise","content":[1]})",
        R"({"op":"raise","code":5,"content":[1],"to":"nobody"})",
        R"({"op":"raise","code":5,"content":[1],"id":1.5})",
        R"({"op":"raise","code":5,"content":[1]} x)",
        R"({"op":"raise","code":5,"content":[1],})",
        R"({"op":"raise","code":5,"content":[1,]})",
        R"({"op":"raise","code":5,"content":[tru]})",
        R"({"op":"raise","code":5,"content":["a)",
        R"({"op":"raise","code":5,"content":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})",
        std::string(R"({"op":"raise","code":5,"content":["x\x01"]})"),
        std::string("{\"op\":\"raise\",\"code\":5,\"content\":[\"\xff\"]}"),
    };
    for (const auto& frame : refused) {
        EXPECT_FALSE(p::detail::ReadPlainRaise(frame, 4096)) << frame;
        auto full = p::ParseClientMessage(frame);
        EXPECT_FALSE(full.ok()) << frame;
        // A refusal must come with a reason, otherwise the caller would have nothing to report.
        EXPECT_FALSE(full.error.empty()) << frame;
    }
    // Over the size limit: the full reader names the limit.
    std::string big = R"({"op":"raise","code":5,"content":[")" + std::string(100, 'x') + R"("]})";
    // The frame is 138 bytes: 35 before the x's, 100 of them and 3 after. It is over the limit of
    // 64 passed here but well under the 4096 used above, so size is the one thing wrong with it.
    EXPECT_FALSE(p::detail::ReadPlainRaise(big, 64));
    auto over = p::ParseClientMessage(big, 64);
    ASSERT_FALSE(over.ok());
    EXPECT_NE(over.error.find("larger than"), std::string::npos);
}

TEST(PlainRaise, EventsAreWrittenAsTheJsonWriterWould) {
    // content is kept as JSON text, so a row can hold nested values and escapes that are parsed
    // afresh for each use.
    struct Case {
        const char* content;
        int code, actor;
        std::optional<int64_t> id;
    } cases[] = {
        {"[5,1234567890123]", 100, 2, std::nullopt},
        {"[]", 0, 1, 7},
        {R"([2,3,"01",-90])", 5, 1, -4},
        {R"(["é","a\"b\\c","\n",1.5,[1,{"z":1,"a":[true,null]}]])", 255, 16, std::nullopt},
    };
    for (const auto& c : cases) {
        p::ServerMessage m{c.id, p::Event{c.code, json::parse(c.content), c.actor}};
        // A json object keeps its members sorted by name, so the expected text runs actor, code,
        // content, id, op. The direct writer has to produce that same order, also inside nested
        // objects: {"z":1,"a":[true,null]} is written with "a" first.
        json expected = {{"op", "event"}, {"code", c.code}, {"content", json::parse(c.content)}, {"actor", c.actor}};
        // A message without an id must leave the member out instead of writing null.
        if (c.id) expected["id"] = *c.id;
        EXPECT_EQ(p::Serialize(m), expected.dump()) << c.content;
        // Reading the frame back shows that the written text is also a valid server message, not
        // just equal to the library's output.
        auto back = p::ParseServerMessage(p::Serialize(m));
        ASSERT_TRUE(back.ok()) << c.content;
        EXPECT_EQ(std::get<p::Event>(back->op).content, json::parse(c.content));
    }
}

}  // namespace
