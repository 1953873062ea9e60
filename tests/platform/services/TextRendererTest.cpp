/*
 * Checks how TextRenderer splits mixed Persian and Latin text into runs, orders, wraps and aligns
 * them, and turns them into pictures. Most tests inspect the TextLayout that Layout returns, where
 * the runs of a line are stored left to right as they appear; only the last stage needs pixels.
 * All tests share the one renderer behind Get, with its fonts and cache, so a test that changes
 * the cache limits sets them again before it ends. The helpers for digits and isolated names are
 * tested without the fixture, since they need no fonts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/text/TextRenderer.h"

namespace platform {
namespace {

class TextRendererTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so missing fonts give one clear message instead of
  // many wrong measurements.
  void SetUp() override { ASSERT_TRUE(text().FontsAvailable()) << "Noto fonts not found"; }
  static TextRenderer& text() { return TextRenderer::Get(); }
  static TextLayout Lay(const std::string& s, TextStyle st = {}) { return text().Layout(s, st); }
};

// Runs of one line in reading order (right to left for an RTL paragraph).
std::vector<std::string> ReadingOrder(const TextLayout& layout, size_t line = 0) {
  // Each run keeps its own text in logical order, so only the order of the runs has to be turned
  // round. A line index that does not exist makes at throw.
  std::vector<std::string> out;
  for (const auto& run : layout.lines.at(line).runs) out.push_back(run.utf8);
  if (layout.rtl) std::reverse(out.begin(), out.end());
  return out;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += p;
  return s;
}

TEST_F(TextRendererTest, LatinWordSitsInsideRightToLeftSentence) {
  TextLayout l = Lay("سلام! من Korvish بازی میکنم");
  ASSERT_TRUE(l.rtl);
  ASSERT_EQ(l.lines.size(), 1u);
  const auto& runs = l.lines[0].runs;
  ASSERT_GE(runs.size(), 3u);
  // Visual order, left to right: the end of the sentence is leftmost, its start rightmost.
  EXPECT_EQ(runs.front().utf8, "بازی میکنم");
  EXPECT_EQ(runs.front().font, kFontArabic);
  EXPECT_EQ(runs.back().utf8, "سلام");
  // The size stands for "not found"; the assertion after the loop rejects it before it is used as
  // an index.
  size_t latin = runs.size();
  for (size_t i = 0; i < runs.size(); ++i)
    if (runs[i].utf8 == "Korvish") latin = i;
  ASSERT_LT(latin, runs.size());
  EXPECT_GT(latin, 0u);
  EXPECT_LT(latin, runs.size() - 1);
  EXPECT_EQ(runs[latin].font, kFontLatin);
  // An even level reads left to right, an odd one right to left.
  EXPECT_EQ(runs[latin].bidiLevel % 2, 0);
  EXPECT_EQ(Joined(ReadingOrder(l)), "سلام! من Korvish بازی میکنم");
  // Runs tile the line left to right.
  float x = runs.front().x;
  // Each run must begin exactly where the one before it ended, so there are no gaps or overlaps.
  for (const auto& r : runs) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_GT(r.advance, 0);
    x += r.advance;
  }
  EXPECT_NEAR(x - runs.front().x, l.lines[0].width, 0.01);
  EXPECT_FLOAT_EQ(runs.front().x, l.margin);
  EXPECT_GT(l.margin, 0);
  // The width is rounded up and has a margin on both sides: a line of 100.3 with a margin of 4
  // would give 101 + 8 = 109.
  EXPECT_EQ(l.width, static_cast<int>(std::ceil(l.lines[0].width)) + 2 * l.margin);
}

TEST_F(TextRendererTest, IsolatedGuestNameKeepsNumberAfterName) {
  // The isolate marks keep the name and its number together as one unit, whatever the sentence
  // around them does.
  std::string sentence = "نوبت " + IsolateUserText("مهمان #42") + " است";
  TextLayout l = Lay(sentence);
  ASSERT_TRUE(l.rtl);
  std::vector<std::string> reading = ReadingOrder(l);
  std::string all = Joined(reading);
  // The joined text has no isolate marks, because layout takes them out.
  EXPECT_EQ(all, "نوبت مهمان #42 است");
  // "#42" follows the name in reading order, as separate pieces in their own directions.
  auto at = [&](const std::string& piece) { return all.find(piece); };
  EXPECT_LT(at("مهمان"), at("#"));
  EXPECT_LT(at("#"), at("42"));
  EXPECT_LT(at("42"), at("است"));
  for (const auto& r : l.lines[0].runs) {
    if (r.utf8 == "42") {
      EXPECT_EQ(r.font, kFontLatin);
      EXPECT_EQ(r.bidiLevel % 2, 0);
    }
  }
}

TEST_F(TextRendererTest, LatinNameInPersianSentenceStaysWhole) {
  // The isolate takes its direction from its first strong letter, here G, so the name runs left to
  // right inside the Persian sentence.
  std::string sentence = "بازیکن " + IsolateUserText("Guest #42") + " برد";
  TextLayout l = Lay(sentence);
  ASSERT_TRUE(l.rtl);
  bool whole = false;
  for (const auto& r : l.lines[0].runs) whole = whole || r.utf8 == "Guest #42";
  EXPECT_TRUE(whole) << "the isolated Latin name should be one left-to-right run";
  EXPECT_EQ(Joined(ReadingOrder(l)), "بازیکن Guest #42 برد");
}

TEST_F(TextRendererTest, PersianDigitStaysInArabicFont) {
  TextLayout l = Lay("میهمان۲");
  ASSERT_TRUE(l.rtl);
  const auto& runs = l.lines.at(0).runs;
  ASSERT_FALSE(runs.empty());
  // Unlike the ASCII 42 in the guest name, this digit must not switch to the Latin font.
  for (const auto& r : runs) EXPECT_EQ(r.font, kFontArabic) << r.utf8;
  EXPECT_EQ(Joined(ReadingOrder(l)), "میهمان۲");
  EXPECT_EQ(runs.front().utf8, "۲");  // the digit ends the word, so it is leftmost
}

TEST_F(TextRendererTest, EnglishIsOneLeftToRightRun) {
  TextLayout l = Lay("Hello, Korvish #42 (test)");
  EXPECT_FALSE(l.rtl);
  // Comma, hash, digits and brackets take the direction and font of the letters around them, so
  // nothing splits the run.
  ASSERT_EQ(l.lines.at(0).runs.size(), 1u);
  EXPECT_EQ(l.lines[0].runs[0].bidiLevel, 0);
  EXPECT_EQ(l.lines[0].runs[0].font, kFontLatin);
}

TEST_F(TextRendererTest, DirectionCanBeForced) {
  TextStyle rtl;
  rtl.direction = TextDirection::RightToLeft;
  TextLayout l = Lay("abc", rtl);
  EXPECT_TRUE(l.rtl);
  // A right-to-left paragraph has level 1, and Latin letters inside it go up to the next even
  // level, 2.
  EXPECT_EQ(l.lines.at(0).runs.at(0).bidiLevel, 2);
  TextStyle ltr;
  ltr.direction = TextDirection::LeftToRight;
  EXPECT_FALSE(Lay("سلام", ltr).rtl);
  EXPECT_FALSE(Lay("123 !").rtl) << "no strong character means left to right";
}

TEST_F(TextRendererTest, FontChoicePerCharacter) {
  struct Case {
    char32_t cp;
    // The font of the character before, or -1 at the start of the text.
    int previous;
    int font;
  } cases[] = {
      {U'a', -1, kFontLatin},          {U'#', kFontArabic, kFontLatin},
      {U'4', kFontArabic, kFontLatin}, {U'!', kFontArabic, kFontLatin},
      {U'ب', -1, kFontArabic},         {U'۲', kFontLatin, kFontArabic},
      {U'،', kFontLatin, kFontArabic}, {U'؟', kFontLatin, kFontArabic},
      {U' ', kFontArabic, kFontArabic}, {U' ', kFontLatin, kFontLatin},
      {U'\u200C', kFontArabic, kFontArabic},  // zero-width non-joiner stays with its word
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text().FontFor(c.cp, c.previous), c.font)
        << "U+" << std::hex << static_cast<unsigned>(c.cp) << " after " << c.previous;
  }
}

TEST_F(TextRendererTest, BidiControlsAreRemovedAfterResolving) {
  const std::string plain = "abc def";
  // Mixes isolates, direction marks and an embedding into the same text.
  const std::string marked = "\u2068abc\u200E \u200Fdef\u2069\u202B\u202C";
  TextLayout a = Lay(plain);
  TextLayout b = Lay(marked);
  std::string seen;
  for (const auto& line : b.lines)
    for (const auto& r : line.runs) seen += r.utf8;
  EXPECT_EQ(seen, plain);
  // Equal widths show that the controls leave no advance and no placeholder glyph behind.
  EXPECT_EQ(a.width, b.width);
  for (const char* control : {"\u2068", "\u2069", "\u200E", "\u200F", "\u202B", "\u202C"})
    EXPECT_EQ(seen.find(control), std::string::npos);
}

TEST_F(TextRendererTest, WrapsAtSpacesWithinWidth) {
  TextStyle st;
  st.align = TextAlign::Start;
  // One pixel more than three words need, so the fourth cannot fit and the break must come after
  // "three".
  const int limit = Lay("one two three", st).width + 1;  // margins included
  st.wrapWidth = limit;
  TextLayout l = Lay("one two three four five", st);
  EXPECT_LE(l.width, limit);
  ASSERT_EQ(l.lines.size(), 2u);
  // The space at the break belongs to neither line.
  EXPECT_EQ(Joined(ReadingOrder(l, 0)), "one two three");
  EXPECT_EQ(Joined(ReadingOrder(l, 1)), "four five");
  // Height is line height times lines, with no margin added above or below.
  EXPECT_EQ(l.height, 2 * l.lineHeight);
  for (const auto& line : l.lines) EXPECT_LE(line.width, limit);

  // A word wider than the line stands alone instead of being cut.
  st.wrapWidth = 10;
  TextLayout narrow = Lay("one two", st);
  ASSERT_EQ(narrow.lines.size(), 2u);
  EXPECT_EQ(Joined(ReadingOrder(narrow, 1)), "two");
}

TEST_F(TextRendererTest, WrappedPersianLinesAreRightToLeftAndRightAligned) {
  TextStyle st;
  st.align = TextAlign::Start;
  st.wrapWidth = 200;
  const std::string sentence = "این یک جمله ی بلند فارسی است که باید در چند خط بشکند";
  TextLayout l = Lay(sentence, st);
  ASSERT_TRUE(l.rtl);
  ASSERT_GE(l.lines.size(), 2u);
  EXPECT_LE(l.width, 200);
  std::string rebuilt;
  for (size_t i = 0; i < l.lines.size(); ++i) {
    // The break swallowed one space, so it is put back to compare with the original sentence.
    if (i) rebuilt += ' ';
    rebuilt += Joined(ReadingOrder(l, i));
    const auto& line = l.lines[i];
    EXPECT_LE(line.width, 200);
    // Start of a right-to-left paragraph is the right edge.
    EXPECT_NEAR(line.runs.back().x + line.runs.back().advance, l.width - l.margin, 0.01);
  }
  EXPECT_EQ(rebuilt, sentence);
}

TEST_F(TextRendererTest, AlignmentPlacesShortLines) {
  TextStyle st;
  const std::string two = "a much longer first line\nshort";
  st.align = TextAlign::Start;
  TextLayout start = Lay(two, st);
  EXPECT_FLOAT_EQ(start.lines.at(1).runs.at(0).x, start.margin);
  st.align = TextAlign::End;
  TextLayout end = Lay(two, st);
  // The end of a left-to-right line is its right edge, so start plus width must reach the inner
  // side of the right margin.
  EXPECT_NEAR(end.lines.at(1).runs.at(0).x + end.lines[1].width, end.width - end.margin, 0.01);
  st.align = TextAlign::Center;
  TextLayout mid = Lay(two, st);
  float left = mid.lines.at(1).runs.at(0).x;
  float right = mid.width - (left + mid.lines[1].width);
  // The spare space is halved; the tolerance leaves room for rounding to whole pixels.
  EXPECT_NEAR(left, right, 2.0);
  // Each paragraph takes its own direction.
  TextLayout mixed = Lay("Score\nامتیاز");
  // The layout as a whole reports the direction of its first paragraph, while the second line
  // still has level 1 of its own.
  EXPECT_FALSE(mixed.rtl);
  EXPECT_EQ(mixed.lines.at(1).runs.at(0).bidiLevel, 1);
}

TEST_F(TextRendererTest, RendersColouredPixelsAndCachesWithinLimit) {
  // Empty text gives no picture, so callers have to expect null.
  EXPECT_EQ(text().Render("", {}), nullptr);
  TextStyle st;
  st.rgba = 0xFF000080;  // half-transparent red
  SDL_Surface* s = text().Render("سلام Korvish", st);
  ASSERT_NE(s, nullptr);
  TextLayout l = Lay("سلام Korvish", st);
  EXPECT_EQ(s->w, l.width);
  EXPECT_EQ(s->h, l.height);
  EXPECT_EQ(s->format->format, static_cast<Uint32>(SDL_PIXELFORMAT_RGBA32));
  int inked = 0;
  int maxAlpha = 0;
  for (int y = 0; y < s->h; ++y) {
    // Rows are found through pitch, since a surface may pad them beyond w * 4 bytes.
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x) {
      // RGBA32 means the bytes lie in the order red, green, blue, alpha on any host, so p[3] is
      // alpha.
      const Uint8* p = row + x * 4;
      if (p[3] > 0) {
        ++inked;
        // Colour stays at full strength in faint edge pixels too; only alpha carries the glyph's
        // coverage, so the values are not premultiplied.
        EXPECT_EQ(p[0], 0xFF);
        EXPECT_EQ(p[1], 0x00);
        maxAlpha = std::max<int>(maxAlpha, p[3]);
      }
    }
  }
  EXPECT_GT(inked, 100);
  // Coverage scales the style's own alpha, so nothing may be more opaque than 0x80.
  EXPECT_LE(maxAlpha, 0x80);
  // The caller owns each picture, even one served from the cache.
  SDL_Surface* again = text().Render("سلام Korvish", st);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, s);
  EXPECT_EQ(again->w, s->w);
  SDL_FreeSurface(s);
  SDL_FreeSurface(again);

  text().SetCacheLimits(3, 64u << 20);
  // Six different texts with room for three entries: the count must stop at 3. The second limit is
  // far too large for such small pictures to reach.
  for (int i = 0; i < 6; ++i) SDL_FreeSurface(text().Render("n" + std::to_string(i), {}));
  EXPECT_EQ(text().CachedEntries(), 3u);
  // The renderer outlives this test, so later ones must not be left with a three-entry cache.
  text().SetCacheLimits(256, 32u << 20);
}

TEST_F(TextRendererTest, InkReachingPastTheEndsIsNotCut) {
  // "j" hooks left of its origin, alef with madda spreads both ways, "f" reaches right.
  for (const char* s : {"j", "آ", "آماده", "jump", "Korvish f"}) {
    TextStyle st;
    st.pixelSize = 40;
    SDL_Surface* pic = text().Render(s, st);
    ASSERT_NE(pic, nullptr) << s;
    // Adds up the alpha along all four borders. Corners count twice, which does not matter because
    // the sum has to be zero.
    int edgeInk = 0;
    for (int y = 0; y < pic->h; ++y) {
      const auto* row = static_cast<const Uint8*>(pic->pixels) + y * pic->pitch;
      // Byte 3 is the alpha of the first pixel in the row, and (w - 1) * 4 + 3 that of the last.
      edgeInk += row[3] + row[(pic->w - 1) * 4 + 3];
    }
    for (int x = 0; x < pic->w; ++x) {
      const auto* top = static_cast<const Uint8*>(pic->pixels) + x * 4;
      const auto* bottom = static_cast<const Uint8*>(pic->pixels) + (pic->h - 1) * pic->pitch + x * 4;
      edgeInk += top[3] + bottom[3];
    }
    EXPECT_EQ(edgeInk, 0) << s << " touches the edge of its picture";
    SDL_FreeSurface(pic);
  }
}

TEST_F(TextRendererTest, ManySizesAndWeightsLayOutConsistently) {
  // More sizes than the font cache holds, so faces are dropped and made again along the way.
  int previousHeight = 0;
  // 40 sizes in two weights make 80 combinations.
  for (int size = 8; size < 48; ++size) {
    for (bool bold : {false, true}) {
      TextStyle st;
      st.pixelSize = size;
      st.bold = bold;
      TextLayout l = Lay("سلام Korvish", st);
      ASSERT_EQ(l.lines.size(), 1u);
      EXPECT_GE(l.lineHeight, size);
      EXPECT_LE(l.lineHeight, 2 * size);
      // Line height may not shrink from one step to the next, including from regular to bold and
      // on to the next size.
      EXPECT_GE(l.lineHeight, previousHeight);
      previousHeight = l.lineHeight;
    }
  }
  TextStyle small;
  small.pixelSize = 12;
  TextStyle large;
  large.pixelSize = 36;
  // 36 is three times 12, so the widths should be too. The tolerance of 6 allows for rounding and
  // for margins, which are part of the width and need not scale.
  EXPECT_NEAR(Lay("Korvish", large).width, 3 * Lay("Korvish", small).width, 6);
}

TEST(PersianDigits, ConvertBothWays) {
  EXPECT_EQ(ToPersianDigits("Level 42, 1909"), "Level ۴۲, ۱۹۰۹");
  EXPECT_EQ(FromPersianDigits("سکه ۱۲۳۴۵۶۷۸۹۰"), "سکه 1234567890");
  // These are the Arabic-Indic digits from U+0660 on, a separate range from the Persian ones at
  // U+06F0; both become ASCII.
  EXPECT_EQ(FromPersianDigits("٣٤"), "34");
  EXPECT_EQ(FromPersianDigits(ToPersianDigits("x0123456789y")), "x0123456789y");
}

TEST(IsolateUserText, WrapsAndDropsControlsInside) {
  EXPECT_EQ(IsolateUserText("Ali"), "\u2068Ali\u2069");
  // A closing mark inside the name would end the isolate early and let the rest affect the
  // sentence, so inner controls are dropped and only the outer pair remains.
  EXPECT_EQ(IsolateUserText("a\u2069b\u202E"), "\u2068ab\u2069");
}

}  // namespace
}  // namespace platform
