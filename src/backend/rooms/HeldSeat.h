#pragma once
// The seat of a match in play that the server would hold for this device, kept in the data
// folder ("held-seat.json") while the match runs, so that a game the phone killed in the
// background goes straight back into its match when opened again within the server's grace.
// The rejoin token in it is a secret: the file is the owner's alone (0600) and the token is
// never logged. The file goes when the match ends or the seat is given up.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/rooms/RoomTypes.h"

namespace backend::rooms {

struct HeldSeat {
  std::string room;
  int actor = 0;
  std::string token;            // the room's rejoin token for this seat
  int32_t userId = 0;           // the player it belongs to: another player's seat is not taken
  int64_t graceEndsAtMs = 0;    // wall clock, ms since 1970: no rejoin is tried after it
  std::string host;             // the room service it was held on
  uint16_t port = 0;
  bool tls = false;
};

// The file's text: one JSON object.
std::string EncodeHeldSeat(const HeldSeat& seat);
// Nothing, with `error` (which never quotes the text), unless `text` is a whole seat.
std::optional<HeldSeat> DecodeHeldSeat(std::string_view text, std::string& error);

class HeldSeatFile {
 public:
  static constexpr const char* kFileName = "held-seat.json";
  explicit HeldSeatFile(std::string path) : path_(std::move(path)) {}
  // The file in the data folder of this run.
  static HeldSeatFile InDataFolder();

  // Replaces the file; false (logged) when it could not be written.
  bool Save(const HeldSeat& seat) const;
  // The seat kept, when there is a readable one. One that cannot be read is removed (logged):
  // it can never be taken back.
  std::optional<HeldSeat> Load() const;
  // Removes the file (nothing to do when there is none); false when it stays.
  bool Clear() const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The seat to try at start: the kept one when it is this player's and its grace has not ended by
// `nowWallMs`; otherwise nothing, and `why` says why not ("" when no seat was kept).
std::optional<HeldSeat> SeatToResume(const std::optional<HeldSeat>& kept, int32_t userId, int64_t nowWallMs,
                                     std::string& why);

}  // namespace backend::rooms
