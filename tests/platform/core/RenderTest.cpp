/*
 * Draws scenes with the headless renderer and checks the colours of single pixels. A test builds a
 * tree, Capture saves a screenshot as PNG and loads it back into shot, and At reads a pixel from
 * there, so the whole path from scene to saved picture is covered. Points are chosen well inside
 * or outside a shape, and blended colours get a small tolerance. Several checks run twice, before
 * and after StandStill, because the renderer may draw a picture directly or from a prepared copy
 * and both must look alike. Text fitting is measured from layouts, and the window placement test
 * is plain arithmetic without an engine.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/EngineFixture.h"
#include "tests/support/TempDir.h"
#include "platform/render/Pictures.h"
#include "platform/render/Shapes.h"
#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/ScrollList.h"

using namespace platform;

namespace {

class RenderTest : public korvish::test::EngineFixture {
 protected:
  void SetUp() override {
    // Builds the engine with its renderer, which screenshots need. The black clear colour makes
    // 0x000000FF mean "nothing drawn here" in the tests that leave it alone.
    MakeEngine(true);
    engine->clearColor = Color::Black();
    file = dir.File("shot.png");
  }
  void TearDown() override {
    if (shot) SDL_FreeSurface(shot);
    korvish::test::EngineFixture::TearDown();
  }
  void Capture() {
    std::string error;
    ASSERT_TRUE(engine->Screenshot(file, error)) << error;
    if (shot) SDL_FreeSurface(shot);
    SDL_Surface* raw = IMG_Load(file.c_str());
    ASSERT_NE(raw, nullptr);
    // RGBA32 puts the bytes in the order red, green, blue, alpha in memory on any machine, which
    // is what At reads.
    shot = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
  }
  // Gives 0xRRGGBBFF, with the alpha forced to FF so that comparisons rest on colour alone. Needs
  // a Capture beforehand and a point inside the picture. Rows are stepped by pitch, since a
  // surface may pad them.
  uint32_t At(int x, int y) {
    auto* p = static_cast<Uint8*>(shot->pixels) + y * shot->pitch + x * 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | 0xFF;
  }
  // Frames in which nothing changes, so the renderer starts using its plain copies.
  void StandStill() {
    // Draws the scene again without running frames, so nothing moves between draws. The check
    // below makes sure a copy exists; without it the second passes could quietly test direct
    // drawing twice.
    for (int i = 0; i < 10; ++i) engine->DrawScene();
    EXPECT_GT(engine->renderer()->bakedCount(), 0u);
  }
  korvish::test::TempDir dir{"korvish-render"};
  std::string file;
  // Holds the latest capture and belongs to the fixture: the next Capture frees and replaces it,
  // and TearDown frees the last one.
  SDL_Surface* shot = nullptr;
};

TEST_F(RenderTest, DrawsBlocksWhereTheyArePlacedInHierarchyOrder) {
  GameObject* root = Root();
  // Red covers 10..110 and Blue 60..160 on both axes, so (20,20) is red alone and (100,100) lies
  // in both and shows which is on top.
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
  // A quarter of 200 px fills x 0..50, so x 10 is lit and x 100 shows the clear colour.
  bar->fillAmount = 0.25f;
  GameObject* faded = ui::Node(root, "Faded", {0, 0}, {0, 100}, {50, 50});
  ui::AddImage(faded, Color(1, 1, 1));
  faded->AddComponent<CanvasGroup>()->alpha = 0.5f;
  GameObject* view = ui::Node(root, "View", {0, 0}, {0, 200}, {100, 100});
  auto* list = view->AddComponent<ScrollList>();
  // With automatic layout off the content stays where it is put: 400 high from the view's top at y
  // 200, well past the view's bottom at 300.
  list->autoLayout = false;
  ui::AddImage(ui::Node(list->content, "Tall", {0, 0}, {0, 0}, {100, 400}), Color(1, 1, 0));
  Capture();
  EXPECT_EQ(At(10, 10), 0x00FF00FFu);
  EXPECT_EQ(At(100, 10), 0x000000FFu);  // beyond a quarter of the bar
  uint32_t grey = At(25, 125);
  // White at half alpha over black gives about 128; the tolerance of 2 allows for rounding in the
  // blend.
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
  // Counts pixels that differ from the background instead of comparing colours, because the exact
  // glyph shapes depend on the font.
  EXPECT_GT(lit, 200);  // the label drew glyphs
  EXPECT_EQ(At(32, 132), 0x00FF00FFu);  // centre of the disc
  // About 44 px from the disc's centre at (32,132), outside its radius of 32.
  EXPECT_EQ(At(1, 101), 0x000000FFu);   // its transparent corner
  // A name without a picture gives null, and so does one that tries to climb out with "..".
  EXPECT_EQ(engine->pictures().Load("No/such/picture"), nullptr);
  EXPECT_EQ(engine->pictures().Load("../etc/passwd"), nullptr);
}

TEST_F(RenderTest, QuarterTurnedPicturesLookTheSameDrawnDirectlyOrFromTheirPlainCopy) {
  // Left half red, right half blue.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 40, 20, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_Rect left{0, 0, 20, 20}, right{20, 0, 20, 20};
  SDL_FillRect(s, &left, SDL_MapRGBA(s->format, 255, 0, 0, 255));
  SDL_FillRect(s, &right, SDL_MapRGBA(s->format, 0, 0, 255, 255));
  GameObject* o = ui::Node(Root(), "Turned", {0, 0}, {0, 0}, {80, 40});
  o->rect.pivot = {0.5f, 0.5f};
  o->rect.position = {200, 200};
  o->rect.rotation = 90;  // anticlockwise: the left half ends at the bottom
  auto* img = ui::AddImage(o, Color::White());
  img->SetSprite(engine->pictures().Add("Test/halves", s));
  for (int pass = 0; pass < 2; ++pass) {  // the first draws are direct, later ones use the copy
    if (pass == 1) StandStill();
    Capture();
    EXPECT_EQ(At(200, 225), 0xFF0000FFu) << pass;
    EXPECT_EQ(At(200, 175), 0x0000FFFFu) << pass;
    // The 80×40 picture now spans x 180..220 and y 160..240. Before the turn x 230 was inside it,
    // so a black pixel there proves that the shape turned as well as the colours.
    EXPECT_EQ(At(230, 200), 0x000000FFu) << pass;  // 40 wide after the turn
  }
  o->rect.rotation = -90;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) StandStill();
    Capture();
    EXPECT_EQ(At(200, 175), 0xFF0000FFu) << pass;
    EXPECT_EQ(At(200, 225), 0x0000FFFFu) << pass;
  }
  // Tinted and shrunk: same colours wherever it is drawn from.
  img->color = Color(0.5f, 1, 1, 1);
  // Level again, the red half lies left of x 200 and the blue half right of it. The tint halves
  // red alone: 255 becomes about 128 on the left, while the blue on the right stays full. The mask
  // leaves just green and blue to compare.
  o->rect.rotation = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) StandStill();
    Capture();
    EXPECT_NEAR(int(At(170, 200) >> 24), 128, 2) << pass;
    EXPECT_EQ(At(230, 200) & 0x00FFFF00u, 0x0000FF00u) << pass;
  }
}

TEST_F(RenderTest, TurnedPicturesTurnAnticlockwiseForPositiveAngles) {
  GameObject* o = ui::Node(Root(), "Bar", {0, 0}, {0, 0}, {120, 16});
  o->rect.pivot = {0.5f, 0.5f};
  o->rect.position = {200, 200};
  o->rect.rotation = 45;
  auto* img = ui::AddImage(o, Color::White());
  SDL_Surface* red = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(red, nullptr, SDL_MapRGBA(red->format, 255, 0, 0, 255));
  img->SetSprite(engine->pictures().Add("Test/red", red));
  for (Color tint : {Color::White(), Color(1, 1, 1, 0.9f)}) {  // untinted and tinted paths
    // With an alpha of 0.9 over black the red is about 230, so a threshold of 200 suits both
    // tints.
    img->color = tint;
    Capture();
    EXPECT_GT(int(At(200, 200) >> 24), 200);
    // The bar reaches 60 px from its centre. (230,170) and (170,230) are about 42 px along it,
    // while (230,230) and (170,170) are as far off to the side, beyond its half thickness of 8. A
    // turn the other way would swap the pairs.
    EXPECT_GT(int(At(230, 170) >> 24), 200);  // the right end went up
    EXPECT_GT(int(At(170, 230) >> 24), 200);
    EXPECT_EQ(At(230, 230), 0x000000FFu);
    EXPECT_EQ(At(170, 170), 0x000000FFu);
  }
}

TEST_F(RenderTest, EveryFrameStartsFromTheClearColourUnlessABackgroundCoversIt) {
  GameObject* root = Root();
  auto* bg = ui::AddImage(root, Color(0, 0, 1));
  engine->clearColor = Color(0, 1, 0);
  Capture();
  EXPECT_EQ(At(10, 10), 0x0000FFFFu);
  bg->color = Color(1, 0, 0, 0.5f);  // no longer opaque: the clear shows through
  Capture();
  // Half red over the green clear gives about 128 red and 127 green. If the blue frame before it
  // were still underneath, there would be no green at all.
  EXPECT_NEAR(int(At(10, 10) >> 24), 128, 2);
  EXPECT_NEAR(int((At(10, 10) >> 16) & 0xFF), 127, 2);
  // With nothing left to draw, the plain clear colour must replace the last picture.
  root->SetActive(false);
  Capture();
  EXPECT_EQ(At(10, 10), 0x00FF00FFu);
}

TEST_F(RenderTest, DownloadedPicturesDecodeOrAreRefused) {
  SDL_Surface* s = MakeCircle(32, 0xFF8800FF);
  // The picture goes through a PNG file just to get real encoded bytes; the file is removed before
  // decoding, so AddEncoded works from memory alone.
  std::string png = file + ".src.png";
  ASSERT_EQ(IMG_SavePNG(s, png.c_str()), 0);
  SDL_FreeSurface(s);
  std::string bytes;
  {
    FILE* f = std::fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  std::filesystem::remove(png);
  PicturePtr p = engine->pictures().AddEncoded("Downloads/avatar", bytes.data(), bytes.size());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->width(), 32);
  // The decoded picture is kept under its name: Load gives back the very same object.
  EXPECT_EQ(engine->pictures().Load("Downloads/avatar"), p);
  std::string junk = "<html>not a picture</html>";
  EXPECT_EQ(engine->pictures().AddEncoded("Downloads/bad", junk.data(), junk.size()), nullptr);
  // The first third still begins like a proper PNG, so a look at the header is not enough: a
  // download that broke off must be refused too.
  EXPECT_EQ(engine->pictures().AddEncoded("Downloads/half", bytes.data(), bytes.size() / 3), nullptr);
}

// A one-line label made to fit its width: a long name is cut at a whole character and ends in
// "…"; a long button label is drawn smaller; what fits is left as it is.
TEST_F(RenderTest, TextFitsItsWidthByEllipsisOrByShrinking) {
  GameObject* root = Root();
  // The field changed says whether the text is too long for its label, so that the fit has to
  // alter it; short texts must come through untouched.
  struct Case {
    std::string text;
    TextFit fit;
    bool changed;
  };
  const Case cases[] = {
      {"Bartholomew the Magnificent of Rasht", TextFit::Ellipsis, true},
      {"بارتولومئوی باشکوه شهر رشت و شیراز", TextFit::Ellipsis, true},
      {"Mina", TextFit::Ellipsis, false},
      {"Very hard indeed", TextFit::Shrink, true},
      {"Easy", TextFit::Shrink, false},
  };
  int i = 0;
  for (const Case& c : cases) {
    Text* t = ui::AddText(ui::Node(root, "Label" + std::to_string(i++), {0.5f, 0.5f}, {0, 0}, {120, 40}), c.text, 24);
    t->fit = c.fit;
    t->fitPadding = 4;
    // The shown text and size are read after a frame, once the label has been fitted.
    engine->Frame();
    SCOPED_TRACE(c.text);
    TextStyle style;
    style.pixelSize = t->shownFontSize();
    // Lays the shown text out again at its shown size, to measure the result independently of the
    // label's own reckoning.
    TextLayout l = TextRenderer::Get().Layout(t->shownText(), style);
    if (t->shownFontSize() > 15) {
      // A label of 120 less a padding of 4 on both sides leaves 112; the layout's own margins are
      // not part of the text and are taken off.
      EXPECT_LE(l.width - 2 * l.margin, 112);  // 15: the smallest a shrink goes
    }
    if (c.fit == TextFit::Ellipsis) {
      EXPECT_EQ(t->shownFontSize(), 24);
      if (c.changed) {
        // The ellipsis is one character but three bytes in UTF-8, hence the 3 here and in the cuts
        // below.
        ASSERT_GE(t->shownText().size(), 3u);
        EXPECT_EQ(t->shownText().substr(t->shownText().size() - 3), "\xE2\x80\xA6");
        // What stands before the ellipsis must be the beginning of the full text: rfind with
        // position 0 can match at the start and nowhere else.
        EXPECT_EQ(c.text.rfind(t->shownText().substr(0, t->shownText().size() - 3), 0), 0u);
      } else {
        EXPECT_EQ(t->shownText(), c.text);
      }
    } else {
      // Shrinking never cuts: the text stays whole and just the size goes down.
      EXPECT_EQ(t->shownText(), c.text);
      if (c.changed) EXPECT_LT(t->shownFontSize(), 24);
      else EXPECT_EQ(t->shownFontSize(), 24);
    }
  }
}

}  // namespace

// The window a 540×960 game opens with: the game's size where the screen holds it, else the
// largest of the same shape that the usable area holds with the window's frame.
TEST(WindowPlace, FitsTheUsableAreaKeepingTheShape) {
  using R = Renderer::IRect;
  // Rectangles are x, y, width, height; top and bottom are what the window's frame takes from the
  // usable height. With a panel, 773 - 32 leaves 741 for the height, and 741 × 540 / 960 = 416.8
  // is cut to 416. The window is then centred, x = (1280 - 416) / 2 = 432, and starts at y 27 + 32
  // = 59. On the second screen the offset of 1920 is added: 1920 + (1280 - 450) / 2 = 2335.
  struct Case {
    const char* name;
    R usable;
    int top, bottom;
    R place;
  } cases[] = {
      {"a tall screen holds the game", {0, 0, 1920, 1080}, 32, 0, {690, 76, 540, 960}},
      {"an 800-pixel screen with a panel", {0, 27, 1280, 773}, 32, 0, {432, 59, 416, 741}},
      {"a frame above and below", {0, 0, 1280, 800}, 30, 10, {426, 30, 427, 760}},
      {"no frame at all", {0, 0, 1366, 768}, 0, 0, {467, 0, 432, 768}},
      {"a narrow screen", {0, 0, 400, 1400}, 0, 0, {0, 344, 400, 711}},
      {"a screen beside another", {1920, 0, 1280, 800}, 0, 0, {2335, 0, 450, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R got = Renderer::FitWindow(540, 960, c.usable, c.top, c.bottom);
    EXPECT_EQ(got, c.place) << got.x << "," << got.y << " " << got.w << "x" << got.h;
    // The shape stays the game's to within a pixel.
    EXPECT_NEAR(double(got.w) / got.h, 540.0 / 960.0, 1.0 / got.h);
  }
}
