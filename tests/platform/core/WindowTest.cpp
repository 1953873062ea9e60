// The game in a real, resizable X11 window (ctest runs this binary under xvfb-run): what a
// screenshot holds after the window has been given sizes that do not divide evenly into the
// portrait game area.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/core/Engine.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TempDir.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Build.h"

using namespace platform;

namespace {

class WindowTest : public korvish::test::EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X display (run under xvfb-run)";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    EngineConfig cfg;
    cfg.headless = false;
    cfg.virtualTime = true;
    cfg.render = true;
    MakeEngine(cfg);
    ASSERT_NE(engine->renderer(), nullptr);
    ASSERT_NE(engine->renderer()->window(), nullptr);
    file = dir.File("shot.png");
  }
  void TearDown() override {
    engine.reset();
    unsetenv("SDL_VIDEODRIVER");
  }
  korvish::test::TempDir dir{"korvish-window"};
  std::string file;
};

// The screenshot is the letterboxed game area in output pixels, whatever the window's size; a
// size whose scale does not come out whole once wrote past the end of the picture's pixels.
TEST_F(WindowTest, AScreenshotAfterAResizeHoldsTheGameAreaAndNothingMore) {
  GameObject* root = engine->scenes().persistentScene().CreateObject("Root");
  root->rect.Stretch();
  ui::AddImage(ui::Fill(root, "Red"), Color(1, 0, 0));
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1001, 777}, {541, 961}, {333, 1001}, {1280, 720}, {977, 1733}, {200, 150}, {540, 960}};
  for (const Size& s : sizes) {
    SDL_SetWindowSize(engine->renderer()->window(), s.w, s.h);
    // The X server answers the resize in its own time: frames run until the window has the size.
    int ow = 0, oh = 0;
    for (int i = 0; i < 500 && (ow != s.w || oh != s.h); ++i) {
      engine->Frame();
      SDL_GetWindowSizeInPixels(engine->renderer()->window(), &ow, &oh);
      if (ow != s.w || oh != s.h) SDL_Delay(5);
    }
    ASSERT_EQ(ow, s.w);
    ASSERT_EQ(oh, s.h);
    engine->Frame();
    engine->Frame();
    std::string error;
    ASSERT_TRUE(engine->Screenshot(file, error)) << s.w << "x" << s.h << ": " << error;
    SDL_Surface* raw = IMG_Load(file.c_str());
    ASSERT_NE(raw, nullptr) << s.w << "x" << s.h;
    SDL_Surface* shot = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    EXPECT_LE(shot->w, ow) << s.w << "x" << s.h;
    EXPECT_LE(shot->h, oh) << s.w << "x" << s.h;
    // Portrait 540:960 fitted into the window, to within a pixel of rounding.
    const double scale = std::min(ow / 540.0, oh / 960.0);
    EXPECT_NEAR(shot->w, 540 * scale, 1.5) << s.w << "x" << s.h;
    EXPECT_NEAR(shot->h, 960 * scale, 1.5) << s.w << "x" << s.h;
    // The red game area fills it (the outermost pixel may be the edge of the rounding).
    int notRed = 0;
    for (int y = 1; y + 1 < shot->h; ++y)
      for (int x = 1; x + 1 < shot->w; ++x) {
        const auto* p = static_cast<const Uint8*>(shot->pixels) + y * shot->pitch + x * 4;
        if (p[0] < 250 || p[1] > 5 || p[2] > 5) ++notRed;
      }
    EXPECT_EQ(notRed, 0) << s.w << "x" << s.h;
    SDL_FreeSurface(shot);
  }
}

