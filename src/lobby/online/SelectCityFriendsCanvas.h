#pragma once
// The city window of an invitation: the inviting player picks a city that both players can pay
// (the friend's coins are fetched from the back end when the window opens) and sends the
// invitation; the window then waits behind its loading layer for the answer, which the friends
// manager handles (accept, refusal, 20-second time-out).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "shell/MenuStyle.h"

namespace platform {
class Animator;
class Button;
class Image;
class Text;
}  // namespace platform

namespace lobby {

class SelectCityFriendsCanvas : public platform::Component, public platform::Instance<SelectCityFriendsCanvas> {
 public:

  platform::Animator* animator = nullptr;
  int32_t otherPlayerID = 0;
  int32_t otherPlayerCoinCount = 0;
  std::string otherPlayerAlias;  // from the same record, for the notices of the answer
  std::string selectedCityID;
  int32_t rsEntryFee = 0, shEntryFee = 0, hzEntryFee = 0, esEntryFee = 0;
  platform::GameObject *rsSelected = nullptr, *shSelected = nullptr, *hzSelected = nullptr, *esSelected = nullptr;
  platform::Text *rsEntry = nullptr, *rsPrize = nullptr, *shEntry = nullptr, *shPrize = nullptr;
  platform::Text *hzEntry = nullptr, *hzPrize = nullptr, *esEntry = nullptr, *esPrize = nullptr;
  platform::Button* startButton = nullptr;
  platform::GameObject* loadingPanel = nullptr;
  // The city buttons' pictures, Rasht, Shiraz, Hormoz, Esfehan; a city that one of the two cannot
  // pay is shown faded.
  platform::Image* cityPictures[4] = {};
  // True while the window waits for the friend's record or for the answer to the invitation.
  bool isOpen = false;

  // What the window asks of the menu around it.
  struct Links {
    std::function<void()> close;                            // its close button, and a failed coin lookup
    std::function<void(const std::string&)> chooseCity;     // the chosen city becomes the menu's
    std::function<void(int32_t, const std::string&)> invite;  // the send button: friend, city
  } links;

  SelectCityFriendsCanvas() = default;
  SelectCityFriendsCanvas(const SelectCityFriendsCanvas&) = delete;
  ~SelectCityFriendsCanvas() override;
  void Awake() override;
  void OnDestroy() override;

  void ShowSelectFriends(int32_t id);
  void HideSelectFriends();
  void SetCitiesTexts();
  void SelectCity(const std::string& city);
  void SendRequest();
  void DisableAllSelecteds();

  // The window, hidden, under `windows`.
  static SelectCityFriendsCanvas* Build(platform::GameObject* windows, const shell::style::Mirror& m, Links links);

 private:
  int32_t* FeeOf(const std::string& city);
  bool BothCanPay(const std::string& city);
  void FadeCitiesNotPaid();
  platform::GameObject* MarkOf(const std::string& city);
  // Each opening has its own number: a coin reply for an earlier opening is dropped.
  int opening_ = 0;
};

}  // namespace lobby
