#pragma once
// The main menu's marble list: a strip of owned designs, rarest first, between two empty end
// slots, with the shown design centred on the stage. The arrows, or a sideways swipe across the
// stage, slide it by one slot; past either end it bounces and, until the marble tutorial was
// closed once, opens that tutorial.
#include <functional>
#include <vector>

#include "economy/Rarity.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "progression/ScreenLayout.h"

namespace platform {
class Image;
}

namespace progression {

class StartBallContainer;

class BallsContainer : public platform::Component, public platform::Instance<BallsContainer> {
 public:

  platform::GameObject* ballContainer = nullptr;        // template of an entry
  platform::GameObject* lockedBallContainer = nullptr;  // template of an empty end slot
  platform::GameObject* strip = nullptr;                // the element that moves (rectTransform)
  std::vector<int> unlockedAvatars;
  int currentAvatar = 0;
  int numberOfBalls = 0;
  float startPos = 0;
  std::vector<StartBallContainer*> startBallContainers;
  std::vector<economy::Rarity> ballsRarity;
  platform::Image* lightImage = nullptr;
  platform::Image* ballGradientImage = nullptr;
  platform::Color commonColor, uncommonColor, rareColor, epicColor, legendaryColor;
  int selectedIndex = 0;
  bool isMoving = false;
  float moveSpeed = 5;
  bool mirrored = false;  // the Persian build lays the strip from the right
  bool isInitialized = false;

  // Set where the menu is built: opens the marble tutorial (the menu's window bookkeeping).
  std::function<void()> showMarbleTutorial;

  BallsContainer() { ClaimInstance(); }
  BallsContainer(const BallsContainer&) = delete;
  ~BallsContainer() override;
  void Awake() override;
  void Start() override;

  void Initialize();
  void MoveContainer(float amount);
  // A swipe: sideways drags across the stage slide the strip the way the finger went.
  bool OnBeginDrag(platform::PointerEvent& ev) override;
  void OnEndDrag(platform::PointerEvent& ev) override;
  // How far a finger must travel sideways to count as a swipe.
  float swipeDistance = 40;
  void SetCurrentAsDefault();
  void SetLightColor(int index);
  // The design shown in the centre; 0 when the list is empty.
  int ShownDesign() const;

  // The strip's x in the layout's own (left-to-right) terms; the picture is mirrored in Persian.
  float StripX() const { return stripX; }
  void SetStripX(float x);
  // Where the strip stands with slot `index` of `n` centred.
  static float CentredX(int n, int index) { return ((n - 1) / 2.0f - index) * 400.0f; }

  // What the list asks of the menu around it.
  struct Links {
    std::function<void()> showMarbleTutorial;
  };
  // The stage and the strip under `parent` (the menu's content), `top` from its top edge.
  static BallsContainer* Build(platform::GameObject* parent, const Mirror& m, float top, Links links);

 private:
  platform::Routine SlideRoutine(float amount);
  platform::Routine BounceRoutine(float amount);
  platform::Routine LegRoutine(float target, float speed);
  float stripX = 0;
};


}  // namespace progression
