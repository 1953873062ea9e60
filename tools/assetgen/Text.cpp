/*
 * Finds a bold Noto font for each script and draws words with it as white pictures. renderText
 * asks fontFileFor for the font path, which searches once per face and keeps the answer, then
 * opens the font, draws, and copies the result into an Image. Both take the same mutex, one after
 * the other, so threads can call them freely between initText and shutdownText.
 */
#include "assetgen/Text.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <mutex>

namespace assetgen {

namespace {

// FreeType and SDL_ttf are not thread-safe; the generator draws on several threads.
std::mutex& textMutex() {
  static std::mutex m;
  return m;
}

// Returns the font path, or an empty string when nothing fits. It loads its own configuration and
// destroys it before returning; fontFileFor calls it with the mutex held.
std::string fontconfigMatch(const char* pattern) {
  std::string result;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return result;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (pat) {
    // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* match = FcFontMatch(config, pat, &res);
    if (match) {
      FcChar8* file = nullptr;
      FcChar8* family = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
          FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        // fontconfig always answers with something; only take a real Noto match.
        std::string fam = reinterpret_cast<const char*>(family);
        // Cuts the style off the pattern: "Noto Sans Arabic:style=Bold" becomes "Noto Sans
        // Arabic", which must equal the family exactly.
        std::string want = pattern;
        want = want.substr(0, want.find(':'));
        // The path belongs to the match, so it is copied before the match is destroyed.
        if (fam == want) result = reinterpret_cast<const char*>(file);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
  }
  FcConfigDestroy(config);
  return result;
}

}  // namespace

std::string fontFileFor(FontFace face) {
  static std::string cached[2];
  static bool looked[2] = {false, false};
  std::lock_guard<std::mutex> lock(textMutex());
  int i = face == FontFace::LatinBold ? 0 : 1;
  if (!looked[i]) {
    // Set before the search, so a missing font is remembered too and not searched for again.
    looked[i] = true;
    const char* pattern = i == 0 ? "Noto Sans:style=Bold" : "Noto Sans Arabic:style=Bold";
    std::string file = fontconfigMatch(pattern);
    const char* fallback = i == 0 ? "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"
                                  : "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf";
    if (file.empty() && std::filesystem::exists(fallback)) file = fallback;
    cached[i] = file;
  }
  return cached[i];
}

bool initText(std::string& error) {
  if (TTF_Init() != 0) {
    error = std::string("cannot start SDL_ttf: ") + TTF_GetError();
    return false;
  }
  return true;
}

void shutdownText() { TTF_Quit(); }

Image renderText(const std::string& utf8, FontFace face, int pixelSize, std::string& error) {
  // Must come before the lock below: fontFileFor locks the same mutex, which is not recursive.
  std::string file = fontFileFor(face);
  if (file.empty()) {
    error = face == FontFace::LatinBold ? "font \"Noto Sans\" not installed (fonts-noto-core)"
                                        : "font \"Noto Sans Arabic\" not installed (fonts-noto-core)";
    return {};
  }
  std::lock_guard<std::mutex> lock(textMutex());
  TTF_Font* font = TTF_OpenFont(file.c_str(), pixelSize);
  if (!font) {
    error = "cannot open " + file + ": " + TTF_GetError();
    return {};
  }
  if (face == FontFace::ArabicBold) {
    TTF_SetFontDirection(font, TTF_DIRECTION_RTL);
    TTF_SetFontScriptName(font, "Arab");
  }
  SDL_Surface* s = TTF_RenderUTF8_Blended(font, utf8.c_str(), SDL_Color{255, 255, 255, 255});
  TTF_CloseFont(font);
  if (!s) {
    error = std::string("cannot draw text: ") + TTF_GetError();
    return {};
  }
  // RGBA32 puts the bytes in the order R, G, B, A on every platform, so offset 3 below is alpha.
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  if (!conv) {
    error = std::string("cannot convert text: ") + SDL_GetError();
    return {};
  }
  Image img(conv->w, conv->h);
  SDL_LockSurface(conv);
  for (int y = 0; y < conv->h; ++y) {
    // Rows are stepped by pitch because a surface row may be padded beyond width * 4 bytes.
    const uint8_t* row = static_cast<const uint8_t*>(conv->pixels) + y * conv->pitch;
    for (int x = 0; x < conv->w; ++x) {
      // White with premultiplied alpha: a coverage of 51 gives 0.2 in all four channels.
      float a = row[x * 4 + 3] / 255.0f;
      img.at(x, y) = {a, a, a, a};
    }
  }
  SDL_UnlockSurface(conv);
  SDL_FreeSurface(conv);
  return img;
}

}  // namespace assetgen
