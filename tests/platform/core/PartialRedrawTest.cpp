// The off-screen target keeps the last frame and only changed areas are drawn again: after any
// sequence of changes the picture must equal the same frame drawn whole.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/EngineFixture.h"
#include "platform/anim/Tween.h"
#include "platform/render/Pictures.h"
#include "platform/render/Renderer.h"
#include "platform/render/Shapes.h"
#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/Text.h"

using namespace platform;

namespace {

class PartialRedrawTest : public korvish::test::EngineFixture {
 protected:
  void SetUp() override {
    MakeEngine(true);
    engine->clearColor = Color(0.2f, 0.1f, 0.3f);
  }
  std::vector<uint32_t> Pixels() {
    Renderer* r = engine->renderer();
    std::vector<uint32_t> px(size_t(r->width()) * size_t(r->height()));
    EXPECT_EQ(SDL_RenderReadPixels(r->sdl(), nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), r->width() * 4), 0)
        << SDL_GetError();
    return px;
  }
  // Runs frames, noting whether any was drawn in part, then compares the kept picture with the
  // same frame drawn whole.
  void StepAndCompare(const char* step, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      engine->Frame();
      if (!engine->renderer()->lastFrameWasWhole()) ++partialFrames;
      // Drawn again at once (unchanged, so nothing is redrawn): the frame's textures are still alive.
      engine->Render();
      std::vector<uint32_t> kept = Pixels();
      engine->renderer()->RedrawAll();
      std::vector<uint32_t> whole = Pixels();
      size_t differ = 0, first = 0;
      for (size_t p = 0; p < kept.size(); ++p)
        if (kept[p] != whole[p] && differ++ == 0) first = p;
      ASSERT_EQ(differ, 0u) << step << ", frame " << i << ": first at (" << first % 540 << "," << first / 540
                            << ") kept " << std::hex << kept[first] << " whole " << whole[first];
    }
  }
  int partialFrames = 0;
};

// Keeps turning or pulsing its object, as an idle animation does.
class Spin : public Component {
 public:
  bool grow = false;
  void Start() override { Next(); }
  void Next() {
    GameObject* o = gameObject();
    if (grow) Tweens::ScaleTo(o, o->rect.scale.x > 1.05f ? Vec2{1, 1} : Vec2{1.3f, 1.3f}, 0.2)->OnComplete([this] { Next(); });
    else Tweens::RotateBy(o, 90, 0.3)->OnComplete([this] { Next(); });
  }
};

