#pragma once
// The result window: the win, lose or draw panel with both players' colours, designs and names;
// in online and disguised matches the coin reward with its count and the result report.
#include <functional>
#include <string>

#include <optional>

#include "match/MatchAtStart.h"
#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace match {

// The four colour markers and two names of one panel.
struct ResultPanel {
  platform::GameObject* panel = nullptr;
  platform::GameObject* myWhite = nullptr;
  platform::GameObject* myBlack = nullptr;
  platform::GameObject* enemyWhite = nullptr;
  platform::GameObject* enemyBlack = nullptr;
  platform::Image* myWhiteImage = nullptr;
  platform::Image* myBlackImage = nullptr;
  platform::Image* enemyWhiteImage = nullptr;
  platform::Image* enemyBlackImage = nullptr;
  platform::Text* myAlias = nullptr;
  platform::Text* enemyAlias = nullptr;
  platform::GameObject* coinPanel = nullptr;
  platform::Text* myCoinCount = nullptr;
  platform::Text* myReward = nullptr;  // none on the lose panel
  platform::Text* title = nullptr;       // the banner's caption
  platform::Text* winnerName = nullptr;  // two players on one device: who won
  platform::Text* reason = nullptr;      // how it ended, when not by five in a row
  std::string defaultTitle;              // the caption as built, for results that keep it
};

class WinWindowCanvas : public platform::Component {
 public:
  platform::Animator* animator = nullptr;
  ResultPanel win, lose, draw;
  platform::Button* nextButton = nullptr;
  int baseCoins = 0;
  bool initialized = false;
  // Set where the window is built: names as shown in the build's language, and the texts of a
  // two-player result and of a time-out.
  std::function<std::string(const std::string&)> showName;
  std::string whiteWinsText, blackWinsText, timeUpText;
  // The match it shows the end of (none without a player state), and what it asks of the match
  // around it; all handed in where the window is built.
  std::optional<MatchAtStart> setup;
  struct Links {
    std::function<void()> continueToMenu;  // Continue: leave the match for the main menu
    std::function<int32_t()> matchNumber;   // the match's number as known now, for the report
  } links;

  WinWindowCanvas() = default;
  WinWindowCanvas(const WinWindowCanvas&) = delete;

  void ShowWinWindow();
  // timedOut: the result came from a turn's clock running out (the reason line says so).
  void Initialize(bool isWinner, bool isDraw, bool timedOut = false);
  void IncreaseCoinCount(int baseCoins, int reward, platform::Text* incCoin, platform::Text* decCoin);
  void SendWinData();
  void SendLoseData();
  void SendDrawData();
  // Analytics of an online or disguised match; nothing for local matches.
  void SendEndMatchEvent();
  void ContinueToMainMenu();

  // 0.7 of the prize to the nearest whole number, a half going to the even neighbour
  // (korvish::economy::DrawReward, the figure the server pays).
  static int DrawReward(int prize);
  // Which panel is on: "win", "lose", "draw" or "" before Initialize.
  std::string shownPanel;

 private:
  platform::Routine IncreaseCoinCountRoutine(int baseCoins, int reward, platform::Text* incCoin,
                                             platform::Text* decCoin);
  void Report(int winnerID, bool isWin);
  platform::Routine ReportRoutine(int winnerID, bool isWin, std::string key);
  int shownReward_ = 0;      // what the window counts up onto the coins
  bool countedUp_ = false;   // and has credited
  platform::Text* shownCoins_ = nullptr;
  platform::Text* shownRewardText_ = nullptr;
};

}  // namespace match
