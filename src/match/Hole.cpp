/*
 * Counter-rotates a hole; the 0.3 s must match QuarterBoard's turn, or marbles tilt midway.
 */
#include "match/Hole.h"

#include "platform/anim/Tween.h"

namespace match {

void Hole::RotateOtherWay(float angleToRotate) { platform::Tweens::RotateBy(gameObject(), angleToRotate, 0.3); }

}  // namespace match
