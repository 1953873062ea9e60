/*
 * Builds the marble stage and fills its strip with one slot per owned design, plus an empty slot
 * at either end. Arrows and swipes both end in MoveContainer, which starts a routine that slides
 * the strip by a slot or bounces it at an end. selectedIndex counts the leading empty slot, so
 * design 1 is entry 0 of startBallContainers and ballsRarity. Positions are kept in left-to-right
 * terms and mirrored only when applied.
 */
#include "progression/BallsContainer.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/Input.h"
#include "platform/storage/StoredSettings.h"
#include "platform/ui/Build.h"
#include "platform/ui/Image.h"
#include "progression/BallSelector.h"
#include "progression/ProfileCanvas.h"
#include "progression/StartBallContainer.h"
#include "shell/MenuStyle.h"
#include "shell/SoundManager.h"
#include "shell/StoredKeys.h"

namespace progression {

using namespace platform;
namespace st = shell::style;

BallsContainer::~BallsContainer() {
  // Only the current instance unregisters, so an object that no longer holds that place leaves the
  // state entry of its successor alone.
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("ballsContainer");
  }
}

void BallsContainer::Awake() {
  ClaimInstance();
  // The callback looks the instance up on each call instead of capturing this, and reports an
  // empty object when there is none.
  StateRegistry::Get().Register("ballsContainer", [] {
    nlohmann::json j = nlohmann::json::object();
    if (BallsContainer* b = BallsContainer::instance) {
      j["selectedIndex"] = b->selectedIndex;
      j["numberOfBalls"] = b->numberOfBalls;
      j["ballsContainerX"] = b->StripX();
      j["isMoving"] = b->isMoving;
      j["shownAvatar"] = b->ShownDesign();
      j["marbleList"] = b->unlockedAvatars;
    }
    return j;
  });
}

void BallsContainer::Start() { Initialize(); }

// The one place where the strip's position is mirrored; slides, bounces and centring work on
// stripX and need not know the direction.
void BallsContainer::SetStripX(float x) {
  stripX = x;
  if (strip) strip->rect.position.x = mirrored ? -x : x;
}

// Rebuilds the strip from the user's owned designs, dropping the old entries first. Without a user
// the list is empty and only the end slots are made.
void BallsContainer::Initialize() {
  if (!strip) return;
  for (size_t i = 0; i < strip->childCount(); ++i) Destroy(strip->child(i));
  startBallContainers.clear();
  ballsRarity.clear();
  backend::UserManager* user = backend::UserManager::instance;
  unlockedAvatars.clear();
  if (user) unlockedAvatars.assign(user->unlockedAvatarsSorted.begin(), user->unlockedAvatarsSorted.end());
  currentAvatar = user ? user->avatarID : 0;
  if (ProfileCanvas::instance) ProfileCanvas::instance->InstantiateProfileBalls(unlockedAvatars);

  // Two more than the designs, for the end slots: 3 designs give 5 slots, with the designs at
  // indices 1 to 3.
  numberOfBalls = static_cast<int>(unlockedAvatars.size()) + 2;
  strip->rect.size.x = numberOfBalls * StartBallContainer::kSlotWidth;
  startPos = 0;
  // Captures startPos by reference, so the first call places its slot at 0 and the second one
  // after the last design.
  auto endSlot = [&](const char* name) {
    if (!lockedBallContainer) return;
    GameObject* o = Instantiate(lockedBallContainer, strip);
    o->name = name;
    o->SetActive(true);
    PlaceSlot(o, startPos, mirrored);
  };
  endSlot("EndSlotStart");
  startPos += StartBallContainer::kSlotWidth;
  selectedIndex = 0;
  for (size_t i = 0; i < unlockedAvatars.size(); ++i) {
    int id = unlockedAvatars[i];
    GameObject* o = Instantiate(ballContainer, strip);
    o->name = "Ball_" + std::to_string(id);
    o->SetActive(true);
    auto* entry = o->GetComponent<StartBallContainer>();
    entry->Initialize(id, startPos, mirrored);
    startBallContainers.push_back(entry);
    // Pushed in step with startBallContainers, so one index fits both lists; without an
    // AvatarManager the design counts as Common.
    ballsRarity.push_back(economy::AvatarManager::instance ? economy::AvatarManager::instance->GetRarity(id)
                                                           : economy::Common);
    startPos += StartBallContainer::kSlotWidth;
    if (id == currentAvatar) {
      selectedIndex = static_cast<int>(i) + 1;
      // With 5 slots, index 1 centres at x 400, index 2 at 0 and index 3 at -400, so each step
      // towards the end takes 400 off.
      SetStripX(CentredX(numberOfBalls, selectedIndex));
    }
  }
  endSlot("EndSlotEnd");
  // A current design that is not among the owned ones (a record from elsewhere) shows the first.
  if (selectedIndex == 0 && !unlockedAvatars.empty()) {
    selectedIndex = 1;
    SetStripX(CentredX(numberOfBalls, selectedIndex));
  }
  // With no designs this passes -1, which SetLightColor ignores, and the lights keep their colour.
  SetLightColor(selectedIndex - 1);
  isInitialized = true;
}

