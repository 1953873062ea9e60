// Writes save files the way the game writes them, as starting points for the save-file fuzzer:
// a first start, a back-end record with owned designs, and one with absent texts and list.
//   fuzz_save_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "backend/SaveFileCodec.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  using backend::UserDataModel;
  UserDataModel fresh;
  fresh.udID = "0123456789abcdef0123456789abcdef";
  fresh.unlockedAvatars = std::make_shared<std::vector<int32_t>>();

  UserDataModel player;
  player.userID = 66;
  player.udID = "fedcba9876543210fedcba9876543210";
  player.email = "player@example.org";
  player.alias = "\xd9\x85\xd9\x87\xd9\x85\xd8\xa7\xd9\x86";  // the guest alias the back end gives
  player.currencyCount = 1480;
  player.winCountTtl = 12;
  player.winCountSh = 5;
  player.winCountHz = 4;
  player.winCountEs = 3;
  player.matchCount = 30;
  player.xp = 36;
  player.avatarID = 3;
  player.unlockedAvatars = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 2, 3, 54});
  player.introducedBy = true;

  UserDataModel absent;
  absent.userID = -1;

  const std::pair<const char*, const UserDataModel*> seeds[] = {
      {"first-start.vel", &fresh}, {"player.vel", &player}, {"absent.vel", &absent}};
  for (const auto& [name, record] : seeds) {
    std::string path = std::string(argv[1]) + "/" + name;
    std::string error;
    if (!backend::WriteFileAtomically(path, backend::EncodeUserDataModel(*record), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
