#include "scenes/StartScene.h"

#include <string>

#include <nlohmann/json.hpp>

#include "backend/DataManager.h"
#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "lobby/AnalyticsManager.h"
#include "lobby/CityManager.h"
#include "lobby/OfflineModeCanvas.h"
#include "lobby/FriendsCanvas.h"
#include "lobby/FriendsManager.h"
#include "lobby/SceneHandler.h"
#include "lobby/StartLobbyController.h"
#include "lobby/PopUpWindow.h"
#include "lobby/online/OnlineWindows.h"
#include "lobby/online/SelectCityFriendsCanvas.h"
#include "platform/anim/Animator.h"
#include "platform/anim/Tween.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/render/Shapes.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Input.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toast.h"
#include "progression/BallsContainer.h"
#include "progression/DailyRewardCanvas.h"
#include "progression/LeaderboardCanvas.h"
#include "progression/LowCoinCanvas.h"
#include "progression/ProfileCanvas.h"
#include "progression/ScreenLayout.h"
#include "scenes/ShopSceneEntry.h"
#include "shell/AliasCanvas.h"
#include "shell/LanguageFillers.h"
#include "shell/LanguageManagerComponent.h"
#include "shell/MarbleTutorialCanvas.h"
#include "shell/MenuStyle.h"
#include "shell/OfflineMark.h"
#include "shell/QuitCanvas.h"
#include "shell/RateCanvas.h"
#include "shell/SettingsCanvas.h"
#include "shell/ShownNames.h"
#include "shell/SoundManager.h"
#include "shell/TransparentCanvas.h"
#include "shell/TutorialCanvas.h"
#include "shell/UpdateCanvas.h"

namespace scenes {

using namespace platform;
namespace st = shell::style;
using st::ButtonKind;
using st::PanelKind;

StartScene::~StartScene() {
  if (aliasListener && backend::UserManager::instance) backend::UserManager::instance->RemoveAliasListener(aliasListener);
  if (instance == this) {
    ReleaseInstance();
    if (auto* f = lobby::FriendsManager::instance) f->onPushReady = nullptr;
    StateRegistry::Get().Unregister("startScene");
  }
}

void StartScene::Awake() {
  ClaimInstance();
  StateRegistry::Get().Register("startScene", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* s = StartScene::instance) j["startContentAlpha"] = s->ContentAlpha();
    return j;
  });
}

void StartScene::Start() {
  currentStartWindow = lobby::Nothing;
  // Every visit of the menu takes invitations again: a search, the shop or a match turned them
  // off, and none of those comes back through the cancel that would turn them on.
  if (auto* f = lobby::FriendsManager::instance) f->shouldReceivePlayRequest = true;
  // The match-wide values start afresh each time the menu opens.
  if (auto* u = backend::UserManager::instance) {
    u->ResetMatchValues();
    u->SetCurrentStatus(2);  // back in the menus, whatever the last match was
  }
  UpdateCoinCounts();
  UpdatePlayer();
  // The alias label follows every change at once (the first-run prompt, the profile).
  if (auto* u = backend::UserManager::instance; u && !aliasListener)
    aliasListener = u->AddAliasListener([this] { UpdatePlayer(); });
  // The push id is often registered a moment after the online button came on (the back end is
  // asked only once the player is loaded): the friends button follows as soon as it is.
  if (auto* f = lobby::FriendsManager::instance)
    f->onPushReady = [this] {
      if (onlineButtonOn && onlineButtonOn->activeSelf()) TurnOnFriendsButton();
    };
  // Opened without the scene handler (a test, --scene StartScene) nothing would fade it in.
  if (!lobby::SceneHandler::instance && canvasGroup && canvasGroup->alpha == 0) {
    canvasGroup->alpha = 1;
    canvasGroup->interactable = true;
  }
}

void StartScene::Update() {
  if (platform::Engine::Get().input().GetBackKeyDown()) OnBackKey();
}

void StartScene::OnBackKey() {
  using namespace lobby;
  StartLobbyController* lobby = lobby::StartLobbyController::instance;
  if (!lobby) return;
  switch (currentStartWindow) {
    case Nothing:
      lobby->ShowQuit();
      currentStartWindow = Quit;
      break;
    case Searching:
      lobby->CancelGame();
      currentStartWindow = Nothing;
      break;
    default:
      currentStartWindow = lobby->HideOpenWindow(currentStartWindow);
      break;
  }
}

