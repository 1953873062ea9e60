#include "scenes/StartScene.h"

#include <string>

#include <nlohmann/json.hpp>

#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "lobby/AnalyticsManager.h"
#include "lobby/CityManager.h"
#include "lobby/OfflineModeCanvas.h"
#include "lobby/SceneHandler.h"
#include "lobby/StartLobbyController.h"
#include "lobby/online/OnlineWindows.h"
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
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "shell/AliasCanvas.h"
#include "shell/LanguageFillers.h"
#include "shell/LanguageManagerComponent.h"
#include "shell/MarbleTutorialCanvas.h"
#include "shell/MenuStyle.h"
#include "shell/QuitCanvas.h"
#include "shell/RateCanvas.h"
#include "shell/SettingsCanvas.h"
#include "shell/SoundManager.h"
#include "shell/TransparentCanvas.h"
#include "shell/TutorialCanvas.h"
#include "shell/UpdateCanvas.h"

namespace scenes {

using namespace platform;
namespace st = shell::style;
using st::ButtonKind;
using st::PanelKind;

StartScene* StartScene::instance = nullptr;

StartScene::~StartScene() {
  if (instance == this) {
    instance = nullptr;
    StateRegistry::Get().Unregister("startScene");
  }
}

void StartScene::Awake() {
  instance = this;
  StateRegistry::Get().Register("startScene", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* s = StartScene::instance) j["startContentAlpha"] = s->ContentAlpha();
    return j;
  });
}

