// Who gets the fee back from a match that ended before its first move: the referee's record of
// the loading reports and the departure, read by VoidOf, with times passed in by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/rooms/RecordJson.h"
#include "server/rooms/Referee.h"
#include "server/rooms/VoidMatch.h"
#include "shared/protocol/MatchMessages.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;
using nlohmann::json;

namespace {

constexpr int32_t kWhite = 66, kBlack = 67;
constexpr int64_t kWait = 30000;

// Loading reports of one side, in ms after the seat was taken (-1: never sent).
struct Reports {
    int64_t loadingScene = -1, gameScene = -1;
};

struct Case {
    const char* name;
    Reports white, black;
    bool whiteLeaves;
    int64_t leftAt;          // ms after the seat was taken
    bool firstMovePlayed;
    bool isVoid;
    int32_t refunded;        // when void
};

r::MatchRecord Play(const Case& c) {
    r::Referee ref({}, "Room1", "4");
    const int64_t t0 = 1'000'000;
    ref.Seat(1, kWhite, 2, kBlack, t0, t0);
    auto report = [&](int actor, int32_t user, const Reports& rep) {
        if (rep.loadingScene >= 0) {
            EXPECT_EQ(ref.Check(actor, user, p::LoadedLoadingSceneEvent, json::array(), p::Receivers::Others,
                                t0 + rep.loadingScene, t0 + rep.loadingScene), "");
        }
        if (rep.gameScene >= 0) {
            EXPECT_EQ(ref.Check(actor, user, p::LoadedGameSceneEvent, json::array(), p::Receivers::Others,
                                t0 + rep.gameScene, t0 + rep.gameScene), "");
        }
    };
    report(1, kWhite, c.white);
    report(2, kBlack, c.black);
    if (c.firstMovePlayed) {
        EXPECT_EQ(ref.Check(1, kWhite, p::PlaceAndRotateEvent, json::array({0, 0, "00", -90}), p::Receivers::Others,
                            t0 + 5000, t0 + 5000), "");
    }
    ref.Left(c.whiteLeaves ? 1 : 2, t0 + c.leftAt);
    return ref.record();
}

}  // namespace

TEST(VoidMatch, TheFeeGoesBackToThePlayerNotToBlame) {
    const Case cases[] = {
        {"Black vanishes during loading", {100, 2000}, {}, false, 3000, false, true, kWhite},
        {"White vanishes during loading", {100}, {200, 2500}, true, 2600, false, true, kBlack},
        {"both loaded, Black leaves before White's first move", {100, 2000}, {150, 2100}, false, 9000, false, true, kWhite},
        {"White waited the whole wait for Black's game scene, then gave up",
         {100, 2000}, {150}, true, 2000 + kWait, false, true, kWhite},
        {"White left a little before the wait was over", {100, 2000}, {150}, true, 2000 + kWait - 1, false, true, kBlack},
        {"Black waited the whole wait for White's loading scene", {}, {150}, false, 150 + kWait + 1000, false, true, kBlack},
        {"a move was played: the leaver loses", {100, 2000}, {150, 2100}, false, 9000, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r::MatchRecord rec = Play(c);
        ASSERT_EQ(rec.outcome, r::MatchOutcome::PlayerLeft);
        r::VoidVerdict v = r::VoidOf(rec, kWait);
        EXPECT_EQ(v.isVoid, c.isVoid);
        if (!c.isVoid) {
            EXPECT_TRUE(v.refundTo.empty());
            continue;
        }
        EXPECT_EQ(v.refundTo, std::vector<int32_t>{c.refunded});
        EXPECT_EQ(v.toBlame, c.refunded == kWhite ? kBlack : kWhite);
        // The stored record tells the same.
        auto back = r::RecordFromJson(r::RecordToJson(rec));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->whiteLoading.gameSceneAtMs, rec.whiteLoading.gameSceneAtMs);
        EXPECT_EQ(back->blackLoading.loadingSceneAtMs, rec.blackLoading.loadingSceneAtMs);
        EXPECT_EQ(r::VoidOf(*back, kWait).refundTo, v.refundTo);
    }
}

TEST(VoidMatch, OnlyADepartureBeforeTheFirstMoveVoidsAMatch) {
    r::MatchRecord open;
    EXPECT_FALSE(r::VoidOf(open, kWait).isVoid);
    r::MatchRecord timedOut;
    timedOut.white = kWhite;
    timedOut.black = kBlack;
    timedOut.outcome = r::MatchOutcome::TimeOut;  // White never played its first turn: Black wins
    timedOut.winner = kBlack;
    EXPECT_FALSE(r::VoidOf(timedOut, kWait).isVoid);
    // A record kept before loading reports were recorded reads as none reported.
    auto old = r::RecordFromJson(
        R"({"MatchId":3,"Room":"R","CityId":"4","White":66,"Black":67,"StartedAt":1,"Moves":[],)"
        R"("Result":"playerLeft","Winner":66,"EndedAt":2})");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->whiteLoading.gameSceneAtMs, 0);
    EXPECT_EQ(r::VoidOf(*old, kWait).refundTo, std::vector<int32_t>{kWhite});
}
