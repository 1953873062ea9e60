/*
 * Drives the settings window: sound switches, the referral voucher, sharing, and the rating and
 * support links. Opening the window asks the server what a voucher is worth, and SetVoucher
 * credits that remembered count once the server accepts the referrer's number. Each switch is a
 * pair of on and off objects, shown one at a time. The voucher panel swaps between an entry page
 * and a done page, and closes itself a few seconds after the latter appears.
 */
#include "shell/SettingsCanvas.h"

#include <charconv>

#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "platform/anim/Animator.h"
#include "platform/app/BuildSettings.h"
#include "platform/system/Log.h"
#include "platform/system/System.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toast.h"
#include "shell/LanguageManagerComponent.h"
#include "shell/SoundManager.h"

namespace shell {

using platform::GameObject;

void SettingsCanvas::Start() {
  SoundManager* s = SoundManager::instance;
  // With no sound manager both switches show as on, matching the default of a setting that was
  // never stored.
  ShowSwitch(musicOn, musicOff, s ? s->musicState : true);
  ShowSwitch(sfxOn, sfxOff, s ? s->sfxState : true);
}

void SettingsCanvas::ShowSwitch(GameObject* on, GameObject* off, bool state) {
  if (on) on->SetActive(state);
  if (off) off->SetActive(!state);
}

void SettingsCanvas::ShowVoucherOffer(bool shown) {
  if (voucherButton) voucherButton->SetActive(shown);
  if (voucherCaption) voucherCaption->SetActive(shown);
}

void SettingsCanvas::ShowSettings() {
  addVoucherPanel->SetActive(false);
  bool introduced = backend::UserManager::instance && backend::UserManager::instance->introducedBy;
  // The offer is withdrawn from a player who already has a referrer; with no user manager it stays
  // visible.
  ShowVoucherOffer(!introduced);
  if (backend::InternetServices::instance) {
    // The answer may come after the window is destroyed, so the callback holds a Ref and checks it
    // instead of capturing this.
    platform::Ref<SettingsCanvas> self(this);
    backend::InternetServices::instance->GetVoucherCoinCount([self](bool ok, int32_t count) {
      SettingsCanvas* c = self.get();
      if (!c) return;
      if (ok) {
        c->voucherCoinCount = count;
        if (c->voucherCoinCountText) c->voucherCoinCountText->text = std::to_string(count);
      } else {
        platform::Log::Error("Couldn't get voucher coin count!");
        // Without a known reward the offer is hidden until a later opening shows it again.
        c->ShowVoucherOffer(false);
      }
    });
  }
  if (animator) animator->SetTrigger("show");
}

void SettingsCanvas::HideSettings() {
  if (animator) animator->SetTrigger("hide");
}

void SettingsCanvas::TurnMusicOn() {
  if (SoundManager::instance) SoundManager::instance->TurnMusicOn();
  ShowSwitch(musicOn, musicOff, true);
}
void SettingsCanvas::TurnMusicOff() {
  if (SoundManager::instance) SoundManager::instance->TurnMusicOff();
  ShowSwitch(musicOn, musicOff, false);
}
void SettingsCanvas::TurnSFXOn() {
  if (SoundManager::instance) SoundManager::instance->TurnSFXOn();
  ShowSwitch(sfxOn, sfxOff, true);
}
void SettingsCanvas::TurnSFXOff() {
  if (SoundManager::instance) SoundManager::instance->TurnSFXOff();
  ShowSwitch(sfxOn, sfxOff, false);
}

void SettingsCanvas::ShowAddVoucherPanel() {
  // Goes back to the entry page, since an earlier accepted voucher leaves the done page active in
  // its place.
  doneVoucherPanel->SetActive(false);
  inVoucherPanel->SetActive(true);
  addVoucherPanel->SetActive(true);
}

void SettingsCanvas::HideAddVoucherPanel() { addVoucherPanel->SetActive(false); }

bool SettingsCanvas::ParseFriendID(const std::string& text, int32_t& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (*first == '+') ++first;  // a leading plus reads as a decimal integer too
  auto [end, ec] = std::from_chars(first, last, out);
  // The whole text must be consumed and must fit 32 bits: "+12" gives 12, while "12a", a lone "+"
  // and "2147483648" are refused.
  return ec == std::errc() && end == last;
}

void SettingsCanvas::SetVoucher() {
  int32_t friendID = 0;
  // Text that is not a number closes the panel without sending a request.
  if (!idInput || !ParseFriendID(idInput->text, friendID)) {
    HideAddVoucherPanel();
    return;
  }
  backend::UserManager* user = backend::UserManager::instance;
  backend::InternetServices* net = backend::InternetServices::instance;
  if (!user || !net) {
    HideAddVoucherPanel();
    return;
  }
  platform::Ref<SettingsCanvas> self(this);
  net->SetIntroducedBy(user->userID, friendID, [self](bool ok) {
    SettingsCanvas* c = self.get();
    if (!c) return;
    if (!ok) {
      c->HideAddVoucherPanel();
      return;
    }
    if (backend::UserManager::instance) {
      // The count is -1 until a reply arrives, and adding that would take a coin away, so anything
      // not positive credits 0; a count of 50 credits 50.
      backend::UserManager::instance->IncreaseCurrencyCount(c->voucherCoinCount > 0 ? c->voucherCoinCount : 0);
      backend::UserManager::instance->SetIntroducedBy();
    }
    if (c->links.coinsChanged) c->links.coinsChanged();
    c->ShowVoucherOffer(false);
    if (c->links.voucherUsed) c->links.voucherUsed();
    c->ShowVoucherDone();
  });
}

void SettingsCanvas::ShowVoucherDone() {
  inVoucherPanel->SetActive(false);
  doneVoucherPanel->SetActive(true);
  // An earlier countdown still running would close the panel too soon for this message, so it is
  // stopped before the new one starts.
  doneRoutine.Stop();
  doneRoutine = StartRoutine(HideVoucherPanelRoutine(voucherDoneSeconds));
}

platform::Routine SettingsCanvas::HideVoucherPanelRoutine(float seconds) {
  co_await platform::WaitForSeconds(seconds);
  addVoucherPanel->SetActive(false);
}

std::string SettingsCanvas::ShareMessage(int32_t userID, const std::string& storePage) {
  std::string message;
  // For user 42 each # in the text becomes 42; with -1 the invitation is left out and only a
  // newline and the store page remain.
  if (userID != -1) {
    std::string number = std::to_string(userID);
    for (const char* p = shareText; *p; ++p) {
      if (*p == '#')
        message += number;
      else
        message += *p;
    }
  }
  message += "\n";
  message += storePage;
  return message;
}

void SettingsCanvas::Share() {
  if (links.shared) links.shared();
  int32_t userID = backend::UserManager::instance ? backend::UserManager::instance->userID : -1;
  std::string message = ShareMessage(userID, platform::BuildSettings::Current().storePageAddress);
  // The desktop has no share sheet: the text goes to the clipboard and a toast says so.
  bool copied = platform::System::SetClipboard(message);
  bool english = LanguageManager::IsEnglishBuild();
  if (copied)
    platform::Toast::Show(english ? "Invitation copied to the clipboard" : "متن دعوت کپی شد");
  else
    platform::Toast::Show(english ? "Could not copy the invitation" : "کپی متن دعوت نشد");
  lastShared = message;
}

void SettingsCanvas::Rate() { platform::System::OpenURL(platform::BuildSettings::Current().storePageAddress); }

void SettingsCanvas::Support() {
  platform::System::OpenURL("mailto:" + platform::BuildSettings::Current().supportEmail);
}

}  // namespace shell