TEST_F(PartialRedrawTest, KeptFrameEqualsAWholeRedrawAfterEveryKindOfChange) {
  PicturePtr disc = engine->pictures().Add("Test/disc", MakeCircle(64, 0x3FA7D6FF, 6, 0xFFFFFFFF));
  PicturePtr panel = engine->pictures().Add("Test/panel", MakeRoundedRect(48, 48, 14, 0xFFFFFFFF));
  panel->borderLeft = panel->borderTop = panel->borderRight = panel->borderBottom = 16;
  GameObject* root = Root();
  ui::AddImage(ui::Node(root, "Half", {0, 0}, {0, 0}, {540, 480}), Color(0.1f, 0.1f, 0.15f));  // the clear shows below
  ui::AddImage(ui::Node(root, "Board", {0, 0}, {20, 20}, {300, 300}), Color(0.3f, 0.2f, 0.15f))->SetSprite(panel);
  GameObject* mover = ui::Node(root, "Mover", {0, 0}, {40, 40}, {56, 56});
  ui::AddImage(mover, Color::White())->SetSprite(disc);
  GameObject* turner = ui::Node(root, "Turner", {0, 0}, {200, 60}, {60, 60});
  ui::AddImage(turner, Color::White())->SetSprite(disc);
  GameObject* tinted = ui::Node(root, "Tinted", {0, 0}, {120, 200}, {70, 40});
  ui::AddImage(tinted, Color(1, 0.5f, 0.5f, 0.8f))->SetSprite(disc);
  GameObject* faded = ui::Node(root, "Faded", {0, 0}, {300, 300}, {180, 120});
  ui::AddImage(faded, Color(0, 1, 0, 0.5f));
  auto* group = faded->AddComponent<CanvasGroup>();
  Text* label = ui::Label(root, "Label", "Player 1", {0, 0}, {40, 360}, {250, 40}, 24);
  Text* persian = ui::Label(root, "Persian", "مهمان", {0, 0}, {300, 360}, {200, 40}, 24);
  auto* timer = ui::AddImage(ui::Node(root, "Timer", {0, 0}, {400, 100}, {80, 80}), Color(1, 0.8f, 0));
  timer->fillMethod = FillMethod::Radial360;
  timer->fillAmount = 0.6f;
  GameObject* view = ui::Node(root, "List", {0, 0}, {20, 520}, {500, 300});
  auto* list = view->AddComponent<ScrollList>();
  for (int i = 0; i < 12; ++i) {
    GameObject* row = ui::Node(list->content, "Row", {0, 0}, {0, 0}, {500, 56});
    row->rect.anchorMax = {1, 0};
    row->rect.size = {0, 56};
    ui::AddImage(row, Color(1, 1, 1, 0.08f))->SetSprite(panel);
    ui::AddImage(ui::Node(row, "Icon", {0, 0.5f}, {8, 0}, {44, 44}), Color::White())->SetSprite(disc);
    ui::Label(row, "Name", "Row " + std::to_string(i), {0, 0.5f}, {64, 0}, {250, 40}, 24);
  }
  GameObject* doomed = ui::Node(root, "Doomed", {0, 0}, {360, 220}, {90, 90});
  ui::AddImage(doomed, Color(0.9f, 0.2f, 0.2f));
  ui::Label(doomed, "Caption", "Gone soon", {0, 0}, {0, 0}, {90, 30}, 16);

  StepAndCompare("first frames", 12);  // copies of still pictures get made on the way
  Tweens::MoveTo(mover, {140, 120}, 0.1);
  StepAndCompare("move", 8);
  Tweens::RotateBy(turner, 120, 0.1);
  StepAndCompare("turn", 8);
  turner->rect.rotation = 90;
  StepAndCompare("quarter turn", 10);
  Tweens::ScaleTo(tinted, {1.4f, 1.4f}, 0.1);
  StepAndCompare("grow a tinted picture", 10);
  tinted->rect.rotation = 30;
  StepAndCompare("turned and tinted", 2);
  Tweens::FadeTo(faded, 0.2f, 0.1);
  StepAndCompare("fade", 8);
  group->alpha = 0;
  StepAndCompare("faded out");
  group->alpha = 1;
  StepAndCompare("faded in");
  label->text = "Player 22";
  StepAndCompare("text change");
  persian->color = Color(1, 0.8f, 0.2f);
  StepAndCompare("text colour");
  Tweens::ScaleTo(label->gameObject(), {1.3f, 1.3f}, 0.1);  // scaled copies of the text picture
  StepAndCompare("grow a label", 8);
  GameObject* dot = ui::Node(root, "Dot", {0, 0}, {60, 365}, {12, 12});
  ui::AddImage(dot, Color(1, 1, 1, 0.7f));
  Tweens::MoveTo(dot, {220, 375}, 0.1);  // across the still, scaled label: it is redrawn in part
  StepAndCompare("pass over a scaled label", 8);
  label->gameObject()->rect.rotation = 20;
  StepAndCompare("turn a label", 2);
  timer->fillAmount = 0.25f;
  StepAndCompare("radial fill");
  list->SetNormalizedPosition(0.5f);
  StepAndCompare("scroll");
  list->content->child(7)->SetActive(false);
  StepAndCompare("hide a row", 2);
  mover->SetAsFirstSibling();  // now under everything
  StepAndCompare("reorder");
  Destroy(doomed);
  StepAndCompare("destroy", 2);
  root->Find("Half")->SetActive(false);
  StepAndCompare("background gone", 2);
  engine->clearColor = Color(0, 0, 0);
  StepAndCompare("clear colour");
  StepAndCompare("standing still", 3);
  EXPECT_GT(partialFrames, 60);  // the comparisons above really were of partial redraws
}

