#include "backend/PictureSize.h"

#include <cstdint>
#include <cstdlib>

namespace backend {

namespace {

uint32_t Byte(std::string_view b, size_t at) { return static_cast<unsigned char>(b[at]); }
uint32_t Big16(std::string_view b, size_t at) { return Byte(b, at) << 8 | Byte(b, at + 1); }
uint32_t Big32(std::string_view b, size_t at) { return Big16(b, at) << 16 | Big16(b, at + 2); }
uint32_t Little16(std::string_view b, size_t at) { return Byte(b, at) | Byte(b, at + 1) << 8; }
uint32_t Little24(std::string_view b, size_t at) { return Little16(b, at) | Byte(b, at + 2) << 16; }
uint32_t Little32(std::string_view b, size_t at) { return Little16(b, at) | Little16(b, at + 2) << 16; }

// The image header chunk comes first (the decoder refuses a file where it does not).
std::optional<PictureSize> Png(std::string_view b) {
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return PictureSize{PictureFormat::Png, Big32(b, 16), Big32(b, 20)};
}

// The first start-of-frame segment, found by walking the segments before it.
std::optional<PictureSize> Jpeg(std::string_view b) {
  size_t at = 2;
  while (at + 1 < b.size()) {
    if (Byte(b, at) != 0xFF) return std::nullopt;
    uint32_t marker = Byte(b, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length follows
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;           // the data, and no frame yet
    if (at + 2 > b.size()) return std::nullopt;
    const uint32_t length = Big16(b, at);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8 || at + 7 > b.size()) return std::nullopt;
      return PictureSize{PictureFormat::Jpeg, Big16(b, at + 5), Big16(b, at + 3)};
    }
    if (length < 2) return std::nullopt;
    at += length;
  }
  return std::nullopt;
}

// The first chunk: a lossy frame, a lossless one, or the extended format's canvas.
std::optional<PictureSize> WebP(std::string_view b) {
  if (b.size() < 30) return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    if (Byte(b, 23) != 0x9D || Byte(b, 24) != 0x01 || Byte(b, 25) != 0x2A) return std::nullopt;
    return PictureSize{PictureFormat::WebP, Little16(b, 26) & 0x3FFF, Little16(b, 28) & 0x3FFF};
  }
  if (chunk == "VP8L") {
    if (Byte(b, 20) != 0x2F) return std::nullopt;
    const uint32_t bits = Little32(b, 21);
    return PictureSize{PictureFormat::WebP, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (chunk == "VP8X") return PictureSize{PictureFormat::WebP, Little24(b, 24) + 1ll, Little24(b, 27) + 1ll};
  return std::nullopt;
}

// The info header after the file header: the old 12-byte one holds 16-bit sizes, every later one
// 32-bit sizes (a negative height is a picture stored top row first).
std::optional<PictureSize> Bmp(std::string_view b) {
  if (b.size() < 26) return std::nullopt;
  const uint32_t header = Little32(b, 14);
  if (header == 12) return PictureSize{PictureFormat::Bmp, Little16(b, 18), Little16(b, 20)};
  if (header < 16) return std::nullopt;
  const auto width = static_cast<int32_t>(Little32(b, 18));
  const auto height = static_cast<int32_t>(Little32(b, 22));
  return PictureSize{PictureFormat::Bmp, std::llabs(width), std::llabs(height)};
}

}  // namespace

std::optional<PictureSize> DeclaredPictureSize(std::string_view b) {
  if (b.substr(0, 8) == "\x89PNG\r\n\x1a\n") return Png(b);
  if (b.substr(0, 3) == "\xFF\xD8\xFF") return Jpeg(b);
  if (b.substr(0, 4) == "RIFF" && b.size() >= 12 && b.substr(8, 4) == "WEBP") return WebP(b);
  if (b.substr(0, 2) == "BM") return Bmp(b);
  return std::nullopt;
}

}  // namespace backend
