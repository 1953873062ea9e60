// Arbitrary bytes as a reply body, handed to the reader of every reply record. No reader may
// crash; they must agree on whether the body has an envelope at all; a body without one leaves
// every record at its defaults. The daily reward's last date and time go on to their own reader,
// as the client does with them.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backend/LocalDateTime.h"
#include "backend/Records.h"

namespace {
template <typename Response>
bool Decode(std::string_view body) {
  Response r;
  r.code = 12345;  // a reply object that held an earlier answer
  r.description = "earlier";
  bool ok = backend::DecodeReply(body, r);
  if (!ok && (r.code != 0 || !r.description.empty())) std::abort();
  return ok;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace backend;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool results[] = {
      Decode<AliasDataResponse>(body),       Decode<InitUserDataResponse>(body), Decode<UserDataResponse>(body),
      Decode<CityDataResponse>(body),        Decode<MatchDataResponse>(body),    Decode<LeaderboardResponse>(body),
      Decode<FriendResponse>(body),          Decode<FriendRequestResponse>(body), Decode<PushIdResponse>(body),
      Decode<ConfigsResponse>(body),         Decode<RefundResponse>(body),
      Decode<CampaignResponse>(body),        Decode<DailyRewardResponseSuc>(body),
      Decode<DailyRewardResponseFail>(body),
  };
  for (bool r : results)
    if (r != results[0]) std::abort();

  DailyRewardResponseFail fail;
  if (DecodeReply(body, fail)) {
    const auto& row = fail.data.error.row;
    WallMicros at = 0;
    (void)ParseLocalDateTime(row.Date.value_or("") + " " + row.Time.value_or(""), at);
  }
  // The raw bytes too: a date text is short, so small inputs reach its reader directly.
  WallMicros at = 0;
  (void)ParseLocalDateTime(std::string(body), at);
  return 0;
}