TEST_F(PartialRedrawTest, AnimationsOverAStillScreenMatchAWholeRedraw) {
  // Still calls beneath the moving ones are drawn from a layer; still calls above or between
  // them, which they overlap, must stay in order.
  PicturePtr disc = engine->pictures().Add("Test/disc", MakeCircle(64, 0x3FA7D6FF, 6, 0xFFFFFFFF));
  PicturePtr panel = engine->pictures().Add("Test/panel", MakeRoundedRect(48, 48, 14, 0xFFFFFFFF));
  panel->borderLeft = panel->borderTop = panel->borderRight = panel->borderBottom = 16;
  GameObject* root = Root();
  ui::AddImage(ui::Node(root, "Board", {0, 0}, {20, 20}, {400, 300}), Color(0.3f, 0.2f, 0.15f))->SetSprite(panel);
  for (int i = 0; i < 8; ++i) {
    GameObject* hole = ui::Node(root, "Hole", {0, 0}, {float(30 + (i % 4) * 90), float(40 + (i / 4) * 120)}, {70, 70});
    ui::AddImage(hole, Color(0, 0, 0, 0.4f))->SetSprite(disc);
    GameObject* marble = ui::Node(hole, "Marble", {0.5f, 0.5f}, {0, 0}, {60, 60});
    ui::AddImage(marble, i % 3 ? Color::White() : Color(1, 0.6f, 0.6f))->SetSprite(disc);
    marble->AddComponent<Spin>()->grow = i % 2 == 1;
  }
  // Still, drawn after the marbles and over some of them.
  ui::AddImage(ui::Node(root, "Cover", {0, 0}, {60, 60}, {200, 40}), Color(0.2f, 0.9f, 0.3f, 0.5f));
  ui::Label(root, "Over", "On top", {0, 0}, {150, 150}, {160, 40}, 24);
  ui::Label(root, "Aside", "Out of the way", {0, 0}, {40, 400}, {300, 40}, 24);
  int layered = 0;
  for (int i = 0; i < 100; ++i) {
    engine->Frame();
    if (engine->renderer()->lastFrameUsedLayer()) ++layered;
    engine->Render();
    std::vector<uint32_t> kept = Pixels();
    engine->renderer()->RedrawAll();
    std::vector<uint32_t> whole = Pixels();
    size_t differ = 0, first = 0;
    for (size_t p = 0; p < kept.size(); ++p)
      if (kept[p] != whole[p] && differ++ == 0) first = p;
    ASSERT_EQ(differ, 0u) << "frame " << i << ": first at (" << first % 540 << "," << first / 540 << ")";
  }
  EXPECT_GT(layered, 50);
}

TEST_F(PartialRedrawTest, StandingStillRedrawsNothingAndAChangeOnlyItsArea) {
  GameObject* root = Root();
  ui::AddImage(root, Color(0.1f, 0.1f, 0.15f));
  GameObject* a = ui::Node(root, "A", {0, 0}, {100, 100}, {40, 40});
  ui::AddImage(a, Color(1, 0, 0, 0.5f));
  Frames(3);
  EXPECT_EQ(engine->renderer()->redrawnPixels(), 0);
  EXPECT_FALSE(engine->renderer()->lastFrameWasWhole());
  a->rect.position = {110, 100};
  Frames(1);
  // The old and new places, a pixel to spare around each.
  EXPECT_GT(engine->renderer()->redrawnPixels(), 40 * 40);
  EXPECT_LE(engine->renderer()->redrawnPixels(), 52 * 44);
  // After something else drew on the target, the next frame is drawn whole.
  engine->renderer()->Invalidate();
  Frames(1);
  EXPECT_TRUE(engine->renderer()->lastFrameWasWhole());
}

}  // namespace
