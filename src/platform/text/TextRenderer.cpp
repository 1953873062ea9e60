/*
 * Turns UTF-8 text into laid-out lines and into 32-bit pictures with a soft alpha edge. Text is
 * decoded, split at line feeds, given bidi levels and one of two fonts per character, cut into
 * runs that HarfBuzz shapes, wrapped, put in visual order and placed; Draw then merges FreeType
 * glyph bitmaps into a surface. Layouts, glyph bitmaps and finished pictures are cached
 * separately, so a new colour repeats just the drawing. Fonts are looked up on first use and stay
 * loaded until the font folder is set again. The public methods that touch this state hold one
 * mutex, while the inner methods expect it to be held already.
 */
#include "platform/text/TextRenderer.h"

#ifndef __EMSCRIPTEN__
#include <fontconfig/fontconfig.h>
#endif
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/system/Log.h"

namespace platform {
namespace {

// The first index is the font number used throughout, the second is 0 for regular and 1 for bold.
// The data and path arrays in Impl are laid out the same way.
constexpr const char* kFontFiles[2][2] = {
    {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf"},
    {"NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf"},
};
constexpr const char* kFontFamilies[2] = {"Noto Sans", "Noto Sans Arabic"};
// Tallest and deepest letters each script's texts use, for line metrics.
constexpr const char32_t* kLatinProbe = U"ÁÅÉÖbdfhklgjpqy()[]|#";
constexpr const char32_t* kArabicProbe = U"آأإلگکطظیجعقنژپ۲۷\u0650\u064F";

// Malformed input never stops decoding: a bad byte becomes U+FFFD and decoding goes on with the
// next byte.
std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b >> 5) == 0x6) {
      len = 2;
    } else if ((b >> 4) == 0xE) {
      len = 3;
    } else if ((b >> 3) == 0x1E) {
      len = 4;
    }
    if (len > 1) {
      // A sequence cut off by the end of the text gives U+FFFD for its lead byte; the bytes left
      // over are then decoded one by one.
      if (i + len > s.size()) {
        len = 1;
      } else {
        // Keeps the payload bits of the lead byte. For E2 81 A8 the length is 3, the mask 0x0F and
        // v starts at 2; the next two bytes make it 0x81, then 0x2068.
        char32_t v = b & (0x7F >> len);
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          auto c = static_cast<unsigned char>(s[i + k]);
          if ((c >> 6) != 0x2) {
            ok = false;
            break;
          }
          v = (v << 6) | (c & 0x3F);
        }
        if (ok) {
          cp = v;
        } else {
          // Stepping over the lead byte alone lets the byte that broke the sequence be read as a
          // character of its own.
          len = 1;
        }
      }
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The reverse of DecodeUtf8 for one character: U+06F1 is below 0x800, so it becomes 0xC0 | 0x1B
// and 0x80 | 0x31, the bytes DB B1.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Picks the font to try first, not the writing direction. Persian digits such as U+06F2 fall in
// the first range, so they prefer the Arabic font too.
bool IsArabicScript(char32_t cp) {
  return (cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) ||
         (cp >= 0x0870 && cp <= 0x08FF) || (cp >= 0xFB50 && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF);
}

// Characters with no script of their own: they stay in the font of their neighbour so a space
// or a joiner does not cut a run in two.
bool IsNeutralForFont(char32_t cp) {
  // Combining marks (U+0300 to U+036F) are included so that a mark is shaped in the same run as
  // the letter it sits on.
  return cp == 0x20 || cp == 0xA0 || cp == 0x200C || cp == 0x200D || cp == 0x202F ||
         (cp >= 0x0300 && cp <= 0x036F);
}

// A plain handle pair with no destructor: copies share the same face, and whoever removes an entry
// from `sized` must release both handles.
struct SizedFont {
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  // Both heights are in pixels and already include the spare gap added in Sized.
  int ascender = 0;
  int descender = 0;  // positive, below the baseline
};

struct Glyph {
  // The glyph's index in its font as chosen by shaping, not a character code, so it means nothing
  // with another font file.
  uint32_t id = 0;
  float x = 0;  // pen position relative to the run's left edge, offsets included
  float y = 0;  // upward offset from the baseline
};

struct Run {
  // The x position inside stays unset until DoLayout has aligned the finished line.
  ShapedRun info;
  std::vector<Glyph> glyphs;
};

struct Line {
  // In visual order from left to right once LayoutParagraph has emitted the line.
  std::vector<Run> runs;
  float width = 0;
};

// Holds no colour, so one layout serves pictures of different colours. Bold and pixel size are
// kept because Draw needs them to find the faces the glyph ids came from. When fonts are missing
// there are no lines and the width is 0.
struct FullLayout {
  std::vector<Line> lines;
  int width = 0;
  int height = 0;
  int lineHeight = 0;
  int margin = 0;
  int ascender = 0;
  bool rtl = false;
  bool bold = false;
  int pixelSize = 0;
};

}  // namespace