// A small change costs a small present where drawing happens on the CPU (a software rasteriser,
// as under Xvfb): only the changed area goes to the window, and the window then shows the same
// frame as one drawn whole. Cases differ only in where the changing block sits and its size.
TEST_F(WindowTest, ASmallChangeIsPresentedAloneAndTheWindowMatchesAWholeFrame) {
  Renderer* r = engine->renderer();
  // Under Xvfb OpenGL is a software rasteriser, so the window is presented from off-screen.
  ASSERT_TRUE(r->presentsChangedAreas()) << r->name();
  GameObject* root = engine->scenes().persistentScene().CreateObject("Root");
  root->rect.Stretch();
  ui::AddImage(ui::Fill(root, "Back"), Color(0, 0, 1));
  struct Case {
    float x, y, size;
  };
  const Case cases[] = {{40, 60, 30}, {480, 880, 50}, {270, 480, 100}};
  for (const Case& c : cases) {
    GameObject* block = ui::Node(root, "Block", {0, 0}, {c.x, c.y}, {c.size, c.size});
    Image* img = ui::AddImage(block, Color(1, 0, 0));
    for (int i = 0; i < 5; ++i) engine->Frame();
    img->color = Color(0, 1, 0);  // the one change
    engine->Frame();
    const int64_t blockArea = int64_t((c.size + 4) * (c.size + 4));
    EXPECT_GT(r->lastPresentedPixels(), 0) << c.x << "," << c.y;
    EXPECT_LE(r->lastPresentedPixels(), blockArea) << c.x << "," << c.y;
    std::string error;
    ASSERT_TRUE(engine->Screenshot(file, error)) << error;
    SDL_Surface* raw = IMG_Load(file.c_str());
    ASSERT_NE(raw, nullptr);
    SDL_Surface* shot = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    ASSERT_EQ(shot->w, 540);
    ASSERT_EQ(shot->h, 960);
    auto at = [shot](int x, int y) { return static_cast<const Uint8*>(shot->pixels) + y * shot->pitch + x * 4; };
    const Uint8* inside = at(int(c.x + c.size / 2), int(c.y + c.size / 2));
    EXPECT_TRUE(inside[0] < 5 && inside[1] > 250 && inside[2] < 5) << c.x << "," << c.y;
    const Uint8* outside = at(int(c.x) - 3, int(c.y) - 3);
    EXPECT_TRUE(outside[0] < 5 && outside[1] < 5 && outside[2] > 250) << c.x << "," << c.y;
    SDL_FreeSurface(shot);
    Destroy(block);
    engine->Frame();
  }
}

// Pointer positions come in window pixels; in a letterboxed window presented from off-screen the
// renderer turns them into logical ones, so a click lands on the element drawn under it.
TEST_F(WindowTest, AClickInALetterboxedWindowReachesTheElementUnderIt) {
  GameObject* root = engine->scenes().persistentScene().CreateObject("Root");
  root->rect.Stretch();
  int clicks = 0;
  ui::MakeButton(root, "Target", "", {0, 0}, {100, 200}, {80, 80}, Color(1, 0, 0), [&clicks] { ++clicks; });
  struct Case {
    int w, h;
    float x, y;  // a point inside the target, in window pixels
    int want;
  };
  // 1080x960: scale 1, bars of 270 either side. 1080x1920: scale 2, no bars. Then a point beside it.
  const Case cases[] = {{1080, 960, 270 + 140, 240, 1}, {1080, 1920, 280, 480, 1}, {1080, 1920, 150, 480, 0}};
  for (const Case& c : cases) {
    SDL_SetWindowSize(engine->renderer()->window(), c.w, c.h);
    int ow = 0, oh = 0;
    for (int i = 0; i < 500 && (ow != c.w || oh != c.h); ++i) {
      engine->Frame();
      SDL_GetWindowSizeInPixels(engine->renderer()->window(), &ow, &oh);
      if (ow != c.w || oh != c.h) SDL_Delay(5);
    }
    ASSERT_EQ(ow, c.w);
    engine->Frame();
    clicks = 0;
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event ev{};
      ev.type = type;
      ev.button.windowID = SDL_GetWindowID(engine->renderer()->window());
      ev.button.button = SDL_BUTTON_LEFT;
      ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      ev.button.x = int(c.x);
      ev.button.y = int(c.y);
      SDL_PushEvent(&ev);
      engine->Frame();
    }
    engine->Frame();
    EXPECT_EQ(clicks, c.want) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

// The window opens whole on the screen it opens on: the game's own size where that fits (the
// 1080-line screen), else smaller with the game's shape (the 800-line screen of the second run).
TEST_F(WindowTest, TheWindowOpensWithinTheScreensUsableArea) {
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
  int w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowSize(engine->renderer()->window(), &w, &h);
  SDL_GetWindowBordersSize(engine->renderer()->window(), &top, &left, &bottom, &right);
  EXPECT_LE(h + top + bottom, usable.h);
  EXPECT_LE(w + left + right, usable.w);
  EXPECT_NEAR(double(w) / h, 540.0 / 960.0, 1.0 / h);
  if (usable.h >= 960 + 32) {
    EXPECT_EQ(w, 540);
    EXPECT_EQ(h, 960);
  }
}

}  // namespace
