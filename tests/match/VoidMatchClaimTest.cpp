// The device's side of a void match (one that ended before its first move): what the claim asks
// the back end and what it adds to the player's coins, for each thing the device knows of the
// match, against a loopback back end on the virtual clock.
#include <algorithm>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>

#include "backend/InternetServices.h"
#include "match/VoidMatchClaim.h"
#include "platform/app/BuildSettings.h"
#include "tests/backend/LoopbackHttp.h"
#include "tests/match/MatchFixture.h"

namespace {

using nlohmann::json;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

// One row of the table: the claim as the device holds it, what the scripted back end answers, and
// what must follow. `startAnswer` stays empty where no startmatch is expected, and an empty
// `asked` demands that neither request goes out.
struct Case {
  const char* name;
  match::VoidMatchClaim claim;
  std::vector<CannedReply> refundAnswers;  // in turn; the last one repeats
  CannedReply startAnswer;
  int coinsBack;
  std::vector<std::string> asked;  // paths, in order
};

// `Coins` is 0 in every answer, so a claim that took the balance from it instead of adding
// `Refund` would fail the coin check.
CannedReply Refund(int matchId, int refund) {
  return {200, json{{"code", 200}, {"data", {{"MatchId", matchId}, {"Refund", refund}, {"Coins", 0}}}}.dump()};
}
// The refusal travels in the body's `code`; the HTTP status stays 200, so the client has to read
// the body to tell 503 from 409.
CannedReply Refused(int code) { return {200, json{{"code", code}, {"data", nullptr}, {"description", "no"}}.dump()}; }
CannedReply Started(int matchId) {
  return {200, json{{"code", 200}, {"data", {{"CityId", "4"}, {"MatchId", matchId}, {"UserId1", 12}, {"UserId2", 40}}}}.dump()};
}

// A `matchId` of 0 means the device never learned the number; the key is filled only when the
// number was asked for.
match::VoidMatchClaim Claim(int matchId, bool asked) {
  match::VoidMatchClaim c;
  c.matchId = matchId;
  c.fee = 20;
  c.numberAsked = asked;
  c.numberKey = asked ? "start-key-1" : "";
  c.user1 = 12;
  c.user2 = 40;
  c.cityId = "4";
  return c;
}

}  // namespace

TEST_F(MatchFixture, AVoidMatchClaimAddsWhatTheBackEndGaveBack) {
  // A known number goes straight to refundmatch. With number 0 and a request made, startmatch is
  // repeated first: Started(9) leads to a refund of match 9, while a 409 gives the 20 coins back
  // with no refund request. With no request made, the coins come back without asking the back end.
  const Case cases[] = {
      {"the match number known: the fee back", Claim(7, false), {Refund(7, 20)}, {}, 20, {"refundmatch"}},
      {"the player to blame gets nothing", Claim(7, false), {Refund(7, 0)}, {}, 0, {"refundmatch"}},
      {"a busy back end is asked again", Claim(7, false), {Refused(503), Refund(7, 20)}, {}, 20,
       {"refundmatch", "refundmatch"}},
      {"a refusal is final", Claim(7, false), {Refused(409)}, {}, 0, {"refundmatch"}},
      {"the number asked for and never heard: the same request tells it", Claim(0, true), {Refund(9, 20)},
       Started(9), 20, {"startmatch", "refundmatch"}},
      {"the number asked for, the match never started: the fee taken here comes back", Claim(0, true), {},
       Refused(409), 20, {"startmatch"}},
      {"no number and none asked for: nothing was taken there", Claim(0, false), {}, {}, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mu;
    size_t refunds = 0;
    LoopbackHttp web([&](const SeenRequest& r) -> CannedReply {
      std::lock_guard lock(mu);
      if (r.Path().ends_with("startmatch")) return c.startAnswer;
      // The empty check comes first because `size() - 1` on an empty list would wrap around. With
      // {503, refund}, the first call gets index 0 and later ones stay at index 1.
      if (r.Path().ends_with("refundmatch") && !c.refundAnswers.empty())
        return c.refundAnswers[std::min(refunds++, c.refundAnswers.size() - 1)];
      return Refused(404);
    });
    auto& settings = platform::BuildSettings::Current();
    // Both addresses point at the loopback server, so the language in use does not matter.
    settings.baseAddressEn = settings.baseAddressFa = web.BaseAddress();
    platform::GameObject* host = engine->scenes().persistentScene().CreateObject("Net");
    auto* net = host->AddComponent<backend::InternetServices>();
    engine->Frame();
    ASSERT_EQ(backend::InternetServices::instance, net);
    user->userID = 12;
    // User and engine are shared by all the rows, so the balance is set again for each: a fee
    // given back makes 200, nothing makes 180.
    user->currencyCount = 180;
    match::ClaimVoidMatchRefund(c.claim);
    // Long enough for one back-off (0.5 s) and every answer on loopback.
    for (int i = 0; i < 240; ++i) engine->Advance(1.0 / 60);
    EXPECT_EQ(user->currencyCount, 180 + c.coinsBack);
    std::vector<std::string> asked;
    std::vector<SeenRequest> seen = web.Requests();
    for (const SeenRequest& r : seen) {
      // Only the last path segment is kept, and other requests are left out, so the comparison
      // covers just these two calls and their order.
      std::string path = r.Path().substr(r.Path().rfind('/') + 1);
      if (path == "startmatch" || path == "refundmatch") asked.push_back(path);
    }
    EXPECT_EQ(asked, c.asked);
    for (const SeenRequest& r : seen) {
      if (r.Path().ends_with("startmatch")) {
        // The repeated startmatch must carry the claim's own key, which marks it as the same
        // request and not a new one.
        EXPECT_EQ(r.headers.at("idempotency-key"), "start-key-1");
      }
      if (r.Path().ends_with("refundmatch")) {
        // A claim without a number must use the 9 it learned from the startmatch answer.
        EXPECT_EQ(r.Query("MatchId"), std::to_string(c.claim.matchId ? c.claim.matchId : 9));
        EXPECT_EQ(r.Query("UserId"), "12");
      }
    }
    // Retries of the refund carry one key.
    std::set<std::string> keys;
    for (const SeenRequest& r : seen)
      if (r.Path().ends_with("refundmatch")) keys.insert(r.headers.at("idempotency-key"));
    // Rows without a refund request leave the set empty, hence at most one and not exactly one.
    EXPECT_LE(keys.size(), 1u);
    // The next row asserts that its own component is the instance, so this one goes first, while
    // its server is still up.
    platform::Destroy(host);
    engine->Frame();
  }
}
