/*
 * Keeps a match seat across a restart of the game as one small JSON file and decides whether it
 * may still be used. Saving encodes the seat and replaces the file; loading decodes it with strict
 * checks and removes a file that fails them. The decision to resume is a separate pure function,
 * given the player and the time by its caller.
 */
#include "backend/rooms/HeldSeat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "backend/BackendLog.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/DataFolder.h"
#include "shared/protocol/RoomMessages.h"

namespace backend::rooms {

using nlohmann::json;

std::string EncodeHeldSeat(const HeldSeat& s) {
  return json{{"room", s.room},   {"actor", s.actor}, {"token", s.token}, {"userId", s.userId},
              {"graceEndsAtMs", s.graceEndsAtMs}, {"host", s.host}, {"port", s.port}, {"tls", s.tls}}
      .dump();
}

std::optional<HeldSeat> DecodeHeldSeat(std::string_view text, std::string& error) {
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next line
  // tests.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  // Copies a text field if it is present, not empty and at most `most` bytes long. The error names
  // the key and the limit but not the value, because the value may be the token.
  auto text_of = [&](const char* key, std::string& out, size_t most) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty() ||
        it->get_ref<const std::string&>().size() > most) {
      error = std::string(key) + " must be a text of 1.." + std::to_string(most) + " characters";
      return false;
    }
    out = it->get<std::string>();
    return true;
  };
  // Reads through int64_t and checks the range first, so that the narrowing casts at the end lose
  // nothing: a port of 70000 is refused here instead of wrapping to 4464.
  auto whole = [&](const char* key, int64_t& out, int64_t least, int64_t most) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer() || it->get<int64_t>() < least || it->get<int64_t>() > most) {
      error = std::string(key) + " must be a whole number in " + std::to_string(least) + ".." + std::to_string(most);
      return false;
    }
    out = it->get<int64_t>();
    return true;
  };
  HeldSeat s;
  int64_t actor = 0, user = 0, port = 0;
  // The chain stops at the first bad field, so `error` describes that one.
  if (!text_of("room", s.room, korvish::protocol::kMaxRoomNameChars) ||
      !text_of("token", s.token, korvish::protocol::kMaxRejoinTokenChars) || !text_of("host", s.host, 253) ||
      !whole("actor", actor, 1, INT32_MAX) || !whole("userId", user, INT32_MIN, INT32_MAX) ||
      !whole("graceEndsAtMs", s.graceEndsAtMs, 0, INT64_MAX) || !whole("port", port, 1, 65535))
    return std::nullopt;
  if (!korvish::protocol::ValidRoomName(s.room)) {
    error = "room is not a room name";
    return std::nullopt;
  }
  auto tls = j.find("tls");
  if (tls == j.end() || !tls->is_boolean()) {
    error = "tls must be true or false";
    return std::nullopt;
  }
  s.actor = static_cast<int>(actor);
  s.userId = static_cast<int32_t>(user);
  s.port = static_cast<uint16_t>(port);
  s.tls = tls->get<bool>();
  return s;
}

HeldSeatFile HeldSeatFile::InDataFolder() { return HeldSeatFile(platform::DataFolder::File(kFileName)); }

bool HeldSeatFile::Save(const HeldSeat& seat) const {
  // Only the owner may read it: the token takes the seat.
  return platform::AtomicFile::Write(path_, EncodeHeldSeat(seat), 0600);
}

// Without file text the result is empty and nothing is logged here; text that fails decoding is
// logged and its file removed, so the next start does not meet it again.
std::optional<HeldSeat> HeldSeatFile::Load() const {
  std::optional<std::string> text = platform::AtomicFile::Read(path_);
  if (!text) return std::nullopt;
  std::string error;
  std::optional<HeldSeat> seat = DecodeHeldSeat(*text, error);
  if (!seat) {
    LogError("the kept match seat cannot be read (" + error + "); it is removed");
    Clear();
  }
  return seat;
}

bool HeldSeatFile::Clear() const {
  // A file that is already gone counts as cleared, so calling this twice is harmless.
  if (std::remove(path_.c_str()) == 0 || errno == ENOENT) return true;
  LogError("the kept match seat could not be removed: " + std::string(std::strerror(errno)));
  return false;
}

std::optional<HeldSeat> SeatToResume(const std::optional<HeldSeat>& kept, int32_t userId, int64_t nowWallMs,
                                     std::string& why) {
  why.clear();
  if (!kept) return std::nullopt;
  if (kept->userId != userId) {
    why = "the kept seat is another player's";
    return std::nullopt;
  }
  // The end itself is too late: with a grace ending at 5000, 4999 still resumes and 5000 does not.
  // The time must be wall clock, as the stored end is, since a steady clock's values mean nothing
  // after a reboot.
  if (nowWallMs >= kept->graceEndsAtMs) {
    why = "the grace is over";
    return std::nullopt;
  }
  return kept;
}

}  // namespace backend::rooms
