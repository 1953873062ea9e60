/*
 * Shows the engine's labels, window clips, tweens and routines on one screen. BuildDemoScene
 * creates the objects and hands the DemoScene component pointers to those it changes later. Start
 * then launches two independent endless routines, one counting down and one moving the marble,
 * while the buttons and the back key drive the panel through ShowPanel and HidePanel. The counters
 * and the open flag are also published as the "demo" state.
 */
#include "scenes/DemoScene.h"

#include "platform/anim/Animator.h"
#include "platform/anim/Tween.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/render/Shapes.h"
#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Input.h"
#include "platform/ui/Text.h"
#include "scenes/MatchTexts.h"
#include "shell/ShownNames.h"

#include <tuple>

namespace scenes {

using namespace platform;

void DemoScene::Awake() {
  ClaimInstance();
  // The callback looks instance up when it is asked instead of capturing this, and answers an
  // empty object when no scene is alive.
  StateRegistry::Get().Register("demo", [] {
    nlohmann::json j = nlohmann::json::object();
    if (DemoScene* d = DemoScene::instance)
      j = {{"isPanelOpen", d->isPanelOpen}, {"countdown", d->countdown}, {"marbleTurns", d->marbleTurns}};
    return j;
  });
}

void DemoScene::OnDestroy() {
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("demo");
  }
}

void DemoScene::Start() {
  StartRoutine(CountdownRoutine(countdownFrom));
  StartRoutine(MarbleRoutine());
}

void DemoScene::Update() {
  if (Engine::Get().input().GetBackKeyDown() && isPanelOpen) HidePanel();
}

// The flag makes a second call do nothing, so the clip is triggered once per opening.
void DemoScene::ShowPanel() {
  if (isPanelOpen) return;
  isPanelOpen = true;
  statusLabel->text = "Panel open";
  panel->GetComponent<Animator>()->SetTrigger("show");
}

// The flag drops as soon as closing begins, while the status label waits for PanelClosed at the
// end of the clip. In between, the panel counts as closed and ShowPanel is accepted again.
void DemoScene::HidePanel() {
  if (!isPanelOpen) return;
  isPanelOpen = false;
  panel->GetComponent<Animator>()->SetTrigger("hide");
}

void DemoScene::PanelClosed() { statusLabel->text = "Panel closed"; }

Routine DemoScene::CountdownRoutine(int from) {
  for (;;) {
    // The loop variable is the published field itself. From 10 it shows 10 down to 1 and then
    // "Go!", eleven steps of one second. The starting value must not be negative: the inner loop
    // would then never wait, and the outer one would spin without yielding.
    for (countdown = from; countdown >= 0; --countdown) {
      countdownLabel->text = countdown > 0 ? std::to_string(countdown) : "Go!";
      co_await WaitForSeconds(1);
    }
  }
}

Routine DemoScene::MarbleRoutine() {
  // Grow, turn a quarter, shrink: the three stages of a quadrant turn.
  for (;;) {
    // Each Until holds the routine until its tween is done, so the stages never overlap. One round
    // lasts about 0.1 + 0.3 + 0.1 + 0.5 = 1 second, and four rounds bring the marble back to its
    // first angle.
    co_await Until(Tweens::ScaleTo(marble, {1.2f, 1.2f}, 0.1));
    co_await Until(Tweens::RotateBy(marble, -90, 0.3));
    co_await Until(Tweens::ScaleTo(marble, {1, 1}, 0.1));
    ++marbleTurns;
    co_await WaitForSeconds(0.5);
  }
}

namespace {
// Draws a picture only if nothing is stored under path yet, otherwise loads the stored one. make
// is a plain function pointer, so a lambda passed here cannot capture anything. A border of 0
// leaves the picture's borders untouched.
PicturePtr Generated(const std::string& path, SDL_Surface* (*make)(), int border = 0) {
  Pictures& pics = Engine::Get().pictures();
  PicturePtr p = pics.Has(path) ? pics.Load(path) : pics.Add(path, make());
  if (p && border) p->borderLeft = p->borderTop = p->borderRight = p->borderBottom = border;
  return p;
}
}  // namespace

