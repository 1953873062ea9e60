#pragma once
// The offline menu: two players on one device or one against the computer at four
// difficulties, and the city whose pictures dress the board.
#include <functional>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "shell/MenuStyle.h"

namespace platform {
class Animator;
class Button;
}  // namespace platform

namespace lobby {

class OfflineModeCanvas : public platform::Component, public platform::Instance<OfflineModeCanvas> {
 public:

  platform::Animator* animator = nullptr;
  platform::GameObject* rsSelected = nullptr;
  platform::GameObject* shSelected = nullptr;
  platform::GameObject* hzSelected = nullptr;
  platform::GameObject* esSelected = nullptr;
  platform::GameObject* pvpSelected = nullptr;
  platform::GameObject* pveSelected = nullptr;
  platform::Button* startButton = nullptr;
  // The difficulty panel; its "show" flag opens and closes it.
  platform::Animator* pveAnimator = nullptr;
  platform::GameObject* veryEasyDifSelected = nullptr;
  platform::GameObject* easyDifSelected = nullptr;
  platform::GameObject* normalDifSelected = nullptr;
  platform::GameObject* hardDifSelected = nullptr;

  // What the window asks of the menu around it.
  struct Links {
    std::function<void()> close;                           // its close button
    std::function<void(const std::string& city)> setMap;   // a city chosen (else CityManager's alone)
    std::function<void()> playLocalPVP;                     // start, two players on this device
    std::function<void()> playLocalAI;                      // start, against the computer
  } links;

  void Awake() override { ClaimInstance(); }
  void OnDestroy() override {
    ReleaseInstance();
  }

  void ShowOfflineMode();
  void HideOfflineMode();
  void SelectCity(const std::string& city);
  void SelectMode(const std::string& mode);
  void SelectDifficultyPve(int dif);
  void StartLocal();
  void HidePvEDifPanel();
  void HideAllDifSelected();
  void DisableAllCitySelecteds();

  bool isDifPanelShown() const { return difPanelShown; }

  // The window, hidden, under `windows`.
  static OfflineModeCanvas* Build(platform::GameObject* windows, const shell::style::Mirror& m, Links links);

 private:
  void SetDifPanel(bool show);
  void SetStartInteractable(bool on);
  bool difPanelShown = false;
};

}  // namespace lobby
