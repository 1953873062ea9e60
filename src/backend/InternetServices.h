#pragma once
// The client of the game's web back end. Every operation is an HTTP GET whose answer arrives
// later, on the main thread, through the operation's callback, exactly once. Each operation is
// written once, as its ...Routine, over a row of the endpoint table (Endpoints.h); the operation
// of the plain name is that routine behind the connectivity gate. Requests are advanced once per
// frame by Tick() on the transport (RequestTransport.h); each one gives up after `timeOut` of
// wall-clock time. The probe lives in Connectivity.h, what a reply may show in the log in
// LogRedaction.h, the campaign picture's decoding in PictureDecoding.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/HttpClient.h"
#include "backend/Endpoints.h"
#include "backend/LocalDateTime.h"
#include "backend/PictureDecoding.h"
#include "backend/Records.h"
#include "backend/RequestTransport.h"
#include "backend/UserDataModel.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace backend {

struct InternetSettings {
  bool isEnglish = true;
  std::string iranBaseAddress;    // both end in "/korvish/web/api/"
  std::string globalBaseAddress;
  // Host (optionally host:port) that the connectivity probe connects to; empty means the back
  // end's own host and port.
  std::string probeHost;
  std::string deviceId;  // sent as X-Korvish-Device with every request; never logged
  std::string caFile;    // certificate authorities trusted beside the system's (BuildSettings::caFile)
};

inline constexpr WallMicros kSmallestTime = INT64_MIN;

class InternetServices : public platform::Component, public platform::Instance<InternetServices> {
 public:
  using BoolCallback = std::function<void(bool)>;
  using IntCallback = std::function<void(bool, int32_t)>;
  using TextCallback = std::function<void(bool, std::optional<std::string>)>;
  // A friend request: on success the request's number; on failure -1 and the back end's refusal
  // code (404 no such player, 409 already friends or asked, 400 oneself), 0 when nothing answered.
  using FriendRequestCallback = std::function<void(bool, int32_t friendshipId, int32_t refusal)>;


  bool isBusy = false;
  static constexpr WallMicros timeOut = 3'000'000;
  // The campaign picture may be large and comes from wherever the campaign points; it gets a
  // generous bound of its own rather than none, so a stalled download cannot hold its answer.
  static constexpr WallMicros pictureTimeOut = 30'000'000;
  std::string iranBaseAddress;
  std::string globalBaseAddress;
  std::string currentBaseAddress;

  InternetServices();
  ~InternetServices() override;
  InternetServices(const InternetServices&) = delete;
  InternetServices& operator=(const InternetServices&) = delete;

  // In a scene: follows the engine's wall clock and lets the engine poll the sockets each frame
  // (under virtual time it then waits up to 1 ms for loopback replies).
  void Awake() override;
  // Reads the build settings and the device identifier, then Configure.
  void Start() override;
  // Each frame: every waiting request looks at its reply.
  void Update() override;
  void OnDestroy() override;

  // Takes the settings and chooses the base address for the whole run.
  void Configure(const InternetSettings& settings);
  static InternetSettings FromBuildSettings();

  // The engine's wall clock (virtual under virtual time); the system clock until set.
  void SetWallClock(std::function<WallMicros()> clock);
  WallMicros WallNow() const;
  // The device's own view of network reachability; by default any interface that is up (or a
  // loopback probe host, which needs none).
  void SetNetworkReachable(std::function<bool()> reachable);

  // Moves the network I/O on without blocking (the engine's per-frame poller).
  void PollIo();
  // Lets every waiting request look at its reply (once per frame).
  void StepRoutines();
  // Both, for driving the client without an engine.
  void Tick();
  // Under virtual time: waits up to `ms` of real time for network activity when requests fly.
  void WaitForIo(int ms);
  bool HasWork() const;
  HttpClient& Http() { return transport.Http(); }

  // A fresh key for one state-changing operation; reuse it for every retry of that operation.
  static std::string NewIdempotencyKey();

  // Connectivity.
  void GetInternetAccess(std::function<void(int32_t)> callback);
  void GetInternetAccessRoutine(std::function<void(int32_t)> callback);
  void TestInternetAccess(BoolCallback callback);
  void TestInternetAccessRoutine(BoolCallback callback);

