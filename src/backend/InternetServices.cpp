/*
 * Offers the back end's web API to the game as calls that answer through callbacks. A typical
 * public method goes through Gated, its Routine counterpart passes the endpoint and values to
 * Call, and Call adds an idempotency key where the endpoint changes state and hands the request to
 * the transport. The reply comes back as an HttpTransfer, or as null, which is reported as a
 * failure; otherwise the body is decoded and its own `code` field decides the outcome. The
 * transport needs both polling and routine stepping to make progress, which the registered poller
 * and Update provide in a scene and Tick provides elsewhere.
 */
#include "backend/InternetServices.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <random>

#include "backend/BackendLog.h"
#include "backend/Connectivity.h"
#include "backend/LogRedaction.h"
#include "backend/UserManager.h"
#include "platform/app/BuildSettings.h"
#include "platform/core/Engine.h"
#include "platform/core/IoPollers.h"
#include "platform/storage/DeviceId.h"

namespace backend {

namespace {
std::string Num(int64_t n) { return std::to_string(n); }

// Accepts an optional sign followed by decimal digits and nothing else, so blanks, a lone "-" and
// an empty text are refused. `out` is left untouched on failure.
bool ParseInt32(const std::optional<std::string>& text, int32_t& out) {
  if (!text || text->empty()) return false;
  const std::string& s = *text;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Checking after each digit keeps the 64-bit value far from overflow however long the text is.
    // The bound is one above INT32_MAX so that "-2147483648" gets through; the unsigned
    // "2147483648" also passes here and is refused by the range check below.
    if (v > 2147483648LL) return false;
  }
  if (s[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// A caller that repeats a request can pass the key of its first attempt, and it is kept as given.
// An empty key means a new request and gets a fresh one.
std::string EnsureKey(std::string key) { return key.empty() ? InternetServices::NewIdempotencyKey() : key; }
}  // namespace

InternetServices::InternetServices() {
  ClaimInstance();
}

InternetServices::~InternetServices() {
  if (pollerId) platform::IoPollers::Get().Unregister(pollerId);
  ReleaseInstance();
}

void InternetServices::Awake() {
  ClaimInstance();
  if (platform::Engine::Current()) transport.SetWallClock([] { return platform::Engine::Get().clock().WallClock(); });
  // The id 0 stands for "not registered", so a second Awake does not register twice. The poller's
  // functions hold `this`, which is why both OnDestroy and the destructor unregister it.
  if (!pollerId)
    pollerId = platform::IoPollers::Get().Register({[this] { PollIo(); }, [this] { return transport.HasInFlight(); }});
}

void InternetServices::Start() { Configure(FromBuildSettings()); }

void InternetServices::Update() { StepRoutines(); }

void InternetServices::OnDestroy() {
  if (pollerId) platform::IoPollers::Get().Unregister(pollerId);
  // Cleared so that the destructor does not unregister the same id again.
  pollerId = 0;
}

InternetSettings InternetServices::FromBuildSettings() {
  const auto& b = platform::BuildSettings::Current();
  InternetSettings s;
  // Any language other than "fa" selects the global address.
  s.isEnglish = b.language != "fa";
  s.globalBaseAddress = b.baseAddressEn;
  s.iranBaseAddress = b.baseAddressFa;
  s.probeHost = b.probeHost;
  s.deviceId = platform::DeviceId::Get();
  s.caFile = b.caFile;
  return s;
}

// Copies the settings into the transport and picks the base address that later requests use.
// Requests already sent keep the address they were built with.
void InternetServices::Configure(const InternetSettings& s) {
  settings = s;
  transport.SetDeviceId(s.deviceId);
  transport.Http().SetCaFile(s.caFile);
  iranBaseAddress = s.iranBaseAddress;
  globalBaseAddress = s.globalBaseAddress;
  if (s.isEnglish) {
    LogLine("Global Version");
    currentBaseAddress = globalBaseAddress;
  } else {
    LogLine("Iran Version");
    currentBaseAddress = iranBaseAddress;
  }
}

void InternetServices::SetWallClock(std::function<WallMicros()> clock) { transport.SetWallClock(std::move(clock)); }
WallMicros InternetServices::WallNow() const { return transport.Now(); }
void InternetServices::SetNetworkReachable(std::function<bool()> reachable) {
  networkReachable = std::move(reachable);
}

std::string InternetServices::NewIdempotencyKey() {
  static std::mt19937_64 rng{std::random_device{}()};
  // Two 64-bit draws of 16 hex digits each make 32 characters, and the terminating zero is the
  // 33rd.
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

// The parts are joined as they are, and the endpoint paths have no leading slash, so the base
// address has to end with one.
std::string InternetServices::AddressOf(const std::string& pathAndQuery) const {
  return currentBaseAddress + pathAndQuery;
}

// Gives 0 when there is no UserManager. The Routine methods call it while building their request,
// so the number is the one in force at that moment and not the one when the player pressed the
// button.
int32_t InternetServices::OwnId() { return UserManager::instance ? UserManager::instance->userID : 0; }

void InternetServices::PollIo() { transport.Poll(); }

// Polling comes first, so a transfer that finishes now is seen by the routines in the same step.
void InternetServices::Tick() {
  PollIo();
  StepRoutines();
}

void InternetServices::StepRoutines() { transport.StepRoutines(); }
void InternetServices::WaitForIo(int ms) { transport.WaitForIo(ms); }
bool InternetServices::HasWork() const { return transport.HasWork(); }

void InternetServices::Call(Endpoint endpoint, std::initializer_list<std::string> values, std::string idempotencyKey,
                            std::function<void(const HttpTransfer*)> done) {
  // The endpoint's row decides whether a key is sent. For a reading endpoint a key given by the
  // caller is dropped and the transport receives a null pointer.
  bool keyed = RowOf(endpoint).changesState;
  std::string key = keyed ? EnsureKey(std::move(idempotencyKey)) : std::string();
  // The pointer refers to a local string, so it is valid only for the duration of this call to
  // Get.
  transport.Get(AddressOf(PathAndQuery(endpoint, values)), keyed ? &key : nullptr, std::move(done), timeOut);
}

// Runs exactly one of the two functions: `routine` on the answer 1, `failure` on any other. Both
// are stored in the callback, so they must own what they use and not refer to the caller's locals;
// callers capture by copy for this reason.
void InternetServices::Gated(std::function<void()> routine, std::function<void()> failure) {
  GetInternetAccess([routine = std::move(routine), failure = std::move(failure)](int32_t access) {
    if (access == 1) return routine();
    failure();
  });
}

// ---- connectivity -------------------------------------------------------------------------

void InternetServices::GetInternetAccess(std::function<void(int32_t)> callback) {
  callback(1);
  LogLine("CALLING INTERNET FUNCTION");
}

// Hands on the probe's raw answer, 1 or 2, and also limits the wait by the wall clock, unlike
// TestInternetAccessRoutine, which relies on the connect's own bound.
void InternetServices::GetInternetAccessRoutine(std::function<void(int32_t)> callback) {
  Ping(transport, ProbeUrl(settings.probeHost, currentBaseAddress), timeOut, true, std::move(callback));
}

// Two stages: the device's own view is asked first, and a clear "no" there is answered at once
// without opening a connection. A function set through SetNetworkReachable takes the place of the
// built-in check.
void InternetServices::TestInternetAccess(BoolCallback callback) {
  bool reachable = networkReachable ? networkReachable()
                                    : NetworkLooksReachable(settings.probeHost, currentBaseAddress);
  if (!reachable) {
    LogLine("Not connected 1st");
    callback(false);
    return;
  }
  TestInternetAccessRoutine(std::move(callback));
}

void InternetServices::TestInternetAccessRoutine(BoolCallback callback) {
  // The probe answers 1 or 2, so the comparison turns "not connected" into false; passing the
  // number on as a bool would make both answers true.
  Ping(transport, ProbeUrl(settings.probeHost, currentBaseAddress), timeOut, false,
       [callback = std::move(callback)](int32_t answer) { callback(answer == 1); });
}

// ---- endpoints ------------------------------------------------------------------------------

void InternetServices::InitializeUserData(IntCallback callback, std::string key) {
  InitializeUserDataRoutine(std::move(callback), std::move(key));
}

// Registers the device identifier and yields the user number that belongs to it. Failure gives -1,
// the same value that DataManager keeps for a record without a number.
void InternetServices::InitializeUserDataRoutine(IntCallback callback, std::string key) {
  Call(Endpoint::Init, {settings.deviceId}, key, [callback](const HttpTransfer* t) {
    if (!t) return callback(false, -1);
    InitUserDataResponse r;
    DecodeReply(t->body, r);
    LogLine(std::to_string(r.code));
    if (r.code == 200) return callback(true, r.data.UserInfo.UserId);
    callback(false, -1);
  });
}

void InternetServices::GetUserData(int32_t userId,
                                   std::function<void(bool, std::shared_ptr<UserDataModel>)> callback) {
  GetUserDataRoutine(userId, std::move(callback));
}

namespace {
// Turns the profile reply into the record that the game and the save file use. With wins of 4 in
// city "1", 1 in city "2" and 3 in city "4", winCountSh is 4, winCountHz is 1, winCountEs is 0 and
// winCountTtl is 8.
std::shared_ptr<UserDataModel> MapProfile(const UserInfoData& d) {
  auto m = std::make_shared<UserDataModel>();
  m->userID = d.UserInfo.UserId;
  m->udID = d.UserInfo.UDID;
  m->email = d.UserInfo.Email;
  m->alias = d.UserInfo.Alias;
  m->currencyCount = d.UserInfo.Coins;
  m->xp = d.UserInfo.xp;
  m->avatarID = d.UserInfo.AvatarId;
  // A later entry of a city replaces an earlier one. Every city's wins count toward the total,
  // Rasht's too, though only three cities keep a counter of their own.
  std::map<std::string, int32_t> perCity;
  for (const auto& entry : d.MatchData) {
    int32_t wins = 0;
    // One bad entry does not spoil the profile: it is logged and counted as 0, and so is a
    // negative number.
    if (!ParseInt32(entry.Wins, wins) || wins < 0) {
      LogError("wins of city " + entry.CityId + " are not a whole number: \"" + entry.Wins + "\"; counted as 0");
      wins = 0;
    }
    perCity[entry.CityId] = wins;
  }
  auto of = [&perCity](const char* city) {
    auto it = perCity.find(city);
    return it == perCity.end() ? 0 : it->second;
  };
  // Summed in 64 bits and then capped at INT32_MAX, so several large counts cannot wrap into a
  // negative total.
  int64_t total = 0;
  for (const auto& [city, wins] : perCity) total += wins;
  m->winCountSh = of("1");
  m->winCountHz = of("2");
  m->winCountEs = of("3");
  m->winCountTtl = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  m->matchCount = d.MatchCount;
  m->introducedBy = d.intorducedBy;
  // The list is created even when the reply names no avatars, so a fetched record has an empty
  // list and not a null one.
  m->unlockedAvatars = std::make_shared<std::vector<int32_t>>();
  for (const auto& u : d.UnlockedAvatars) m->unlockedAvatars->push_back(u.AvatarId);
  return m;
}
}  // namespace

void InternetServices::GetUserDataRoutine(int32_t userId,
                                          std::function<void(bool, std::shared_ptr<UserDataModel>)> callback) {
  Call(Endpoint::Profile, {Num(userId)}, {}, [callback](const HttpTransfer* t) {
    if (!t) return callback(false, nullptr);
    // The reply holds the player's details, so it goes through RedactedForLog before it is written
    // to the log.
    LogLine(RedactedForLog(t->body));
    UserDataResponse r;
    DecodeReply(t->body, r);
    if (r.code != 200) return callback(false, nullptr);
    auto record = MapProfile(r.data);
    LogLine(std::string("userDataModel.introducedBy :") + (record->introducedBy ? "True" : "False"));
    callback(true, record);
  });
}

void InternetServices::GetCities(std::function<void(bool, std::optional<std::vector<City>>)> callback) {
  GetInternetAccess([this, callback](int32_t access) {
    if (access == 1) return GetCitiesRoutine(callback);
    LogLine("Is not connected");
    callback(false, std::nullopt);
  });
}

void InternetServices::GetCitiesRoutine(std::function<void(bool, std::optional<std::vector<City>>)> callback) {
  Call(Endpoint::Cities, {}, {}, [callback](const HttpTransfer* t) {
    if (!t) {
      LogLine("timeout");
      return callback(false, std::nullopt);
    }
    CityDataResponse r;
    DecodeReply(t->body, r);
    if (r.code != 200) {
      LogLine("code is not 200");
      LogLine(RedactedForLog(t->body));
      return callback(false, std::nullopt);
    }
    callback(true, std::move(r.data));
  });
}

void InternetServices::InitializeMatch(int32_t user1, int32_t user2, std::string cityId, IntCallback callback,
                                       std::string key) {
  // Each lambda takes its own copies of the arguments and the callback, because the access answer
  // may come after this method has returned. The same pattern is used by the other gated methods.
  Gated([=, this] { InitializeMatchRoutine(user1, user2, cityId, callback, key); }, [=] { callback(false, -1); });
}

void InternetServices::InitializeMatchRoutine(int32_t user1, int32_t user2, std::string cityId,
                                              IntCallback callback, std::string key) {
  // Reduces the detailed answer to success or failure. Callers that need to tell one refusal from
  // another use StartMatchAnswer.
  StartMatchAnswer(user1, user2, std::move(cityId), [callback](int32_t code, int32_t matchId) {
    if (code == 200) return callback(true, matchId);
    callback(false, -1);
  }, std::move(key));
}

void InternetServices::StartMatchAnswer(int32_t user1, int32_t user2, std::string cityId,
                                        std::function<void(int32_t code, int32_t matchId)> callback, std::string key) {
  // The first user number goes out with a leading space ("UserId1=%205"), as the back end reads it.
  Call(Endpoint::StartMatch, {" " + Num(user1), Num(user2), cityId}, key, [callback](const HttpTransfer* t) {
            // The code 0 tells the caller that there was no reply at all. Otherwise it gets the
            // body's code or, failing that, the HTTP status: an error page with status 502 arrives
            // as 502 and match number -1. A 200 reply whose body names no code stays at 0, so it
            // does not pass for a started match.
            if (!t) return callback(0, -1);
            LogLine(RedactedForLog(t->body));
            MatchDataResponse r;
            DecodeReply(t->body, r);
            // A reply whose body names no code (a proxy's error page) is answered by its HTTP status.
            if (r.code == 0 && t->status > 0 && t->status != 200) r.code = static_cast<int32_t>(t->status);
            LogLine(std::to_string(r.code));
            callback(r.code, r.code == 200 ? r.data.MatchId : -1);
          });
}

namespace {
// The plain acknowledgement: success is code 200, nothing else is read.
std::function<void(const HttpTransfer*)> Acknowledge(InternetServices::BoolCallback callback, bool logBody,
                                                     const char* timeoutLine = nullptr) {
  // The reply's shape does not matter here, so AliasDataResponse serves for all these endpoints
  // and just its code is read. `timeoutLine` is kept as a bare pointer until the reply comes, so
  // it must be a string literal or something else that lives as long.
  return [callback = std::move(callback), logBody, timeoutLine](const HttpTransfer* t) {
    if (!t) {
      if (timeoutLine) LogLine(timeoutLine);
      return callback(false);
    }
    if (logBody) LogLine(RedactedForLog(t->body));
    AliasDataResponse r;
    DecodeReply(t->body, r);
    callback(r.code == 200);
  };
}
}  // namespace

void InternetServices::EndMatch(int32_t matchID, int32_t winnerID, BoolCallback callback, std::string key) {
  Gated([=, this] { EndMatchRoutine(matchID, winnerID, callback, key); }, [=] { callback(false); });
}

void InternetServices::EndMatchRoutine(int32_t matchID, int32_t winnerID, BoolCallback callback, std::string key) {
  // Shares the request with EndMatchPaid and leaves out the reward.
  FinishMatchCall(matchID, winnerID, [callback](bool ok, std::optional<int32_t>) { callback(ok); }, std::move(key));
}

void InternetServices::EndMatchPaid(int32_t matchID, int32_t winnerID, RewardCallback callback, std::string key) {
  Gated([=, this] { FinishMatchCall(matchID, winnerID, callback, key); }, [=] { callback(false, std::nullopt); });
}

// Success depends on the code alone. The reward is optional: a reply without one still reports the
// match as finished, and the empty value lets the caller tell "not stated" from a reward of 0.
void InternetServices::FinishMatchCall(int32_t matchID, int32_t winnerID, RewardCallback callback, std::string key) {
  auto done = [callback](const HttpTransfer* t) {
    if (!t) return callback(false, std::nullopt);
    MatchDataResponse r;
    DecodeReply(t->body, r);
    if (r.code != 200) return callback(false, std::nullopt);
    std::optional<int32_t> reward;
    // With exceptions switched off, a body that is not JSON gives a discarded value, which fails
    // the is_object test below.
    auto j = nlohmann::json::parse(t->body, nullptr, false);
    // The tests go from the outside in, since each lookup relies on the level above being an
    // object. A Reward written as text or with a fraction is treated as absent.
    if (j.is_object() && j.contains("data") && j["data"].is_object() && j["data"].contains("Reward") &&
        j["data"]["Reward"].is_number_integer())
      reward = j["data"]["Reward"].get<int32_t>();
    callback(true, reward);
  };
  Call(Endpoint::FinishMatch, {Num(matchID), Num(winnerID)}, key, std::move(done));
}

void InternetServices::RefundMatch(int32_t matchID, RefundCallback callback, std::string key) {
  Gated([=, this] { RefundMatchRoutine(matchID, callback, key); }, [=] { callback(0, 0); });
}

// Passes on the reply's code with the refunded amount. The amount is 0 unless the code is 200, and
// a missing reply gives 0 for both, so the code has to be looked at before the amount.
void InternetServices::RefundMatchRoutine(int32_t matchID, RefundCallback callback, std::string key) {
  Call(Endpoint::RefundMatch, {Num(matchID), Num(OwnId())}, key, [callback](const HttpTransfer* t) {
    if (!t) return callback(0, 0);
    RefundResponse r;
    DecodeReply(t->body, r);
    callback(r.code, r.code == 200 ? r.data.Refund : 0);
  });
}

void InternetServices::SetUserAlias(std::string alias, BoolCallback callback, std::string key) {
  Gated([=, this] { SetUserAliasRoutine(alias, callback, key); }, [=] { callback(false); });
}

// Leaves the body out of the log by passing false for `logBody`.
void InternetServices::SetUserAliasRoutine(std::string alias, BoolCallback callback, std::string key) {
  Call(Endpoint::EditAlias, {Num(OwnId()), alias}, key,
          Acknowledge(std::move(callback), false));
}

void InternetServices::GetLeaderboard(std::string type, LeaderboardCallback callback) {
  Gated([=, this] { GetLeaderboardRoutine(type, callback); }, [=] { callback(false, std::nullopt, std::nullopt); });
}

void InternetServices::GetLeaderboardRoutine(std::string type, LeaderboardCallback callback) {
  Call(Endpoint::Leaderboard, {type, Num(OwnId())}, {},
          [callback](const HttpTransfer* t) {
            if (!t) return callback(false, std::nullopt, std::nullopt);
            LogLine(RedactedForLog(t->body));
            LeaderboardResponse r;
            DecodeReply(t->body, r);
            if (r.code != 200) return callback(false, std::nullopt, std::nullopt);
            callback(true, std::move(r.data.List), std::move(r.data.User));
          });
}

void InternetServices::BuyMarble(int32_t id, BoolCallback callback, std::string key) {
  Gated([=, this] { BuyMarbleRoutine(id, callback, key); }, [=] { callback(false); });
}

void InternetServices::BuyMarbleRoutine(int32_t id, BoolCallback callback, std::string key) {
  // Buying goes out as adding the avatar number to the player's unlocked ones; choosing the avatar
  // in use is a separate call, SaveNewAvatarRoutine.
  Call(Endpoint::SaveUnlockedAvatar, {Num(OwnId()), Num(id)}, key,
          Acknowledge(std::move(callback), true, "Buy Timeout"));
}

void InternetServices::SaveNewAvatar(int32_t id, BoolCallback callback, std::string key) {
  Gated([=, this] { SaveNewAvatarRoutine(id, callback, key); }, [=] { callback(false); });
}

void InternetServices::SaveNewAvatarRoutine(int32_t id, BoolCallback callback, std::string key) {
  Call(Endpoint::UpdateAvatar, {Num(OwnId()), Num(id)}, key,
          Acknowledge(std::move(callback), true));
}

void InternetServices::GetFriends(std::function<void(bool, std::optional<std::vector<FriendData>>)> callback) {
  Gated([=, this] { GetFriendsRoutine(callback); }, [=] { callback(false, std::nullopt); });
}

void InternetServices::GetFriendsRoutine(
    std::function<void(bool, std::optional<std::vector<FriendData>>)> callback) {
  Call(Endpoint::Friends, {Num(OwnId())}, {}, [callback](const HttpTransfer* t) {
    if (!t) return callback(false, std::nullopt);
    LogLine(RedactedForLog(t->body));
    FriendResponse r;
    DecodeReply(t->body, r);
    if (r.code != 200) return callback(false, std::nullopt);
    callback(true, std::move(r.data.List));
  });
}

void InternetServices::SendFriendRequest(int32_t id, FriendRequestCallback callback, std::string key) {
  Gated([=, this] { SendFriendRequestRoutine(id, callback, key); }, [=] { callback(false, -1, 0); });
}

// The callback's third value explains a refusal: a reply with code 409 gives false, -1 and 409. It
// is 0 after success and also when no reply came, so the first value has to be read before it.
void InternetServices::SendFriendRequestRoutine(int32_t id, FriendRequestCallback callback, std::string key) {
  Call(Endpoint::FriendRequest, {Num(OwnId()), Num(id)}, key, [callback](const HttpTransfer* t) {
    if (!t) return callback(false, -1, 0);
    LogLine(RedactedForLog(t->body));
    FriendRequestResponse r;
    DecodeReply(t->body, r);
    if (r.code != 200) return callback(false, -1, r.code);
    callback(true, r.data.FriendshipId, 0);
  });
}

void InternetServices::SendFriendResponse(int32_t id, int32_t state, BoolCallback callback, std::string key) {
  Gated([=, this] { SendFriendResponseRoutine(id, state, callback, key); }, [=] { callback(false); });
}

// `id` is the number of the friendship, as SendFriendRequest returned it, and not a user number.
void InternetServices::SendFriendResponseRoutine(int32_t id, int32_t state, BoolCallback callback,
                                                 std::string key) {
  Call(Endpoint::RespondFriendship, {Num(id), Num(state)}, key,
          Acknowledge(std::move(callback), true));
}

void InternetServices::GetPushID(int32_t id, PushIdCallback callback) {
  Gated([=, this] { GetPushIDRoutine(id, callback); }, [=] { callback(false, false, std::nullopt); });
}

// There are three outcomes. Code 200 gives true, false and the identifier; code 503 gives true and
// true without an identifier, so the call counts as answered; anything else gives false, false and
// nothing.
void InternetServices::GetPushIDRoutine(int32_t id, PushIdCallback callback) {
  Call(Endpoint::GetPushId, {Num(id)}, {}, [callback](const HttpTransfer* t) {
    if (!t) return callback(false, false, std::nullopt);
    PushIdResponse r;
    DecodeReply(t->body, r);
    if (r.code == 200) return callback(true, false, r.data.FirebaseId);
    if (r.code == 503) return callback(true, true, std::nullopt);
    callback(false, false, std::nullopt);
  });
}

void InternetServices::SetPushID(int32_t userID, std::string pushID, BoolCallback callback, std::string key) {
  Gated([=, this] { SetPushIDRoutine(userID, pushID, callback, key); }, [=] { callback(false); });
}

void InternetServices::SetPushIDRoutine(int32_t userID, std::string pushID, BoolCallback callback,
                                        std::string key) {
  Call(Endpoint::SetPushId, {Num(userID), pushID}, key,
          Acknowledge(std::move(callback), false));
}

void InternetServices::SetOnlineStatus(int32_t userID, int32_t status, BoolCallback callback, std::string key) {
  Gated([=, this] { SetOnlineStatusRoutine(userID, status, callback, key); }, [=] { callback(false); });
}

void InternetServices::SetOnlineStatusRoutine(int32_t userID, int32_t status, BoolCallback callback,
                                              std::string key) {
  Call(Endpoint::SetPlayerStatus, {Num(userID), Num(status)}, key,
          Acknowledge(std::move(callback), false));
}

// Fetches the whole configuration list and picks one entry from it, so each call costs a request.
// The first entry with the wanted key wins. An empty answer covers both a failed request and a key
// that is not in the list.
void InternetServices::ConfigValue(const char* key, std::function<void(std::optional<std::string>)> done) {
  // Copied into a string because the reply arrives after this method returns, when the caller's
  // pointer may no longer be valid.
  std::string wanted = key;
  Call(Endpoint::Configs, {}, {}, [wanted, done = std::move(done)](const HttpTransfer* t) {
    if (!t) return done(std::nullopt);
    ConfigsResponse r;
    DecodeReply(t->body, r);
    if (r.code != 200) return done(std::nullopt);
    for (const auto& entry : r.data)
      if (entry.ConfigKey == wanted) return done(entry.ConfigVal);
    done(std::nullopt);
  });
}

void InternetServices::GetAppVersion(TextCallback callback) {
  Gated([=, this] { GetAppVersionRoutine(callback); }, [=] { callback(false, std::nullopt); });
}

void InternetServices::GetAppVersionRoutine(TextCallback callback) {
  ConfigValue("AppVersion", [callback](std::optional<std::string> v) {
    if (!v) return callback(false, std::nullopt);
    LogLine("CURRENT ONLINE APP VERSION : " + *v);
    callback(true, v);
  });
}

void InternetServices::GetServerIP(TextCallback callback) {
  Gated([=, this] { GetServerIPRoutine(callback); }, [=] { callback(false, std::nullopt); });
}

void InternetServices::GetServerIPRoutine(TextCallback callback) {
  ConfigValue("ServerIP", [callback](std::optional<std::string> v) {
    if (!v) return callback(false, std::nullopt);
    LogLine("CURRENT ONLINE SERVER IP : " + *v);
    callback(true, v);
  });
}

void InternetServices::GetVoucherCoinCount(IntCallback callback) {
  Gated([=, this] { GetVoucherCoinCountRoutine(callback); }, [=] { callback(false, -1); });
}

// A configured "50" gives true and 50. The value -1 doubles as "no amount", so a configured "-1"
// parses correctly and is still reported as a failure.
void InternetServices::GetVoucherCoinCountRoutine(IntCallback callback) {
  ConfigValue("IntroducedBy", [callback](std::optional<std::string> v) {
    int32_t coins = -1;
    if (!v) return callback(false, -1);
    if (!ParseInt32(v, coins)) {
      LogError("voucher coins are not a whole number: \"" + *v + "\"");
      return callback(false, -1);
    }
    LogLine("Current coin for voucher : " + std::to_string(coins));
    if (coins == -1) return callback(false, -1);
    callback(true, coins);
  });
}

void InternetServices::SetIntroducedBy(int32_t userID, int32_t friendID, BoolCallback callback,
                                       std::string key) {
  Gated([=, this] { SetIntroducedByRoutine(userID, friendID, callback, key); }, [=] { callback(false); });
}

void InternetServices::SetIntroducedByRoutine(int32_t userID, int32_t friendID, BoolCallback callback,
                                              std::string key) {
  Call(Endpoint::SetIntroducedBy, {Num(userID), Num(friendID)}, key,
          Acknowledge(std::move(callback), false));
}

void InternetServices::GetDailyReward(int32_t userId, DailyRewardCallback callback, std::string key) {
  Gated([=, this] { GetDailyRewardRoutine(userId, callback, key); }, [=] { callback(false, std::nullopt, kSmallestTime); });
}

// Answers with a success flag, the rewards if some were granted now, and the time of the latest
// reward. The body is decoded twice because its `data` has a different shape for 200 and 503: the
// first pass reads just the code, and the second uses the matching type.
void InternetServices::GetDailyRewardRoutine(int32_t userId, DailyRewardCallback callback, std::string key) {
  Call(Endpoint::DailyReward, {Num(userId)}, key, [this, callback](const HttpTransfer* t) {
    if (!t) return callback(false, std::nullopt, kSmallestTime);
    AliasDataResponse head;
    DecodeReply(t->body, head);
    // Code 503 carries the date and time of the last reward. It is passed on as a success without
    // a reward list, so the caller can work out the waiting time from it.
    if (head.code == 503) {
      DailyRewardResponseFail r;
      DecodeReply(t->body, r);
      const auto& row = r.data.error.row;
      std::string joined = row.Date.value_or("") + " " + row.Time.value_or("");
      WallMicros last;
      // The two presence tests come before the parse, since value_or turns a missing part into an
      // empty text that serves only for the log line. A time that cannot be read makes the whole
      // call a failure.
      if (!row.Date || !row.Time || !ParseLocalDateTime(joined, last)) {
        LogError("the last daily reward's time is not a date and time: \"" + joined + "\"");
        return callback(false, std::nullopt, kSmallestTime);
      }
      return callback(true, std::nullopt, last);
    }
    if (head.code == 200) {
      DailyRewardResponseSuc r;
      DecodeReply(t->body, r);
      // The reward was granted just now, so this client's wall clock supplies the time; the 503
      // branch takes it from the reply instead.
      return callback(true, std::move(r.data.List), WallNow());
    }
    callback(false, std::nullopt, kSmallestTime);
  });
}

void InternetServices::GetDailyRewardInterval(std::function<void(bool, WallMicros)> callback) {
  Gated([=, this] { GetDailyRewardIntervalRoutine(callback); }, [=] { callback(false, 0); });
}

void InternetServices::GetDailyRewardIntervalRoutine(std::function<void(bool, WallMicros)> callback) {
  ConfigValue("RewardsHours", [callback](std::optional<std::string> v) {
    int32_t hours = 0;
    if (!v) return callback(false, 0);
    if (!ParseInt32(v, hours)) {
      LogError("the daily reward interval is not a whole number of hours: \"" + *v + "\"");
      return callback(false, 0);
    }
    // Widened before multiplying, because the result does not fit 32 bits: 24 hours are 24 * 3600
    // * 1,000,000 = 86,400,000,000 microseconds.
    callback(true, static_cast<WallMicros>(hours) * 3600 * 1'000'000);
  });
}

void InternetServices::GetCampaign(CampaignCallback callback) {
  Gated([=, this] { GetCampaignRoutine(callback); }, [=] { callback(false, std::nullopt, std::nullopt); });
}

// Works in two steps, first the campaign list and then the picture of its first entry. Once the
// entry is known the answer is true, and a picture that fails to arrive or to decode just leaves
// the last value empty.
void InternetServices::GetCampaignRoutine(CampaignCallback callback) {
  Call(Endpoint::Campaigns, {}, {}, [this, callback](const HttpTransfer* t) {
    if (!t) return callback(false, std::nullopt, std::nullopt);
    CampaignResponse r;
    DecodeReply(t->body, r);
    LogLine("CAMPAIGN DATA : " + RedactedForLog(t->body));
    if (r.code != 200 || r.data.empty()) return callback(false, std::nullopt, std::nullopt);
    // Copied out of the reply, because `r` is gone by the time the picture has been downloaded.
    CampaignData entry = r.data.front();
    HttpRequestOptions options;
    // pictureTimeOut is in microseconds and the option is in milliseconds, hence the division by
    // 1000.
    options.timeoutMs = static_cast<long>(pictureTimeOut / 1000);
    auto download = transport.Send(entry.Url, options);
    WallMicros start = WallNow();
    // The transport runs this function again on later steps until it returns true. Each path that
    // returns true has called the callback once, and returning false just waits for another step.
    transport.Start([this, download, start, entry, callback]() {
      // A download that has finished is used even if it is noticed after the limit; the clock
      // matters only while it is still running.
      bool expired = !download->finished && WallNow() - start >= pictureTimeOut;
      if (!download->finished && !expired) return false;
      if (expired || download->transportError || download->status >= 400) {
        callback(true, entry, std::nullopt);
        return true;
      }
      // Statuses below 400 come this far, redirects included, so it is the decoding that decides
      // whether the body really is a picture.
      std::optional<Picture> picture = DecodePicture(download->body);
      if (!picture) {
        LogError("the campaign picture is not an image");
        callback(true, entry, std::nullopt);
        return true;
      }
      LogLine("GOT CAMPAIGN DATA AND PICTURE");
      callback(true, entry, picture);
      return true;
    });
  });
}

}  // namespace backend