void StartScene::Start() {
  currentStartWindow = lobby::Nothing;
  // The match-wide values start afresh each time the menu opens.
  if (auto* u = backend::UserManager::instance) u->ResetMatchValues();
  UpdateCoinCounts();
  UpdatePlayer();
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
    case SelectCity:
      lobby->HideSelectCity();
      currentStartWindow = Nothing;
      break;
    case OfflineMode:
      lobby->HideOfflineMode();
      currentStartWindow = Nothing;
      break;
    case Profile:
      lobby->HideProfile();
      currentStartWindow = Nothing;
      break;
    case Leaderboard:
      lobby->HideLeaderboard();
      currentStartWindow = Nothing;
      break;
    case Settings:
      lobby->HideSettings();
      currentStartWindow = Nothing;
      break;
    case Tutorial:
    case BackNotAllowed:
      break;
    case Quit:
      lobby->HideQuit();
      currentStartWindow = Nothing;
      break;
    case Friends:
      lobby->HideFriends();
      currentStartWindow = Nothing;
      break;
    case SelectCityFriends:
      lobby->HideSelectCityFriends();
      currentStartWindow = Nothing;
      break;
    case StartWindowType::Update:
      lobby->HideUpdate();
      currentStartWindow = Nothing;
      break;
    case LowCoin:
      lobby->HideLowCoin();
      currentStartWindow = SelectCity;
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
  // Friends need the push service, which this build does not start yet.
  TurnOffFriendsButton();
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
  if (aliasText) aliasText->SetText(u->alias);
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

// The layout is written for a left-to-right reader; a Persian build mirrors it horizontally
// (rows of choices start on the right), while pictures themselves are never mirrored.
struct Mirror {
  bool rtl = false;
  Vec2 A(Vec2 anchor) const { return rtl ? Vec2{1 - anchor.x, anchor.y} : anchor; }
  Vec2 P(Vec2 position) const { return rtl ? Vec2{-position.x, position.y} : position; }
};

// The mark of a chosen item: a gold tick badge on the item's top corner at the reading end.
GameObject* Mark(GameObject* parent, const Mirror& m, const std::string& name, float badge = 44) {
  GameObject* mk = ui::Node(parent, name, m.A({1, 0}), m.P({-badge * 0.1f, -badge * 0.25f}), {badge, badge});
  mk->rect.pivot = m.A({0.75f, 0.25f});
  ui::AddImage(mk, Color::White(), "UI/button_round_gold")->raycastTarget = false;
  GameObject* tick = ui::Node(mk, "Tick", {0.5f, 0.5f}, {0, 0}, {badge * 0.62f, badge * 0.62f});
  ui::AddImage(tick, Color::White(), "Icons/check")->raycastTarget = false;
  mk->SetActive(false);
  return mk;
}

Text* Caption(GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size, int fontSize,
              Color color) {
  Text* t = ui::Label(parent, name, "", anchor, position, size, fontSize, color);
  t->bold = true;
  return t;
}

void AddDynamic(Text* t) { t->gameObject()->AddComponent<shell::DynamicText>(); }

// Choices inside a window (mode, difficulty, city, tutorial pages) answer with the menu's soft
// button sound; opening and closing windows has its own.
void ChoiceSound() {
  if (StartScene::instance) StartScene::instance->PlayButtonSound3();
}

GameObject* CloseButton(GameObject* window, const Mirror& m, const std::string& name, std::function<void()> fn) {
  return st::IconButton(window, name, "Icons/close", m.A({1, 0}), m.P({-14, 14}), 60, std::move(fn))->gameObject();
}

// ---- the menu itself -------------------------------------------------------------------------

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

  // Coins, top start; settings and profile, top end.
  GameObject* pill = ui::Node(root, "CoinPill", m.A({0, 0}), m.P({18, 22}), {176, 56});
  ui::AddImage(pill, Color::White(), "UI/coin_pill")->raycastTarget = false;
  GameObject* coin = ui::Node(pill, "CoinIcon", m.A({0, 0.5f}), m.P({-6, 0}), {60, 60});
  coin->rect.pivot = m.A({0, 0.5f});
  ui::AddImage(coin, Color::White(), "Icons/coin")->raycastTarget = false;
  menu->coinCountMain = Caption(pill, "CoinText", {0.5f, 0.5f}, m.P({18, 0}), {110, 48}, 26, st::kOnDark);
  menu->coinText = menu->coinCountMain;
  AddDynamic(menu->coinCountMain);

  st::IconButton(root, "ShowSettings", "Icons/settings", m.A({1, 0}), m.P({-18, 18}), 64,
                 [lobbyCtl] { lobbyCtl->ShowSettings(); });
  st::IconButton(root, "ShowProfile", "Icons/profile", m.A({1, 0}), m.P({-92, 18}), 64,
                 [lobbyCtl] { lobbyCtl->ShowProfile(); })
      ->interactable = false;

  // Logo.
  GameObject* logo = ui::Node(root, "Main_LogoImage", {0.5f, 0}, {0, 96}, {470, 196});
  Image* logoImg = ui::AddImage(logo, Color::White());
  logoImg->preserveAspect = true;
  logoImg->raycastTarget = false;
  filler->Main_LogoImage = logoImg;

  // The player's marble on its stage, with name and number under it.
  GameObject* stage = ui::Node(root, "Stage", {0.5f, 0}, {0, 300}, {320, 250});
  st::Picture(stage, "Glow", "Menu/ball_gradient", {0.5f, 0}, {0, -10}, {230, 230})->color = Color(0.55f, 0.8f, 1, 0.85f);
  st::Picture(stage, "Platform", "Menu/stage_platform", {0.5f, 1}, {0, -8}, {280, 100});
  menu->avatarImage =
      st::Picture(stage, "AvatarImage", "Avatars/avatar1", {0.5f, 0}, {0, 26}, {136, 136});
  menu->aliasText = Caption(root, "AliasText", {0.5f, 0}, {0, 552}, {420, 34}, 24, st::kOnDark);
  menu->userNumberText = Caption(root, "UserNumber", {0.5f, 0}, {0, 584}, {420, 24}, 18, st::kSubtleOnDark);
  AddDynamic(menu->userNumberText);

  // Online (two looks) and offline play.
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

  // The bottom row: tutorial, friends (two looks), leaderboard, shop, daily reward.
  struct Item {
    const char* name;
    const char* icon;
    const char* label;
    bool pressable;
    bool gold;
  };
  const Item items[] = {
      {"ShowTutorial", "Icons/info", "Main_Tutorial", true, false},
      {"ShowFriends", "Icons/friends", "Main_FriendsOn", false, false},
      {"ShowLeaderboard", "Icons/leaderboard", "Main_Leaderboard", false, false},
      {"LoadShopPage", "Icons/shop", "Main_Shop", false, true},
      {"ShowDailyReward", "Icons/gift", "Main_Daily", false, true},
  };
  const float slot = 540.f / 5;
  for (int i = 0; i < 5; ++i) {
    const Item& it = items[i];
    float x = -2 * slot + i * slot;
    GameObject* cell = ui::Node(root, std::string(it.name) + "Cell", {0.5f, 1}, m.P({x, -24}), {slot, 124});
    Button* b = st::IconButton(cell, it.name, it.icon, {0.5f, 0}, {0, 0}, 78, {}, it.gold);
    b->interactable = it.pressable;
    Caption(cell, it.label, {0.5f, 1}, {0, 0}, {slot - 4, 36}, 15, st::kOnDark);
    if (std::string(it.name) == "ShowTutorial") {
      b->AddListener([lobbyCtl] { lobbyCtl->ShowTutorial(); });
    }
    if (std::string(it.name) == "ShowFriends") {
      menu->friendsButtonOn = cell;
      // The "off" look: the same place, greyed, never pressable.
      GameObject* offCell = ui::Node(root, "FriendsOffCell", {0.5f, 1}, m.P({x, -24}), {slot, 124});
      Button* ob = st::IconButton(offCell, "FriendsOff", it.icon, {0.5f, 0}, {0, 0}, 78, {});
      ob->interactable = false;
      Caption(offCell, "Main_FriendsOff", {0.5f, 1}, {0, 0}, {slot - 4, 36}, 15, Color(1, 1, 1, 0.6f));
      menu->friendsButtonOff = offCell;
    }
  }
}

