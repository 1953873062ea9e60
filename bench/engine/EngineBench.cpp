// Headless frame cost: a scene of 500 widgets (pictures, labels, buttons in a scrolling list)
// with 50 tweens running all the time. Prints the median and the worst frame.
//
//   build/bin/engine_bench [frames] [parts] [shot.png]
// parts is a bit mask of what the scene holds besides its background: 1 the board, 2 the list
// (default 3, both), to see where the time goes; 4 draws every frame whole (as after a change of
// most of the screen), to see what partial redrawing saves.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/anim/Tween.h"
#include "platform/core/Engine.h"
#include "platform/render/Shapes.h"
#include "platform/ui/Build.h"
#include "platform/ui/ScrollList.h"

using namespace platform;

namespace {

// Keeps one tween going on its object: grow and shrink, or turn.
class Pulse : public Component {
 public:
  bool turn = false;
  void Start() override { Next(); }
  void Next() {
    GameObject* o = gameObject();
    if (turn) Tweens::RotateBy(o, 90, 0.4)->OnComplete([this] { Next(); });
    else Tweens::ScaleTo(o, o->rect.scale.x > 1.05f ? Vec2{1, 1} : Vec2{1.2f, 1.2f}, 0.3)->OnComplete([this] { Next(); });
  }
};

int g_mask = 3;
void Build(Scene& s) {
  PicturePtr disc = Engine::Get().pictures().Add("Bench/disc", MakeCircle(64, 0x3FA7D6FF, 6, 0xFFFFFFFF));
  PicturePtr panel = Engine::Get().pictures().Add("Bench/panel", MakeRoundedRect(48, 48, 14, 0xFFFFFFFF));
  panel->borderLeft = panel->borderTop = panel->borderRight = panel->borderBottom = 16;
  GameObject* root = ui::Canvas(s, "Canvas");
  ui::AddImage(root, Color(0.1f, 0.1f, 0.15f));
  int widgets = 1;
  // A board-like grid: 36 holes with marbles, 50 of the pictures pulsing or turning.
  GameObject* board = ui::Node(root, "Board", {0.5f, 0}, {0, 20}, {480, 480});
  if (!(g_mask & 1)) board->SetActive(false);
  ui::AddImage(board, Color(0.3f, 0.2f, 0.15f))->SetSprite(panel);
  ++widgets;
  int tweened = 0;
  for (int i = 0; i < 36; ++i) {
    GameObject* hole = ui::Node(board, "Hole", {0, 0}, {float(15 + (i % 6) * 78), float(15 + (i / 6) * 78)}, {66, 66});
    hole->tag = "Hole";
    ui::AddImage(hole, Color(0, 0, 0, 0.4f))->SetSprite(disc);
    GameObject* marble = ui::Node(hole, "Marble", {0.5f, 0.5f}, {0, 0}, {56, 56});
    ui::AddImage(marble, Color::White())->SetSprite(disc);
    widgets += 2;
    if (tweened < 36) {
      marble->AddComponent<Pulse>()->turn = (i % 2) == 0;
      ++tweened;
    }
  }
  // A leaderboard-like list of rows: picture, name, score and a button each.
  GameObject* view = ui::Node(root, "List", {0.5f, 0}, {0, 520}, {500, 420});
  auto* list = view->AddComponent<ScrollList>();
  if (!(g_mask & 2)) view->SetActive(false);
  int row = 0;
  while (widgets < 500) {
    GameObject* r = ui::Node(list->content, "Row" + std::to_string(row), {0, 0}, {0, 0}, {500, 56});
    r->rect.anchorMax = {1, 0};
    r->rect.size = {0, 56};
    ui::AddImage(r, Color(1, 1, 1, 0.08f))->SetSprite(panel);
    GameObject* icon = ui::Node(r, "Icon", {0, 0.5f}, {8, 0}, {44, 44});
    ui::AddImage(icon, Color::White())->SetSprite(disc);
    if (tweened < 50) {
      icon->AddComponent<Pulse>();
      ++tweened;
    }
    ui::Label(r, "Name", row % 2 ? "مهمان #" + std::to_string(row) : "Player " + std::to_string(row), {0, 0.5f},
              {64, 0}, {250, 40}, 24)->align = TextAlign::Start;
    ui::Label(r, "Score", std::to_string(1000 - row * 7), {1, 0.5f}, {-120, 0}, {100, 40}, 24);
    ui::MakeButton(r, "Add", "", {1, 0.5f}, {-8, 0}, {90, 40}, Color(0.2f, 0.6f, 0.3f));
    widgets += 5;
    ++row;
  }
  std::printf("scene: %d widgets, %d tweened objects, %d list rows\n", widgets, tweened, row);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
  if (argc > 2) g_mask = std::atoi(argv[2]);
  EngineConfig cfg;
  cfg.headless = true;
  cfg.virtualTime = true;
  Engine engine(cfg);
  engine.scenes().Register("Bench", Build);
  engine.scenes().LoadSceneAsync("Bench");
  // Warm-up: load, first layout, text pictures made once.
  for (int i = 0; i < 30; ++i) engine.Frame();
  std::printf("running tweens: %zu\n", platform::TweenSystem::Of(engine).ActiveCount());
  std::vector<double> ms;
  ms.reserve(size_t(frames));
  int64_t redrawn = 0;
  int whole = 0;
  for (int i = 0; i < frames; ++i) {
    if (g_mask & 4) engine.renderer()->Invalidate();
    Micros t0 = MonotonicMicros();
    engine.Frame();
    ms.push_back(double(MonotonicMicros() - t0) / 1000.0);
    redrawn += engine.renderer()->redrawnPixels();
    whole += engine.renderer()->lastFrameWasWhole() ? 1 : 0;
  }
  // The same scene standing still: drawing alone, no frame logic, nothing moving.
  std::vector<double> drawMs;
  for (int i = 0; i < 200; ++i) {
    Micros t0 = MonotonicMicros();
    engine.DrawScene();
    drawMs.push_back(double(MonotonicMicros() - t0) / 1000.0);
  }
  auto report = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s: %zu samples  median: %.3f ms  p99: %.3f ms  worst: %.3f ms\n", what, v.size(), v[v.size() / 2],
                v[size_t(double(v.size()) * 0.99)], v.back());
  };
  if (argc > 3) {  // the last frame, to look at
    std::string error;
    if (!engine.Screenshot(argv[3], error)) std::fprintf(stderr, "screenshot: %s\n", error.c_str());
  }
  report("whole frame (logic + 50 tweens + drawing)", ms);
  report("drawing only", drawMs);
  std::printf("redrawn per frame: %.0f%% of the screen on average, %d of %d frames drawn whole\n",
              100.0 * double(redrawn) / double(frames) / (engine.screenSize().x * engine.screenSize().y), whole, frames);
  std::printf("draw calls per frame: %d, baked copies: %zu\n", engine.renderer()->drawCalls(),
              engine.renderer()->bakedCount());
  return 0;
}