int BallsContainer::ShownDesign() const {
  int i = selectedIndex - 1;
  if (i < 0 || i >= static_cast<int>(startBallContainers.size())) return 0;
  return startBallContainers[i]->GetIndex();
}

// Takes an index into the designs, one less than selectedIndex.
void BallsContainer::SetLightColor(int index) {
  if (index < 0 || index >= static_cast<int>(ballsRarity.size())) return;
  const Color colors[] = {commonColor, uncommonColor, rareColor, epicColor, legendaryColor};
  int r = ballsRarity[index];
  Color c = r >= 0 && r <= 4 ? colors[r] : RarityColor(r);
  // Only the hue changes; each picture keeps its own alpha, which Build sets to 0.35 for the
  // lights and 0.85 for the glow.
  if (lightImage) lightImage->color = Color(c.r, c.g, c.b, lightImage->color.a);
  if (ballGradientImage) ballGradientImage->color = Color(c.r, c.g, c.b, ballGradientImage->color.a);
}

bool BallsContainer::OnBeginDrag(PointerEvent& ev) {
  Vec2 d = ev.position - ev.pressPosition;
  return std::fabs(d.x) >= std::fabs(d.y);  // an upward drag is not ours
}

void BallsContainer::OnEndDrag(PointerEvent& ev) {
  float dx = ev.position.x - ev.pressPosition.x;
  // Measured from the press point to the release point, so a finger that goes 60 out and comes 30
  // back does not count as a swipe.
  if (std::fabs(dx) < swipeDistance) return;
  // The strip follows the finger: rightwards brings the design before (in the Persian build's
  // mirrored layout, the one after).
  MoveContainer((dx > 0) != mirrored ? 400.f : -400.f);
}

// A positive amount goes to the previous design, any other to the next. With 5 slots, index 1
// cannot go back and index 3 cannot go on; those moves bounce. With no designs there are 2 slots
// and index 0, so both directions bounce.
void BallsContainer::MoveContainer(float amount) {
  // A second move during a slide would start from a half-way position and leave the strip off
  // centre, with two routines writing stripX.
  if (isMoving) return;
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayButtonSound1();
  if (BallSelector::instance) BallSelector::instance->PlayHideAnimations();
  if ((amount > 0 && selectedIndex > 1) || (amount <= 0 && selectedIndex < numberOfBalls - 2))
    StartRoutine(SlideRoutine(amount));
  else
    StartRoutine(BounceRoutine(amount));
}

// Each frame covers the fraction t of the distance still left, while t itself grows with time, so
// the strip starts gently and then closes in fast. At speed 5, t reaches 1 after about 0.2 s. With
// frames of 0.02 s a move from 0 to 400 passes 0, 40 and 112.
Routine BallsContainer::LegRoutine(float target, float speed) {
  float t = 0;
  while (t < 1) {
    SetStripX(stripX + (target - stripX) * t);
    t += speed * static_cast<float>(MicrosToSeconds(Engine::Get().clock().deltaTime()));
    co_await NextFrame{};
  }
  // Lands exactly on the target whatever the frame times were, so rounding never adds up over many
  // slides.
  SetStripX(target);
}

Routine BallsContainer::SlideRoutine(float amount) {
  isMoving = true;
  co_await LegRoutine(stripX + amount, moveSpeed);
  isMoving = false;
  // Changed only after landing, so ShownDesign still names the old design while the strip slides.
  selectedIndex += amount <= 0 ? 1 : -1;
  SetLightColor(selectedIndex - 1);
  if (BallSelector::instance) BallSelector::instance->PlayShowAnimations();
}

Routine BallsContainer::BounceRoutine(float amount) {
  // Any stored value other than 1 counts as a tutorial not yet closed, so each bounce asks for it
  // again until then.
  if (StoredSettings::Get().GetInt(shell::keys::kMarbleTutorial, 0) != 1 && showMarbleTutorial) showMarbleTutorial();
  isMoving = true;
  float home = stripX;
  // A quarter of a slot: 400 gives 100 and -400 gives -100. At four times the slide speed each leg
  // takes about 0.05 s.
  int step = static_cast<int>(amount) / 4;
  co_await LegRoutine(home + static_cast<float>(step), moveSpeed * 4);
  co_await LegRoutine(home, moveSpeed * 4);
  isMoving = false;
  if (BallSelector::instance) BallSelector::instance->PlayShowAnimations();
}

