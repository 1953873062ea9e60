#pragma once
// Text layout and rasterisation for Persian and English: bidi levels from FriBiDi, runs split by
// (level, font), each run shaped by HarfBuzz in its own direction and script, runs placed in
// visual order on one baseline, glyphs drawn with FreeType.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TextAlign { Start, Center, End };  // Start = left for LTR paragraphs, right for RTL
enum class TextDirection { Auto, LeftToRight, RightToLeft };  // Auto = first strong character

struct TextStyle {
  int pixelSize = 28;
  bool bold = false;
  uint32_t rgba = 0xFFFFFFFF;  // 0xRRGGBBAA
  TextAlign align = TextAlign::Center;
  int wrapWidth = 0;  // 0 = no wrapping
  TextDirection direction = TextDirection::Auto;
};

// Fonts a run can be set in; the numbers are ShapedRun::font.
enum TextFont : int { kFontLatin = 0, kFontArabic = 1 };

struct ShapedRun {
  std::string utf8;  // logical order, bidi controls removed
  int bidiLevel = 0;
  int font = 0;
  float x = 0;  // left edge within the layout
  float advance = 0;
};

struct ShapedLine {
  std::vector<ShapedRun> runs;  // visual order, left to right
  float width = 0;
};

// As wide as its widest line plus `margin` on either side (with wrapping, lines stay within
// wrapWidth unless one word alone is wider); each line is lineHeight tall, its runs placed by the
// style's alignment between the margins. The margins hold ink that reaches past the first or
// last letter's advance.
struct TextLayout {
  std::vector<ShapedLine> lines;
  int width = 0;
  int height = 0;
  int lineHeight = 0;
  bool rtl = false;  // direction of the first paragraph
  int margin = 0;
};

class TextRenderer {
 public:
  static TextRenderer& Get();

  TextLayout Layout(std::string_view utf8, const TextStyle& style);
  // RGBA32 surface the caller frees; nullptr for empty text or when no font could be loaded.
  SDL_Surface* Render(std::string_view utf8, const TextStyle& style);

  // Font files are looked up in this folder first (also settable with KORVISH_FONT_DIR), then
  // through fontconfig. Changing it drops loaded fonts and cached pictures.
  void SetFontDirectory(std::string dir);
  // True once both the Latin and the Arabic-script regular fonts are loaded.
  bool FontsAvailable();
  // Which font draws this character; neutral characters (spaces, joiners, marks) keep the font
  // of the character before them when it has a glyph for them.
  int FontFor(char32_t cp, int previousFont);

  // Bounds the picture cache (entries and bytes); older entries go first.
  void SetCacheLimits(size_t entries, size_t bytes);
  size_t CachedEntries() const;

  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

 private:
  TextRenderer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Wraps user-supplied text in FSI…PDI (U+2068 … U+2069) so it keeps its own direction inside a
// sentence of the other direction.
std::string IsolateUserText(std::string_view utf8);

// 0–9 → ۰–۹, everything else unchanged.
std::string ToPersianDigits(std::string utf8);
// ۰–۹ (and the Arabic-Indic ٠–٩ some keyboards type) → 0–9, everything else unchanged.
std::string FromPersianDigits(std::string utf8);

// True for characters that only steer the bidi algorithm and are never drawn.
bool IsBidiControl(char32_t cp);

}  // namespace platform