// ---- windows ---------------------------------------------------------------------------------

void BuildOfflineMode(GameObject* windows, const Mirror& m, lobby::StartLobbyController* lobbyCtl) {
  GameObject* w = st::Window(windows, "OfflineModeCanvas", PanelKind::Large, "OfflineMode_Title", {490, 700});
  auto* c = w->parent()->AddComponent<lobby::OfflineModeCanvas>();
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  CloseButton(w, m, "HideOfflineMode", [lobbyCtl] { lobbyCtl->HideOfflineMode(); });

  // Mode cards.
  struct Mode {
    const char* mode;
    const char* icon;
    const char* label;
    float x;
  };
  const Mode modes[] = {{"PvP", "Icons/two_players", "OfflineMode_TwoPlayer", -112},
                        {"PvE", "Icons/computer", "OfflineMode_OnePlayer", 112}};
  for (const Mode& md : modes) {
    std::string modeName = md.mode;
    auto* b = st::FaceButton(body, "SelectMode_" + modeName, std::string(md.label), ButtonKind::Secondary,
                             {0.5f, 0}, m.P({md.x, 22}), {208, 128}, [c, modeName] {
                               c->SelectMode(modeName);
                               ChoiceSound();
                             }, 22);
    GameObject* label = b->gameObject()->Find(md.label);
    label->rect.anchorMin = {0, 1};
    label->rect.anchorMax = {1, 1};
    label->rect.pivot = {0.5f, 1};
    label->rect.size = {0, 40};
    label->rect.position = {0, -14};
    st::Picture(b->gameObject(), "Icon", md.icon, {0.5f, 0}, {0, 12}, {64, 64});
    GameObject* mark = Mark(b->gameObject(), m, modeName == "PvP" ? "PvPSelected" : "PvESelected", 48);
    (modeName == "PvP" ? c->pvpSelected : c->pveSelected) = mark;
  }

  // Difficulty panel, opened by choosing the computer.
  GameObject* dif = ui::Node(body, "DifficultyPanel", {0.5f, 0}, {0, 166}, {450, 78});
  auto* difAnim = dif->AddComponent<Animator>();
  difAnim->AddWindowClips(0.18f);
  dif->AddComponent<CanvasGroup>();
  c->pveAnimator = difAnim;
  const char* difLabels[] = {"OfflineMode_DifficultyEasy", "OfflineMode_DifficultyNormal",
                             "OfflineMode_DifficultyHard", "OfflineMode_DifficultyExtreme"};
  GameObject** difMarks[] = {&c->veryEasyDifSelected, &c->easyDifSelected, &c->normalDifSelected,
                             &c->hardDifSelected};
  for (int i = 0; i < 4; ++i) {
    int d = i + 1;
    auto* b = st::FaceButton(dif, "SelectDifficultyPve_" + std::to_string(d), difLabels[i], ButtonKind::Primary,
                             {0.5f, 0.5f}, m.P({-168.75f + i * 112.5f, 0}), {106, 62},
                             [c, d] {
                               c->SelectDifficultyPve(d);
                               ChoiceSound();
                             }, 17);
    GameObject* mark = Mark(b->gameObject(), m, "DifSelected_" + std::to_string(d), 36);
    *difMarks[i] = mark;
  }
  dif->SetActive(false);

  // Cities, in the order Rasht, Shiraz, Hormoz, Esfehan.
  Caption(body, "CityHeading", {0.5f, 0}, {0, 262}, {420, 30}, 20, st::kInkSoft)->text = "";
  struct CityCell {
    const char* id;
    const char* folder;
    const char* label;
    GameObject** mark;
  };
  const CityCell cities[] = {{"4", "Rasht", "OfflineMode_CityRs", &c->rsSelected},
                             {"1", "Shiraz", "OfflineMode_CitySh", &c->shSelected},
                             {"2", "Hormoz", "OfflineMode_CityHz", &c->hzSelected},
                             {"3", "Esfehan", "OfflineMode_CityEs", &c->esSelected}};
  for (int i = 0; i < 4; ++i) {
    std::string id = cities[i].id;
    GameObject* cell = ui::Node(body, std::string("City_") + cities[i].folder, {0.5f, 0},
                                m.P({-168.75f + i * 112.5f, 262}), {108, 150});
    Button* b = ui::MakeButton(cell, "SelectCity_" + id, "", {0.5f, 0}, {0, 8}, {98, 98}, Color::White(),
                               [c, id] {
                                 c->SelectCity(id);
                                 ChoiceSound();
                               });
    b->GetComponent<Image>()->SetSprite(std::string("CityAssets/") + cities[i].folder + "/Thumbnail");
    *cities[i].mark = Mark(b->gameObject(), m, std::string("CitySelected_") + cities[i].id, 40);
    Caption(cell, cities[i].label, {0.5f, 0}, {0, 112}, {112, 32}, 19, st::kInk);
  }

  auto* start = st::FaceButton(body, "StartLocal", "OfflineMode_StartButton", ButtonKind::Disabled, {0.5f, 1},
                               {0, -30}, {300, 80}, [c] { c->StartLocal(); }, 28);
  start->interactable = false;
  c->startButton = start;
}