void StartScene::UpdateCoinCounts() {
  if (!backend::UserManager::instance) return;
  std::string coins = std::to_string(backend::UserManager::instance->currencyCount);
  for (platform::Text* t : {coinCountMain, coinCountSearching, coinCountSelect})
    if (t) t->SetText(coins);
}

void StartScene::ShowOnlineButtonOn(bool state) {
  if (onlineButtonOn) onlineButtonOn->SetActive(state);
}

void StartScene::ShowOnlineButtonOff(bool state) {
  if (onlineButtonOff) onlineButtonOff->SetActive(state);
}

void StartScene::TurnOffOnlineButton() {
  ShowOnlineButtonOff(true);
  ShowOnlineButtonOn(false);
  TurnOffFriendsButton();
}

void StartScene::TurnOnOnlineButton() {
  ShowOnlineButtonOn(true);
  ShowOnlineButtonOff(false);
  // Friends need the push channel: the button comes on with the online button only when the
  // device's push id is registered at this moment.
  if (lobby::FriendsManager::instance && lobby::FriendsManager::instance->isPushReady) TurnOnFriendsButton();
  else TurnOffFriendsButton();
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayOnlineOnSound();
}

void StartScene::TurnOnFriendsButton() {
  if (friendsButtonOn) friendsButtonOn->SetActive(true);
  if (friendsButtonOff) friendsButtonOff->SetActive(false);
}

void StartScene::TurnOffFriendsButton() {
  if (friendsButtonOn) friendsButtonOn->SetActive(false);
  if (friendsButtonOff) friendsButtonOff->SetActive(true);
}

namespace {
float FadeTime() { return lobby::SceneHandler::instance ? lobby::SceneHandler::instance->sceneFadeTime : 0.3f; }
}  // namespace

void StartScene::ShowContent() {
  if (!content) return;
  content->SetActive(true);
  Tweens::FadeTo(content, 1, FadeTime());
  if (canvasGroup) canvasGroup->interactable = true;
}

void StartScene::HideContent() {
  if (!content) return;
  if (canvasGroup) canvasGroup->interactable = false;
  Tweens::FadeTo(content, 0, FadeTime());
}

float StartScene::ContentAlpha() const { return canvasGroup ? canvasGroup->alpha : (content ? 1.f : 0.f); }

void StartScene::UpdatePlayer() {
  auto* u = backend::UserManager::instance;
  if (!u) return;
  // A long alias is shortened to the label with an ellipsis.
  progression::SetFittedText(aliasText, shell::ShownName(u->alias));
  if (userNumberText) userNumberText->SetText(u->userID == -1 ? std::string() : "#" + std::to_string(u->userID));
  if (avatarImage && economy::AvatarManager::instance &&
      !avatarImage->SetSprite(economy::AvatarManager::instance->GetSprite(u->avatarID))) {
    // Without the generated design pictures a plain marble stands in.
    Pictures& pics = Engine::Get().pictures();
    avatarImage->SetSprite(pics.Has("UI/marble") ? pics.Load("UI/marble")
                                                 : pics.Add("UI/marble", MakeCircle(64, 0xE8E4DAFF, 4, 0x9A948AFF)));
  }
}

void StartScene::PlayButtonSound3() {
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayButtonSound3();
}

