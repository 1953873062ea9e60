#pragma once
// The searching screen of the main menu: the player's own design, the chosen city's title and a
// carousel of balls while the room service looks for an opponent. When the opponent is known the
// carousel stops on its design, the panel shakes, and the lobby starts the loading scene. In a
// random match nobody found within 15 seconds on the wall clock is replaced by the computer under
// an ordinary user's name.
#include <functional>
#include <string>
#include <vector>

#include "platform/anim/Animator.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "platform/ui/Image.h"

namespace lobby {

class MatchmakingBall;

class SearchingCanvas : public platform::Component, public platform::Instance<SearchingCanvas> {
 public:

  // What the screen asks of the menu around it.
  struct Links {
    std::function<void()> cancel;             // its cancel button
    std::function<bool()> playingWithFriend;  // a friend's room: nobody is substituted
    std::function<void()> backNotAllowed;     // once the opponent is certain, the back key is off
    std::function<void()> opponentShown;      // the carousel has stopped on the opponent: start
  } links;

  platform::Animator* animator = nullptr;
  platform::Image* avatarImage = nullptr;
  platform::Image* ballImage = nullptr;
  platform::Image* enemyImage = nullptr;
  platform::Animator* lightAnimator = nullptr;
  platform::Animator* ballShadowAnimator = nullptr;
  platform::Animator* ballGradientAnimator = nullptr;
  platform::Animator* coverBallAnimator = nullptr;
  MatchmakingBall* enemyBall = nullptr;
  std::vector<MatchmakingBall*> matchmakingBalls;
  platform::GameObject* findingBallPanel = nullptr;
  platform::GameObject* cancelButton = nullptr;
  platform::GameObject* topLeftThingy = nullptr;
  platform::GameObject* rsTitle = nullptr;
  platform::GameObject* shTitle = nullptr;
  platform::GameObject* hzTitle = nullptr;
  platform::GameObject* esTitle = nullptr;

  platform::Micros startSearchTime = 0;  // wall clock
  const platform::Micros timeToSetAIAsOpponent = 15 * platform::kMicrosPerSecond;
  bool foundRealOpponent = false;
  float moveSpeed = 5;

  // For tests and the automation state: when the computer was substituted (wall clock, -1 never)
  // and whether the shake has ended.
  platform::Micros substitutedAt = -1;
  bool shakeDone = false;
  bool carouselStopped = false;  // the opponent's ball has come to the middle (the shake begins)
  int searchesEndedWithoutServer = 0;

  SearchingCanvas() = default;
  SearchingCanvas(const SearchingCanvas&) = delete;
  ~SearchingCanvas() override;
  void Awake() override;

  // A new search begins (before the room request): the carousel starts afresh and no opponent
  // is known yet.
  void PrepareSearch();
  void ShowSearching();
  void HideSearching();
  void ShowCancelButton();
  void HideCancelButton();
  void SetTitleMap();
  void SetPlayerImages();
  void SetEnemyImage(int index);
  void StopBallsMovement(float fixAmount);
  void MovePanelToCenter(float fixAmount);
  bool isSearchingOpen() const { return open_; }

  // The room the computer opponent is to sit down in, made at the substitution: the lobby hands
  // its joined and failed answers here. True when `name` is that room (the match starts with the
  // back end then).
  bool HouseRoomJoined(const std::string& name);
  void HouseRoomFailed();
  bool awaitingHouseRoom() const { return !houseRoom_.empty(); }

 private:
  platform::Routine SubstitutionTimerRoutine();
  platform::Routine ShakeRoutine();
  void Substitute();
  platform::Routine HouseRoomRoutine();
  // Asks the back end to start the match against the computer; an ask left without an answer is
  // sent again with its key (up to kHouseStartAttempts in all): the match may have started, and a
  // repeat is answered with it, charged once.
  void AskForHouseMatch(std::string idempotencyKey, int attempt);
  void HouseMatchStarted(bool ok, int32_t matchId);
  // No match without the server: the search ends with a notice and nothing is taken.
  void EndWithoutServer();
  void ResetCarousel();
  platform::RoutineHandle timer_, shake_, house_;
  std::string houseRoom_;
  static constexpr int kHouseStartAttempts = 3;
  std::vector<platform::Vec2> ballHomes_;
  platform::Vec2 panelHome_;
  bool open_ = false;
};

}  // namespace lobby
