#pragma once
// The player state: the player's record for the whole run, and the match-wide values that the
// lobby, the loading screen, the match and the result screen hand to one another.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/UserDataModel.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "shared/protocol/RoomMessages.h"

namespace backend {

enum PlayerColor : int { NotSet = 0, White = 1, Black = 2 };
enum GameMode : int { LocalPVP = 0, LocalAI = 1, Online = 2, FakeOnline = 3 };

const char* PlayerColorName(PlayerColor c);
const char* GameModeName(GameMode m);
// Matches played over the room service: against a human, and the disguised one, whose computer
// opponent the server seats in the room.
inline bool PlayedInRoom(GameMode m) { return m == Online || m == FakeOnline; }

// The opponent of a match as the lobby learns it.
struct Opponent {
  std::string nickname;
  int32_t avatarID = 0;
  int32_t userID = 0;
};

// A match taken back from the server by a game started again: the server's match so far, this
// device's actor in it, and how long the open turn had run by the server's clock (-1: none).
struct ResumedSeat {
  korvish::protocol::MatchSoFar soFar;
  int myActor = 0;
  int64_t turnRunMs = -1;
};

// A whole match as the lobby sets it up. Set in one operation, it leaves nothing of another match
// among the match-wide values.
struct MatchSetup {
  GameMode mode = LocalPVP;
  PlayerColor color = NotSet;
  Opponent opponent;
  int32_t matchId = 0;
  bool opponentLoaded = false;  // nobody to wait for: a local or disguised match
  // Set for a match already in play that this run takes over: no fee, no match number to ask
  // for, no loading reports to exchange; the board starts where the server says.
  std::optional<ResumedSeat> resumed;
};

class UserManager : public platform::Component, public platform::Instance<UserManager> {
 public:

  PlayerColor thisTurnColor = NotSet;
  int32_t otherPlayerAvatarID = 0;
  GameMode currentMode = LocalPVP;
  std::string otherPlayerNickname;
  int32_t otherPlayerUserID = 0;
  int32_t thisTurnMatchId = 0;
  bool otherPlayerLoadedLoading = false;
  bool otherPlayerLoadedGame = false;
  std::optional<ResumedSeat> resumedSeat;  // MatchSetup::resumed
  int32_t userID = 0;
  std::string email;
  std::string alias;
  int32_t currencyCount = 0;
  int32_t matchCount = 0;
  int32_t winCountTtl = 0;
  int32_t winCountSh = 0;
  int32_t winCountHz = 0;
  int32_t winCountEs = 0;
  int32_t xp = 0;
  int32_t avatarID = 0;
  AvatarList unlockedAvatars = std::make_shared<std::vector<int32_t>>();
  std::vector<int32_t> unlockedAvatarsSorted;
  // What friends see this player doing, as the back end's status numbers: 2 in the menus, 3 in a
  // local match, 4-7 in an online match (the server sets those itself when the match starts).
  int32_t currentStatus = 2;
  bool introducedBy = false;

  UserManager();
  ~UserManager() override;

  // In a scene: 60 frames a second, the screen kept awake, the automation state provider.
  void Awake() override;
  void OnDestroy() override;
  UserManager(const UserManager&) = delete;
  UserManager& operator=(const UserManager&) = delete;

  // Called once by the player store with the record it adopted.
  void InitializeUserData(std::shared_ptr<UserDataModel> userDataModel);
  // Waits `seconds`, then clears InternetServices::isBusy and opens the main menu.
  void LoadStartAfterSeconds(double seconds);
  // How the main menu opens; whoever builds the player state sets it (the first scene does).
  std::function<void()> openMenu;
  bool isInitialized() const { return initialized; }


  int32_t GetUserID() const { return userID; }
  const std::string& GetAlias() const { return alias; }
  void SetAlias(const std::string& txt);
  // Screens that show the alias hear of every change at once; the number is for removing.
  int AddAliasListener(std::function<void()> listener);
  void RemoveAliasListener(int id);
  int32_t GetCurrencyCount() const { return currencyCount; }
  void IncreaseCurrencyCount(int32_t count);
  void DecreaseCurrencyCount(int32_t count);
  void IncreaseXPBy(int32_t count) { xp += count; }
  void IncreaseMatchCount() { matchCount += 1; }
  void IncreaseWinCountBasedOnCity(const std::string& cityId);
  int32_t GetWinCountShiraz() const { return winCountSh; }
  int32_t GetWinCountHormoz() const { return winCountHz; }
  int32_t GetWinCountEsfehan() const { return winCountEs; }
  int32_t GetTotalWinCount() const { return winCountTtl; }
  int32_t GetTotalMatchCount() const { return matchCount; }
  int32_t GetCurrentAvatar() const { return avatarID; }
  void SetCurrentAvatar(int32_t id);
  const AvatarList& GetUnlockedAvatars() const { return unlockedAvatars; }
  const std::vector<int32_t>& GetUnlockedAvatarsSorted() const { return unlockedAvatarsSorted; }
  void UnlockAvatar(int32_t id);
  std::vector<int32_t> CreateSortedList() const;
  bool GetIntroducedBy() const { return introducedBy; }
  void SetIntroducedBy() { introducedBy = true; }
  void SetCurrentStatus(int32_t st) { currentStatus = st; }

  // The app going to the background (true) and coming back (false).
  void OnApplicationPause(bool paused) override;

  // Resets the match-wide values, as the main menu does when it opens.
  void ResetMatchValues();
  // Writes every match-wide value from `setup` at once.
  void SetUpMatch(const MatchSetup& setup);
  // An online opponent's details, all three at once, when they arrive.
  void SetOpponent(const Opponent& opponent);
  // The match-wide values as one setup, as the match's screens take them when they are built.
  MatchSetup CurrentMatch() const;

 private:
  platform::Routine LoadStartRoutine(double seconds);
  bool initialized = false;
  std::vector<std::pair<int, std::function<void()>>> aliasListeners;
  int nextAliasListener = 0;
};

}  // namespace backend
