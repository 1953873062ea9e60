/*
 * Plays a picture effect by setting its starting scale and alpha, tweening both, and leaving what
 * follows to LifeRoutine.
 */
#include "match/MarbleInGame.h"

#include "platform/anim/Tween.h"

namespace match {

using namespace platform;

void MatchEffect::Start() {
  gameObject()->rect.scale = {fromScale, fromScale};
  SetAlpha(gameObject(), fromAlpha);
  Tweens::ScaleTo(gameObject(), {toScale, toScale}, duration);
  Tweens::FadeTo(gameObject(), toAlpha, duration);
  StartRoutine(LifeRoutine());
}

Routine MatchEffect::LifeRoutine() {
  co_await WaitForSeconds(duration);
  // A pulsing effect never leaves this loop, so its lifetime is ignored. With toScale 1.2 it
  // swings between 1.02 and 1.2 every 0.9 s.
  if (pulse) {
    for (;;) {
      Tweens::ScaleTo(gameObject(), {toScale * 0.85f, toScale * 0.85f}, 0.45);
      co_await WaitForSeconds(0.45);
      Tweens::ScaleTo(gameObject(), {toScale, toScale}, 0.45);
      co_await WaitForSeconds(0.45);
    }
  }
  if (lifetime >= 0) {
    // Lifetime includes the growth: 1.0 with a duration of 0.4 waits 0.6 more, while 0.2 still
    // lasts the full 0.4.
    if (lifetime > duration) co_await WaitForSeconds(lifetime - duration);
    Destroy(gameObject());
  }
}

}  // namespace match