namespace {

using st::Mirror;
using st::Caption;
using st::AddDynamic;

// ---- the menu itself -------------------------------------------------------------------------

bool BackEndAway() {
  return backend::DataManager::instance &&
         backend::DataManager::instance->backEndContact == backend::DataManager::BackEndContact::Away;
}

// With the back end away: a short message that the tapped entry needs a connection.
bool SaidOffline() {
  if (!BackEndAway()) return false;
  const auto* l = shell::LanguageManager::instance;
  Toast::Show(l && l->isLoaded() ? l->GetLanguageFile().Start_Main_NeedsConnection : "Needs a connection");
  return true;
}

// The steps of BuildMenu, each adding its part under `root` in drawing order.

// Coins, top start, with the mark of a back end that is away under them; settings and profile,
// top end.
shell::OfflineMark* BuildTopBar(GameObject* root, const Mirror& m, StartScene* menu,
                                lobby::StartLobbyController* lobbyCtl) {
  GameObject* pill = ui::Node(root, "CoinPill", m.A({0, 0}), m.P({18, 22}), {176, 56});
  ui::AddImage(pill, Color::White(), "UI/coin_pill")->raycastTarget = false;
  GameObject* coin = ui::Node(pill, "CoinIcon", m.A({0, 0.5f}), m.P({-6, 0}), {60, 60});
  coin->rect.pivot = m.A({0, 0.5f});
  ui::AddImage(coin, Color::White(), "Icons/coin")->raycastTarget = false;
  menu->coinCountMain = Caption(pill, "CoinText", {0.5f, 0.5f}, m.P({18, 0}), {110, 48}, 26, st::kOnDark);
  menu->coinText = menu->coinCountMain;
  AddDynamic(menu->coinCountMain);

  // A small mark under the coins while the back end is away.
  GameObject* offlineNode = ui::Node(root, "OfflineMark", m.A({0, 0}), m.P({26, 84}), {120, 30});
  ui::AddImage(offlineNode, Color(0, 0, 0, 0.45f))->raycastTarget = false;
  Caption(offlineNode, "Main_Offline", {0.5f, 0.5f}, {0, 0}, {112, 28}, 18, st::kOnDark)->fit = TextFit::Shrink;
  offlineNode->SetActive(false);
  auto* offlineMark = root->AddComponent<shell::OfflineMark>();
  offlineMark->mark = offlineNode;
  offlineMark->isOffline = BackEndAway;

  st::IconButton(root, "ShowSettings", "Icons/settings", m.A({1, 0}), m.P({-18, 18}), 64,
                 [lobbyCtl] { lobbyCtl->ShowSettings(); });
  st::IconButton(root, "ShowProfile", "Icons/profile", m.A({1, 0}), m.P({-92, 18}), 64,
                 [lobbyCtl] { lobbyCtl->ShowProfile(); });
  return offlineMark;
}

// The logo, the player's marbles on their stage and the player's name and number.
void BuildPlayer(GameObject* root, const Mirror& m, StartScene* menu, lobby::StartLobbyController* lobbyCtl,
                 shell::StartLanguage* filler) {
  GameObject* logo = ui::Node(root, "Main_LogoImage", {0.5f, 0}, {0, 96}, {470, 196});
  Image* logoImg = ui::AddImage(logo, Color::White());
  logoImg->preserveAspect = true;
  logoImg->raycastTarget = false;
  filler->Main_LogoImage = logoImg;

  // The player's marbles on their stage: the list of owned designs, the shown one centred.
  progression::BallsContainer::Build(root, m, 300, {[lobbyCtl] { lobbyCtl->ShowMarbleTutorial(); }});
  menu->aliasText = Caption(root, "AliasText", {0.5f, 0}, {0, 552}, {420, 34}, 24, st::kOnDark);
  menu->userNumberText = Caption(root, "UserNumber", {0.5f, 0}, {0, 584}, {420, 24}, 18, st::kSubtleOnDark);
  AddDynamic(menu->userNumberText);
}

// Online (two looks) and offline play.
void BuildPlayButtons(GameObject* root, const Mirror& m, StartScene* menu, lobby::StartLobbyController* lobbyCtl) {
  auto* on = st::FaceButton(root, "ShowSelectCity", "Main_OnlineButtonOn", ButtonKind::Primary, {0.5f, 0}, {0, 622},
                            {380, 86}, [lobbyCtl] { lobbyCtl->ShowSelectCity(); }, 30);
  st::IconButton(on->gameObject(), "OnlineIcon", "Icons/online", m.A({0, 0.5f}), m.P({18, 0}), 56, {})->interactable =
      false;
  on->gameObject()->Find("OnlineIcon")->rect.pivot = m.A({0, 0.5f});
  // The lit look shows only once the lobby has connected and loaded the cities.
  menu->onlineButtonOn = on->gameObject();
  auto* off = st::FaceButton(root, "OnlineButtonOff", "Main_OnlineButtonOff", ButtonKind::Disabled, {0.5f, 0},
                             {0, 622}, {380, 86}, {}, 30);
  off->interactable = false;
  // Its face already reads as unavailable; the usual disabled fade would let the skyline through.
  off->disabledTint = Color(0.9f, 0.9f, 0.9f, 1);
  menu->onlineButtonOff = off->gameObject();

  auto* offline = st::FaceButton(root, "ShowOfflineMode", "Main_OfflineButton", ButtonKind::Gold, {0.5f, 0},
                                 {0, 720}, {380, 86}, [lobbyCtl] { lobbyCtl->ShowOfflineMode(); }, 30);
  (void)offline;
}

// The bottom row: tutorial, friends (two looks), leaderboard, shop, daily reward; offline, the
// entries that need the back end answer with a short message (`offlineMark` shows their covers).
void BuildBottomRow(GameObject* root, const Mirror& m, StartScene* menu, lobby::StartLobbyController* lobbyCtl,
                    shell::OfflineMark* offlineMark) {
  struct Item {
    const char* name;
    const char* icon;
    const char* label;
    bool pressable;
    bool gold;
  };
  const Item items[] = {
      {"ShowTutorial", "Icons/info", "Main_Tutorial", true, false},
      {"ShowFriends", "Icons/friends", "Main_FriendsOn", true, false},
      {"ShowLeaderboard", "Icons/leaderboard", "Main_Leaderboard", true, false},
      {"LoadShopPage", "Icons/shop", "Main_Shop", true, true},
      {"ShowDailyReward", "Icons/gift", "Main_Daily", false, true},
  };
  const float slot = 540.f / 5;
  for (int i = 0; i < 5; ++i) {
    const Item& it = items[i];
    float x = -2 * slot + i * slot;
    GameObject* cell = ui::Node(root, std::string(it.name) + "Cell", {0.5f, 1}, m.P({x, -24}), {slot, 124});
    // The daily button's two looks come with the daily reward's window.
    if (std::string(it.name) == "ShowDailyReward") continue;
    Button* b = st::IconButton(cell, it.name, it.icon, {0.5f, 0}, {0, 0}, 78, {}, it.gold);
    b->interactable = it.pressable;
    Caption(cell, it.label, {0.5f, 1}, {0, 0}, {slot - 4, 36}, 15, st::kOnDark);
    if (std::string(it.name) == "ShowTutorial") b->AddListener([lobbyCtl] { lobbyCtl->ShowTutorial(); });
    // The leaderboard and the shop come from the back end: offline a tap says so instead.
    if (std::string(it.name) == "ShowLeaderboard")
      b->AddListener([lobbyCtl] { if (!SaidOffline()) lobbyCtl->ShowLeaderboard(); });
    if (std::string(it.name) == "LoadShopPage")
      b->AddListener([lobbyCtl] { if (!SaidOffline()) lobbyCtl->LoadShopPage(); });
    if (std::string(it.name) == "ShowFriends") {
      b->AddListener([lobbyCtl] { if (!SaidOffline()) lobbyCtl->ShowFriends(); });
      menu->friendsButtonOn = cell;
      // The "off" look: the same place, greyed, never pressable.
      GameObject* offCell = ui::Node(root, "FriendsOffCell", {0.5f, 1}, m.P({x, -24}), {slot, 124});
      Button* ob = st::IconButton(offCell, "FriendsOff", it.icon, {0.5f, 0}, {0, 0}, 78, {});
      ob->interactable = false;
      Caption(offCell, "Main_FriendsOff", {0.5f, 1}, {0, 0}, {slot - 4, 36}, 15, Color(1, 1, 1, 0.6f));
      menu->friendsButtonOff = offCell;
    }
  }

  // Offline, the entries that need the back end (friends, leaderboard, shop, daily reward) are
  // covered by see-through catchers that answer a tap with a short message; the greyed looks
  // alone would answer nothing.
  for (int i : {1, 2, 3, 4}) {
    GameObject* cover = ui::Node(root, std::string(items[i].name) + "Offline", {0.5f, 1},
                                 m.P({-2 * slot + i * slot, -24}), {slot, 124});
    ui::AddImage(cover, Color(0, 0, 0, 0));
    cover->AddComponent<Button>()->AddListener([] { SaidOffline(); });
    cover->SetActive(false);
    offlineMark->alsoShown.push_back(cover);
  }
}

void BuildMenu(GameObject* canvas, const Mirror& m, StartScene* menu, lobby::StartLobbyController* lobbyCtl,
               shell::StartLanguage* filler) {
  GameObject* root = ui::Fill(canvas, "Content");
  menu->content = root;
  menu->canvasGroup = root->AddComponent<CanvasGroup>();
  // Hidden until the scene handler fades it in.
  menu->canvasGroup->alpha = 0;
  menu->canvasGroup->interactable = false;
  if (!Engine::Get().scenes().IsRegistered("BackgroundScene")) {
    auto* bg = ui::AddImage(root, Color::White(), "Background/menu");
    bg->raycastTarget = false;
  }
  shell::OfflineMark* offlineMark = BuildTopBar(root, m, menu, lobbyCtl);
  BuildPlayer(root, m, menu, lobbyCtl, filler);
  BuildPlayButtons(root, m, menu, lobbyCtl);
  BuildBottomRow(root, m, menu, lobbyCtl, offlineMark);
}

}  // namespace