void BuildSettings(GameObject* windows, const Mirror& m, lobby::StartLobbyController* lobbyCtl) {
  GameObject* w = st::Window(windows, "SettingsCanvas", PanelKind::Large, "Settings_Title", {490, 700});
  auto* c = w->parent()->AddComponent<shell::SettingsCanvas>();
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  CloseButton(w, m, "HideSettings", [lobbyCtl] { lobbyCtl->HideSettings(); });

  auto heading = [&](const std::string& name, float y) {
    Text* t = Caption(body, name, m.A({0, 0}), m.P({34, y}), {300, 34}, 22, st::kInk);
    t->align = TextAlign::Start;
    return t;
  };
  auto line = [&](float y) {
    GameObject* l = ui::Node(body, "Rule", {0.5f, 0}, {0, y}, {420, 2});
    ui::AddImage(l, Color(0.17f, 0.13f, 0.38f, 0.15f))->raycastTarget = false;
  };

  // Sound switches: each look calls the operation that leaves it.
  heading("Settings_Sound", 20);
  auto toggle = [&](const char* icon, const char* onName, const char* offName, float x, GameObject** onLook,
                    GameObject** offLook, std::function<void()> turnOff, std::function<void()> turnOn) {
    st::Picture(body, std::string(icon) + "Glyph", icon, m.A({0, 0}), m.P({x, 62}), {52, 52})->color = st::kInk;
    Button* onB = ui::MakeButton(body, onName, "", m.A({0, 0}), m.P({x + 60, 66}), {92, 48}, Color::White(),
                                 std::move(turnOff));
    onB->GetComponent<Image>()->SetSprite("UI/toggle_on");
    Button* offB = ui::MakeButton(body, offName, "", m.A({0, 0}), m.P({x + 60, 66}), {92, 48}, Color::White(),
                                  std::move(turnOn));
    offB->GetComponent<Image>()->SetSprite("UI/toggle_off");
    offB->gameObject()->SetActive(false);
    *onLook = onB->gameObject();
    *offLook = offB->gameObject();
  };
  toggle("Icons/music_on", "TurnMusicOff", "TurnMusicOn", 40, &c->musicOn, &c->musicOff, [c] { c->TurnMusicOff(); },
         [c] { c->TurnMusicOn(); });
  toggle("Icons/sound_on", "TurnSFXOff", "TurnSFXOn", 256, &c->sfxOn, &c->sfxOff, [c] { c->TurnSFXOff(); },
         [c] { c->TurnSFXOn(); });
  line(132);

  heading("Settings_RateAndSupport", 146);
  st::FaceButton(body, "Rate", "RateLabel", ButtonKind::Gold, m.A({0, 0}), m.P({34, 190}), {200, 62},
                 [] { shell::SettingsCanvas::Rate(); }, 20);
  st::Picture(body->Find("Rate"), "Star", "Icons/star", {0.5f, 0.5f}, {0, 0}, {40, 40});
  st::FaceButton(body, "Support", "SupportLabel", ButtonKind::Secondary, m.A({1, 0}), m.P({-34, 190}), {200, 62},
                 [] { shell::SettingsCanvas::Support(); }, 20);
  st::Picture(body->Find("Support"), "Mail", "Icons/mail", {0.5f, 0.5f}, {0, 0}, {40, 40});
  line(270);

  heading("Settings_ShareTitle", 284);
  Text* shareDesc = st::Body(body, "Settings_ShareDesc", m.A({0, 0}), m.P({34, 320}), {300, 76}, 17, st::kInkSoft);
  shareDesc->align = TextAlign::Start;
  auto* share = st::FaceButton(body, "Share", "ShareCode", ButtonKind::Primary, m.A({1, 0}), m.P({-34, 318}),
                               {112, 74}, [c] { c->Share(); }, 18);
  Text* code = share->gameObject()->Find("ShareCode")->GetComponent<Text>();
  code->rectTransform().anchorMin = {0, 1};
  code->rectTransform().anchorMax = {1, 1};
  code->rectTransform().pivot = {0.5f, 1};
  code->rectTransform().size = {0, 26};
  code->rectTransform().position = {0, -6};
  int userId = backend::UserManager::instance ? backend::UserManager::instance->userID : -1;
  code->text = userId == -1 ? std::string() : "#" + std::to_string(userId);
  AddDynamic(code);
  st::Picture(share->gameObject(), "ShareIcon", "Icons/share", {0.5f, 0}, {0, 6}, {38, 38});
  line(410);

  // Referral.
  Text* vdesc = st::Body(body, "Settings_VoucherDesc", m.A({0, 0}), m.P({34, 426}), {260, 76}, 17, st::kInkSoft);
  vdesc->align = TextAlign::Start;
  auto* voucher = st::FaceButton(body, "ShowAddVoucherPanel", "VoucherCoins", ButtonKind::Gold, m.A({1, 0}),
                                 m.P({-34, 428}), {150, 70}, [c] { c->ShowAddVoucherPanel(); }, 24);
  c->voucherButton = voucher->gameObject();
  c->voucherCoinCountText = voucher->gameObject()->Find("VoucherCoins")->GetComponent<Text>();
  c->voucherCoinCountText->rectTransform().position = m.P({-18, 0});
  AddDynamic(c->voucherCoinCountText);
  st::Picture(voucher->gameObject(), "Gift", "Icons/coin", m.A({1, 0.5f}), m.P({-10, 0}), {40, 40})->rectTransform().pivot =
      m.A({1, 0.5f});

  // The entry panel over the window.
  GameObject* add = ui::Node(w, "AddVoucherPanel", {0.5f, 0.5f}, {0, 40}, {440, 330});
  ui::AddImage(add, Color::White(), "UI/panel_plain");
  c->addVoucherPanel = add;
  GameObject* in = ui::Fill(add, "InVoucherPanel");
  c->inVoucherPanel = in;
  st::Body(in, "Settings_EnterVoucherDesc", {0.5f, 0}, {0, 30}, {380, 70}, 20);
  auto* input = ui::MakeInputField(in, "VoucherInput", "", {0.5f, 0}, {0, 110}, {360, 70});
  input->GetComponent<Image>()->SetSprite("UI/input_field");
  input->GetComponent<Image>()->color = Color::White();
  input->textComponent->color = st::kInk;
  input->placeholder->color = Color(0.17f, 0.13f, 0.38f, 0.45f);
  input->placeholder->gameObject()->name = "Settings_EnterVoucherPlaceholder";
  input->characterLimit = 10;
  c->idInput = input;
  st::FaceButton(in, "SetVoucher", "Settings_SetVoucherButton", ButtonKind::Primary, {0.5f, 1}, m.P({-100, -30}),
                 {180, 66}, [c] { c->SetVoucher(); }, 22);
  st::FaceButton(in, "HideAddVoucherPanel", "Settings_NevermindVoucherButton", ButtonKind::Secondary, {0.5f, 1},
                 m.P({100, -30}), {180, 66}, [c] { c->HideAddVoucherPanel(); }, 22);
  GameObject* done = ui::Fill(add, "DoneVoucherPanel");
  c->doneVoucherPanel = done;
  st::Picture(done, "Check", "Icons/check", {0.5f, 0}, {0, 50}, {96, 96})->color = Color::FromRGBA(0x2FB38AFF);
  st::Body(done, "Settings_DoneVoucher", {0.5f, 0}, {0, 170}, {380, 90}, 22);
  done->SetActive(false);
  add->SetActive(false);
}