void BuildDemoScene(Scene& scene) {
  GameObject* root = ui::Canvas(scene, "Canvas");
  ui::AddImage(root, Color(0.09f, 0.11f, 0.16f))->raycastTarget = false;
  auto* demo = root->AddComponent<DemoScene>();

  ui::Label(root, "Title", "Korvish engine demo", {0.5f, 0}, {0, 40}, {500, 50}, 36);
  ui::Label(root, "PersianGreeting", "سلام! من Korvish بازی میکنم", {0.5f, 0}, {0, 110}, {500, 50}, 32);
  // The stored fixed names, shown through the language file and shortened to their labels.
  for (auto [name, shown, x] : {std::tuple{"GuestName", shell::ShownName("مهمان", MatchTexts()) + " #42", -120.f},
                                std::tuple{"GuestName2", shell::ShownName("میهمان۲", MatchTexts()), 120.f}}) {
    Text* label = ui::Label(root, name, shown, {0.5f, 0}, {x, 170}, {240, 44}, 30, Color(1, 0.85f, 0.4f));
    // The labels are 240 wide and their centres 240 apart, so they sit side by side; the ellipsis
    // keeps a long name out of its neighbour.
    label->fit = TextFit::Ellipsis;
    label->fitPadding = 6;
  }

  // The marble: a design picture when the generated assets are there, else a drawn circle.
  GameObject* marble = ui::Node(root, "Marble", {0.5f, 0}, {0, 260}, {140, 140});
  // With the pivot in the middle, the marble grows and turns in place. The position has to move
  // with it: 260 for the top edge plus half of the 140 height gives 330.
  marble->rect.pivot = {0.5f, 0.5f};
  marble->rect.position = {0, 330};
  auto* marbleImg = ui::AddImage(marble, Color::White());
  if (!marbleImg->SetSprite("Avatars/avatar5")) {
    marbleImg->SetSprite(Generated("Demo/marble", [] { return MakeCircle(128, 0x3FA7D6FF, 10, 0xF2F2F2FF); }));
    // A plain disc shows no turn without a mark on it.
    GameObject* stripe = ui::Node(marble, "Stripe", {0.5f, 0.5f}, {0, 0}, {20, 120});
    ui::AddImage(stripe, Color(1, 1, 1, 0.55f))->raycastTarget = false;
  }
  demo->marble = marble;

  demo->countdownLabel = ui::Label(root, "Countdown", "10", {0.5f, 0}, {0, 440}, {300, 70}, 56);
  demo->countdownLabel->bold = true;
  demo->statusLabel = ui::Label(root, "Status", "Panel closed", {0.5f, 0}, {0, 520}, {400, 40}, 24,
                                Color(0.7f, 0.8f, 1));

  auto* open = ui::MakeButton(root, "ShowPanel", "Open panel", {0.5f, 0}, {0, 580}, {260, 70},
                              Color(0.23f, 0.55f, 0.35f), [demo] { demo->ShowPanel(); });
  open->GetComponent<Image>()->SetSprite(
      Generated("Demo/button", [] { return MakeRoundedRect(64, 64, 18, 0xFFFFFFFF); }, 20));

  ui::MakeInputField(root, "NameInput", "Type a name", {0.5f, 0}, {0, 680}, {400, 64})->characterLimit = 16;

  // The panel: hidden until "show"; "hide" ends by calling PanelClosed on the scene component.
  GameObject* panel = ui::Node(root, "Panel", {0.5f, 0.5f}, {0, 0}, {440, 360});
  auto* panelImg = ui::AddImage(panel, Color(0.2f, 0.24f, 0.34f, 0.97f));
  panelImg->SetSprite(Generated("Demo/panel", [] { return MakeRoundedRect(96, 96, 28, 0xFFFFFFFF, 3, 0x9FB4FFFF); }, 30));
  ui::Label(panel, "PanelTitle", "پنل باز شد", {0.5f, 0}, {0, 40}, {400, 50}, 32);
  ui::Label(panel, "PanelText", "A window shown by its show clip.", {0.5f, 0}, {0, 110}, {400, 40}, 22);
  auto* close = ui::MakeButton(panel, "HidePanel", "Close", {0.5f, 1}, {0, -40}, {200, 64}, Color(0.75f, 0.3f, 0.3f),
                               [demo] { demo->HidePanel(); });
  // This relies on the open button above having stored "Demo/button" already, so the two must be
  // built in this order.
  close->GetComponent<Image>()->SetSprite(Engine::Get().pictures().Load("Demo/button"));
  auto* anim = panel->AddComponent<Animator>();
  anim->AddWindowClips();
  anim->AddEvent("hide", -1, "PanelClosed");
  // Animation events reach the operations of the components on the animator's own object.
  anim->ExposeOperation("PanelClosed", [demo] { demo->PanelClosed(); });
  panel->SetActive(false);
  demo->panel = panel;
}

void RegisterDemoScene(SceneManager& scenes) { scenes.Register(DemoScene::kName, BuildDemoScene); }

}  // namespace scenes
