/*
 * Shows one incoming friend request or play invitation at a time and sends the player's answer to
 * FriendsManager. Start sets hooks on that manager; they fill the matching panel and call
 * ShowPopUp, which opens the window and starts a closing timer. A later request replaces the one
 * on screen. The counter showing_ changes at every show and hide, so timers and late answers can
 * tell whether their own showing is still up. Build lays out both panels in the same window.
 */
#include "lobby/PopUpWindow.h"

#include "economy/AvatarManager.h"
#include "lobby/CityManager.h"
#include "lobby/FriendUIItem.h"
#include "lobby/FriendsManager.h"
#include "platform/anim/Animator.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "shell/LanguageManagerComponent.h"

namespace lobby {

using namespace platform;
namespace style = shell::style;

namespace {
// Without an AvatarManager the picture path is worked out by its static function, so a pop-up
// still gets a picture name.
std::string Sprite(int id) {
  return economy::AvatarManager::instance ? economy::AvatarManager::instance->GetSprite(id)
                                          : economy::AvatarManager::PicturePath(id);
}
// The city's name in the language of the run; the back end's name where the language file has none.
std::string CityName(const backend::City& city) {
  // An id outside "1" to "4" picks city.Name directly, and an empty language entry falls through
  // to the same name below. City "2", for example, reads Start_City_CityHz first.
  if (auto* lang = shell::LanguageManager::instance) {
    const LanguageFile& f = lang->GetLanguageFile();
    const std::string& name = city.CityId == "4"   ? f.Start_City_CityRs
                              : city.CityId == "1" ? f.Start_City_CitySh
                              : city.CityId == "2" ? f.Start_City_CityHz
                              : city.CityId == "3" ? f.Start_City_CityEs
                                                   : city.Name;
    if (!name.empty()) return name;
  }
  return city.Name;
}
}  // namespace

PopUpWindow::~PopUpWindow() { Release(); }

// Runs from both OnDestroy and the destructor. The check makes it act only for the current
// instance, so a pop-up that has been replaced does not remove the state entry and hooks of its
// successor.
void PopUpWindow::Release() {
  if (instance != this) return;
  ReleaseInstance();
  StateRegistry::Get().Unregister("popUp");
  if (auto* f = FriendsManager::instance) f->popUp = {};
}

void PopUpWindow::Awake() {
  ClaimInstance();
  // The reporter looks the instance up on every call instead of capturing this, so it holds no
  // pointer to a destroyed pop-up.
  StateRegistry::Get().Register("popUp", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* p = PopUpWindow::instance) {
      j["popUpOpen"] = p->isOpen;
      // HidePopUp leaves the last panel active, so isOpen has to be tested first; a closed pop-up
      // reports an empty panel name.
      j["popUpPanel"] = !p->isOpen                                                      ? ""
                        : p->friendRequestPanel && p->friendRequestPanel->activeSelf() ? "friendRequest"
                                                                                        : "playRequest";
    }
    return j;
  });
}

void PopUpWindow::Start() {
  // The friends manager lives for the whole run; this menu's pop-up shows what it receives.
  if (auto* f = FriendsManager::instance) {
    f->popUp.showFriendRequest = [](int32_t avatar, int32_t user, int32_t friendship, const std::string& alias) {
      if (PopUpWindow::instance) PopUpWindow::instance->InitializeAFriendRequest(avatar, user, friendship, alias);
    };
    // The result tells the caller whether there was a pop-up to show the invitation; false means
    // nobody saw it.
    f->popUp.showPlayRequest = [](int32_t avatar, int32_t user, const std::string& alias, const std::string& city) {
      if (!PopUpWindow::instance) return false;
      PopUpWindow::instance->InitializeAPlayRequest(avatar, user, alias, city);
      return true;
    };
    f->popUp.withdrawPlayRequest = [](int32_t user) {
      return PopUpWindow::instance && PopUpWindow::instance->WithdrawPlayRequest(user);
    };
  }
}

void PopUpWindow::OnDestroy() { Release(); }

void PopUpWindow::InitializeAFriendRequest(int32_t avatarID, int32_t userID, int32_t friendship,
                                           const std::string& alias) {
  // Kept for the answer: accept and decline send the friendship's id, while the user's id is only
  // shown in the text.
  friendshipID = friendship;
  if (playRequestPanel) playRequestPanel->SetActive(false);
  if (friendRequestPanel) friendRequestPanel->SetActive(true);
  if (friendAvatarImage) friendAvatarImage->SetSprite(Sprite(avatarID));
  if (friendAliasText) friendAliasText->SetText(AliasAndNumber(alias, userID));
  ShowPopUp(timeToClosePopUpFriend, true);
}

