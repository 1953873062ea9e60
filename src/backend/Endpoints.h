#pragma once
// The back end's web API as the client calls it: one row per endpoint with its path, the names
// of its query values in order, and whether it changes state (such a call carries an
// idempotency key). The rows keep the wire spelling of paths and keys.
#include <array>
#include <initializer_list>
#include <string>

namespace backend {

enum class Endpoint {
  Init,
  Profile,
  Cities,
  StartMatch,
  FinishMatch,
  EditAlias,
  Leaderboard,
  SaveUnlockedAvatar,
  UpdateAvatar,
  Friends,
  FriendRequest,
  RespondFriendship,
  GetPushId,
  SetPushId,
  SetPlayerStatus,
  Configs,
  SetIntroducedBy,
  DailyReward,
  Campaigns,
  RefundMatch,
};

struct EndpointRow {
  Endpoint endpoint;
  const char* path;
  std::array<const char*, 3> keys;  // query keys in order; unused places are null
  bool changesState;
};

const EndpointRow& RowOf(Endpoint endpoint);

// "path?Key1=value1&Key2=value2": the keys as the row spells them, the values percent-encoded.
// One value for each key of the row.
std::string PathAndQuery(Endpoint endpoint, std::initializer_list<std::string> values);

}  // namespace backend
