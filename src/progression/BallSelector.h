#pragma once
// The stage under the main menu's marble: platform, lights, shadow and glow fade out while the
// list slides and back in when it stops; the light particle leaves the view meanwhile.
#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace progression {

class BallSelector : public platform::Component, public platform::Instance<BallSelector> {
 public:
  platform::Animator* platformAnimator = nullptr;
  platform::Animator* lightsAnimator = nullptr;
  platform::Animator* ballShadowAnimator = nullptr;
  platform::Animator* ballGradientAnimator = nullptr;
  platform::GameObject* lightParticle = nullptr;
  platform::Vec2 initialParticlePosition;
  bool shown = true;

  BallSelector() { ClaimInstance(); }
  BallSelector(const BallSelector&) = delete;
  ~BallSelector() override;
  void Start() override;

  void PlayShowAnimations();
  void PlayHideAnimations();

  // Fade-only "show" and "hide" clips for one stage element.
  static platform::Animator* AddStageClips(platform::GameObject* o);
};

}  // namespace progression