void BuildTutorial(GameObject* windows, const Mirror& m, shell::StartLanguage*) {
  GameObject* w = st::Window(windows, "TutorialCanvas", PanelKind::Large, "Tutorial_Title", {490, 720});
  auto* c = w->parent()->AddComponent<shell::TutorialCanvas>();
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  GameObject** pages[] = {&c->panel1, &c->panel2, &c->panel3, &c->panel4};
  for (int i = 1; i <= 4; ++i) {
    GameObject* p = ui::Fill(body, "Panel" + std::to_string(i));
    *pages[i - 1] = p;
    GameObject* frame = ui::Node(p, "PictureFrame", {0.5f, 0}, {0, 18}, {424, 304});
    ui::AddImage(frame, Color(0.17f, 0.13f, 0.38f, 0.12f))->raycastTarget = false;
    // Page texts run place, turn, five in a row, time; the pictures show the board first.
    static const char* kPictures[] = {"Tutorial/page2", "Tutorial/page3", "Tutorial/page4", "Tutorial/page1"};
    st::Picture(frame, "Picture", kPictures[i - 1], {0.5f, 0.5f}, {0, 0}, {416, 296});
    Caption(p, "Tutorial_Title" + std::to_string(i), {0.5f, 0}, {0, 332}, {420, 36}, 24, st::kInk);
    st::Body(p, "Tutorial_Desc" + std::to_string(i), {0.5f, 0}, {0, 370}, {430, 120}, 16, st::kInkSoft);
    // Page dots.
    for (int d = 1; d <= 4; ++d) {
      GameObject* dot = ui::Node(p, "Dot" + std::to_string(d), {0.5f, 1}, m.P({-27.f + (d - 1) * 18.f, -96}), {10, 10});
      ui::AddImage(dot, d == i ? st::kGold : Color(0.17f, 0.13f, 0.38f, 0.25f))->raycastTarget = false;
    }
    // Going back sits on the reading direction's start side, going on on its end side.
    if (i > 1) {
      std::string back = "Panel" + std::to_string(i) + "to" + std::to_string(i - 1);
      std::function<void()> fn = i == 2 ? std::function<void()>([c] { c->Panel2to1(); ChoiceSound(); })
                                 : i == 3 ? std::function<void()>([c] { c->Panel3to2(); ChoiceSound(); })
                                          : std::function<void()>([c] { c->Panel4to3(); ChoiceSound(); });
      st::IconButton(p, back, m.rtl ? "Icons/arrow_right" : "Icons/arrow_left", m.A({0, 1}), m.P({30, -24}), 70,
                     fn);
    }
    if (i < 4) {
      std::string next = "Panel" + std::to_string(i) + "to" + std::to_string(i + 1);
      std::function<void()> fn = i == 1 ? std::function<void()>([c] { c->Panel1to2(); ChoiceSound(); })
                                 : i == 2 ? std::function<void()>([c] { c->Panel2to3(); ChoiceSound(); })
                                          : std::function<void()>([c] { c->Panel3to4(); ChoiceSound(); });
      st::IconButton(p, next, m.rtl ? "Icons/arrow_left" : "Icons/arrow_right", m.A({1, 1}), m.P({-30, -24}), 70,
                     fn, true);
    } else {
      st::IconButton(p, "TutorialDone", "Icons/check", m.A({1, 1}), m.P({-30, -24}), 70, [c] { c->TutorialDone(); },
                     true);
    }
    if (i > 1) p->SetActive(false);
  }
}

