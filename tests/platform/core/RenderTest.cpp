#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "EngineFixture.h"
#include "platform/render/Pictures.h"
#include "platform/render/Shapes.h"
#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/ScrollList.h"

using namespace platform;

namespace {

class RenderTest : public EngineTest {
 protected:
  void SetUp() override {
    MakeEngine(true);
    engine->clearColor = Color::Black();
    file = (std::filesystem::temp_directory_path() / ("korvish-render-" + std::to_string(getpid()) + ".png")).string();
  }
  void TearDown() override {
    if (shot) SDL_FreeSurface(shot);
    std::filesystem::remove(file);
    EngineTest::TearDown();
  }
  void Capture() {
    std::string error;
    ASSERT_TRUE(engine->Screenshot(file, error)) << error;
    if (shot) SDL_FreeSurface(shot);
    SDL_Surface* raw = IMG_Load(file.c_str());
    ASSERT_NE(raw, nullptr);
    shot = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
  }
  uint32_t At(int x, int y) {
    auto* p = static_cast<Uint8*>(shot->pixels) + y * shot->pitch + x * 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | 0xFF;
  }
  std::string file;
  SDL_Surface* shot = nullptr;
};

TEST_F(RenderTest, DrawsBlocksWhereTheyArePlacedInHierarchyOrder) {
  GameObject* root = Root();
  ui::AddImage(ui::Node(root, "Red", {0, 0}, {10, 10}, {100, 100}), Color(1, 0, 0));
  ui::AddImage(ui::Node(root, "Blue", {0, 0}, {60, 60}, {100, 100}), Color(0, 0, 1));
  Capture();
  EXPECT_EQ(shot->w, 540);
  EXPECT_EQ(shot->h, 960);
  EXPECT_EQ(At(20, 20), 0xFF0000FFu);
  EXPECT_EQ(At(100, 100), 0x0000FFFFu);  // the later sibling on top
  EXPECT_EQ(At(300, 300), 0x000000FFu);
  root->Find("Red")->SetAsLastSibling();
  Capture();
  EXPECT_EQ(At(100, 100), 0xFF0000FFu);
}

TEST_F(RenderTest, FillAmountGroupAlphaAndClippingShapeWhatIsDrawn) {
  GameObject* root = Root();
  auto* bar = ui::AddImage(ui::Node(root, "Bar", {0, 0}, {0, 0}, {200, 20}), Color(0, 1, 0));
  bar->fillMethod = FillMethod::Horizontal;
  bar->fillAmount = 0.25f;
  GameObject* faded = ui::Node(root, "Faded", {0, 0}, {0, 100}, {50, 50});
  ui::AddImage(faded, Color(1, 1, 1));
  faded->AddComponent<CanvasGroup>()->alpha = 0.5f;
  GameObject* view = ui::Node(root, "View", {0, 0}, {0, 200}, {100, 100});
  auto* list = view->AddComponent<ScrollList>();
  list->autoLayout = false;
  ui::AddImage(ui::Node(list->content, "Tall", {0, 0}, {0, 0}, {100, 400}), Color(1, 1, 0));
  Capture();
  EXPECT_EQ(At(10, 10), 0x00FF00FFu);
  EXPECT_EQ(At(100, 10), 0x000000FFu);  // beyond a quarter of the bar
  uint32_t grey = At(25, 125);
  EXPECT_NEAR(int(grey >> 24), 128, 2);
  EXPECT_EQ(At(50, 250), 0xFFFF00FFu);
  EXPECT_EQ(At(50, 350), 0x000000FFu);  // the row goes on below, but the viewport clips it
}

TEST_F(RenderTest, TextAndPicturesDrawPixels) {
  GameObject* root = Root();
  ui::Label(root, "Hello", "سلام Korvish", {0, 0}, {0, 0}, {300, 60}, 32);
  auto* img = ui::AddImage(ui::Node(root, "Disc", {0, 0}, {0, 100}, {64, 64}), Color::White());
  img->SetSprite(engine->pictures().Add("Test/disc", MakeCircle(64, 0x00FF00FF)));
  Capture();
  int lit = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x)
      if (At(x, y) != 0x000000FFu) ++lit;
  EXPECT_GT(lit, 200);  // the label drew glyphs
  EXPECT_EQ(At(32, 132), 0x00FF00FFu);  // centre of the disc
  EXPECT_EQ(At(1, 101), 0x000000FFu);   // its transparent corner
  EXPECT_EQ(engine->pictures().Load("No/such/picture"), nullptr);
  EXPECT_EQ(engine->pictures().Load("../etc/passwd"), nullptr);
}

}  // namespace