struct TextRenderer::Impl {
  // Taken once by the public methods. It is not recursive, so code in Impl must not call back into
  // a public method that locks.
  mutable std::mutex mutex;
  FT_Library ft = nullptr;
  std::string fontDir;
  // Set before the search starts, so a failed search is not repeated on later calls; DropFonts
  // clears it.
  bool fontsResolved = false;
  bool fontsOk = false;
  std::string paths[2][2];
  // The font files' bytes. FreeType reads memory faces straight from these buffers, so they must
  // stay unchanged until the faces made from them are closed.
  std::vector<unsigned char> data[2][2];
  FT_Face probe[2] = {nullptr, nullptr};  // regular faces, for glyph coverage only
  // Ink above and below the baseline of each script's letters, in ems, over both weights.
  double inkTop[2] = {0, 0};
  double inkBottom[2] = {0, 0};
  // Keyed by font number, bold and pixel size.
  std::map<std::tuple<int, bool, int>, SizedFont> sized;

  // Picture cache, most recent first.
  struct CacheEntry {
    std::string key;
    SDL_Surface* surface;
    size_t bytes;
  };
  std::list<CacheEntry> lru;
  // Points into `lru`. List iterators survive splicing, so moving an entry to the front needs no
  // update here.
  std::unordered_map<std::string, std::list<CacheEntry>::iterator> cacheIndex;
  size_t cacheBytes = 0;
  size_t maxEntries = 256;
  // Pixel bytes of the cached pictures, 32 MiB (33,554,432); this limit and the entry limit must
  // both hold.
  size_t maxBytes = 32u << 20;

  // Layouts, most recent first: widgets ask for sizes far more often than texts change.
  using LayoutPtr = std::shared_ptr<const FullLayout>;
  std::list<std::pair<std::string, LayoutPtr>> layoutLru;
  std::unordered_map<std::string, std::list<std::pair<std::string, LayoutPtr>>::iterator> layoutIndex;
  static constexpr size_t kMaxLayouts = 512;

  // Everything that changes a layout has to be in this key, or one text would get another's
  // layout. The colour is left out, and Render appends it for its own cache. "Hi" at size 20, bold
  // and unwrapped starts as Hi, the separator, then 20,1.
  static std::string LayoutKey(std::string_view utf8, const TextStyle& style) {
    std::string key(utf8);
    key += '\x1f';
    key += std::to_string(style.pixelSize) + ',' + (style.bold ? '1' : '0') + ',' +
           std::to_string(static_cast<int>(style.align)) + ',' + std::to_string(style.wrapWidth) +
           ',' + std::to_string(static_cast<int>(style.direction));
    return key;
  }

  // Returns shared ownership, so a layout stays usable for its holder even after it is pushed out
  // of the cache.
  LayoutPtr CachedLayout(std::string_view utf8, const TextStyle& style) {
    std::string key = LayoutKey(utf8, style);
    auto it = layoutIndex.find(key);
    if (it != layoutIndex.end()) {
      layoutLru.splice(layoutLru.begin(), layoutLru, it->second);
      return it->second->second;
    }
    auto layout = std::make_shared<const FullLayout>(DoLayout(utf8, style));
    layoutLru.emplace_front(key, layout);
    // The list has taken its own copy of the key by now, so moving the original into the index is
    // fine; the other order would store an empty key in the list.
    layoutIndex[std::move(key)] = layoutLru.begin();
    while (layoutLru.size() > kMaxLayouts) {
      // The key is read from the list node, so the index entry goes before the node does.
      layoutIndex.erase(layoutLru.back().first);
      layoutLru.pop_back();
    }
    return layout;
  }

  // Faces belong to the FreeType library object, so they are closed before it is shut down.
  ~Impl() {
    ClearCache();
    DropFonts();
    if (ft) FT_Done_FreeType(ft);
  }

  // Also empties the layouts and glyph bitmaps: both rest on glyph ids of the loaded font files
  // and would show wrong letters after a font change.
  void ClearCache() {
    glyphCache.clear();
    layoutLru.clear();
    layoutIndex.clear();
    for (auto& e : lru) SDL_FreeSurface(e.surface);
    lru.clear();
    cacheIndex.clear();
    cacheBytes = 0;
  }

  // Drops the least recently used pictures until both limits hold. A single picture larger than
  // the byte limit is dropped as well, even if it was just added.
  void TrimCache() {
    while (!lru.empty() && (lru.size() > maxEntries || cacheBytes > maxBytes)) {
      auto& e = lru.back();
      cacheBytes -= e.bytes;
      SDL_FreeSurface(e.surface);
      // `e` refers to the list's last node, so its key must be used before that node is popped.
      cacheIndex.erase(e.key);
      lru.pop_back();
    }
  }

