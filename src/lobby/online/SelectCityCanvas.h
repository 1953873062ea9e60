#pragma once
// The city window of a random online match: the four cities in the order Rasht, Shiraz, Hormoz,
// Esfehan, each with its mark, detail panel and the entry fee and prize the back end lists; the
// start button searches in the chosen city. Without a city list the start button stays off.
#include <functional>
#include <vector>

#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

namespace lobby {

class CityUnlockableBall;

class SelectCityCanvas : public platform::Component, public platform::Instance<SelectCityCanvas> {
 public:

  // What the window asks of the menu around it.
  struct Links {
    std::function<void()> close;  // its close button
    std::function<void()> join;   // its start button: join a room of the chosen city
    std::function<void(const std::string& city)> setMap;  // a city chosen (else CityManager's alone)
  } links;

  platform::Animator* animator = nullptr;
  platform::GameObject *rsSelected = nullptr, *shSelected = nullptr, *hzSelected = nullptr, *esSelected = nullptr;
  platform::GameObject *rsPanel = nullptr, *shPanel = nullptr, *hzPanel = nullptr, *esPanel = nullptr;
  platform::Text *rsEntry = nullptr, *rsPrize = nullptr, *shEntry = nullptr, *shPrize = nullptr;
  platform::Text *hzEntry = nullptr, *hzPrize = nullptr, *esEntry = nullptr, *esPrize = nullptr;
  platform::Button* startButton = nullptr;
  std::vector<CityUnlockableBall*> unlockableBalls;

  SelectCityCanvas() = default;
  SelectCityCanvas(const SelectCityCanvas&) = delete;
  ~SelectCityCanvas() override;
  void Awake() override;
  void Start() override;

  void SetCitiesTexts();
  void ShowSelectCity();
  void SelectCity(const std::string& city);
  void HideSelectCity();
  void DisableAllSelecteds();

 private:
  void UpdateStartButton();
};

}  // namespace lobby
