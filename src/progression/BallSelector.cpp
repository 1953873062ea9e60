/*
 * Fades the four stage pictures out and in together by firing the same trigger on each animator,
 * and moves the light particle out of view and back. The clips behind those triggers are made by
 * AddStageClips, whose names must match them.
 */
#include "progression/BallSelector.h"

#include "platform/ui/CanvasGroup.h"

namespace progression {

using namespace platform;

BallSelector::~BallSelector() {
  ReleaseInstance();
}

void BallSelector::Start() {
  // Read while the particle still stands where it was laid out, because hiding overwrites its
  // position.
  if (lightParticle) initialParticlePosition = lightParticle->rect.position;
}

void BallSelector::PlayShowAnimations() {
  shown = true;
  for (Animator* a : {platformAnimator, lightsAnimator, ballShadowAnimator, ballGradientAnimator})
    if (a) a->SetTrigger("show");
  if (lightParticle) lightParticle->rect.position = initialParticlePosition;
}

void BallSelector::PlayHideAnimations() {
  shown = false;
  for (Animator* a : {platformAnimator, lightsAnimator, ballShadowAnimator, ballGradientAnimator})
    if (a) a->SetTrigger("hide");
  // The particle has no animator here, so it is parked far outside the view instead of faded.
  if (lightParticle) lightParticle->rect.position = {5000, 5000};
}

Animator* BallSelector::AddStageClips(GameObject* o) {
  // The fade works on a group, so a tinted picture keeps its own colour.
  if (!o->GetComponent<CanvasGroup>()) o->AddComponent<CanvasGroup>();
  auto* a = o->AddComponent<Animator>();
  // Showing takes alpha from 0 to 1 in 0.18 s, hiding from 1 to 0 in 0.12 s.
  AnimationClip show;
  show.name = "show";
  show.tracks.push_back({TweenProperty::Alpha, 0, 0.18f, {0, 0}, {1, 0}, true});
  AnimationClip hide;
  hide.name = "hide";
  hide.tracks.push_back({TweenProperty::Alpha, 0, 0.12f, {1, 0}, {0, 0}, true});
  a->AddClip(show);
  a->AddClip(hide);
  return a;
}

}  // namespace progression