void PopUpWindow::InitializeAPlayRequest(int32_t avatarID, int32_t userID, const std::string& alias,
                                         const std::string& cityID) {
  if (friendRequestPanel) friendRequestPanel->SetActive(false);
  if (playRequestPanel) playRequestPanel->SetActive(true);
  if (playAvatarImage) playAvatarImage->SetSprite(Sprite(avatarID));
  if (playAliasText) playAliasText->SetText(AliasAndNumber(alias, userID));
  // With no CityManager or an unknown city the invitation still opens, with an empty name and "-"
  // as the fee.
  std::optional<backend::City> city = CityManager::instance ? CityManager::instance->GetCity(cityID) : std::nullopt;
  if (playCityNameText) playCityNameText->SetText(city ? CityName(*city) : std::string());
  if (playEntryFreeText) playEntryFreeText->SetText(city ? std::to_string(city->EntryFee) : std::string("-"));
  // Both answers send this id, and WithdrawPlayRequest compares against it.
  otherFriendID = userID;
  ShowPopUp(timeToClosePopUpPlay, false);
}

// The open flag and the new number are set before the timer starts, because its loop checks both.
// Stopping the old timer keeps an earlier request from closing this one ahead of time.
void PopUpWindow::ShowPopUp(double waitTime, bool friendRequest) {
  if (animator) animator->SetTrigger("show");
  isOpen = true;
  const int showing = ++showing_;
  closing_.Stop();
  closing_ = StartRoutine(ClosingTimerRoutine(waitTime, friendRequest, showing));
}

Routine PopUpWindow::ClosingTimerRoutine(double waitTime, bool friendRequest, int showing) {
  // The deadline is a fixed wall-clock time, not a sum of frame times. A friend request shown at
  // second 100 is due at 110 and closes on the first frame at or after that.
  const Micros due = Engine::Get().clock().WallClock() + SecondsToMicros(waitTime);
  while (isOpen && showing == showing_) {
    if (Engine::Get().clock().WallClock() >= due) {
      HidePopUp();
      // An unanswered friend request waits in the friends window: the badge says so.
      if (friendRequest && links.setFriendsBadge) links.setFriendsBadge(true);
      co_return;
    }
    co_await NextFrame{};
  }
}

bool PopUpWindow::WithdrawPlayRequest(int32_t userID) {
  // Each test matters: the panel stays active and otherFriendID keeps its value after closing, and
  // a friend request shown later does not reset that id.
  if (!isOpen || !playRequestPanel || !playRequestPanel->activeSelf() || otherFriendID != userID) return false;
  HidePopUp();
  return true;
}

void PopUpWindow::HidePopUp() {
  // A pop-up that is already closed gets no second "hide" trigger.
  if (animator && isOpen) animator->SetTrigger("hide");
  isOpen = false;
  // Marks the showing as over. From 0, the first show makes 1, hiding makes 2 and the next show 3,
  // so an answer still holding 1 no longer matches.
  ++showing_;
  closing_.Stop();
}

// The pop-up stays open until the answer succeeds. By then it may be gone, hence the Ref and the
// null test, or showing something else, hence the number. The menu is told of the answer in either
// of the last two cases, but only the same showing is closed.
void PopUpWindow::AcceptFriendRequest() {
  auto* f = FriendsManager::instance;
  if (!f || !isOpen) return;
  Ref<PopUpWindow> self(this);
  const int showing = showing_;
  f->AcceptFriendRequest(friendshipID, [self, showing](bool ok) {
    PopUpWindow* p = self.get();
    if (!p || !ok) return;  // a failed answer leaves the pop-up up until its timer closes it
    if (p->links.friendshipAnswered) p->links.friendshipAnswered();
    if (showing == p->showing_) p->HidePopUp();
  });
}

// Follows the same steps as AcceptFriendRequest, including staying open when the call fails.
void PopUpWindow::DeclineFriendRequest() {
  auto* f = FriendsManager::instance;
  if (!f || !isOpen) return;
  Ref<PopUpWindow> self(this);
  const int showing = showing_;
  f->DeclineFriendRequest(friendshipID, [self, showing](bool ok) {
    PopUpWindow* p = self.get();
    if (!p || !ok) return;
    if (p->links.friendshipAnswered) p->links.friendshipAnswered();
    if (showing == p->showing_) p->HidePopUp();
  });
}

// Unlike a friend request, this closes at once without waiting for a result. HidePopUp clears
// isOpen, so a second click does nothing, and it leaves otherFriendID intact for the call after
// it.
void PopUpWindow::AcceptPlayRequest() {
  if (!isOpen) return;
  HidePopUp();
  if (auto* f = FriendsManager::instance) f->AcceptPlayRequest(otherFriendID);
}