  // Closes the faces first and empties the byte buffers last, since open faces still read from
  // them. Clearing both flags makes the next EnsureFonts search again.
  void DropFonts() {
    for (auto& [key, f] : sized) {
      hb_font_destroy(f.hb);
      FT_Done_Face(f.face);
    }
    sized.clear();
    for (auto& p : probe) {
      if (p) FT_Done_Face(p);
      p = nullptr;
    }
    for (auto& row : data)
      for (auto& d : row) d.clear();
    fontsResolved = false;
    fontsOk = false;
  }

  static std::string FindInDir(const std::string& dir, const char* file) {
    // Without this, an unset folder would turn into a path relative to the working directory.
    if (dir.empty()) return {};
    std::error_code ec;
    std::filesystem::path p = std::filesystem::path(dir) / file;
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
    return {};
  }

#ifdef __EMSCRIPTEN__
  // In the browser the fonts are files of the page's own file system (the font folder setting);
  // there is no font configuration to ask.
  struct FcConfig;
  static FcConfig* FcInitLoadConfigAndFonts() { return nullptr; }
  static void FcConfigDestroy(FcConfig*) {}
  static std::string FindWithFontconfig(FcConfig*, const char*, const char*) { return {}; }
#else
  // A private configuration, dropped after the search, so fontconfig keeps no global state.
  static std::string FindWithFontconfig(FcConfig* config, const char* family, const char* file) {
    std::string found;
    if (!config) return found;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    if (set) {
      for (int i = 0; i < set->nfont && found.empty(); ++i) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) == FcResultMatch && path) {
          std::filesystem::path p(reinterpret_cast<const char*>(path));
          // A family lists many weights and widths, so only a file with the exact expected name is
          // taken. The path belongs to the font set and is copied before the set is destroyed.
          if (p.filename() == file) found = p.string();
        }
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
  }
