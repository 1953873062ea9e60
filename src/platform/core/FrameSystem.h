#pragma once
// A part of the engine that lives above the core (tweens, animators) and runs once a frame, after
// the routines and before the late updates. The engine makes one of a kind the first time it is
// asked for (Engine::System<T>) and runs them in the order of their `kTickOrder`.
#include "platform/core/Clock.h"

namespace platform {

class FrameSystem {
 public:
  virtual ~FrameSystem() = default;
  virtual void Tick(Micros gameDt, Micros realDt) = 0;
};

}  // namespace platform
