#pragma once
// Small layout helpers shared by the economy's screens: the horizontal mirror of a Persian build,
// the rarity colours, numbers in the build's digits and names shortened to fit their box.
#include <string>

#include "economy/Rarity.h"
#include "platform/core/Math.h"
#include "shell/MenuStyle.h"

namespace platform {
class Text;
}

namespace progression {

// The menus' horizontal mirror of a Persian build; pictures themselves are never mirrored.
using Mirror = shell::style::Mirror;
inline float MirrorX(const Mirror& m, float x) { return m.rtl ? -x : x; }

Mirror BuildMirror();

// The colour of each rarity, Common to Legendary; grey for a value outside the scale.
platform::Color RarityColor(int rarity);

// The text cut at the end with "…" so that it fits `maxWidth` pixels in the label's font; the
// text itself when it fits or when no font is loaded to measure it.
std::string FitText(const std::string& text, int pixelSize, bool bold, float maxWidth);
// Writes `text` into the label, shortened to the label's width. A label laid out from the
// reading direction's start keeps a name of the other direction on that same side (a Latin name
// in the Persian layout sits by the picture, as a Persian one does).
void SetFittedText(platform::Text* label, const std::string& text);
// True when the text's first letter is of a right-to-left script.
bool StartsRightToLeft(const std::string& text);

}  // namespace progression
