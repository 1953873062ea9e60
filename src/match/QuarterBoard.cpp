/*
 * Turns a quadrant in two independent halves. RotateThisBoardBy starts a chain of tweens, each
 * launching the next on completion, and SetNewHolePositions rewrites the coordinates the rules
 * read. Neither calls the other, so a turn needs both, with matching directions: -90 goes with
 * isCW true.
 */
#include "match/QuarterBoard.h"

#include "match/GameController.h"
#include "platform/anim/Tween.h"
#include "shell/SoundManager.h"

namespace match {

using namespace platform;

void QuarterBoard::RotateThisBoardBy(int angle) {
  // The turning quadrant grows over its neighbours, so it must be drawn after them.
  if (GameObject* slot = gameObject()->parent()) slot->SetAsLastSibling();
  angleToRotate = angle;
  animating_ = true;
  if (auto* s = shell::SoundManager::instance) s->PlayRotateBoard();
  ScaleUpAnimation();
}

void QuarterBoard::ScaleUpAnimation() {
  Tweens::ScaleTo(gameObject(), {1.2f, 1.2f}, 0.1)->OnComplete([this] { RotateAnimation(); });
}

void QuarterBoard::RotateAnimation() {
  Tweens::RotateBy(gameObject(), float(angleToRotate), 0.3)->OnComplete([this] { ScaleDown(); });
  // The holes turn by the opposite angle over the same 0.3 s, so the two rotations cancel out at
  // every moment.
  for (Hole* h : holes)
    if (h) h->RotateOtherWay(float(-angleToRotate));
}

void QuarterBoard::ScaleDown() {
  Tweens::ScaleTo(gameObject(), {1.0f, 1.0f}, 0.1)->OnComplete([this] { AnimationDone(); });
}

void QuarterBoard::AnimationDone() {
  animating_ = false;
  ++animationsDone;
  if (auto* gc = GameController::instance) gc->rotationAnimationDone = true;
}

void QuarterBoard::SetNewHolePositions(bool isCW) {
  for (Hole* h : holes) {
    if (!h) continue;
    // The base is the quadrant's corner and the remainder the place within it. Clockwise, a hole
    // at (1, 5) has base (0, 3) and place (1, 2), which becomes (2, 1), so it ends at (2, 4).
    int rowBase = h->xPos - h->xPos % 3, colBase = h->yPos - h->yPos % 3;
    auto [r, c] = Remap(h->xPos % 3, h->yPos % 3, isCW);
    h->xPos = rowBase + r;
    h->yPos = colBase + c;
  }
}

}  // namespace match
