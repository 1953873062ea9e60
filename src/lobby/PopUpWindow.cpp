#include "lobby/PopUpWindow.h"

#include "economy/AvatarManager.h"
#include "lobby/CityManager.h"
#include "lobby/FriendsManager.h"
#include "platform/anim/Animator.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace lobby {

using namespace platform;
namespace style = shell::style;

PopUpWindow* PopUpWindow::instance = nullptr;

namespace {
std::string Sprite(int id) {
  return economy::AvatarManager::instance ? economy::AvatarManager::instance->GetSprite(id)
                                          : economy::AvatarManager::PicturePath(id);
}
std::string AliasAndNumber(const std::string& alias, int32_t userID) { return alias + " #" + std::to_string(userID); }
}  // namespace

PopUpWindow::~PopUpWindow() { Release(); }

void PopUpWindow::Release() {
  if (instance != this) return;
  instance = nullptr;
  StateRegistry::Get().Unregister("popUp");
  if (auto* f = FriendsManager::instance) f->popUp = {};
}

void PopUpWindow::Awake() {
  instance = this;
  StateRegistry::Get().Register("popUp", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* p = PopUpWindow::instance) {
      j["popUpOpen"] = p->isOpen;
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
    f->popUp.showPlayRequest = [](int32_t avatar, int32_t user, const std::string& alias, const std::string& city) {
      if (PopUpWindow::instance) PopUpWindow::instance->InitializeAPlayRequest(avatar, user, alias, city);
    };
  }
}

void PopUpWindow::OnDestroy() { Release(); }

void PopUpWindow::InitializeAFriendRequest(int32_t avatarID, int32_t userID, int32_t friendship,
                                           const std::string& alias) {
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
  std::optional<backend::City> city = CityManager::instance ? CityManager::instance->GetCity(cityID) : std::nullopt;
  if (playCityNameText) playCityNameText->SetText(city ? city->Name : std::string());
  if (playEntryFreeText) playEntryFreeText->SetText(city ? std::to_string(city->EntryFee) : std::string("-"));
  otherFriendID = userID;
  ShowPopUp(timeToClosePopUpPlay, false);
}

void PopUpWindow::ShowPopUp(double waitTime, bool friendRequest) {
  if (animator) animator->SetTrigger("show");
  isOpen = true;
  const int showing = ++showing_;
  closing_.Stop();
  closing_ = StartRoutine(ClosingTimerRoutine(waitTime, friendRequest, showing));
}

Routine PopUpWindow::ClosingTimerRoutine(double waitTime, bool friendRequest, int showing) {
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

void PopUpWindow::HidePopUp() {
  if (animator && isOpen) animator->SetTrigger("hide");
  isOpen = false;
  ++showing_;
  closing_.Stop();
}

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
  const Vec2 size{500, 330};
  GameObject* w = style::Window(windows, "PopUpWindow", style::PanelKind::Small, "", size);
  // The pop-up comes down at the top of the screen, over whatever is open.
  w->rect.anchorMin = w->rect.anchorMax = w->rect.pivot = {0.5f, 0};
  w->rect.position = {0, 26};
  auto* c = w->parent()->AddComponent<PopUpWindow>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  const float band = size.y * 138.f / 480.f;

  auto panel = [&](const char* name, const char* title) {
    GameObject* p = ui::Fill(w, name);
    style::Caption(p, title, {0.5f, 0}, {0, band * 0.22f}, {size.x - 60, band * 0.7f}, 28, style::kTitle);
    p->SetActive(false);
    return p;
  };
  auto avatar = [&](GameObject* p) {
    return style::Picture(p, "Avatar", "Avatars/avatar1", m.A({0, 0}), m.P({34, band + 14}), {96, 96});
  };
  auto alias = [&](GameObject* p, float y) {
    Text* t = style::Caption(p, "AliasText", m.A({0, 0}), m.P({146, band + y}), {320, 34}, 22, style::kInk);
    style::AddDynamic(t);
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
  c->friendAliasText = alias(fr, 20);
  style::Body(fr, "PopUp_FriendRequestDesc", m.A({0, 0}), m.P({146, band + 58}), {320, 60}, 19, style::kInkSoft);
  buttons(fr, "AcceptFriendRequest", "DeclineFriendRequest", [c] { c->AcceptFriendRequest(); },
          [c] { c->DeclineFriendRequest(); });
  c->friendRequestPanel = fr;

  GameObject* pr = panel("PlayRequestPanel", "PopUp_PlayRequestTitle");
  c->playAvatarImage = avatar(pr);
  c->playAliasText = alias(pr, 8);
  style::Body(pr, "PopUp_PlayRequestDesc", m.A({0, 0}), m.P({146, band + 40}), {320, 30}, 18, style::kInkSoft);
  c->playCityNameText = style::Caption(pr, "CityName", m.A({0, 0}), m.P({146, band + 70}), {150, 34}, 22, style::kInk);
  style::Caption(pr, "PopUp_Entry", m.A({1, 0}), m.P({-34, band + 44}), {150, 26}, 16, style::kInkSoft);
  c->playEntryFreeText = style::Caption(pr, "EntryFee", m.A({1, 0}), m.P({-34, band + 70}), {150, 34}, 22, style::kInk);
  style::AddDynamic(c->playEntryFreeText);
  buttons(pr, "AcceptPlayRequest", "DeclinePlayRequest", [c] { c->AcceptPlayRequest(); },
          [c] { c->DeclinePlayRequest(); });
  c->playRequestPanel = pr;
  return c;
}

}  // namespace lobby
