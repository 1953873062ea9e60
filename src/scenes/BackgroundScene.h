#pragma once
// The animated background behind the main menu and the shop: marbles fading in one after the
// other, then all fading out, over and over. Its pace quickens while scenes change.
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace scenes {

class BackgroundCanvas : public platform::Component, public platform::Instance<BackgroundCanvas> {
 public:
  static constexpr const char* kName = "BackgroundScene";

  std::vector<platform::GameObject*> balls;  // in display order
  float timeBetweenEachBall = 1.0f;
  float fadeTime = 0.6f;
  int cycles = 0;  // finished rounds of the loop

  BackgroundCanvas() = default;
  BackgroundCanvas(const BackgroundCanvas&) = delete;
  ~BackgroundCanvas() override;
  void Awake() override;
  void Start() override;

  void IncreaseSpeed() { timeBetweenEachBall = 0.2f; }
  void DecreaseSpeed() { timeBetweenEachBall = 2.0f; }

 private:
  platform::Routine AnimationRoutine();
};

// Marks the object it sits on to outlive scene changes; the run-long objects carry it.
class DontDestroyThis : public platform::Component, public platform::Instance<DontDestroyThis> {
 public:
  DontDestroyThis() { ClaimInstance(); }
  DontDestroyThis(const DontDestroyThis&) = delete;
  ~DontDestroyThis() override;
  void Start() override;
};

void BuildBackgroundScene(platform::Scene& scene);

}  // namespace scenes
