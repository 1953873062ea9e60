#pragma once
// The profile window: alias (with its editor), coins, current design, owned designs, wins,
// matches and the win percentage.
#include <functional>
#include <string>
#include <vector>

#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "progression/ScreenLayout.h"

namespace platform {
class Image;
class InputField;
class Text;
}  // namespace platform

namespace progression {

class ProfileBall : public platform::Component {
 public:
  platform::Image* avatar = nullptr;
  int avatarID = 0;
  void Initialize(int id);
  void RemapReferences(const platform::CloneMap& map) override;
};

class ProfileCanvas : public platform::Component, public platform::Instance<ProfileCanvas> {
 public:

  platform::Animator* animator = nullptr;
  platform::GameObject* profileBallTemplate = nullptr;
  platform::GameObject* profileBallsContainer = nullptr;
  platform::Text* profileAlias = nullptr;
  platform::Text* profileCoins = nullptr;
  platform::Text* unlockedBallCountText = nullptr;
  platform::Text* winCountText = nullptr;
  platform::Text* totalGameCountText = nullptr;
  platform::Text* winPercentageText = nullptr;
  platform::Image* profileImage = nullptr;
  platform::GameObject* changeAliasPanel = nullptr;
  platform::InputField* nameInput = nullptr;
  platform::Text* nameInputPlaceholder = nullptr;
  int profileBallCount = 0;

  ProfileCanvas() { ClaimInstance(); }
  ProfileCanvas(const ProfileCanvas&) = delete;
  ~ProfileCanvas() override;
  void Start() override;

  void ShowProfile();
  void HideProfile();
  void SetAvatarImage();
  void ShowChangeAliasPanel();
  void ShowInputField() { ShowChangeAliasPanel(); }
  void HideChangeAliasPanel();
  void NameInputEditDone();
  void SetAliasText();
  void InstantiateProfileBalls(const std::vector<int>& unlockedBalls);

  // The integer part of wins / matches × 100 followed by "%"; empty for 0 matches.
  static std::string WinPercentage(int wins, int matches);

  // What the window asks of the menu around it.
  struct Links {
    std::function<void()> hide;  // the menu's HideProfile
  };
  static ProfileCanvas* Build(platform::GameObject* windows, const Mirror& m, Links links);

 private:
  int aliasListener = 0;
};

}  // namespace progression
