// Text for the few pictures that carry words (logos, tutorial captions). Fonts are found on the
// machine at build time (fontconfig, then the Debian paths); none is kept in the repository.
#pragma once

#include <string>

#include "assetgen/Image.h"

namespace assetgen {

bool initText(std::string& error);
void shutdownText();

enum class FontFace { LatinBold, ArabicBold };

// White text on transparent, shaped with HarfBuzz (right to left for Arabic script).
// Empty picture when the font cannot be opened; the reason goes to error.
Image renderText(const std::string& utf8, FontFace face, int pixelSize, std::string& error);

// The font file used for a face, or "" when none is installed.
std::string fontFileFor(FontFace face);

}  // namespace assetgen
