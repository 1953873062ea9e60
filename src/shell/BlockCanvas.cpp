/*
 * Turns the blocker object on and off without counting, so one Unblock ends any number of Block
 * calls.
 */
#include "shell/BlockCanvas.h"

namespace shell {

BlockCanvas::~BlockCanvas() {
  ReleaseInstance();
}
void BlockCanvas::Block() {
  if (blocker) blocker->SetActive(true);
}
void BlockCanvas::Unblock() {
  if (blocker) blocker->SetActive(false);
}
bool BlockCanvas::isBlocking() const { return blocker && blocker->activeSelf(); }

}  // namespace shell
