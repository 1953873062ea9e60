#pragma once
// Starting a match on this device: two players taking turns, or one player against the computer.
// The main menu's offline window calls these; `korvish --match` calls them once the menu is up.
#include <optional>
#include <string>

#include "platform/core/GameObject.h"

namespace lobby {

struct LocalMatchStarter {
  static constexpr const char* kGuestTwoName = "میهمان۲";
  static constexpr const char* kComputerName = "AI";
  static constexpr int kComputerDesign = 53;

  static void PlayLocalGamePVP();
  static void PlayLocalGameAI();
};

// A local match asked for on the command line: mode, difficulty and city.
struct LocalMatchRequest {
  bool againstComputer = false;
  int difficulty = 1;
  std::string city = "4";
};

// Waits until the main menu has opened, then starts the requested match once.
class LocalMatchLauncher : public platform::Component {
 public:
  static std::optional<LocalMatchRequest> pending;
  void Update() override;
};

// Reads "--match pvp|ai [--difficulty 1-4] [--city 1-4]" out of the arguments, leaving the rest
// for the engine's own options. False with a reason on a bad value.
bool TakeLocalMatchArguments(int& argc, char** argv, std::optional<LocalMatchRequest>& out, std::string& error);

}  // namespace lobby
