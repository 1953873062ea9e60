/*
 * Relays match state to the screen's widgets and turns the back key into quit-window callbacks.
 * The setters write straight to the widgets and keep no copy, so a call made before its pointer is
 * wired is lost. Both sides share the same bar and collar helpers.
 */
#include "match/GameScene.h"

#include "platform/core/Engine.h"
#include "platform/ui/Input.h"

namespace match {

using namespace platform;

GameScene::~GameScene() {
  ReleaseInstance();
}

void GameScene::Awake() { ClaimInstance(); }

void GameScene::Update() {
  if (!Engine::Get().input().GetBackKeyDown()) return;
  // `isQuitOpen` is only read here; whoever opens or closes the window must update it, or the next
  // press repeats the same callback.
  if (isQuitOpen) {
    if (hideQuit) hideQuit();
  } else if (showQuit) {
    showQuit();
  }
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
  // An amount of 0.15 (nine seconds of sixty) is below 0.167 and turns low; 0.2 does not.
  bool low = amount < 10.0f / 60.0f && amount < 1.0f;
  bar->SetSprite(low ? "Match/timer_fill_low" : "Match/timer_fill");
}

void SetCollar(Image* collar, bool white) {
  if (!collar) return;
  // Without the pictures (a bare build) the collar is a block of the colour.
  const bool drawn = collar->SetSprite(white ? "Match/marble_white_base" : "Match/marble_black_base");
  // Set in both cases, so a block colour from an earlier call cannot tint a picture drawn later.
  collar->color = drawn ? Color::White() : white ? Color(0.95f, 0.95f, 0.9f) : Color(0.1f, 0.1f, 0.1f);
}
}  // namespace

void GameScene::SetPlayerTimer(float amount) { SetBar(playerTimer, amount); }
void GameScene::SetEnemeyTimer(float amount) { SetBar(enemyTimer, amount); }

void GameScene::SetPlayerAlias(const std::string& alias, bool white) {
  if (playerAlias) playerAlias->SetText(showName ? showName(alias) : alias);
  SetCollar(playerColorMarker, white);
}
void GameScene::SetEnemyAlias(const std::string& alias, bool white) {
  if (enemyAlias) enemyAlias->SetText(showName ? showName(alias) : alias);
  SetCollar(enemyColorMarker, white);
}

}  // namespace match
