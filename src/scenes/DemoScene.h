#pragma once
// A small scene that exercises the engine: English and Persian labels, a panel opened and closed
// by its "show" and "hide" clips, a tweened marble, a countdown run by a routine, a text field.
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Scene.h"
#include "platform/ui/Text.h"

namespace scenes {

class DemoScene : public platform::Component, public platform::Instance<DemoScene> {
 public:
  static constexpr const char* kName = "DemoScene";

  platform::GameObject* panel = nullptr;
  platform::GameObject* marble = nullptr;
  platform::Text* countdownLabel = nullptr;
  platform::Text* statusLabel = nullptr;
  int countdownFrom = 10;

  bool isPanelOpen = false;
  int countdown = 0;
  int marbleTurns = 0;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void ShowPanel();
  void HidePanel();
  void PanelClosed();

 private:
  platform::Routine CountdownRoutine(int from);
  platform::Routine MarbleRoutine();
};

void RegisterDemoScene(platform::SceneManager& scenes);
void BuildDemoScene(platform::Scene& scene);

}  // namespace scenes