#endif

  static bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file counts as unreadable, because Sized and MeasureInk take empty data to mean a
    // missing face.
    return !out.empty();
  }

  // Looks for each file in the set font folder, then in the environment's folder, then through
  // fontconfig. Both regular faces are required; a missing bold one falls back to regular. The
  // outcome is remembered until DropFonts.
  bool EnsureFonts() {
    if (fontsResolved) return fontsOk;
    fontsResolved = true;
    fontsOk = false;
    if (!ft && FT_Init_FreeType(&ft) != 0) {
      ft = nullptr;
      Log::Error("text: FreeType did not start");
      return false;
    }
    const char* env = std::getenv("KORVISH_FONT_DIR");
    std::string envDir = env ? env : "";
    FcConfig* config = nullptr;
    bool ok = true;
    for (int f = 0; f < 2 && ok; ++f) {
      for (int b = 0; b < 2; ++b) {
        std::string path = FindInDir(fontDir, kFontFiles[f][b]);
        if (path.empty()) path = FindInDir(envDir, kFontFiles[f][b]);
        if (path.empty()) {
          // Loaded only when a file is in neither folder, and then reused for the files after it.
          if (!config) config = FcInitLoadConfigAndFonts();
          path = FindWithFontconfig(config, kFontFamilies[f], kFontFiles[f][b]);
        }
        paths[f][b] = path;
        if (!path.empty() && !ReadFile(path, data[f][b])) {
          Log::Error("text: cannot read font " + path);
          // An unreadable file is treated as not found: for a regular face that fails the whole
          // setup, for a bold one it brings the fallback.
          paths[f][b].clear();
        }
      }
      if (paths[f][0].empty()) {
        Log::Error(std::string("text: font ") + kFontFiles[f][0] +
                   " not found (install fonts-noto-core or set KORVISH_FONT_DIR)");
        ok = false;
        break;
      }
      if (paths[f][1].empty()) {
        Log::Line(std::string("text: ") + kFontFiles[f][1] + " not found, bold uses the regular face");
      }
      if (FT_New_Memory_Face(ft, data[f][0].data(), static_cast<FT_Long>(data[f][0].size()), 0,
                             &probe[f]) != 0) {
        probe[f] = nullptr;
        Log::Error("text: FreeType cannot open " + paths[f][0]);
        ok = false;
      }
    }
    if (config) FcConfigDestroy(config);
    for (int f = 0; f < 2 && ok; ++f) MeasureInk(f);
    fontsOk = ok;
    return ok;
  }

  // The Arabic face declares room for stacks of marks (over twice the size from top to bottom)
  // that game texts never use; lines are as tall as the ink of ordinary letters. Measured
  // unscaled so every size and weight gets the same proportions.
  void MeasureInk(int font) {
    inkTop[font] = 0;
    inkBottom[font] = 0;
    for (int b = 0; b < 2; ++b) {
      // Taking the larger ink of both weights means switching a label to bold does not change its
      // line height.
      if (data[font][b].empty()) continue;
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(ft, data[font][b].data(), static_cast<FT_Long>(data[font][b].size()), 0,
                             &face) != 0) {
        continue;
      }
      const double em = face->units_per_EM > 0 ? face->units_per_EM : 1000;
      for (char32_t cp : std::u32string_view(font == kFontArabic ? kArabicProbe : kLatinProbe)) {
        if (FT_Load_Char(face, cp, FT_LOAD_NO_SCALE) != 0) continue;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        // A letter reaching 750 units above the baseline in a face of 1000 units per em gives
        // 0.75.
        inkTop[font] = std::max(inkTop[font], m.horiBearingY / em);
        // A glyph 950 units tall with 750 above the baseline reaches 0.2 em below it. One that
        // ends above the baseline gives a negative number, which the maximum discards.
        inkBottom[font] = std::max(inkBottom[font], (m.height - m.horiBearingY) / em);
      }
      FT_Done_Face(face);
    }
  }

  // Glyph index 0 is the font's missing-glyph shape. Coverage is judged by the regular face even
  // when the text is bold.
  bool HasGlyph(int font, char32_t cp) const {
    return probe[font] && FT_Get_Char_Index(probe[font], cp) != 0;
  }

  // Tries the neighbour's font for neutral characters, then the script's own font, then the other
  // one. If neither has the character, the script's own font draws its missing-glyph shape. An
  // ASCII comma between Arabic letters is not neutral, so it goes to the Latin font and starts a
  // new run.
  int FontFor(char32_t cp, int prev) const {
    // `prev` indexes the probe array, so it must be a font number, or negative at the start of a
    // text.
    if (IsNeutralForFont(cp) && prev >= 0 && (HasGlyph(prev, cp) || !probe[prev])) return prev;
    int primary = IsArabicScript(cp) ? kFontArabic : kFontLatin;
    if (!probe[primary] || HasGlyph(primary, cp)) return primary;
    int other = 1 - primary;
    if (HasGlyph(other, cp)) return other;
    return primary;
  }

  // Opens a face at one size and keeps it. The pointer holds only until a later call flushes the
  // map, so don't keep it across another lookup; nullptr means the face did not open.
  SizedFont* Sized(int font, bool bold, int size) {
    auto key = std::make_tuple(font, bold, size);
    auto it = sized.find(key);
    if (it != sized.end()) return &it->second;
    // At 48 sizes the whole map is released. Glyph bitmaps survive this, since their keys name the
    // font and size rather than a face.
    if (sized.size() >= 48) {
      for (auto& [k, f] : sized) {
        hb_font_destroy(f.hb);
        FT_Done_Face(f.face);
      }
      sized.clear();
    }
    int b = (bold && !data[font][1].empty()) ? 1 : 0;
    SizedFont sf;
    if (FT_New_Memory_Face(ft, data[font][b].data(), static_cast<FT_Long>(data[font][b].size()), 0,
                           &sf.face) != 0) {
      return nullptr;
    }
    FT_Set_Pixel_Sizes(sf.face, 0, static_cast<FT_UInt>(size));
    sf.hb = hb_ft_font_create_referenced(sf.face);
    // At size 24 the gap is 2, so an ink height of 0.75 em gives ceil(18) + 2 = 20 pixels.
    const int gap = std::max(1, size / 10);
    sf.ascender = static_cast<int>(std::ceil(inkTop[font] * size)) + gap;
    sf.descender = static_cast<int>(std::ceil(inkBottom[font] * size)) + gap;
    // hb_ft_font_create_referenced took its own reference; ours goes with the map entry.
    return &sized.emplace(key, sf).first->second;
  }

  // Shapes text[start, start+len) with the rest of the paragraph as context.
  Run ShapeRun(const std::u32string& text, size_t start, size_t len, int level, int font,
               const TextStyle& style) {
    Run run;
    run.info.bidiLevel = level;
    run.info.font = font;
    for (size_t i = start; i < start + len; ++i) AppendUtf8(run.info.utf8, text[i]);
    SizedFont* sf = Sized(font, style.bold, style.pixelSize);
    // The run then keeps its text but has no glyphs and no width, so it takes no room in the line.
    if (!sf) return run;
    hb_buffer_t* buf = hb_buffer_create();
    // Passing the whole paragraph lets Arabic letters at the run's edges take their joined forms
    // from neighbours outside the run.
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(start),
                        static_cast<int>(len));
    // Odd bidi levels read right to left. HarfBuzz returns glyphs in left-to-right visual order
    // either way, so the pen below simply moves right.
    hb_buffer_set_direction(buf, (level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, font == kFontArabic ? HB_SCRIPT_ARABIC : HB_SCRIPT_LATIN);
    hb_buffer_set_language(buf, hb_language_from_string(font == kFontArabic ? "fa" : "en", -1));
    hb_shape(sf->hb, buf, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buf, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    float pen = 0;
    run.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      // HarfBuzz positions here are in 1/64 pixel: an advance of 832 moves the pen 13 pixels.
      run.glyphs.push_back({infos[i].codepoint, pen + pos[i].x_offset / 64.0f, pos[i].y_offset / 64.0f});
      pen += pos[i].x_advance / 64.0f;
    }
    run.info.advance = pen;
    hb_buffer_destroy(buf);
    return run;
  }

  // Logical runs of text[a, b): same level and same font.
  std::vector<Run> ShapeRange(const std::u32string& text, const std::vector<FriBidiLevel>& levels,
                              const std::vector<int>& fonts, size_t a, size_t b,
                              const TextStyle& style) {
    std::vector<Run> runs;
    size_t i = a;
    while (i < b) {
      size_t j = i + 1;
      while (j < b && levels[j] == levels[i] && fonts[j] == fonts[i]) ++j;
      runs.push_back(ShapeRun(text, i, j - i, levels[i], fonts[i], style));
      i = j;
    }
    return runs;
  }

  static float Width(const std::vector<Run>& runs) {
    float w = 0;
    for (const auto& r : runs) w += r.info.advance;
    return w;
  }

  // Reverses stretches of runs from the highest level down to the lowest odd one. Runs A, b, c at
  // levels 1, 2, 2 become A, c, b at level 2 and b, c, A at level 1, so b and c still read left to
  // right. Glyphs inside a run are in visual order already. With even levels alone nothing moves.
  static void ReorderVisually(std::vector<Run>& runs) {
    if (runs.empty()) return;
    int maxLevel = 0;
    int minOdd = 255;
    for (const auto& r : runs) {
      maxLevel = std::max(maxLevel, r.info.bidiLevel);
      if (r.info.bidiLevel & 1) minOdd = std::min(minOdd, r.info.bidiLevel);
    }
    for (int level = maxLevel; level >= minOdd && level > 0; --level) {
      size_t i = 0;
      while (i < runs.size()) {
        if (runs[i].info.bidiLevel >= level) {
          size_t j = i;
          while (j < runs.size() && runs[j].info.bidiLevel >= level) ++j;
          std::reverse(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(j));
          i = j;
        } else {
          ++i;
        }
      }
    }
  }

  // One paragraph (no line feeds) into lines; returns whether it resolved right to left.
  bool LayoutParagraph(const std::u32string& raw, const TextStyle& style, std::vector<Line>& out,
                       std::vector<bool>& lineRtl) {
    // The neutral type asks FriBidi to take the direction from the text's first strong letter; it
    // writes its answer back into `base`.
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (style.direction == TextDirection::LeftToRight) base = FRIBIDI_PAR_LTR;
    if (style.direction == TextDirection::RightToLeft) base = FRIBIDI_PAR_RTL;
    bool rtl = false;
    std::vector<FriBidiLevel> rawLevels(raw.size());
    if (!raw.empty()) {
      std::vector<FriBidiCharType> types(raw.size());
      std::vector<FriBidiBracketType> brackets(raw.size());
      const auto* str = reinterpret_cast<const FriBidiChar*>(raw.data());
      auto n = static_cast<FriBidiStrIndex>(raw.size());
      fribidi_get_bidi_types(str, n, types.data());
      fribidi_get_bracket_types(str, n, types.data(), brackets.data());
      if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base,
                                              rawLevels.data()) == 0) {
        // If FriBidi fails, the paragraph is laid out left to right rather than lost.
        std::fill(rawLevels.begin(), rawLevels.end(), 0);
        base = FRIBIDI_PAR_LTR;
      }
    }
    // An empty paragraph skips the analysis, so a forced right-to-left direction still holds for
    // it and Auto leaves it left to right.
    rtl = base == FRIBIDI_PAR_RTL;
    if (style.direction == TextDirection::Auto && base == FRIBIDI_PAR_ON) rtl = false;

    // Controls have done their work once levels are known; they are never drawn.
    std::u32string text;
    // `text`, `levels` and `fonts` stay parallel: a character dropped from one must be dropped
    // from the others, or levels and fonts shift onto the wrong letters.
    std::vector<FriBidiLevel> levels;
    std::vector<int> fonts;
    int prev = -1;
    for (size_t i = 0; i < raw.size(); ++i) {
      // Dropping the carriage return makes CR LF text break like plain LF text.
      if (IsBidiControl(raw[i]) || raw[i] == U'\r') continue;
      text.push_back(raw[i]);
      levels.push_back(rawLevels[i]);
      prev = FontFor(raw[i], prev);
      fonts.push_back(prev);
    }

    // Adds one line over text[a, b). `out` and `lineRtl` grow together, because DoLayout reads
    // both with the same index.
    auto emit = [&](size_t a, size_t b) {
      Line line;
      line.runs = ShapeRange(text, levels, fonts, a, b, style);
      ReorderVisually(line.runs);
      line.width = Width(line.runs);
      out.push_back(std::move(line));
      lineRtl.push_back(rtl);
    };

    if (style.wrapWidth <= 0 || text.empty()) {
      // An empty paragraph still emits a line without runs, so blank lines keep their height.
      emit(0, text.size());
      return rtl;
    }
    // Words are the stretches between spaces; a line breaks only at spaces and a word wider
    // than the line stands alone on its line.
    std::vector<std::pair<size_t, size_t>> words;
    for (size_t i = 0; i < text.size();) {
      while (i < text.size() && text[i] == U' ') ++i;
      if (i >= text.size()) break;
      size_t j = i;
      while (j < text.size() && text[j] != U' ') ++j;
      words.emplace_back(i, j);
      i = j;
    }
    // A paragraph of spaces alone becomes one blank line when wrapping.
    if (words.empty()) {
      emit(0, 0);
      return rtl;
    }
    size_t first = 0;
    while (first < words.size()) {
      // The first word is taken without measuring, so the loop moves on even when that word is too
      // wide.
      size_t last = first;
      while (last + 1 < words.size()) {
        // The candidate line is shaped as a whole, spaces between words included, because joining
        // and kerning make widths more than a sum of words. With a limit of 100 and widths of 60,
        // 95 and 130 for one, two and three words, the line ends after the second.
        float w = Width(ShapeRange(text, levels, fonts, words[first].first, words[last + 1].second, style));
        if (w > static_cast<float>(style.wrapWidth)) break;
        ++last;
      }
      // Ending at the last word's end leaves out the spaces at the break, so they do not disturb
      // alignment.
      emit(words[first].first, words[last].second);
      first = last + 1;
    }
    return rtl;
  }

  FullLayout DoLayout(std::string_view utf8, const TextStyle& style) {
    FullLayout L;
    L.bold = style.bold;
    L.pixelSize = std::max(1, style.pixelSize);
    // Returns a layout without lines, which Draw turns into no picture.
    if (utf8.empty() || !EnsureFonts()) return L;
    TextStyle st = style;
    st.pixelSize = L.pixelSize;
    // Each lookup may flush the size cache, so take the numbers before the next one.
    int ascender = 0;
    int descender = 0;
    // Both fonts are measured whatever the text contains, so Latin and Arabic labels of one size
    // and weight share line height and baseline.
    for (int font : {kFontLatin, kFontArabic}) {
      SizedFont* sf = Sized(font, st.bold, st.pixelSize);
      if (!sf) return L;
      ascender = std::max(ascender, sf->ascender);
      descender = std::max(descender, sf->descender);
    }
    L.ascender = ascender;
    L.lineHeight = ascender + descender;

    // A tenth of the size, rounded up: 2 pixels at size 20, 3 at size 21.
    const int margin = std::max(1, (L.pixelSize + 9) / 10);
    // The margins count towards the wrapping width, so the whole picture fits in it.
    if (st.wrapWidth > 0) st.wrapWidth = std::max(1, st.wrapWidth - 2 * margin);
    std::u32string all = DecodeUtf8(utf8);
    std::vector<bool> lineRtl;
    bool firstParagraph = true;
    size_t start = 0;
    // The comparison includes the end, so a trailing line feed adds an empty last line: "a" and a
    // line feed make two lines.
    while (start <= all.size()) {
      size_t end = all.find(U'\n', start);
      if (end == std::u32string::npos) end = all.size();
      bool rtl = LayoutParagraph(all.substr(start, end - start), st, L.lines, lineRtl);
      // The layout as a whole reports the first paragraph's direction; alignment below uses the
      // direction of each line.
      if (firstParagraph) L.rtl = rtl;
      firstParagraph = false;
      start = end + 1;
    }
    float maxWidth = 0;
    for (const auto& line : L.lines) maxWidth = std::max(maxWidth, line.width);
    // Some letters reach past their advance ("j" to the left, alef with madda on both sides);
    // at the ends of a line that ink needs room of its own.
    L.margin = maxWidth > 0 ? margin : 0;
    const int inner = static_cast<int>(std::ceil(maxWidth));
    // A widest line of 57.3 pixels at size 20 gives inner 58 and width 62. When no line has width
    // the margin is 0 too, so the width is 0 and no picture is made.
    L.width = inner + 2 * L.margin;
    L.height = L.lineHeight * static_cast<int>(L.lines.size());
    for (size_t i = 0; i < L.lines.size(); ++i) {
      Line& line = L.lines[i];
      float slack = static_cast<float>(inner) - line.width;
      float x = static_cast<float>(L.margin);
      // Start and End follow the reading direction: End is on the right for a left-to-right line
      // and on the left for a right-to-left one.
      bool rightAligned = (st.align == TextAlign::End) != lineRtl[i];
      if (st.align == TextAlign::Center) {
        // Rounding down keeps a centred line starting on a whole pixel.
        x += std::floor(slack / 2);
      } else if (rightAligned) {
        x += slack;
      }
      for (auto& run : line.runs) {
        run.info.x = x;
        x += run.info.advance;
      }
    }
    return L;
  }

  // Rasterised glyphs: the same letters are drawn again and again as labels change.
  struct GlyphBitmap {
    // Distance from the pen to the bitmap's left column; `top` is the distance from the baseline
    // up to its first row.
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    // One byte per pixel, rows packed without padding.
    std::vector<uint8_t> coverage;
  };
  std::map<std::tuple<int, bool, int, uint32_t>, GlyphBitmap> glyphCache;
  static constexpr size_t kMaxGlyphs = 4096;

  // Renders a glyph once and keeps a copy. The pointer holds until a later call empties a full
  // cache, so Draw finishes with it before asking for the next. nullptr means the glyph could not
  // be rendered as an 8-bit grey bitmap.
  const GlyphBitmap* Bitmap(SizedFont& sf, int font, bool bold, int size, uint32_t id) {
    auto key = std::make_tuple(font, bold, size, id);
    auto it = glyphCache.find(key);
    if (it != glyphCache.end()) return &it->second;
    if (FT_Load_Glyph(sf.face, id, FT_LOAD_DEFAULT) != 0) return nullptr;
    if (FT_Render_Glyph(sf.face->glyph, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    // This bitmap belongs to the face and is overwritten by its next glyph, hence the copy below.
    const FT_Bitmap& bm = sf.face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return nullptr;
    if (glyphCache.size() >= kMaxGlyphs) glyphCache.clear();
    GlyphBitmap g;
    g.left = sf.face->glyph->bitmap_left;
    g.top = sf.face->glyph->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
    for (int row = 0; row < g.rows; ++row) {
      // Rows are copied one by one because FreeType's row stride may be larger than the glyph's
      // width.
      std::memcpy(g.coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(g.width),
                  bm.buffer + static_cast<long>(row) * bm.pitch, static_cast<size_t>(g.width));
    }
    return &glyphCache.emplace(key, std::move(g)).first->second;
  }

  // Makes a new surface that the caller owns, or returns nullptr when the layout has no area or
  // the surface cannot be made.
  SDL_Surface* Draw(const FullLayout& L, uint32_t rgba) {
    if (L.width <= 0 || L.height <= 0) return nullptr;
    // This format stores the bytes as R, G, B, A on any byte order, which the per-byte writes
    // below depend on.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, L.width, L.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) {
      Log::Error(std::string("text: cannot make a surface: ") + SDL_GetError());
      return nullptr;
    }
    SDL_FillRect(s, nullptr, 0);
    // Red is in the top byte and alpha in the lowest: 0xFF8000C0 gives 255, 128, 0 and alpha 192.
    const auto r = static_cast<uint8_t>(rgba >> 24);
    const auto g = static_cast<uint8_t>(rgba >> 16);
    const auto b = static_cast<uint8_t>(rgba >> 8);
    const auto a = static_cast<uint8_t>(rgba);
    SDL_LockSurface(s);
    auto* pixels = static_cast<uint8_t*>(s->pixels);
    for (size_t li = 0; li < L.lines.size(); ++li) {
      // With a line height of 30 and an ascender of 22, the second line's baseline is at row 52.
      const int baseline = static_cast<int>(li) * L.lineHeight + L.ascender;
      for (const auto& run : L.lines[li].runs) {
        SizedFont* sf = Sized(run.info.font, L.bold, L.pixelSize);
        if (!sf) continue;
        for (const auto& gl : run.glyphs) {
          const GlyphBitmap* bm = Bitmap(*sf, run.info.font, L.bold, L.pixelSize, gl.id);
          if (!bm) continue;
          const int ox = static_cast<int>(std::lround(run.info.x + gl.x)) + bm->left;
          // Glyph offsets count upward and rows count downward, so both are subtracted: baseline
          // 52 with a top of 15 starts at row 37.
          const int oy = baseline - static_cast<int>(std::lround(gl.y)) - bm->top;
          for (int row = 0; row < bm->rows; ++row) {
            const int y = oy + row;
            // Ink that reaches past the picture is cut off here and in the column check, which
            // also keeps the writes inside the surface.
            if (y < 0 || y >= s->h) continue;
            const uint8_t* src = bm->coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(bm->width);
            uint8_t* dst = pixels + static_cast<long>(y) * s->pitch;
            for (int col = 0; col < bm->width; ++col) {
              const int x = ox + col;
              if (x < 0 || x >= s->w) continue;
              // Scales the glyph's coverage by the text's alpha: 128 with alpha 192 gives 96. The
              // colour bytes are not multiplied by it, so the result has straight alpha.
              const auto cover = static_cast<uint8_t>(src[col] * a / 255);
              if (cover == 0) continue;
              uint8_t* p = dst + x * 4;
              // One colour throughout, so only coverage combines. Joined Arabic letters overlap
              // where they connect; taking the larger coverage keeps those seams from darkening.
              p[0] = r;
              p[1] = g;
              p[2] = b;
              p[3] = std::max(p[3], cover);
            }
          }
        }
      }
    }
    SDL_UnlockSurface(s);
    return s;
  }
};

