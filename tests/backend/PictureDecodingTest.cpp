// Downloaded campaign pictures: web images are decoded, anything else (SVG text among it, whose
// decoder leaks on malformed input and would rasterise whatever size the text asks for) is not
// handed to a decoder at all.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/PictureDecoding.h"

namespace {

// A w x h picture written by SDL as `format` ("bmp" or "png").
std::string Written(const char* format, int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  std::vector<char> buf(64 * 1024);
  SDL_RWops* rw = SDL_RWFromMem(buf.data(), static_cast<int>(buf.size()));
  if (std::string(format) == "png") IMG_SavePNG_RW(s, rw, 0);
  else SDL_SaveBMP_RW(s, rw, 0);
  auto size = SDL_RWtell(rw);
  SDL_RWclose(rw);
  SDL_FreeSurface(s);
  return std::string(buf.data(), static_cast<size_t>(size));
}

TEST(PictureDecoding, WebImagesAreDecodedAndOtherBytesAreNot) {
  struct Case {
    const char* what;
    std::string bytes;
    int width;  // 0: refused
    int height;
  };
  const std::string png = Written("png", 7, 3);
  const Case cases[] = {
      {"png", png, 7, 3},
      {"bmp", Written("bmp", 6, 4), 6, 4},
      {"gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
                          ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                          43),
       1, 1},
      {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)", 0, 0},
      // The fuzzer's input that leaked 16 bytes in the SVG decoder.
      {"malformed svg", "<svgX#", 0, 0},
      {"tga", std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01\x00\x18\x00\xff\x00\x00\x00\xff\x00", 24), 0, 0},
      {"truncated png", png.substr(0, png.size() / 2), 0, 0},
      {"text", "plain text", 0, 0},
      {"empty", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto picture = backend::DecodePicture(c.bytes);
    ASSERT_EQ(picture.has_value(), c.width != 0);
    if (!picture) continue;
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    ASSERT_TRUE(picture->surface);
    EXPECT_EQ(picture->surface->w, c.width);
  }
}

}  // namespace
