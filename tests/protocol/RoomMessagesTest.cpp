/*
 * Checks the text protocol between game client and room server by pushing frames through the
 * parsers and Serialize. ParseClientMessage and ParseServerMessage turn JSON text into a result
 * holding either a message, made of an optional id and one op out of a variant, or an error text;
 * Serialize goes the other way. Good messages are sent round the loop and compared, while tables
 * of broken frames must be refused. The tests share no state, but some steps inside them rely on
 * order: table rows picked by index, and ok() or size checks that must pass before a value is
 * read.
 */
#include <gtest/gtest.h>

#include "shared/protocol/RoomMessages.h"

namespace p = korvish::protocol;

namespace {

// Each accepted frame reads into the named op and writes back into a frame that reads the same.
TEST(RoomMessages, ClientFramesRoundTrip) {
    // Keep the order when adding rows: the checks after the loop pick the create frame as
    // frames[2] and the raise to all as frames[6]. The rows mix frames with and without an id, one
    // of them negative, and the ping row shows that an unknown member does not make a frame fail.
    const char* frames[] = {
        R"({"op":"joinLobby"})",
        R"({"op":"joinRandom","props":{"map":"4"},"maxPlayers":2,"id":7})",
        R"({"op":"create","name":"Room42","maxPlayers":2,"open":true,"visible":true,"playerTtlMs":5,"emptyRoomTtlMs":0,"props":{"map":"4"},"lobbyProps":["map"],"publishUserId":true})",
        R"({"op":"join","name":"Fr66"})",
        R"({"op":"leave"})",
        R"({"op":"raise","code":5,"content":[2,3,"01",-90],"to":"others"})",
        R"({"op":"raise","code":6,"content":[],"to":"all","id":-3})",
        R"({"op":"ping","extra":{"ignored":[1,2]}})",
        R"({"op":"rejoin","name":"Room42","token":"9f86d081884c7d659a2feaa0c55ad015","id":4})",
        R"({"op":"rejoin","name":"Room42","token":"9f86d081884c7d659a2feaa0c55ad015","eventsHeard":17})",
    };
    for (const char* frame : frames) {
        auto m = p::ParseClientMessage(frame);
        // ASSERT rather than EXPECT, because the next lines dereference m, which holds a message
        // only when the parse succeeded.
        ASSERT_TRUE(m.ok()) << frame << ": " << m.error;
        auto again = p::ParseClientMessage(p::Serialize(*m));
        ASSERT_TRUE(again.ok()) << frame;
        // The two written forms are compared with each other and not with the input, whose
        // spacing, member order and unknown members need not survive.
        EXPECT_EQ(p::Serialize(*again), p::Serialize(*m));
        // The text comparison alone would miss an id that Serialize dropped: id 7 would vanish
        // from the first written frame, so both written forms would agree without it. Comparing
        // the parsed ids catches that; two absent ids count as equal.
        EXPECT_EQ(m->id, again->id);
    }
    auto create = p::ParseClientMessage(frames[2]);
    // The reference points into create, so create has to stay alive while c is used. std::get
    // throws std::bad_variant_access if the row at that index is no longer a create frame.
    const auto& c = std::get<p::Create>(create->op);
    EXPECT_EQ(c.name, "Room42");
    EXPECT_EQ(c.playerTtlMs, 5);
    EXPECT_EQ(c.props.at("map"), "4");
    ASSERT_EQ(c.lobbyProps.size(), 1u);
    auto raise = p::ParseClientMessage(frames[6]);
    EXPECT_EQ(std::get<p::Raise>(raise->op).to, p::Receivers::All);
    EXPECT_EQ(raise->id, -3);
}

// Only op and name are given, so each value checked here comes from a default and not from the
// frame.
TEST(RoomMessages, CreateDefaultsAreATwoPlayerRoom) {
    auto m = p::ParseClientMessage(R"({"op":"create","name":"R"})");
    ASSERT_TRUE(m.ok());
    const auto& c = std::get<p::Create>(m->op);
    EXPECT_EQ(c.maxPlayers, 2);
    EXPECT_TRUE(c.open);
    EXPECT_TRUE(c.visible);
    EXPECT_TRUE(c.publishUserId);
    EXPECT_EQ(c.playerTtlMs, 0);
}

// One refused client frame and what its result must show. The frame is a std::string because some
// rows are joined from long runs of characters to step just past a limit, such as a name of 65
// where 64 is the most.
struct BadFrame {
    std::string frame;
    // A piece of the expected error text, matched anywhere in it, so the wording around it may
    // change freely.
    std::string reasonHas;
    // True when the refused result must still carry the frame's id, so that an answer can be
    // matched to its request. A frame without an id, or with one of the wrong type such as "x",
    // has none to keep.
    bool idKept;
};

TEST(RoomMessages, BadClientFramesGiveABoundedReasonAndKeepTheId) {
    const std::vector<BadFrame> cases = {
        {"", "not valid JSON", false},
        {"{\"op\":", "not valid JSON", false},
        {"[1,2]", "must be a JSON object", false},
        {R"({"id":"x","op":"ping"})", "id must be", false},
        {R"({"id":1})", "op must be text", true},
        {R"({"id":1,"op":5})", "op must be text", true},
        {R"({"id":2,"op":"fly"})", "unknown op", true},
        {R"({"id":3,"op":"create"})", "missing member name", true},
        {R"({"id":3,"op":"create","name":""})", "name must be 1 to 64", true},
        {R"({"op":"create","name":"a\u0001b"})", "printable", false},
        {"{\"op\":\"create\",\"name\":\"" + std::string(65, 'x') + "\"}", "name must be 1 to 64", false},
        {R"({"op":"create","name":"R","maxPlayers":0})", "maxPlayers must be from 1", false},
        {R"({"op":"create","name":"R","maxPlayers":2.5})", "maxPlayers must be a whole number", false},
        {R"({"op":"create","name":"R","open":"yes"})", "open must be true or false", false},
        {R"({"op":"create","name":"R","playerTtlMs":-1})", "playerTtlMs must be from 0", false},
        {R"({"op":"create","name":"R","props":{"map":4}})", "props values must be text", false},
        {R"({"op":"create","name":"R","props":[]})", "props must be an object", false},
        {R"({"op":"create","name":"R","lobbyProps":"map"})", "lobbyProps must be an array", false},
        {R"({"op":"join"})", "missing member name", false},
        {R"({"op":"joinRandom","maxPlayers":99})", "maxPlayers must be from 0", false},
        {R"({"op":"rejoin","name":"R"})", "missing member token", false},
        {R"({"op":"rejoin","name":"R","token":"abc","eventsHeard":-2})", "eventsHeard must be", false},
        {R"({"op":"rejoin","token":"abc"})", "missing member name", false},
        {"{\"op\":\"rejoin\",\"name\":\"R\",\"token\":\"" + std::string(129, 'x') + "\"}", "token must be 1 to 128", false},
        {R"({"op":"raise","content":[]})", "missing member code", false},
        {R"({"op":"raise","code":256,"content":[]})", "code must be from 0 to 255", false},
        {R"({"op":"raise","code":1})", "missing member content", false},
        {R"({"op":"raise","code":1,"content":{}})", "content must be an array", false},
        {R"({"op":"raise","code":1,"content":[],"to":"everyone"})", "to must be", false},
        {R"({"op":"raise","code":1,"content":[18446744073709551615]})", "", false},
        {R"({"op":"raise","code":1,"content":[[[[[[[[[1]]]]]]]]]})", "nested deeper", false},
        {std::string(R"({"op":"ping","pad":")") + std::string(5000, 'a') + "\"}", "larger than 4096", false},
    };
    for (const auto& c : cases) {
        auto m = p::ParseClientMessage(c.frame);
        // The parse above has already run by this point, so such a row shows only that the call
        // returns; neither ok() nor idKept is looked at for it.
        if (c.reasonHas.empty()) continue;  // an accepted oddity: big integers are content like any other
        EXPECT_FALSE(m.ok()) << c.frame;
        EXPECT_NE(m.error.find(c.reasonHas), std::string::npos) << c.frame << " -> " << m.error;
        EXPECT_LE(m.error.size(), p::kMaxReasonBytes);
        // Compares only whether an id is present, not which number it is.
        EXPECT_EQ(m.id.has_value(), c.idKept) << c.frame;
        // The reason never carries the input back.
        EXPECT_EQ(m.error.find("xxxxxxxx"), std::string::npos);
    }
    // Builds a content array of 65 zeros, the first without a comma, and closes it in the call
    // below. The whole frame is under 200 bytes, far from the 4096 limit, and whole numbers are
    // accepted as content elsewhere, so it is the number of elements that gets it refused.
    auto many = std::string(R"({"op":"raise","code":9,"content":[)");
    for (int i = 0; i < 65; ++i) many += (i ? ",0" : "0");
    EXPECT_FALSE(p::ParseClientMessage(many + "]}").ok());
}

TEST(RoomMessages, ServerFramesRoundTrip) {
    // Each row is an id and an op, filled by position. Rows with std::nullopt stand for messages
    // that carry no request id, such as an Event or PlayerAway. Rejoined appears with and without
    // missed events, the two numbers after them and the match, so that its optional tail is
    // written and read at several lengths.
    std::vector<p::ServerMessage> messages = {
        {std::nullopt, p::Connected{}},
        {1, p::JoinedLobby{}},
        {2, p::Joined{2, {"Room42", {{"map", "4"}}, 2, 1, {{1, 66}, {2, 67}}}, "", 0}},
        {3, p::JoinRandomFailed{"no open room matches"}},
        {4, p::Created{}},
        {5, p::CreateFailed{"a room of that name exists"}},
        {6, p::JoinFailed{"room is full"}},
        {7, p::Left{}},
        {std::nullopt, p::Event{5, nlohmann::json::array({2, 3, "01", -90}), 1}},
        {std::nullopt, p::PlayerJoined{2, 67}},
        {std::nullopt, p::PlayerLeft{1, 2}},
        {8, p::Pong{}},
        {std::nullopt, p::Disconnected{"send queue full"}},
        {9, p::Error{"unknown op"}},
        {10, p::Refused{5, "not your turn"}},
        {11, p::Joined{1, {"M", {}, 2, 1, {{1, 66}}}, "00ff00ff00ff00ff00ff00ff00ff00ff", 20000}},
        {std::nullopt, p::PlayerAway{1, 20000}},
        {std::nullopt, p::PlayerBack{1}},
        {12, p::Rejoined{1, {"M", {}, 2, 1, {{1, 66}, {2, 67}}},
                         {p::Event{5, nlohmann::json::array({2, 3, "01", -90}), 2}, p::Event{6, nlohmann::json::array(), 2}}}},
        {12, p::Rejoined{1, {"M", {}, 2, 1, {{1, 66}, {2, 67}}}, {}}},
        {12, p::Rejoined{1, {"M", {}, 2, 1, {{1, 66}, {2, 67}}}, {}, 3, 41250}},
        {12, p::Rejoined{1, {"M", {}, 2, 1, {{1, 66}, {2, 67}}}, {}, 3, 41250,
                         p::MatchSoFar{9, "4", 1, 2, true, true, {{1, 66, "Dara", 12}, {2, 67, "", 0}},
                                       {{0, 0, "00", 90}, {5, 4, "11", -90}}}}},
        {13, p::RejoinFailed{"wrong token"}},
    };
    for (const auto& m : messages) {
        std::string frame = p::Serialize(m);
        auto back = p::ParseServerMessage(frame);
        ASSERT_TRUE(back.ok()) << frame << ": " << back.error;
        // index() tells which op the variant holds, so a frame that came back as another kind of
        // message is caught here.
        EXPECT_EQ(back->op.index(), m.op.index());
        EXPECT_EQ(back->id, m.id);
        // Unlike the client test, the text can be compared with the frame itself, since Serialize
        // wrote that frame in the first place.
        EXPECT_EQ(p::Serialize(*back), frame);
    }
    // The match so far reads back member for member.
    p::MatchSoFar so{9, "4", 1, 2, true, false, {{1, 66, "Dara", 12}, {2, 67, "Nima", 30}}, {{5, 4, "11", -90}}};
    // The loop above sees only what Serialize writes, so a member dropped there would go
    // unnoticed; here the values are read one by one. Neighbouring members differ on purpose of
    // the check: white 1 and turn 2, mustPass true and timerSent false, row 5 and column 4, so two
    // swapped members would fail.
    auto read = p::ParseServerMessage(p::Serialize({1, p::Rejoined{1, {"M", {}, 2, 1, {}}, {}, -1, -1, so}}));
    ASSERT_TRUE(read.ok()) << read.error;
    const auto& got = std::get<p::Rejoined>(read->op).match;
    // The match is optional, so it has to be present before the lines below read through it.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->matchId, 9);
    EXPECT_EQ(got->city, "4");
    EXPECT_EQ(got->white, 1);
    EXPECT_EQ(got->turn, 2);
    EXPECT_TRUE(got->mustPass);
    EXPECT_FALSE(got->timerSent);
    // Stops the test before players[1] could index past the end; the size check on moves does the
    // same for moves[0].
    ASSERT_EQ(got->players.size(), 2u);
    EXPECT_EQ(got->players[1].alias, "Nima");
    EXPECT_EQ(got->players[1].avatarId, 30);
    EXPECT_EQ(got->players[1].userId, 67);
    ASSERT_EQ(got->moves.size(), 1u);
    EXPECT_EQ(got->moves[0].row, 5);
    EXPECT_EQ(got->moves[0].column, 4);
    EXPECT_EQ(got->moves[0].quadrant, "11");
    EXPECT_EQ(got->moves[0].angle, -90);
    // Pins the exact text, which a round trip cannot do: a member renamed in both Serialize and
    // the parser would still come back intact. The keys stand in alphabetical order, and the last
    // two Joined members, "" and 0, leave no key in the frame.
    EXPECT_EQ(p::Serialize({std::nullopt, p::Joined{2, {"R", {}, 2, 1, {{1, 66}, {2, 67}}}, "", 0}}),
              R"({"actor":2,"op":"joined","room":{"master":1,"maxPlayers":2,"name":"R","players":[{"actor":1,"userId":66},{"actor":2,"userId":67}],"props":{}}})");
}

TEST(RoomMessages, BadServerFramesAreRefused) {
    // The rows break a frame by a missing member, a wrong type, a number out of range or an
    // unknown op, also inside nested parts: a player whose actor is text, or a missed list holding
    // something other than a complete event. The rooms give no props, but that is not the cause,
    // as the accepted frame further down has none either.
    const char* frames[] = {
        R"({"op":"joined","actor":1})",
        R"({"op":"joined","actor":1,"room":{"name":"R","maxPlayers":2,"master":1,"players":[{"actor":"1","userId":2}]}})",
        R"({"op":"event","code":5,"content":[]})",
        R"({"op":"playerLeft","actor":0,"master":1})",
        R"({"op":"refused","code":5})",
        R"({"op":"playerAway","actor":1})",
        R"({"op":"rejoined","actor":1,"room":{"name":"R","maxPlayers":2,"master":1,"players":[]}})",
        R"({"op":"rejoined","actor":1,"room":{"name":"R","maxPlayers":2,"master":1,"players":[]},"missed":[{"op":"pong"}]})",
        R"({"op":"rejoined","actor":1,"room":{"name":"R","maxPlayers":2,"master":1,"players":[]},"missed":[{"op":"event","code":5}]})",
        R"({"op":"rejoined","actor":1,"room":{"name":"R","maxPlayers":2,"master":1,"players":[]},"missed":[],"raisesHeard":-1})",
        R"({"op":"rejoined","actor":1,"room":{"name":"R","maxPlayers":2,"master":1,"players":[]},"missed":[],"turnRunMs":"5"})",
        R"({"op":"nothing"})",
    };
    for (const char* frame : frames) EXPECT_FALSE(p::ParseServerMessage(frame).ok()) << frame;
    // A match so far that could not lay a board is refused whole.
    const std::string head = R"({"op":"rejoined","actor":1,"room":{"name":"R","maxPlayers":2,"master":1,"players":[]},"missed":[],"match":)";
    // The match is appended to head, and a final brace closes the outer object. Each move is row,
    // column, quadrant and angle. The players list is empty although white and turn are 1, so the
    // parser does not require those actors to be listed.
    const std::string good = R"({"matchId":9,"city":"4","white":1,"turn":1,"players":[],"moves":[[0,0,"00",90]]})";
    // The control for the table below: once this parses, head is known to be good, and a refusal
    // there must come from the match.
    ASSERT_TRUE(p::ParseServerMessage(head + good + "}").ok());
    std::string many = "[";
    // Makes 37 moves, one more than the 36 cells of the board. Each copies the move accepted in
    // good, so no single move is malformed. The array stays open here and is closed by the row
    // that uses it.
    for (int i = 0; i < 37; ++i) many += std::string(i ? "," : "") + R"([0,0,"00",90])";
    // Several rows go just past a bound: row 6 where the rows run from 0 to 5, matchId 0, turn -1,
    // or a third player. Others use a value outside a fixed set, such as quadrant "02" or angle
    // 45, or leave a move one element short.
    const std::string badMatches[] = {
        R"([])",
        R"({"city":"4","white":1,"turn":1,"players":[],"moves":[]})",
        R"({"matchId":0,"city":"4","white":1,"turn":1,"players":[],"moves":[]})",
        R"({"matchId":9,"city":"4","white":1,"turn":-1,"players":[],"moves":[]})",
        R"({"matchId":9,"city":"4","white":1,"turn":1,"players":[],"moves":[[6,0,"00",90]]})",
        R"({"matchId":9,"city":"4","white":1,"turn":1,"players":[],"moves":[[0,0,"02",90]]})",
        R"({"matchId":9,"city":"4","white":1,"turn":1,"players":[],"moves":[[0,0,"00",45]]})",
        R"({"matchId":9,"city":"4","white":1,"turn":1,"players":[],"moves":[[0,0,"00"]]})",
        R"({"matchId":9,"city":"4","white":1,"turn":1,"players":[],"moves":)" + many + "]}",
        R"({"matchId":9,"city":"4","white":1,"turn":1,"players":[{"actor":1,"userId":2},{"actor":2,"userId":3},{"actor":3,"userId":4}],"moves":[]})",
        R"({"matchId":9,"city":"4","white":1,"turn":1,"players":[{"actor":1,"userId":2,"alias":"aaaaaaaaaaaaaaaaaaaaaaaaa"}],"moves":[]})",
        R"({"matchId":9,"city":"4","white":1,"turn":1,"mustPass":"yes","players":[],"moves":[]})",
    };
    for (const auto& match : badMatches)
        EXPECT_FALSE(p::ParseServerMessage(head + match + "}").ok()) << match;
}

}  // namespace