void BallsContainer::SetCurrentAsDefault() {
  int id = ShownDesign();
  // ShownDesign gives 0 when no design is centred, and that must not be stored as the user's
  // choice.
  if (id == 0 || !backend::UserManager::instance) return;
  backend::UserManager::instance->SetCurrentAvatar(id);
}

// ---- the builder ------------------------------------------------------------------------------

BallsContainer* BallsContainer::Build(GameObject* parent, const Mirror& m, float top, Links callbacks) {
  // Start fills the strip through Initialize, so the strip and both templates must be set on the
  // component before it runs.
  GameObject* stage = ui::Node(parent, "MarbleStage", {0.5f, 0}, {0, top}, {540, 250});
  auto* selector = stage->AddComponent<BallSelector>();
  auto* balls = stage->AddComponent<BallsContainer>();
  balls->mirrored = m.rtl;
  balls->showMarbleTutorial = callbacks.showMarbleTutorial;
  Color* colors[] = {&balls->commonColor, &balls->uncommonColor, &balls->rareColor, &balls->epicColor,
                     &balls->legendaryColor};
  for (int r = 0; r < 5; ++r) *colors[r] = RarityColor(r);

  GameObject* lights = ui::Node(stage, "Lights", {0.5f, 0}, {0, -16}, {300, 260});
  balls->lightImage = ui::AddImage(lights, Color(1, 1, 1, 0.35f), "Menu/ball_gradient");
  balls->lightImage->raycastTarget = false;
  selector->lightsAnimator = BallSelector::AddStageClips(lights);
  GameObject* glow = ui::Node(stage, "Glow", {0.5f, 0}, {0, -10}, {230, 230});
  balls->ballGradientImage = ui::AddImage(glow, Color(1, 1, 1, 0.85f), "Menu/ball_gradient");
  balls->ballGradientImage->raycastTarget = false;
  selector->ballGradientAnimator = BallSelector::AddStageClips(glow);
  GameObject* plat = ui::Node(stage, "Platform", {0.5f, 1}, {0, -8}, {280, 100});
  ui::AddImage(plat, Color::White(), "Menu/stage_platform")->raycastTarget = false;
  selector->platformAnimator = BallSelector::AddStageClips(plat);
  GameObject* shadow = ui::Node(stage, "BallShadow", {0.5f, 1}, {0, -52}, {120, 26});
  ui::AddImage(shadow, Color(0, 0, 0, 0.28f), "UI/button_round")->raycastTarget = false;
  selector->ballShadowAnimator = BallSelector::AddStageClips(shadow);
  GameObject* particle = ui::Node(stage, "LightParticle", {0.5f, 0}, {46, 20}, {22, 22});
  ui::AddImage(particle, Color(1, 1, 1, 0.9f), "Icons/star")->raycastTarget = false;
  selector->lightParticle = particle;

  // The strip, clipped to the screen's width; slots are 400 wide, so one design shows at a time.
  GameObject* view = ui::Node(stage, "MarbleView", {0.5f, 0}, {0, 0}, {540, 200});
  view->clipsChildren = true;
  // The stage takes the touches of a swipe (the designs themselves do not).
  ui::AddImage(view, Color::Clear())->raycastTarget = true;
  // The width of 1200 is provisional; Initialize sets it from the number of slots. CentredX counts
  // on the strip being anchored at the view's middle.
  GameObject* strip = ui::Node(view, "BallsContainer", {0.5f, 0.5f}, {0, 0}, {1200, 200});
  balls->strip = strip;

  // The templates: an entry with its marble, and an empty end slot.
  GameObject* entry = ui::Node(stage, "StartBallContainer", {0, 0.5f}, {0, 0}, {400, 200});
  auto* sbc = entry->AddComponent<StartBallContainer>();
  sbc->ballImage = st::Picture(entry, "BallImage", "Avatars/avatar1", {0.5f, 0}, {0, 26}, {136, 136});
  sbc->ballImage->raycastTarget = false;
  // Templates stay inactive; Initialize switches each copy on after cloning it.
  entry->SetActive(false);
  balls->ballContainer = entry;
  GameObject* locked = ui::Node(stage, "LockedBallContainer", {0, 0.5f}, {0, 0}, {400, 200});
  locked->SetActive(false);
  balls->lockedBallContainer = locked;

  // The arrows: the one at the reading direction's start brings the previous design.
  st::IconButton(stage, "MoveContainer_400", m.rtl ? "Icons/arrow_right" : "Icons/arrow_left", m.A({0, 0.5f}),
                 m.P({28, -10}), 60, [balls] { balls->MoveContainer(400); });
  // In the mirrored layout the icons and places swap but the amounts do not, since SetStripX turns
  // the movement round.
  st::IconButton(stage, "MoveContainer_-400", m.rtl ? "Icons/arrow_left" : "Icons/arrow_right", m.A({1, 0.5f}),
                 m.P({-28, -10}), 60, [balls] { balls->MoveContainer(-400); });
  return balls;
}

}  // namespace progression