void BuildMarbleTutorial(GameObject* windows, const Mirror&, lobby::StartLobbyController* lobbyCtl,
                         shell::StartLanguage* filler) {
  GameObject* w = st::Window(windows, "MarbleTutorialCanvas", PanelKind::Large, "MarbleTutorial_Title", {490, 640});
  auto* c = w->parent()->AddComponent<shell::MarbleTutorialCanvas>();
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  GameObject* pic = ui::Node(body, "MarbleTutorial_Image", {0.5f, 0}, {0, 18}, {420, 300});
  Image* img = ui::AddImage(pic, Color::White());
  img->preserveAspect = true;
  img->raycastTarget = false;
  filler->MarbleTutorial_Image = img;
  st::Body(body, "MarbleTutorial_Desc", {0.5f, 0}, {0, 326}, {420, 100}, 19, st::kInkSoft);
  st::FaceButton(body, "HideMarbleTutorial", "MarbleTutorial_OkButton", ButtonKind::Primary, {0.5f, 1}, {0, -28},
                 {260, 76}, [lobbyCtl] { lobbyCtl->HideMarbleTutorial(); }, 26);
}

void BuildAlias(GameObject* windows, const Mirror& m, lobby::StartLobbyController* lobbyCtl) {
  GameObject* w = st::Window(windows, "AliasCanvas", PanelKind::Large, "Alias_Title", {490, 480});
  auto* c = w->parent()->AddComponent<shell::AliasCanvas>();
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  st::Body(body, "Alias_Desc1", {0.5f, 0}, {0, 24}, {420, 60}, 21);
  auto* input = ui::MakeInputField(body, "AliasInput", "", {0.5f, 0}, {0, 100}, {400, 76});
  input->GetComponent<Image>()->SetSprite("UI/input_field");
  input->GetComponent<Image>()->color = Color::White();
  input->textComponent->color = st::kInk;
  input->placeholder->color = Color(0.17f, 0.13f, 0.38f, 0.45f);
  input->placeholder->gameObject()->name = "Alias_Placeholder";
  input->characterLimit = 20;
  c->nameInput = input;
  st::Body(body, "Alias_Desc2", {0.5f, 0}, {0, 192}, {420, 56}, 17, st::kInkSoft);
  st::FaceButton(body, "HideAlias", "Alias_LaterButton", ButtonKind::Secondary, {0.5f, 1}, m.P({-105, -30}),
                 {190, 72}, [lobbyCtl] { lobbyCtl->HideAlias(); }, 24);
  st::FaceButton(body, "ChangeAliasDone", "Alias_SaveButton", ButtonKind::Primary, {0.5f, 1}, m.P({105, -30}),
                 {190, 72}, [c] { c->ChangeAliasDone(); }, 24);
}

