/*
 * Helps the economy's screens with mirroring, rarity colours and names that must fit a label.
 * SetFittedText ties the text helpers together: it picks the label's alignment from the first
 * letter's script, then has the text cut to the label's width. Cutting goes by code points, so a
 * UTF-8 sequence is not split.
 */
#include "progression/ScreenLayout.h"

#include <cctype>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/text/TextRenderer.h"
#include "platform/ui/Text.h"
#include "shell/LanguageManagerComponent.h"

namespace progression {

using platform::Color;

Mirror BuildMirror() { return Mirror{!shell::LanguageManager::IsEnglishBuild()}; }

Color RarityColor(int rarity) {
  switch (rarity) {
    case economy::Common: return Color::FromRGBA(0x9AA4B2FF);
    case economy::Uncommon: return Color::FromRGBA(0x4CC38AFF);
    case economy::Rare: return Color::FromRGBA(0x3D8BFFFF);
    case economy::Epic: return Color::FromRGBA(0xB05CFFFF);
    case economy::Legendary: return Color::FromRGBA(0xFFB02EFF);
    default: return Color::FromRGBA(0x808080FF);
  }
}

namespace {

// Byte offsets where each code point starts.
std::vector<size_t> CodePointStarts(const std::string& s) {
  std::vector<size_t> starts;
  // Bytes of the form 10xxxxxx continue a code point and are passed over, so a two-byte letter
  // adds one offset.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

}  // namespace

std::string FitText(const std::string& text, int pixelSize, bool bold, float maxWidth) {
  platform::TextRenderer& r = platform::TextRenderer::Get();
  if (text.empty() || maxWidth <= 0 || !r.FontsAvailable()) return text;
  platform::TextStyle style;
  style.pixelSize = pixelSize;
  style.bold = bold;
  auto width = [&](const std::string& s) {
    platform::TextLayout l = r.Layout(s, style);
    // The layout's width includes a margin on both sides, which is not part of the text.
    return static_cast<float>(l.width - 2 * l.margin);
  };
  if (width(text) <= maxWidth) return text;
  std::vector<size_t> starts = CodePointStarts(text);
  // The longest prefix that fits with the ellipsis, found by halving.
  size_t lo = 0, hi = starts.size();
  // A prefix of lo code points is known to fit, or lo is 0, and more than hi do not. The middle is
  // rounded up because with lo 3 and hi 4 rounding down would test 3 again and never end.
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    std::string candidate = text.substr(0, mid < starts.size() ? starts[mid] : text.size()) + "\u2026";
    if (width(candidate) <= maxWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  // Not even one code point fits beside the ellipsis, which is then returned without being
  // measured.
  if (lo == 0) return "\u2026";
  return text.substr(0, lo < starts.size() ? starts[lo] : text.size()) + "\u2026";
}

bool StartsRightToLeft(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    int len = 1;
    if (c >= 0xF0) cp = c & 0x07, len = 4;
    else if (c >= 0xE0) cp = c & 0x0F, len = 3;
    else if (c >= 0xC0) cp = c & 0x1F, len = 2;
    // The bound on the text's size stops a sequence cut short at the end from being read past it.
    for (int k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF)) return true;
    // Digits, spaces and punctuation decide nothing: in "7 Ali" the first two characters are
    // passed over and the A answers false.
    if ((cp < 0x80 && std::isalpha(static_cast<int>(cp))) || (cp >= 0x00C0 && cp < 0x0590)) return false;
  }
  return false;
}

void SetFittedText(platform::Text* label, const std::string& text) {
  if (!label) return;
  if (label->align != platform::TextAlign::Center) {
    bool layoutRtl = !shell::LanguageManager::IsEnglishBuild();
    // Start and End follow the text's own direction, so a name against the layout's direction
    // needs End to stay on the same side.
    label->align = layoutRtl == StartsRightToLeft(text) ? platform::TextAlign::Start : platform::TextAlign::End;
  }
  float w = label->gameObject()->LocalRect().w;
  // The text gets 8 less than the box: a label 220 wide leaves 212.
  label->SetText(FitText(text, label->fontSize, label->bold, w - 8));
}

}  // namespace progression
