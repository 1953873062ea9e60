/*
 * Starts matches played on one device, against a second player or the computer, either directly or
 * from command line options. TakeLocalMatchArguments turns the options into a request, and
 * LocalMatchLauncher holds a pending request until the menu can take it. Update then sets the
 * mode, difficulty and city before calling the starter, an order that matters because StartLocal
 * reads the mode from the user manager.
 */
#include "lobby/LocalMatchStarter.h"

#include <cstring>

#include "backend/BackendLog.h"
#include "backend/UserManager.h"
#include "lobby/CityManager.h"
#include "lobby/FriendsManager.h"
#include "lobby/SceneHandler.h"
#include "lobby/StartLobbyController.h"
#include "platform/core/Engine.h"
#include "shell/BlockCanvas.h"
#include "shell/SoundManager.h"
#include "shell/TransparentCanvas.h"

namespace lobby {

using namespace platform;

// Holds one request at most; empty means Update has nothing to do.
std::optional<LocalMatchRequest> LocalMatchLauncher::pending;

namespace {
// With ownDesign the opponent gets this player's avatar and `design` is ignored, which is why the
// two-player call passes 0.
void StartLocal(const char* nickname, bool ownDesign, int design) {
  // No invitations during a local match, its loading screen included; the menu allows them again.
  if (auto* f = FriendsManager::instance) f->shouldReceivePlayRequest = false;
  if (auto* b = shell::BlockCanvas::instance) b->Block();
  if (auto* t = shell::TransparentCanvas::instance) t->ShowTransparent();
  auto* u = backend::UserManager::instance;
  if (u) {
    // The opponent is complete as given here, so it is marked as loaded. The mode must already be
    // set in currentMode by the caller.
    u->SetUpMatch({.mode = u->currentMode,
                   .color = backend::White,
                   .opponent = {nickname, ownDesign ? u->avatarID : design, 0},
                   .opponentLoaded = true});
  }
  if (auto* s = shell::SoundManager::instance) s->StopMainMusic();
  Engine::Get().scenes().LoadSceneAsync(SceneHandler::_Loading, LoadSceneMode::Additive);
}
}  // namespace

void LocalMatchStarter::PlayLocalGamePVP() { StartLocal(kGuestTwoName, true, 0); }
void LocalMatchStarter::PlayLocalGameAI() { StartLocal(kComputerName, false, kComputerDesign); }

void LocalMatchLauncher::Update() {
  if (!pending) return;
  // The menu is up once its scene (with its controller) exists and no scene change is running.
  if (!StartLobbyController::instance) return;
  if (SceneHandler::instance && SceneHandler::instance->isTransitioning) return;
  if (Engine::Get().scenes().Busy()) return;
  LocalMatchRequest req = *pending;
  // Cleared before the start so later updates do not launch it again. A request that fails the
  // check below is therefore dropped, not retried.
  pending.reset();
  auto* u = backend::UserManager::instance;
  auto* cm = CityManager::instance;
  if (!u || !cm) {
    backend::LogError("a local match needs the player state and the city manager");
    return;
  }
  u->currentMode = req.againstComputer ? backend::LocalAI : backend::LocalPVP;
  cm->currentDifficulty = req.difficulty;
  cm->currentMap = req.city;
  if (req.againstComputer) LocalMatchStarter::PlayLocalGameAI();
  else LocalMatchStarter::PlayLocalGamePVP();
}

// Removes the options it knows and closes the gaps: "game --match ai --verbose" becomes "game
// --verbose", with argc going from 4 to 2. When an option is repeated, the last value counts. argv
// needs a slot at argc for the closing null, as main's has. `out` is written only on success with
// --match present.
bool TakeLocalMatchArguments(int& argc, char** argv, std::optional<LocalMatchRequest>& out, std::string& error) {
  LocalMatchRequest req;
  bool any = false, haveMatch = false;
  int w = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    std::string name;
    for (const char* opt : {"--match", "--difficulty", "--city"}) {
      size_t n = std::strlen(opt);
      if (a == opt) {
        if (i + 1 >= argc) {
          error = std::string(opt) + " needs a value";
          return false;
        }
        name = opt;
        // Also moves the outer loop past the value, so it is not read as an argument of its own.
        value = argv[++i];
      } else if (a.size() > n && a.compare(0, n, opt) == 0 && a[n] == '=') {
        name = opt;
        value = a.substr(n + 1);
      }
    }
    if (name.empty()) {
      // w never passes i, so no argument is overwritten before it has been read.
      argv[w++] = argv[i];
      continue;
    }
    any = true;
    if (name == "--match") {
      if (value != "pvp" && value != "ai") {
        error = "--match takes pvp or ai, not \"" + value + "\"";
        return false;
      }
      req.againstComputer = value == "ai";
      haveMatch = true;
    } else if (name == "--difficulty") {
      if (value.size() != 1 || value[0] < '1' || value[0] > '4') {
        error = "--difficulty takes 1, 2, 3 or 4, not \"" + value + "\"";
        return false;
      }
      // One digit from 1 to 4 is certain here, so '3' - '0' gives 3. The city is kept as text
      // instead.
      req.difficulty = value[0] - '0';
    } else {
      if (value.size() != 1 || value[0] < '1' || value[0] > '4') {
        error = "--city takes 1, 2, 3 or 4, not \"" + value + "\"";
        return false;
      }
      req.city = value;
    }
  }
  argc = w;
  argv[argc] = nullptr;
  if (any && !haveMatch) {
    error = "--difficulty and --city go with --match pvp|ai";
    return false;
  }
  if (haveMatch) out = req;
  return true;
}

}  // namespace lobby
