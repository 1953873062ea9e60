#pragma once
// The settings window: music and effects switches, rating and support links, sharing the game
// with the player's user number as a referral code, and entering the number of the player who
// referred this one ("voucher"), which credits coins once.
#include <cstdint>
#include <string>

#include <functional>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "shell/MenuStyle.h"

namespace platform {
class Animator;
class InputField;
class Text;
}  // namespace platform

namespace shell {

class SettingsCanvas : public platform::Component, public platform::Instance<SettingsCanvas> {
 public:
  static constexpr const char* shareText =
      "سلام! من Korvish بازی میکنم، پیشنهاد میکنم تو هم بازی کنی! کد # رو به عنوان معرف از صفحه ی تنظیمات "
      "بازی وارد کن تا جفتمون سکه جایزه بگیریم!";

  platform::Animator* animator = nullptr;
  platform::GameObject* musicOn = nullptr;
  platform::GameObject* musicOff = nullptr;
  platform::GameObject* sfxOn = nullptr;
  platform::GameObject* sfxOff = nullptr;
  platform::GameObject* voucherButton = nullptr;
  platform::GameObject* voucherCaption = nullptr;  // says what the button does; shown with it
  platform::GameObject* addVoucherPanel = nullptr;
  platform::GameObject* inVoucherPanel = nullptr;
  platform::GameObject* doneVoucherPanel = nullptr;
  platform::InputField* idInput = nullptr;
  platform::Text* voucherCoinCountText = nullptr;
  int32_t voucherCoinCount = -1;
  // The text last handed to the share sheet (the clipboard on the desktop).
  std::string lastShared;
  float voucherDoneSeconds = 3.0f;

  // What the window asks of the menu around it.
  struct Links {
    std::function<void()> close;         // its close button
    std::function<void()> coinsChanged;  // a voucher credited coins
    std::function<void()> voucherUsed;   // a referrer number was accepted
    std::function<void()> shared;        // the game was shared
  } links;

  void Awake() override { ClaimInstance(); }
  void Start() override;
  void OnDestroy() override {
    ReleaseInstance();
  }

  void ShowSettings();
  void HideSettings();
  void TurnMusicOn();
  void TurnMusicOff();
  void TurnSFXOn();
  void TurnSFXOff();
  void ShowAddVoucherPanel();
  void HideAddVoucherPanel();
  void SetVoucher();
  // The referral button and its caption together: neither is shown without the other.
  void ShowVoucherOffer(bool shown);
  void ShowVoucherDone();
  void Share();
  static void Rate();
  static void Support();

  // The text the share sheet gets for this user number (−1: no record yet).
  static std::string ShareMessage(int32_t userID, const std::string& storePage);
  // The typed referrer number, when the text is a decimal 32-bit integer.
  static bool ParseFriendID(const std::string& text, int32_t& out);

  // The window, hidden, under `windows`.
  static SettingsCanvas* Build(platform::GameObject* windows, const style::Mirror& m, Links links);

 private:
  void ShowSwitch(platform::GameObject* on, platform::GameObject* off, bool state);
  platform::Routine HideVoucherPanelRoutine(float seconds);
  platform::RoutineHandle doneRoutine;
};

}  // namespace shell
