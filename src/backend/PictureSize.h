#pragma once
// The format and size a picture's header declares, read before any decoder sees the bytes, so
// that a picture asking for more memory than the game will give it is refused unread.
#include <optional>
#include <string_view>

namespace backend {

enum class PictureFormat { Png, Jpeg, WebP, Bmp };

struct PictureSize {
  PictureFormat format = PictureFormat::Png;
  long long width = 0, height = 0;
};

// The declared size of a PNG, JPEG, WebP or BMP picture; none for anything else, or when the
// header is cut short.
std::optional<PictureSize> DeclaredPictureSize(std::string_view bytes);

}  // namespace backend
