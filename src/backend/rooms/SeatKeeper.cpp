#include "backend/rooms/SeatKeeper.h"

#include <optional>
#include <utility>

namespace backend::rooms {

SeatKeeper::SeatKeeper(RoomService& rooms, HeldSeatFile file, std::function<int64_t()> wallMs)
    : rooms_(rooms), file_(std::move(file)), wallMs_(std::move(wallMs)) {
  // A seat left in the file by an earlier run is the start's to take back or drop, not this one's.
}

void SeatKeeper::Tick() {
  std::optional<HeldSeat> seat = rooms_.SeatToKeep();
  if (!seat || seat->token == finishedToken_) {
    if (written_ && file_.Clear()) {
      written_ = false;
      writtenToken_.clear();
    }
    return;
  }
  // While the connection is away the grace runs from the loss: the file keeps the end it had.
  if (rooms_.State() != RoomState::InRoom) return;
  const int64_t now = wallMs_();
  if (written_ && writtenToken_ == seat->token && now - writtenAtMs_ < kRefreshMs) return;
  seat->graceEndsAtMs = now + rooms_.SeatGraceMs() + kRefreshMs;
  // A failed write is tried again on the next tick; the log has said why.
  if (!file_.Save(*seat)) return;
  written_ = true;
  writtenAtMs_ = now;
  writtenToken_ = seat->token;
}

void SeatKeeper::MatchOver() {
  if (std::optional<HeldSeat> seat = rooms_.SeatToKeep()) finishedToken_ = seat->token;
  Tick();
}

}  // namespace backend::rooms
