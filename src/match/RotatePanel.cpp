/*
 * Forwards the player's choices to the game controller as signed angles, -90 for clockwise and 90
 * for anticlockwise, and on confirmation hides the turn-done and undo panels before ending the
 * turn; a missing controller or scene is skipped.
 */
#include "match/RotatePanel.h"

#include "match/GameController.h"
#include "match/GameScene.h"

namespace match {

void RotatePanel::Initialize() { gameObject()->SetActive(true); }

void RotatePanel::RotateClockwise(const std::string& quarterBoard) {
  if (auto* gc = GameController::instance) gc->RotateQuarterBoardLocal(quarterBoard, -90);
}

void RotatePanel::RotateCounterClockWise(const std::string& quarterBoard) {
  if (auto* gc = GameController::instance) gc->RotateQuarterBoardLocal(quarterBoard, 90);
}

void RotatePanel::TurnDone() {
  if (auto* gs = GameScene::instance) {
    gs->ShowTurnDonePanel(false);
    gs->ShowUndoRotationPanel(false);
  }
  if (auto* gc = GameController::instance) gc->MyTurnDone();
}

}  // namespace match
