/*
 * Builds the animated menu backdrop and runs its loop. BuildBackgroundScene lays a picture over
 * the canvas, then adds six marbles with zero alpha and appends them to balls, whose order is the
 * order they appear in. Start launches AnimationRoutine, which walks that list round after round
 * and counts finished rounds in cycles.
 */
#include "scenes/BackgroundScene.h"

#include "platform/anim/Tween.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/render/Shapes.h"
#include "platform/ui/Build.h"

namespace scenes {

using namespace platform;

// Only the canvas that holds instance withdraws the "background" entry, so destroying another one
// leaves the live entry in place.
BackgroundCanvas::~BackgroundCanvas() {
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("background");
  }
}

void BackgroundCanvas::Awake() {
  ClaimInstance();
  StateRegistry::Get().Register("background", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* b = BackgroundCanvas::instance)
      j = {{"timeBetweenEachBall", b->timeBetweenEachBall}, {"backgroundCycles", b->cycles}};
    return j;
  });
}

void BackgroundCanvas::Start() { StartRoutine(AnimationRoutine()); }

Routine BackgroundCanvas::AnimationRoutine() {
  for (;;) {
    co_await NextFrame();
    for (GameObject* ball : balls) {
      // Both pacing fields are read anew at each wait, so a speed change applies from the next
      // marble on. With the defaults 1.0 and 0.6, six marbles take 6 x 1.6 = 9.6 seconds to
      // appear.
      co_await WaitForSeconds(timeBetweenEachBall);
      Tweens::FadeTo(ball, 1, fadeTime);
      co_await WaitForSeconds(fadeTime);
    }
    for (GameObject* ball : balls) Tweens::FadeTo(ball, 0, fadeTime);
    co_await WaitForSeconds(fadeTime);
    ++cycles;
  }
}

DontDestroyThis::~DontDestroyThis() {
  ReleaseInstance();
}

void DontDestroyThis::Start() { DontDestroyOnLoad(gameObject()); }

void BuildBackgroundScene(Scene& scene) {
  GameObject* root = ui::Canvas(scene, "BackgroundCanvas", -100);
  Image* back = ui::AddImage(root, Color(0.07f, 0.09f, 0.14f));
  back->raycastTarget = false;
  if (back->SetSprite("Background/menu")) back->color = Color::White();
  auto* canvas = root->AddComponent<BackgroundCanvas>();
  // Marbles scattered over the screen; a drawn circle where the generated pictures are missing.
  struct Spot {
    float x, y, size;
  };
  const Spot spots[] = {{0.15f, 0.12f, 120}, {0.80f, 0.20f, 90},  {0.30f, 0.42f, 70},
                        {0.85f, 0.55f, 130}, {0.12f, 0.72f, 100}, {0.60f, 0.85f, 80}};
  Pictures& pics = Engine::Get().pictures();
  for (size_t i = 0; i < std::size(spots); ++i) {
    const Spot& s = spots[i];
    GameObject* ball = ui::Node(root, "Ball" + std::to_string(i + 1), {s.x, s.y}, {0, 0}, {s.size, s.size});
    Image* img = ui::AddImage(ball, Color(1, 1, 1, 0));
    img->raycastTarget = false;
    if (!img->SetSprite("Background/ball" + std::to_string(i + 1))) {
      const std::string path = "Background/ball";
      // The first marble without its own picture stores the drawn circle under the shared path;
      // later ones load it from there.
      img->SetSprite(pics.Has(path) ? pics.Load(path) : pics.Add(path, MakeCircle(128, 0x3A4A6CFF)));
    }
    canvas->balls.push_back(ball);
  }
}

}  // namespace scenes
