#include "backend/InternetServices.h"

#include <SDL_image.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "backend/BackendLog.h"
#include "backend/PercentEncoding.h"
#include "backend/UserManager.h"
#include "platform/app/BuildSettings.h"
#include "platform/core/Engine.h"
#include "platform/core/IoPollers.h"
#include "platform/storage/DeviceId.h"

namespace backend {

InternetServices* InternetServices::instance = nullptr;

namespace {
WallMicros SystemNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Num(int64_t n) { return std::to_string(n); }

bool ParseInt32(const std::optional<std::string>& text, int32_t& out) {
  if (!text || text->empty()) return false;
  const std::string& s = *text;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (s[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]";
}

// Splits "host", "host:port" or "[v6]:port".
void SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  host = text;
  port.clear();
  if (!text.empty() && text[0] == '[') {
    auto close = text.find(']');
    if (close != std::string::npos) {
      host = text.substr(0, close + 1);
      if (close + 2 < text.size() && text[close + 1] == ':') port = text.substr(close + 2);
    }
    return;
  }
  auto colon = text.rfind(':');
  if (colon != std::string::npos && text.find(':') == colon) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
}

bool AnyInterfaceUp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING)) up = true;
  }
  freeifaddrs(list);
  return up;
}

// Reply bodies go to the log whole, except the device identifier a profile carries in "UDID":
// it is the device's credential with the back end.
std::string ForLog(const std::string& body) {
  std::string out = body;
  const std::string member = "\"UDID\"";
  for (size_t at = out.find(member); at != std::string::npos; at = out.find(member, at + member.size())) {
    size_t i = at + member.size();
    while (i < out.size() && (out[i] == ' ' || out[i] == ':')) ++i;
    if (i >= out.size() || out[i] != '"') continue;
    size_t end = i + 1;
    while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
    if (end >= out.size()) break;
    out.replace(i, end - i + 1, "\"(hidden)\"");
  }
  return out;
}

std::string EnsureKey(std::string key) { return key.empty() ? InternetServices::NewIdempotencyKey() : key; }
}  // namespace

InternetServices::InternetServices() : http(std::make_unique<HttpClient>()), wallClock(SystemNow) {
  instance = this;
}

InternetServices::~InternetServices() {
  if (pollerId) platform::IoPollers::Get().Unregister(pollerId);
  if (instance == this) instance = nullptr;
}

void InternetServices::Awake() {
  instance = this;
  if (platform::Engine::Current()) wallClock = [] { return platform::Engine::Get().clock().WallClock(); };
  if (!pollerId)
    pollerId = platform::IoPollers::Get().Register({[this] { PollIo(); }, [this] { return http->HasInFlight(); }});
}

void InternetServices::Start() { Configure(FromBuildSettings()); }

void InternetServices::Update() { StepRoutines(); }

void InternetServices::OnDestroy() {
  if (pollerId) platform::IoPollers::Get().Unregister(pollerId);
  pollerId = 0;
}

InternetSettings InternetServices::FromBuildSettings() {
  const auto& b = platform::BuildSettings::Current();
  InternetSettings s;
  s.isEnglish = b.language != "fa";
  s.globalBaseAddress = b.baseAddressEn;
  s.iranBaseAddress = b.baseAddressFa;
  s.probeHost = b.probeHost;
  s.deviceId = platform::DeviceId::Get();
  return s;
}