// The shared instance is made on the first call, and the language makes that first call
// thread-safe.
TextRenderer& TextRenderer::Get() {
  static TextRenderer instance;
  return instance;
}

TextRenderer::TextRenderer() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl type.
TextRenderer::~TextRenderer() = default;

// Copies out sizes and run details but not the glyph positions, so the result does not depend on
// the cache.
TextLayout TextRenderer::Layout(std::string_view utf8, const TextStyle& style) {
  std::lock_guard lock(impl_->mutex);
  Impl::LayoutPtr full = impl_->CachedLayout(utf8, style);
  TextLayout out;
  out.width = full->width;
  out.height = full->height;
  out.lineHeight = full->lineHeight;
  out.margin = full->margin;
  out.rtl = full->rtl;
  for (const auto& line : full->lines) {
    ShapedLine sl;
    sl.width = line.width;
    for (const auto& run : line.runs) sl.runs.push_back(run.info);
    out.lines.push_back(std::move(sl));
  }
  return out;
}

// Gives the caller a surface of its own on a cache hit and on a miss alike; the cached one stays
// private and may be freed by a later trim. nullptr means empty text or nothing to draw.
SDL_Surface* TextRenderer::Render(std::string_view utf8, const TextStyle& style) {
  if (utf8.empty()) return nullptr;
  std::lock_guard lock(impl_->mutex);
  const std::string key = Impl::LayoutKey(utf8, style) + ',' + std::to_string(style.rgba);
  auto it = impl_->cacheIndex.find(key);
  if (it != impl_->cacheIndex.end()) {
    impl_->lru.splice(impl_->lru.begin(), impl_->lru, it->second);
    return SDL_DuplicateSurface(it->second->surface);
  }
  Impl::LayoutPtr full = impl_->CachedLayout(utf8, style);
  SDL_Surface* s = impl_->Draw(*full, style.rgba);
  if (!s) return nullptr;
  // The copy is made before trimming, because TrimCache may free `s` at once under tight limits.
  SDL_Surface* copy = SDL_DuplicateSurface(s);
  const size_t bytes = static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h);
  impl_->lru.push_front({key, s, bytes});
  impl_->cacheIndex[key] = impl_->lru.begin();
  impl_->cacheBytes += bytes;
  impl_->TrimCache();
  return copy;
}

