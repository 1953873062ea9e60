#include "scenes/StartScene.h"

#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "lobby/SceneHandler.h"
#include "platform/anim/Tween.h"
#include "platform/app/BuildSettings.h"
#include "platform/app/StateRegistry.h"
#include "platform/render/Shapes.h"
#include "platform/core/Engine.h"
#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"

namespace scenes {

using namespace platform;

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
  // The match-wide values start afresh each time the menu opens.
  if (auto* u = backend::UserManager::instance) u->ResetMatchValues();
  UpdateCoinCounts();
  UpdatePlayer();
}

void StartScene::UpdateCoinCounts() {
  if (coinText && backend::UserManager::instance)
    coinText->SetText(std::to_string(backend::UserManager::instance->currencyCount));
}

void StartScene::UpdatePlayer() {
  auto* u = backend::UserManager::instance;
  if (!u) return;
  if (aliasText) aliasText->SetText(u->alias);
  if (avatarImage && economy::AvatarManager::instance &&
      !avatarImage->SetSprite(economy::AvatarManager::instance->GetSprite(u->avatarID))) {
    // Without the generated design pictures a plain marble stands in.
    Pictures& pics = Engine::Get().pictures();
    avatarImage->SetSprite(pics.Has("UI/marble") ? pics.Load("UI/marble") : pics.Add("UI/marble", MakeCircle(64, 0xE8E4DAFF, 4, 0x9A948AFF)));
  }
}

namespace {
float FadeTime() { return lobby::SceneHandler::instance ? lobby::SceneHandler::instance->sceneFadeTime : 0.3f; }
}  // namespace

void StartScene::ShowContent() {
  if (!content) return;
  content->SetActive(true);
  Tweens::FadeTo(content, 1, FadeTime());
  if (auto* g = content->GetComponent<CanvasGroup>()) g->interactable = true;
}

void StartScene::HideContent() {
  if (!content) return;
  if (auto* g = content->GetComponent<CanvasGroup>()) g->interactable = false;
  Tweens::FadeTo(content, 0, FadeTime());
}

float StartScene::ContentAlpha() const {
  if (!content) return 0;
  auto* g = content->GetComponent<CanvasGroup>();
  return g ? g->alpha : 1;
}

void BuildStartScene(Scene& scene) {
  GameObject* root = ui::Canvas(scene, "StartCanvas");
  auto* start = root->AddComponent<StartScene>();
  // Hidden until the scene handler fades it in.
  GameObject* content = ui::Fill(root, "Content");
  auto* group = content->AddComponent<CanvasGroup>();
  group->alpha = 0;
  group->interactable = false;
  start->content = content;

  GameObject* bar = ui::Node(content, "TopBar", {0.5f, 0}, {0, 50}, {520, 80});
  ui::AddImage(bar, Color(0.13f, 0.16f, 0.24f, 0.9f))->raycastTarget = false;
  GameObject* avatar = ui::Node(bar, "AvatarImage", {0, 0.5f}, {50, 0}, {64, 64});
  start->avatarImage = ui::AddImage(avatar, Color::White());
  start->avatarImage->raycastTarget = false;
  start->aliasText = ui::Label(bar, "AliasText", "", {0, 0.5f}, {185, 0}, {150, 50}, 28);
  GameObject* coin = ui::Node(bar, "CoinIcon", {1, 0.5f}, {-150, 0}, {40, 40});
  Pictures& pics = Engine::Get().pictures();
  Image* coinImg = ui::AddImage(coin, Color::White());
  coinImg->raycastTarget = false;
  if (!coinImg->SetSprite("Icons/coin"))
    coinImg->SetSprite(pics.Has("UI/coinDisc") ? pics.Load("UI/coinDisc") : pics.Add("UI/coinDisc", MakeCircle(64, 0xF2B33DFF, 6, 0xC98A1EFF)));
  start->coinText = ui::Label(bar, "CoinText", "0", {1, 0.5f}, {-75, 0}, {110, 50}, 30, Color(1, 0.85f, 0.4f));

  GameObject* logo = ui::Node(content, "Logo", {0.5f, 0.3f}, {0, 0}, {480, 200});
  Image* logoImg = ui::AddImage(logo, Color::White());
  logoImg->raycastTarget = false;
  logoImg->preserveAspect = true;
  if (!logoImg->SetSprite(BuildSettings::Current().language == "fa" ? "Logo/logo_fa" : "Logo/logo_en")) {
    logo->SetActive(false);
    ui::Label(content, "Title", "Korvish", {0.5f, 0.3f}, {0, 0}, {480, 90}, 64)->bold = true;
  }
}

}  // namespace scenes