void InternetServices::Configure(const InternetSettings& s) {
  settings = s;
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

void InternetServices::SetWallClock(std::function<WallMicros()> clock) {
  wallClock = clock ? std::move(clock) : std::function<WallMicros()>(SystemNow);
}
WallMicros InternetServices::WallNow() const { return wallClock(); }
void InternetServices::SetNetworkReachable(std::function<bool()> reachable) {
  networkReachable = std::move(reachable);
}

std::string InternetServices::NewIdempotencyKey() {
  static std::mt19937_64 rng{std::random_device{}()};
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

std::string InternetServices::AddressOf(const std::string& pathAndQuery) const {
  return currentBaseAddress + pathAndQuery;
}

int32_t InternetServices::OwnId() { return UserManager::instance ? UserManager::instance->userID : 0; }

void InternetServices::StartRoutine(Step step) { starting.push_back(std::move(step)); }

void InternetServices::PollIo() { http->Poll(); }

void InternetServices::Tick() {
  PollIo();
  StepRoutines();
}

void InternetServices::StepRoutines() {
  // Routines started during this frame (by answers below, or by callers earlier in the frame)
  // take their first look on the next frame.
  std::vector<Step> current;
  current.swap(routines);
  std::vector<Step> still;
  for (auto& step : current)
    if (!step()) still.push_back(std::move(step));
  for (auto& step : starting) still.push_back(std::move(step));
  starting.clear();
  routines.swap(still);
}

void InternetServices::WaitForIo(int ms) { http->WaitForActivity(ms); }
bool InternetServices::HasWork() const { return !routines.empty() || !starting.empty(); }

void InternetServices::Request(const std::string& pathAndQuery, const std::string* idempotencyKey,
                               std::function<void(const HttpTransfer*)> done, WallMicros limit) {
  HttpRequestOptions options;
  options.headers.push_back("X-Korvish-Device: " + settings.deviceId);
  if (idempotencyKey) options.headers.push_back("Idempotency-Key: " + *idempotencyKey);
  // The transport's own cap only reclaims sockets of replies nobody waits for any more.
  options.timeoutMs = static_cast<long>(limit / 1000) + 60'000;
  auto transfer = http->Get(AddressOf(pathAndQuery), options);
  WallMicros sendTime = WallNow();
  StartRoutine([this, transfer, sendTime, limit, done = std::move(done)]() {
    if (transfer->finished) {
      done(transfer.get());
      return true;
    }
    if (WallNow() >= sendTime + limit) {
      done(nullptr);
      return true;
    }
    return false;
  });
}

// ---- connectivity -------------------------------------------------------------------------

void InternetServices::GetInternetAccess(std::function<void(int32_t)> callback) {
  callback(1);
  LogLine("CALLING INTERNET FUNCTION");
}

std::string InternetServices::ProbeUrl() const {
  std::string host, port;
  if (!settings.probeHost.empty()) {
    SplitHostPort(settings.probeHost, host, port);
  } else {
    CURLU* u = curl_url();
    char* h = nullptr;
    char* p = nullptr;
    if (curl_url_set(u, CURLUPART_URL, currentBaseAddress.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK) {
      host = h;
      if (curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK) port = p;
    }
    curl_free(h);
    curl_free(p);
    curl_url_cleanup(u);
  }
  if (host.empty()) return {};
  return "http://" + host + ":" + (port.empty() ? "80" : port) + "/";
}

// The ping: a TCP connect to the probe host, its reply time being the time to connect. It ends
// by itself within its own bound of `timeOut`.
void InternetServices::Ping(std::function<void(int32_t)> onFinished, bool withTimeOut) {
  std::string url = ProbeUrl();
  std::shared_ptr<HttpTransfer> transfer;
  if (url.empty()) {
    transfer = std::make_shared<HttpTransfer>();
    transfer->finished = transfer->transportError = true;  // a probe that cannot run: not connected
  } else {
    HttpRequestOptions options;
    options.connectOnly = true;
    options.timeoutMs = static_cast<long>(timeOut / 1000);
    transfer = http->Get(url, options);
  }
  WallMicros start = WallNow();
  StartRoutine([this, transfer, start, withTimeOut, onFinished = std::move(onFinished)]() {
    int32_t time = -1;
    if (transfer->finished && !transfer->transportError && transfer->connectSeconds >= 0)
      time = static_cast<int32_t>(std::lround(transfer->connectSeconds * 1000.0));
    LogLine(std::to_string(time));
    if (transfer->finished) {
      if (time == -1) {
        LogLine("Not connected 2nd");
        onFinished(2);
      } else {
        LogLine("connected!");
        onFinished(1);
      }
      return true;
    }
    if (withTimeOut && WallNow() - start >= timeOut) {
      onFinished(2);
      return true;
    }
    return false;
  });
}

void InternetServices::GetInternetAccessRoutine(std::function<void(int32_t)> callback) {
  Ping(std::move(callback), true);
}

void InternetServices::TestInternetAccess(BoolCallback callback) {
  std::string host, port;
  if (!settings.probeHost.empty()) SplitHostPort(settings.probeHost, host, port);
  bool reachable;
  if (networkReachable)
    reachable = networkReachable();
  else
    reachable = IsLoopbackHost(host.empty() ? ProbeUrl().substr(7) : host) || AnyInterfaceUp();
  if (!reachable) {
    LogLine("Not connected 1st");
    callback(false);
    return;
  }
  TestInternetAccessRoutine(std::move(callback));
}

void InternetServices::TestInternetAccessRoutine(BoolCallback callback) {
  Ping([callback = std::move(callback)](int32_t answer) { callback(answer == 1); }, false);
}

// ---- endpoints ------------------------------------------------------------------------------

void InternetServices::InitializeUserData(IntCallback callback, std::string key) {
  InitializeUserDataRoutine(std::move(callback), std::move(key));
}

void InternetServices::InitializeUserDataRoutine(IntCallback callback, std::string key) {
  key = EnsureKey(key);
  Request("init?UDID=" + PercentEncode(settings.deviceId), &key, [callback](const HttpTransfer* t) {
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
std::shared_ptr<UserDataModel> MapProfile(const UserInfoData& d) {
  auto m = std::make_shared<UserDataModel>();
  m->userID = d.UserInfo.UserId;
  m->udID = d.UserInfo.UDID;
  m->email = d.UserInfo.Email;
  m->alias = d.UserInfo.Alias;
  m->currencyCount = d.UserInfo.Coins;
  m->xp = d.UserInfo.xp;
  m->avatarID = d.UserInfo.AvatarId;
  int32_t counters[3] = {0, 0, 0};
  for (const auto& entry : d.MatchData) {
    int index = entry.CityId == "1" ? 0 : entry.CityId == "2" ? 1 : entry.CityId == "3" ? 2 : -1;
    if (index < 0) continue;
    int32_t wins = 0;
    if (!ParseInt32(entry.Wins, wins)) {
      LogError("wins of city " + entry.CityId + " are not a whole number: \"" + entry.Wins + "\"; counted as 0");
      wins = 0;
    }
    counters[index] = wins;
  }
  m->winCountSh = counters[0];
  m->winCountHz = counters[1];
  m->winCountEs = counters[2];
  m->winCountTtl = counters[0] + counters[1] + counters[2];
  m->matchCount = d.MatchCount;
  m->introducedBy = d.intorducedBy;
  m->unlockedAvatars = std::make_shared<std::vector<int32_t>>();
  for (const auto& u : d.UnlockedAvatars) m->unlockedAvatars->push_back(u.AvatarId);
  return m;
}
}  // namespace

void InternetServices::GetUserDataRoutine(int32_t userId,
                                          std::function<void(bool, std::shared_ptr<UserDataModel>)> callback) {
  Request("profile?UserId=" + Num(userId), nullptr, [callback](const HttpTransfer* t) {
    if (!t) return callback(false, nullptr);
    LogLine(ForLog(t->body));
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
  Request("cities", nullptr, [callback](const HttpTransfer* t) {
    if (!t) {
      LogLine("timeout");
      return callback(false, std::nullopt);
    }
    CityDataResponse r;
    DecodeReply(t->body, r);
    if (r.code != 200) {
      LogLine("code is not 200");
      LogLine(ForLog(t->body));
      return callback(false, std::nullopt);
    }
    callback(true, std::move(r.data));
  });
}

// The gate pattern of every public operation: the routine on 1, the failure values otherwise.
#define KV_GATED(routineCall, failureCall)              \
  GetInternetAccess([=, this](int32_t access) mutable { \
    if (access == 1) return routineCall;                \
    return failureCall;                                 \
  })

void InternetServices::InitializeMatch(int32_t user1, int32_t user2, std::string cityId, IntCallback callback,
                                       std::string key) {
  KV_GATED(InitializeMatchRoutine(user1, user2, cityId, callback, key), callback(false, -1));
}

void InternetServices::InitializeMatchRoutine(int32_t user1, int32_t user2, std::string cityId,
                                              IntCallback callback, std::string key) {
  key = EnsureKey(key);
  Request(EncodeKeyPiece("startmatch?UserId1= ") + Num(user1) + "&UserId2=" + Num(user2) +
              "&CityId=" + PercentEncode(cityId),
          &key, [callback](const HttpTransfer* t) {
            if (!t) return callback(false, -1);
            LogLine(ForLog(t->body));
            MatchDataResponse r;
            DecodeReply(t->body, r);
            LogLine(std::to_string(r.code));
            if (r.code == 200) return callback(true, r.data.MatchId);
            callback(false, -1);
          });
}

namespace {
// The plain acknowledgement: success is code 200, nothing else is read.
std::function<void(const HttpTransfer*)> Acknowledge(InternetServices::BoolCallback callback, bool logBody,
                                                     const char* timeoutLine = nullptr) {
  return [callback = std::move(callback), logBody, timeoutLine](const HttpTransfer* t) {
    if (!t) {
      if (timeoutLine) LogLine(timeoutLine);
      return callback(false);
    }
    if (logBody) LogLine(ForLog(t->body));
    AliasDataResponse r;
    DecodeReply(t->body, r);
    callback(r.code == 200);
  };
}
}  // namespace

void InternetServices::EndMatch(int32_t matchID, int32_t winnerID, BoolCallback callback, std::string key,
                                std::string moves) {
  KV_GATED(EndMatchRoutine(matchID, winnerID, callback, key, moves), callback(false));
}

void InternetServices::EndMatchRoutine(int32_t matchID, int32_t winnerID, BoolCallback callback, std::string key,
                                       std::string moves) {
  key = EnsureKey(key);
  std::string query = "finishmatch?MatchId=" + Num(matchID) + "&Winner=" + Num(winnerID);
  if (!moves.empty()) query += "&Moves=" + PercentEncode(moves);
  Request(query, &key,
          [callback](const HttpTransfer* t) {
            if (!t) return callback(false);
            MatchDataResponse r;
            DecodeReply(t->body, r);
            callback(r.code == 200);
          });
}

void InternetServices::SetUserAlias(std::string alias, BoolCallback callback, std::string key) {
  KV_GATED(SetUserAliasRoutine(alias, callback, key), callback(false));
}

void InternetServices::SetUserAliasRoutine(std::string alias, BoolCallback callback, std::string key) {
  key = EnsureKey(key);
  Request("editalias?UserId=" + Num(OwnId()) + "&Alias=" + PercentEncode(alias), &key,
          Acknowledge(std::move(callback), false));
}

void InternetServices::GetLeaderboard(std::string type, LeaderboardCallback callback) {
  KV_GATED(GetLeaderboardRoutine(type, callback), callback(false, std::nullopt, std::nullopt));
}

void InternetServices::GetLeaderboardRoutine(std::string type, LeaderboardCallback callback) {
  Request("leaderboard?t=" + PercentEncode(type) + "&UserId=" + Num(OwnId()), nullptr,
          [callback](const HttpTransfer* t) {
            if (!t) return callback(false, std::nullopt, std::nullopt);
            LogLine(ForLog(t->body));
            LeaderboardResponse r;
            DecodeReply(t->body, r);
            if (r.code != 200) return callback(false, std::nullopt, std::nullopt);
            callback(true, std::move(r.data.List), std::move(r.data.User));
          });
}

void InternetServices::BuyMarble(int32_t id, BoolCallback callback, std::string key) {
  KV_GATED(BuyMarbleRoutine(id, callback, key), callback(false));
}

void InternetServices::BuyMarbleRoutine(int32_t id, BoolCallback callback, std::string key) {
  key = EnsureKey(key);
  Request("savedunlockedavatars?UserId=" + Num(OwnId()) + "&AvatarId=" + Num(id), &key,
          Acknowledge(std::move(callback), true, "Buy Timeout"));
}

void InternetServices::SaveNewAvatar(int32_t id, BoolCallback callback, std::string key) {
  KV_GATED(SaveNewAvatarRoutine(id, callback, key), callback(false));
}

void InternetServices::SaveNewAvatarRoutine(int32_t id, BoolCallback callback, std::string key) {
  key = EnsureKey(key);
  Request("updateavatar?UserId=" + Num(OwnId()) + "&AvatarId=" + Num(id), &key,
          Acknowledge(std::move(callback), true));
}

void InternetServices::GetFriends(std::function<void(bool, std::optional<std::vector<FriendData>>)> callback) {
  KV_GATED(GetFriendsRoutine(callback), callback(false, std::nullopt));
}

void InternetServices::GetFriendsRoutine(
    std::function<void(bool, std::optional<std::vector<FriendData>>)> callback) {
  Request("friends?UserId=" + Num(OwnId()), nullptr, [callback](const HttpTransfer* t) {
    if (!t) return callback(false, std::nullopt);
    LogLine(ForLog(t->body));
    FriendResponse r;
    DecodeReply(t->body, r);
    if (r.code != 200) return callback(false, std::nullopt);
    callback(true, std::move(r.data.List));
  });
}

void InternetServices::SendFriendRequest(int32_t id, BoolCallback callback, std::string key) {
  KV_GATED(SendFriendRequestRoutine(id, callback, key), callback(false));
}

void InternetServices::SendFriendRequestRoutine(int32_t id, BoolCallback callback, std::string key) {
  key = EnsureKey(key);
  Request("friendrequest?UserId1=" + Num(OwnId()) + "&UserId2=" + Num(id), &key,
          Acknowledge(std::move(callback), true));
}

void InternetServices::SendFriendResponse(int32_t id, int32_t state, BoolCallback callback, std::string key) {
  KV_GATED(SendFriendResponseRoutine(id, state, callback, key), callback(false));
}

void InternetServices::SendFriendResponseRoutine(int32_t id, int32_t state, BoolCallback callback,
                                                 std::string key) {
  key = EnsureKey(key);
  Request("respondfriendshiprequest?FriendshipId=" + Num(id) + "&State=" + Num(state), &key,
          Acknowledge(std::move(callback), true));
}

void InternetServices::GetPushID(int32_t id, PushIdCallback callback) {
  KV_GATED(GetPushIDRoutine(id, callback), callback(false, false, std::nullopt));
}

void InternetServices::GetPushIDRoutine(int32_t id, PushIdCallback callback) {
  Request("getfirebaseid?UserId=" + Num(id), nullptr, [callback](const HttpTransfer* t) {
    if (!t) return callback(false, false, std::nullopt);
    PushIdResponse r;
    DecodeReply(t->body, r);
    if (r.code == 200) return callback(true, false, r.data.FirebaseId);
    if (r.code == 503) return callback(true, true, std::nullopt);
    callback(false, false, std::nullopt);
  });
}

void InternetServices::SetPushID(int32_t userID, std::string pushID, BoolCallback callback, std::string key) {
  KV_GATED(SetPushIDRoutine(userID, pushID, callback, key), callback(false));
}

void InternetServices::SetPushIDRoutine(int32_t userID, std::string pushID, BoolCallback callback,
                                        std::string key) {
  key = EnsureKey(key);
  Request("setfirebaseid?UserId=" + Num(userID) + "&Firebaseid=" + PercentEncode(pushID), &key,
          Acknowledge(std::move(callback), false));
}

void InternetServices::SetOnlineStatus(int32_t userID, int32_t status, BoolCallback callback, std::string key) {
  KV_GATED(SetOnlineStatusRoutine(userID, status, callback, key), callback(false));
}

void InternetServices::SetOnlineStatusRoutine(int32_t userID, int32_t status, BoolCallback callback,
                                              std::string key) {
  key = EnsureKey(key);
  Request("setplayerstatus?UserId=" + Num(userID) + "&Status=" + Num(status), &key,
          Acknowledge(std::move(callback), false));
}

void InternetServices::ConfigValue(const char* key, std::function<void(std::optional<std::string>)> done) {
  std::string wanted = key;
  Request("configs", nullptr, [wanted, done = std::move(done)](const HttpTransfer* t) {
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
  KV_GATED(GetAppVersionRoutine(callback), callback(false, std::nullopt));
}

void InternetServices::GetAppVersionRoutine(TextCallback callback) {
  ConfigValue("AppVersion", [callback](std::optional<std::string> v) {
    if (!v) return callback(false, std::nullopt);
    LogLine("CURRENT ONLINE APP VERSION : " + *v);
    callback(true, v);
  });
}

void InternetServices::GetServerIP(TextCallback callback) {
  KV_GATED(GetServerIPRoutine(callback), callback(false, std::nullopt));
}

void InternetServices::GetServerIPRoutine(TextCallback callback) {
  ConfigValue("ServerIP", [callback](std::optional<std::string> v) {
    if (!v) return callback(false, std::nullopt);
    LogLine("CURRENT ONLINE SERVER IP : " + *v);
    callback(true, v);
  });
}

void InternetServices::GetVoucherCoinCount(IntCallback callback) {
  KV_GATED(GetVoucherCoinCountRoutine(callback), callback(false, -1));
}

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
  KV_GATED(SetIntroducedByRoutine(userID, friendID, callback, key), callback(false));
}

void InternetServices::SetIntroducedByRoutine(int32_t userID, int32_t friendID, BoolCallback callback,
                                              std::string key) {
  key = EnsureKey(key);
  Request("setintroducedby?UserId=" + Num(userID) + "&FriendUserId=" + Num(friendID), &key,
          Acknowledge(std::move(callback), false));
}

void InternetServices::GetDailyReward(int32_t userId, DailyRewardCallback callback, std::string key) {
  KV_GATED(GetDailyRewardRoutine(userId, callback, key), callback(false, std::nullopt, kSmallestTime));
}

void InternetServices::GetDailyRewardRoutine(int32_t userId, DailyRewardCallback callback, std::string key) {
  key = EnsureKey(key);
  Request("dailyrewardt?UserId=" + Num(userId), &key, [this, callback](const HttpTransfer* t) {
    if (!t) return callback(false, std::nullopt, kSmallestTime);
    AliasDataResponse head;
    DecodeReply(t->body, head);
    if (head.code == 503) {
      DailyRewardResponseFail r;
      DecodeReply(t->body, r);
      const auto& row = r.data.error.row;
      std::string joined = row.Date.value_or("") + " " + row.Time.value_or("");
      WallMicros last;
      if (!row.Date || !row.Time || !ParseLocalDateTime(joined, last)) {
        LogError("the last daily reward's time is not a date and time: \"" + joined + "\"");
        return callback(false, std::nullopt, kSmallestTime);
      }
      return callback(true, std::nullopt, last);
    }
    if (head.code == 200) {
      DailyRewardResponseSuc r;
      DecodeReply(t->body, r);
      return callback(true, std::move(r.data.List), WallNow());
    }
    callback(false, std::nullopt, kSmallestTime);
  });
}

void InternetServices::GetDailyRewardInterval(std::function<void(bool, WallMicros)> callback) {
  KV_GATED(GetDailyRewardIntervalRoutine(callback), callback(false, 0));
}

void InternetServices::GetDailyRewardIntervalRoutine(std::function<void(bool, WallMicros)> callback) {
  ConfigValue("RewardsHours", [callback](std::optional<std::string> v) {
    int32_t hours = 0;
    if (!v) return callback(false, 0);
    if (!ParseInt32(v, hours)) {
      LogError("the daily reward interval is not a whole number of hours: \"" + *v + "\"");
      return callback(false, 0);
    }
    callback(true, static_cast<WallMicros>(hours) * 3600 * 1'000'000);
  });
}

void InternetServices::GetCampaign(CampaignCallback callback) {
  KV_GATED(GetCampaignRoutine(callback), callback(false, std::nullopt, std::nullopt));
}

void InternetServices::GetCampaignRoutine(CampaignCallback callback) {
  Request("campains", nullptr, [this, callback](const HttpTransfer* t) {
    if (!t) return callback(false, std::nullopt, std::nullopt);
    CampaignResponse r;
    DecodeReply(t->body, r);
    LogLine("CAMPAIGN DATA : " + ForLog(t->body));
    if (r.code != 200 || r.data.empty()) return callback(false, std::nullopt, std::nullopt);
    CampaignData entry = r.data.front();
    HttpRequestOptions options;
    options.timeoutMs = static_cast<long>(pictureTimeOut / 1000);
    auto download = http->Get(entry.Url, options);
    WallMicros start = WallNow();
    StartRoutine([this, download, start, entry, callback]() {
      bool expired = !download->finished && WallNow() - start >= pictureTimeOut;
      if (!download->finished && !expired) return false;
      if (expired || download->transportError || download->status >= 400) {
        callback(true, entry, std::nullopt);
        return true;
      }
      SDL_RWops* rw = SDL_RWFromConstMem(download->body.data(), static_cast<int>(download->body.size()));
      SDL_Surface* surface = rw ? IMG_Load_RW(rw, 1) : nullptr;
      if (!surface) {
        LogError("the campaign picture is not an image");
        callback(true, entry, std::nullopt);
        return true;
      }
      LogLine("GOT CAMPAIGN DATA AND PICTURE");
      Picture picture;
      picture.surface = std::shared_ptr<SDL_Surface>(surface, SDL_FreeSurface);
      picture.width = surface->w;
      picture.height = surface->h;
      callback(true, entry, picture);
      return true;
    });
  });
}

#undef KV_GATED

}  // namespace backend