// A two-button prompt: title, text, a main action on the end side and a lesser one on the start.
template <class Canvas>
Canvas* Prompt(GameObject* windows, const Mirror& m, const std::string& name, const std::string& family,
               const std::string& yesOp, const std::string& yesLabel, ButtonKind yesKind, std::function<void()> yes,
               const std::string& noOp, const std::string& noLabel, std::function<void()> no) {
  GameObject* w = st::Window(windows, name, PanelKind::Small, family + "_Title", {490, 368});
  auto* c = w->parent()->AddComponent<Canvas>();
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  st::Body(body, family + "_Desc", {0.5f, 0}, {0, 18}, {420, 120}, 21);
  st::FaceButton(body, noOp, noLabel, ButtonKind::Secondary, {0.5f, 1}, m.P({-105, -28}), {190, 70}, std::move(no),
                 22);
  st::FaceButton(body, yesOp, yesLabel, yesKind, {0.5f, 1}, m.P({105, -28}), {190, 70}, std::move(yes), 22);
  return c;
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
  Mirror m{!shell::LanguageManager::IsEnglishBuild()};
  // One root, drawn in the order of its children: the menu, the dimming layer, the windows. The filler on the root reaches every label of the scene.
  GameObject* canvas = ui::Canvas(scene, "Canvas", 0);
  // The menu's component starts first: it resets the open window, then the controller's first
  // start opens the first-run dialogs.
  auto* menu = canvas->AddComponent<StartScene>();
  auto* lobbyCtl = canvas->AddComponent<lobby::StartLobbyController>();
  auto* filler = canvas->AddComponent<shell::StartLanguage>();

  BuildMenu(canvas, m, menu, lobbyCtl, filler);
  shell::TransparentCanvas::Build(canvas);

  GameObject* windows = ui::Fill(canvas, "Windows");
  BuildOfflineMode(windows, m, lobbyCtl);
  lobby::BuildSelectCityWindow(windows, m.rtl, lobbyCtl);
  lobby::BuildSearchingWindow(windows, m.rtl, lobbyCtl);
  BuildSettings(windows, m, lobbyCtl);
  BuildTutorial(windows, m, filler);
  BuildMarbleTutorial(windows, m, lobbyCtl, filler);
  BuildAlias(windows, m, lobbyCtl);
  Prompt<shell::RateCanvas>(windows, m, "RateCanvas", "Rate", "Rate", "Rate_YesButton", ButtonKind::Gold,
                            [] { if (shell::RateCanvas::instance) shell::RateCanvas::instance->Rate(); }, "DontRate",
                            "Rate_NoButton",
                            [] { if (shell::RateCanvas::instance) shell::RateCanvas::instance->DontRate(); });
  Prompt<shell::UpdateCanvas>(windows, m, "UpdateCanvas", "Update", "UpdateApp", "Update_UpdateButton",
                              ButtonKind::Primary,
                              [] { if (shell::UpdateCanvas::instance) shell::UpdateCanvas::instance->UpdateApp(); },
                              "Cancel", "Update_LaterButton",
                              [] { if (shell::UpdateCanvas::instance) shell::UpdateCanvas::instance->Cancel(); });
  Prompt<shell::QuitCanvas>(windows, m, "QuitCanvas", "Quit", "QuitGame", "Quit_YesButton", ButtonKind::Danger,
                            [] { if (shell::QuitCanvas::instance) shell::QuitCanvas::instance->QuitGame(); },
                            "HideQuit", "Quit_NoButton", [lobbyCtl] { lobbyCtl->HideQuit(); });
}

}  // namespace scenes