void PopUpWindow::DeclinePlayRequest() {
  if (!isOpen) return;
  HidePopUp();
  if (auto* f = FriendsManager::instance) f->DeclinePlayRequest(otherFriendID);
}

PopUpWindow* PopUpWindow::Build(GameObject* windows, const style::Mirror& m, Links links) {
  const Vec2 size{500, 350};
  GameObject* w = style::Window(windows, "PopUpWindow", style::PanelKind::Small, "", size);
  // The pop-up comes down at the top of the screen, over whatever is open.
  w->rect.anchorMin = w->rect.anchorMax = w->rect.pivot = {0.5f, 0};
  w->rect.position = {0, 26};
  auto* c = w->parent()->AddComponent<PopUpWindow>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  // Height of the title area: 350 * 138 / 480 is about 100.6. The picture and the texts count
  // their y from here, so changing the window's height moves them along.
  const float band = size.y * 138.f / 480.f;
  // The texts beside the picture start at the picture's reading end.
  const float textX = 146, textW = 320;

  // Both panels start inactive; the Initialize methods switch one on and the other off.
  auto panel = [&](const char* name, const char* title) {
    GameObject* p = ui::Fill(w, name);
    style::Caption(p, title, {0.5f, 0}, {0, band * 0.22f}, {size.x - 60, band * 0.7f}, 28, style::kTitle);
    p->SetActive(false);
    return p;
  };
  auto avatar = [&](GameObject* p) {
    return style::Picture(p, "Avatar", "Avatars/avatar1", m.A({0, 0}), m.P({34, band + 14}), {96, 96});
  };
  auto text = [&](GameObject* p, const std::string& name, float y, float x, float width, float height, int fontSize,
                  Color color, bool dynamic) {
    Text* t = style::Caption(p, name, m.A({0, 0}), m.P({x, band + y}), {width, height}, fontSize, color);
    t->align = TextAlign::Start;
    // A Latin alias or a number first still starts on the layout's side.
    if (m.rtl) t->direction = TextDirection::RightToLeft;
    t->fit = TextFit::Shrink;
    if (dynamic) style::AddDynamic(t);
    return t;
  };
  auto buttons = [&](GameObject* p, const std::string& accept, const std::string& decline, std::function<void()> yes,
                     std::function<void()> no) {
    style::FaceButton(p, decline, "PopUp_DeclineButton", style::ButtonKind::Secondary, {0.5f, 1}, m.P({-112, -22}),
                      {200, 64}, std::move(no), 22);
    style::FaceButton(p, accept, "PopUp_AcceptButton", style::ButtonKind::Primary, {0.5f, 1}, m.P({112, -22}),
                      {200, 64}, std::move(yes), 22);
  };

  GameObject* fr = panel("FriendRequestPanel", "PopUp_FriendRequestTitle");
  c->friendAvatarImage = avatar(fr);
  c->friendAliasText = text(fr, "AliasText", 22, textX, textW, 34, 24, style::kInk, true);
  Text* frDesc = text(fr, "PopUp_FriendRequestDesc", 60, textX, textW, 50, 19, style::kInkSoft, false);
  frDesc->bold = false;
  buttons(fr, "AcceptFriendRequest", "DeclineFriendRequest", [c] { c->AcceptFriendRequest(); },
          [c] { c->DeclineFriendRequest(); });
  c->friendRequestPanel = fr;

  GameObject* pr = panel("PlayRequestPanel", "PopUp_PlayRequestTitle");
  c->playAvatarImage = avatar(pr);
  c->playAliasText = text(pr, "AliasText", 6, textX, textW, 34, 24, style::kInk, true);
  Text* prDesc = text(pr, "PopUp_PlayRequestDesc", 40, textX, textW, 28, 18, style::kInkSoft, false);
  prDesc->bold = false;
  // The city at the text's start, its entry fee at the end.
  c->playCityNameText = text(pr, "CityName", 80, textX, 180, 34, 24, style::kInk, false);
  // The fee column starts at 146 + 190 = 336 and is 130 wide, ending at 466 like the full-width
  // texts (146 + 320). The city name ends at 326, which leaves a gap of 10.
  Text* feeCaption = text(pr, "PopUp_Entry", 72, textX + 190, 130, 22, 15, style::kInkSoft, false);
  feeCaption->align = TextAlign::Center;
  c->playEntryFreeText = text(pr, "EntryFee", 94, textX + 190, 130, 30, 24, style::kInk, true);
  c->playEntryFreeText->align = TextAlign::Center;
  buttons(pr, "AcceptPlayRequest", "DeclinePlayRequest", [c] { c->AcceptPlayRequest(); },
          [c] { c->DeclinePlayRequest(); });
  c->playRequestPanel = pr;
  return c;
}

}  // namespace lobby
