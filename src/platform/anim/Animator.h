#pragma once
// Animator: named triggers start short clips made of linear tracks; animation events call named
// operations (ExposeOperation) on the components of the animator's object at given times,
// usually a clip's end. Windows get ready-made "show" and "hide" clips.
//
//   auto* anim = window->AddComponent<Animator>();
//   anim->AddWindowClips();                 // "show": activate, scale 0.8→1, fade in; "hide": reverse, deactivate
//   anim->AddEvent("hide", -1, "HideDone"); // call HideDone when "hide" ends
//   anim->SetTrigger("show");
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/anim/Tween.h"
#include "platform/core/GameObject.h"

namespace platform {

struct AnimationTrack {
  TweenProperty property = TweenProperty::Scale;
  float start = 0;      // seconds from the clip's start
  float duration = 0.2f;
  Vec2 from, to;
  bool fromCurrent = false;  // start from the value at the moment the clip starts
};

struct AnimationEvent {
  float time = -1;  // seconds from the clip's start; negative = at the clip's end
  std::string operation;
};

struct AnimationClip {
  std::string name;
  std::vector<AnimationTrack> tracks;
  std::vector<AnimationEvent> events;
  bool activateAtStart = false;
  bool deactivateAtEnd = false;
  float Length() const;
};

class Animator : public Component {
 public:
  void AddClip(AnimationClip clip);
  // Maps a trigger to a clip; a trigger without a mapping plays the clip of the same name.
  void MapTrigger(std::string trigger, std::string clip) { triggers_[std::move(trigger)] = std::move(clip); }
  void AddEvent(std::string_view clip, float time, std::string operation);
  // Starts the clip at once (also on an inactive object); false when no clip answers the trigger.
  bool SetTrigger(std::string_view trigger);
  void Stop();
  // Moves to the end of the playing clip, firing its remaining events.
  void Finish();

  bool isPlaying() const { return playing_ != nullptr; }
  const std::string& currentClip() const { return current_; }
  const AnimationClip* clip(std::string_view name) const;
  bool useRealTime = false;

  void AddWindowClips(float seconds = 0.2f);
  static AnimationClip ShowClip(float seconds = 0.2f);
  static AnimationClip HideClip(float seconds = 0.2f);

  // Called by the animator system once per frame while a clip plays.
  void Advance(Micros gameDt, Micros realDt);

 private:
  void Sample(float t);
  void FireEvents(float from, float to, bool includeEnd);
  std::vector<AnimationClip> clips_;
  std::unordered_map<std::string, std::string> triggers_;
  const AnimationClip* playing_ = nullptr;
  std::string current_;
  std::vector<Vec2> startValues_;
  Micros elapsed_ = 0;
  float lastTime_ = 0;
};

class AnimatorSystem : public FrameSystem {
 public:
  static constexpr int kTickOrder = 1;  // after the tweens
  // The engine's animators.
  static AnimatorSystem& Of(Engine& engine);
  void Play(Animator* a);
  void Tick(Micros gameDt, Micros realDt) override;
  size_t PlayingCount() const { return playing_.size(); }

 private:
  std::vector<Ref<Component>> playing_;
};

}  // namespace platform