void EnsureShellManagers() {
  if (shell::LanguageManager::instance && shell::SoundManager::instance && lobby::AnalyticsManager::instance &&
      lobby::CityManager::instance)
    return;
  Scene* scene = Engine::Get().scenes().activeScene();
  if (!scene) return;
  GameObject* o = scene->CreateObject("ShellManagers");
  DontDestroyOnLoad(o);
  if (!shell::LanguageManager::instance) o->AddComponent<shell::LanguageManager>();
  if (!shell::SoundManager::instance) o->AddComponent<shell::SoundManager>();
  if (!lobby::AnalyticsManager::instance) o->AddComponent<lobby::AnalyticsManager>();
  if (!lobby::CityManager::instance) o->AddComponent<lobby::CityManager>();
}

void BuildStartScene(Scene& scene) {
  EnsureShellManagers();
  InstallShopFace();
  Mirror m{!shell::LanguageManager::IsEnglishBuild()};
  // One root, drawn in the order of its children: the menu, the dimming layer, the windows. The filler on the root reaches every label of the scene.
  GameObject* canvas = ui::Canvas(scene, "Canvas", 0);
  // The menu's component starts first: it resets the open window, then the controller's first
  // start opens the first-run dialogs.
  auto* menu = canvas->AddComponent<StartScene>();
  auto* lobbyCtl = canvas->AddComponent<lobby::StartLobbyController>();
  auto* filler = canvas->AddComponent<shell::StartLanguage>();
  // Every link below captures the menu and the controller it is built with: they, the windows and
  // their links live and go together, with the scene.
  lobbyCtl->menu = {.openWindow = [menu] { return &menu->currentStartWindow; },
                    .turnOffOnlineButton = [menu] { menu->TurnOffOnlineButton(); },
                    .turnOnOnlineButton = [menu] { menu->TurnOnOnlineButton(); }};

  BuildMenu(canvas, m, menu, lobbyCtl, filler);
  shell::TransparentCanvas::Build(canvas);

  // The windows, each built beside its component; what a window asks of the menu is passed in here.
  GameObject* windows = ui::Fill(canvas, "Windows");
  lobby::OfflineModeCanvas::Build(windows, m,
                                  {.close = [lobbyCtl] { lobbyCtl->HideOfflineMode(); },
                                   .setMap = [lobbyCtl](const std::string& city) { lobbyCtl->SetMapProperty(city); },
                                   .playLocalPVP = [lobbyCtl] { lobbyCtl->PlayLocalGamePVP(); },
                                   .playLocalAI = [lobbyCtl] { lobbyCtl->PlayLocalGameAI(); }});
  lobby::BuildSelectCityWindow(windows, m.rtl,
                               {.close = [lobbyCtl] { lobbyCtl->HideSelectCity(); },
                                .join = [lobbyCtl] { lobbyCtl->JoinRoom(); },
                                .setMap = [lobbyCtl](const std::string& city) { lobbyCtl->SetMapProperty(city); }});
  lobby::SelectCityFriendsCanvas::Build(
      windows, m,
      {.close =
           [lobbyCtl] {
             // Closing while the answer is awaited gives the invitation up: the friend room is left.
             auto* f = lobby::FriendsManager::instance;
             bool waiting = f && f->awaitingAnswerFrom != 0;
             lobbyCtl->HideSelectCityFriends();
             if (waiting) lobbyCtl->CancelGame();
           },
       .chooseCity = [lobbyCtl](const std::string& city) { lobbyCtl->SetMapProperty(city); },
       .invite =
           [](int32_t friendID, const std::string& city) {
             if (auto* f = lobby::FriendsManager::instance) f->InviteFriend(friendID, city);
           }});
  lobby::BuildSearchingWindow(windows, m.rtl,
                              {.cancel = [lobbyCtl] { lobbyCtl->CancelGame(); },
                               .playingWithFriend = [lobbyCtl] { return lobbyCtl->isPlayingWithFriend; },
                               .backNotAllowed = [lobbyCtl] { lobbyCtl->SetCurrentWindow(lobby::BackNotAllowed); },
                               .opponentShown = [lobbyCtl] { lobbyCtl->StartGame(); }});
  lobby::FriendsCanvas::Build(windows, canvas->FindDeep("ShowFriendsCell"), m,
                              {.close = [lobbyCtl] { lobbyCtl->HideFriends(); },
                               .playWithFriend = [lobbyCtl](int32_t friendUserId) { lobbyCtl->ShowSelectCityFriends(friendUserId); }});
  shell::SettingsCanvas::Build(windows, m,
                               {.close = [lobbyCtl] { lobbyCtl->HideSettings(); },
                                .coinsChanged = [menu] { menu->UpdateCoinCounts(); },
                                .voucherUsed = [] { if (auto* a = lobby::AnalyticsManager::instance) a->SendVoucherUsedEvent(); },
                                .shared = [] { if (auto* a = lobby::AnalyticsManager::instance) a->SendSharedAppEvent(); }});
  shell::TutorialCanvas::Build(
      windows, m,
      {.close = [lobbyCtl] { lobbyCtl->HideTutorial(); },
       .firstFinished = [] { if (auto* a = lobby::AnalyticsManager::instance) a->SendFinishedTutorialEvent(); }});
  shell::MarbleTutorialCanvas::Build(windows, filler, {[lobbyCtl] { lobbyCtl->HideMarbleTutorial(); }});
  shell::AliasCanvas::Build(
      windows, m,
      {.later = [lobbyCtl] { lobbyCtl->HideAlias(); },
       .leave = [menu] { menu->currentStartWindow = lobby::Nothing; },
       .aliasSet = [] { if (auto* a = lobby::AnalyticsManager::instance) a->SendDidSetAliasAtStartEvent(true); }});
  shell::RateCanvas::Build(windows, m, {[lobbyCtl] { lobbyCtl->HideRateCanvas(); }});
  shell::UpdateCanvas::Build(windows, m, {[lobbyCtl] { lobbyCtl->HideUpdate(); }});
  shell::QuitCanvas::Build(windows, m, {[lobbyCtl] { lobbyCtl->HideQuit(); }});
  progression::ProfileCanvas::Build(windows, m, {[lobbyCtl] { lobbyCtl->HideProfile(); }});
  progression::LeaderboardCanvas::Build(windows, m, {[lobbyCtl] { lobbyCtl->HideLeaderboard(); }});
  progression::DailyRewardCanvas::Build(windows, canvas->FindDeep("ShowDailyRewardCell"), m,
                                        {.updateCoinCounts = [menu] { menu->UpdateCoinCounts(); },
                                         .hideWindow = [lobbyCtl] { lobbyCtl->HideDailyReward(); },
                                         .showWindow = [lobbyCtl] { lobbyCtl->ShowDailyReward(); }});
  progression::LowCoinCanvas::Build(windows, m, "Shop_LowCoin", "LowCoinToShop", [lobbyCtl] { lobbyCtl->LoadShopPage(); },
                                    "HideLowCoin", [lobbyCtl] { lobbyCtl->HideLowCoin(); });
  // Last, so that it draws over every window.
  lobby::PopUpWindow::Build(
      windows, m,
      {.setFriendsBadge = [](bool on) { if (auto* f = lobby::FriendsCanvas::instance) f->SetBadgeStatus(on); },
       // An open friends window shows the answered request's new state.
       .friendshipAnswered =
           [menu] {
             if (menu->currentStartWindow == lobby::Friends)
               if (auto* f = lobby::FriendsCanvas::instance) f->ResetPage();
           }});
}

}  // namespace scenes
