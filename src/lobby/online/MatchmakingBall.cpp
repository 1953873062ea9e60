/*
 * Moves a ball by elapsed time, wraps it round the carousel and, once it is armed, reports its
 * arrival in the middle.
 */
#include "lobby/online/MatchmakingBall.h"

#include <cmath>

#include "lobby/online/SearchingCanvas.h"
#include "platform/core/Engine.h"

namespace lobby {

void MatchmakingBall::Update() {
  if (!moveBall) return;
  Step(platform::MicrosToSeconds(platform::Engine::Get().clock().deltaTime()));
}

void MatchmakingBall::Step(double seconds) {
  if (!moveBall) return;
  platform::RectTransform& r = gameObject()->rect;
  // Full size in the middle, 0.75 at x = 250 and 0 from 1000 outwards.
  float s = std::max(0.0f, (1000.0f - std::fabs(r.position.x)) / 1000.0f);
  r.scale = {s, s};
  r.position.x += moveSpeed.x * float(seconds);
  r.position.y += moveSpeed.y * float(seconds);
  if (r.position.x >= 1050) {
    r.position.x += finalPos.x;
    r.position.y += finalPos.y;
    if (turnOnBall) {
      if (onBall) onBall->SetActive(true);
      stopBall = true;
    }
  }
  // Right after the wrap x is near -1050, so this waits for the next pass through 0.
  if (stopBall && r.position.x >= 0)
    if (SearchingCanvas* c = SearchingCanvas::instance) c->StopBallsMovement(r.position.x);
}

}  // namespace lobby