// The caches go first since they depend on the old font files; the new folder is searched when
// fonts are next needed.
void TextRenderer::SetFontDirectory(std::string dir) {
  std::lock_guard lock(impl_->mutex);
  impl_->ClearCache();
  impl_->DropFonts();
  impl_->fontDir = std::move(dir);
}

// Loads the fonts if that has not been tried yet, so the first call can be slow.
bool TextRenderer::FontsAvailable() {
  std::lock_guard lock(impl_->mutex);
  return impl_->EnsureFonts();
}

int TextRenderer::FontFor(char32_t cp, int previousFont) {
  std::lock_guard lock(impl_->mutex);
  impl_->EnsureFonts();
  return impl_->FontFor(cp, previousFont);
}

// Lower limits take effect at once; an entry limit of 0 turns the picture cache off.
void TextRenderer::SetCacheLimits(size_t entries, size_t bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->maxEntries = entries;
  impl_->maxBytes = bytes;
  impl_->TrimCache();
}

// Counts finished pictures, not layouts or glyph bitmaps.
size_t TextRenderer::CachedEntries() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lru.size();
}

// Covers the direction marks, the embeddings and overrides, and the isolates with their closing
// character.
bool IsBidiControl(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// Wraps the text in U+2068 and U+2069, so its direction is worked out from its own letters and
// does not disturb the sentence around it. Malformed bytes come out as U+FFFD.
std::string IsolateUserText(std::string_view utf8) {
  // Controls inside the name would escape the isolate (a stray PDI closes it early).
  std::string out = "\xE2\x81\xA8";
  for (char32_t cp : DecodeUtf8(utf8)) {
    if (!IsBidiControl(cp)) AppendUtf8(out, cp);
  }
  out += "\xE2\x81\xA9";
  return out;
}

// Works byte by byte: bytes of multi-byte characters are 0x80 or above, so they are never mistaken
// for digits. "7" becomes DB B7.
std::string ToPersianDigits(std::string utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (char c : utf8) {
    if (c >= '0' && c <= '9') {
      out += '\xDB';
      out += static_cast<char>(0xB0 + (c - '0'));
    } else {
      out += c;
    }
  }
  return out;
}

// Accepts Persian digits (DB B0 to DB B9) and Arabic-Indic ones (D9 A0 to D9 A9), so D9 A3 becomes
// "3". DB and D9 are lead bytes in UTF-8, so in valid text a match cannot start inside another
// character.
std::string FromPersianDigits(std::string utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // The last byte has no partner to check and is copied as it is.
    if (i + 1 < utf8.size()) {
      auto d = static_cast<unsigned char>(utf8[i + 1]);
      if (c == 0xDB && d >= 0xB0 && d <= 0xB9) {
        out += static_cast<char>('0' + (d - 0xB0));
        ++i;
        continue;
      }
      if (c == 0xD9 && d >= 0xA0 && d <= 0xA9) {
        out += static_cast<char>('0' + (d - 0xA0));
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace platform
