/*
 * Connects the match screen's widgets to the match. Update turns the back key into show or hide
 * requests to GameController, while the setters push pictures, timer fill and names into widgets
 * that may be unset.
 */
#include "match/GameScene.h"

#include "backend/UserManager.h"
#include "match/GameController.h"
#include "platform/core/Engine.h"
#include "platform/ui/Input.h"

namespace match {

using namespace platform;

GameScene* GameScene::instance = nullptr;

GameScene::~GameScene() {
  // Clears the pointer only if it still refers to this object, so a late destructor cannot wipe
  // out a newer scene's registration.
  if (instance == this) instance = nullptr;
}

void GameScene::Awake() { instance = this; }

void GameScene::Update() {
  if (!Engine::Get().input().GetBackKeyDown()) return;
  auto* gc = GameController::instance;
  if (!gc) return;
  // isQuitOpen is only read here; the key alternates between opening and closing only if the flag
  // is kept in step elsewhere.
  if (isQuitOpen) gc->HideQuitPanel();
  else gc->ShowQuitPanel();
}

void GameScene::SetPlayerAvatar(const std::string& sprite) {
  if (playerAvatar) playerAvatar->SetSprite(sprite);
}
void GameScene::SetEnemyAvatar(const std::string& sprite) {
  if (enemyAvatar) enemyAvatar->SetSprite(sprite);
}

namespace {
// The bar turns to its warning face in the last ten seconds.
void SetBar(Image* bar, float amount) {
  if (!bar) return;
  bar->fillAmount = amount;
  // 10/60 is about 0.167: a fill of 0.15 gets the low picture, while 0.5 or exactly 10/60 keeps
  // the ordinary one. The picture is chosen on each call, so a refilled bar changes back.
  bool low = amount < 10.0f / 60.0f && amount < 1.0f;
  bar->SetSprite(low ? "Match/timer_fill_low" : "Match/timer_fill");
}
}  // namespace

void GameScene::SetPlayerTimer(float amount) { SetBar(playerTimer, amount); }
void GameScene::SetEnemeyTimer(float amount) { SetBar(enemyTimer, amount); }

void GameScene::SetPlayerAlias() {
  if (playerAlias && backend::UserManager::instance) {
    const std::string& alias = backend::UserManager::instance->alias;
    // Calling an empty std::function throws, so without showName the alias is shown as it is.
    playerAlias->SetText(showName ? showName(alias) : alias);
  }
}
void GameScene::SetEnemyAlias() {
  if (enemyAlias && backend::UserManager::instance) {
    const std::string& alias = backend::UserManager::instance->otherPlayerNickname;
    enemyAlias->SetText(showName ? showName(alias) : alias);
  }
}

}  // namespace match
