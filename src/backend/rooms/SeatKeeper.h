#pragma once
// Keeps the seat of the match this device plays in the data folder (HeldSeat.h) for as long as
// the server would hold it, so that a game killed in the background can take it back when opened
// again. Ticked once per frame by the run-long room connection: it writes the seat when the match
// room's `joined` has given one and again every kRefreshMs while connected, and removes it once
// there is no seat (the room was left, the connection ended) or the match is over.
#include <cstdint>
#include <functional>
#include <string>

#include "backend/rooms/HeldSeat.h"
#include "backend/rooms/RoomService.h"

namespace backend::rooms {

class SeatKeeper {
 public:
  // `wallMs`: the wall clock, ms since 1970 (tests pass their own).
  SeatKeeper(RoomService& rooms, HeldSeatFile file, std::function<int64_t()> wallMs);

  // The grace end written is the write's time plus the server's grace plus this: the connection
  // may be lost up to this long after the last write, so the end is never earlier than the
  // server's (a later one only costs a refused rejoin).
  static constexpr int64_t kRefreshMs = 5000;

  void Tick();
  // The match of the seat is decided: nothing is left to take back in it.
  void MatchOver();
  const HeldSeatFile& file() const { return file_; }

 private:
  RoomService& rooms_;
  HeldSeatFile file_;
  std::function<int64_t()> wallMs_;
  bool written_ = false;
  int64_t writtenAtMs_ = 0;
  std::string writtenToken_;   // the seat the file holds; compared, never logged
  std::string finishedToken_;  // the seat whose match is over
};

}  // namespace backend::rooms