  // Endpoints. State-changing operations take an idempotency key; an empty one gets a fresh key.
  void InitializeUserData(IntCallback callback, std::string idempotencyKey = {});
  void InitializeUserDataRoutine(IntCallback callback, std::string idempotencyKey = {});
  void GetUserData(int32_t userId, std::function<void(bool, std::shared_ptr<UserDataModel>)> callback);
  void GetUserDataRoutine(int32_t userId, std::function<void(bool, std::shared_ptr<UserDataModel>)> callback);
  void GetCities(std::function<void(bool, std::optional<std::vector<City>>)> callback);
  void GetCitiesRoutine(std::function<void(bool, std::optional<std::vector<City>>)> callback);
  void InitializeMatch(int32_t user1, int32_t user2, std::string cityId, IntCallback callback,
                       std::string idempotencyKey = {});
  void InitializeMatchRoutine(int32_t user1, int32_t user2, std::string cityId, IntCallback callback,
                              std::string idempotencyKey = {});
  // startmatch with the answer's code (0 when none came; the HTTP status when the reply's body
  // names none), without the connectivity gate.
  void StartMatchAnswer(int32_t user1, int32_t user2, std::string cityId,
                        std::function<void(int32_t code, int32_t matchId)> callback, std::string idempotencyKey);
  // The back end settles the match as its room's record decided it, against a human or the house.
  void EndMatch(int32_t matchID, int32_t winnerID, BoolCallback callback, std::string idempotencyKey = {});
  void EndMatchRoutine(int32_t matchID, int32_t winnerID, BoolCallback callback, std::string idempotencyKey = {});
  // The same, with what the settled match paid this player by the back end's ledger (`Reward`;
  // none when the answer does not say).
  using RewardCallback = std::function<void(bool, std::optional<int32_t> reward)>;
  void EndMatchPaid(int32_t matchID, int32_t winnerID, RewardCallback callback, std::string idempotencyKey = {});
  void FinishMatchCall(int32_t matchID, int32_t winnerID, RewardCallback callback, std::string idempotencyKey);
  // The fee back from a match that ended before its first move: (HTTP-level answer code, 0 when
  // none came; the coins given back to this player, 0 for the player to blame).
  using RefundCallback = std::function<void(int32_t code, int32_t refund)>;
  void RefundMatch(int32_t matchID, RefundCallback callback, std::string idempotencyKey = {});
  void RefundMatchRoutine(int32_t matchID, RefundCallback callback, std::string idempotencyKey = {});
  void SetUserAlias(std::string alias, BoolCallback callback, std::string idempotencyKey = {});
  void SetUserAliasRoutine(std::string alias, BoolCallback callback, std::string idempotencyKey = {});
  using LeaderboardCallback =
      std::function<void(bool, std::optional<std::vector<LeaderboardData>>, std::optional<LeaderboardData>)>;
  void GetLeaderboard(std::string type, LeaderboardCallback callback);
  void GetLeaderboardRoutine(std::string type, LeaderboardCallback callback);
  void BuyMarble(int32_t id, BoolCallback callback, std::string idempotencyKey = {});
  void BuyMarbleRoutine(int32_t id, BoolCallback callback, std::string idempotencyKey = {});
  void SaveNewAvatar(int32_t id, BoolCallback callback, std::string idempotencyKey = {});
  void SaveNewAvatarRoutine(int32_t id, BoolCallback callback, std::string idempotencyKey = {});
  void GetFriends(std::function<void(bool, std::optional<std::vector<FriendData>>)> callback);
  void GetFriendsRoutine(std::function<void(bool, std::optional<std::vector<FriendData>>)> callback);
  // Answers (true, the request's FriendshipId) or (false, -1).
  void SendFriendRequest(int32_t id, FriendRequestCallback callback, std::string idempotencyKey = {});
  void SendFriendRequestRoutine(int32_t id, FriendRequestCallback callback, std::string idempotencyKey = {});
  void SendFriendResponse(int32_t id, int32_t state, BoolCallback callback, std::string idempotencyKey = {});
  void SendFriendResponseRoutine(int32_t id, int32_t state, BoolCallback callback,
                                 std::string idempotencyKey = {});
  using PushIdCallback = std::function<void(bool, bool, std::optional<std::string>)>;
  void GetPushID(int32_t id, PushIdCallback callback);
  void GetPushIDRoutine(int32_t id, PushIdCallback callback);
  void SetPushID(int32_t userID, std::string pushID, BoolCallback callback, std::string idempotencyKey = {});
  void SetPushIDRoutine(int32_t userID, std::string pushID, BoolCallback callback,
                        std::string idempotencyKey = {});
  void SetOnlineStatus(int32_t userID, int32_t status, BoolCallback callback, std::string idempotencyKey = {});
  void SetOnlineStatusRoutine(int32_t userID, int32_t status, BoolCallback callback,
                              std::string idempotencyKey = {});
  void GetAppVersion(TextCallback callback);
  void GetAppVersionRoutine(TextCallback callback);
  void GetServerIP(TextCallback callback);
  void GetServerIPRoutine(TextCallback callback);
  void GetVoucherCoinCount(IntCallback callback);
  void GetVoucherCoinCountRoutine(IntCallback callback);
  void SetIntroducedBy(int32_t userID, int32_t friendID, BoolCallback callback, std::string idempotencyKey = {});
  void SetIntroducedByRoutine(int32_t userID, int32_t friendID, BoolCallback callback,
                              std::string idempotencyKey = {});
  // (success, reward amounts or none, time): a due reward comes with the current local time, a
  // reward not yet due with the time of the last one collected.
  using DailyRewardCallback = std::function<void(bool, std::optional<std::vector<int32_t>>, WallMicros)>;
  void GetDailyReward(int32_t userId, DailyRewardCallback callback, std::string idempotencyKey = {});
  void GetDailyRewardRoutine(int32_t userId, DailyRewardCallback callback, std::string idempotencyKey = {});
  // (success, interval in microseconds)
  void GetDailyRewardInterval(std::function<void(bool, WallMicros)> callback);
  void GetDailyRewardIntervalRoutine(std::function<void(bool, WallMicros)> callback);
  using CampaignCallback =
      std::function<void(bool, std::optional<CampaignData>, std::optional<Picture>)>;
  void GetCampaign(CampaignCallback callback);
  void GetCampaignRoutine(CampaignCallback callback);

  // The address a request goes to, for logs and tests: base, path, query.
  std::string AddressOf(const std::string& pathAndQuery) const;

 private:
  // One call of an endpoint: its path and query from the table, then the transport's GET with its
  // deadline; a state-changing endpoint's call carries `idempotencyKey` (made fresh when empty).
  void Call(Endpoint endpoint, std::initializer_list<std::string> values, std::string idempotencyKey,
            std::function<void(const HttpTransfer*)> done);
  // The connectivity gate of the operations of plain name: `routine` when the answer is 1,
  // `failure` otherwise.
  void Gated(std::function<void()> routine, std::function<void()> failure);
  void ConfigValue(const char* key, std::function<void(std::optional<std::string>)> done);
  static int32_t OwnId();

  RequestTransport transport;
  InternetSettings settings;
  std::function<bool()> networkReachable;
  int pollerId = 0;
};

}  // namespace backend
