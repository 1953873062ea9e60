// Downloaded campaign pictures: PNG, JPEG, WebP and BMP pictures of a size the game can hold are
// decoded; anything else (SVG text among it, whose decoder leaks on malformed input; a header
// asking for gigabytes) is not handed to a decoder at all.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;
#include <vector>

#include "backend/PictureDecoding.h"
#include "backend/PictureSize.h"

namespace {

// A w x h picture written by SDL as `format` ("bmp" or "png").
std::string Written(const char* format, int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  std::vector<char> buf(256 * 1024);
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
      {"widest bmp", Written("bmp", backend::kMostPictureSide, 1), backend::kMostPictureSide, 1},
      {"too wide bmp", Written("bmp", backend::kMostPictureSide + 1, 1), 0, 0},
      {"too tall png", Written("png", 1, backend::kMostPictureSide + 1), 0, 0},
      // The fuzzer's input: a BMP header asking for 0x8e1a900048 bytes.
      {"bmp bomb", "BMF\0\0\0\0\0\x89PNG\rG\0\x89PNG\rG\0\0\0\x02\0\0\0\x02\0\0\0\x04"s, 0, 0},
      {"gif", "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
                          ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;"s,
       0, 0},
      {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)", 0, 0},
      // A JPEG frame header the JPEG decoder does not take, with SVG text after it: the loader by
      // type name went on through the other signatures and drew the SVG.
      // A JPEG frame header declaring 260 x 260 with SVG text of that size after it: the JPEG
      // decoder does not take it, and the loader by type name went on to the SVG decoder, which drew it.
      {"svg behind a jpeg header",
       "\xFF\xD8\xFF\xC0\x01\x11\x08\x01\x04\x01\x04\x03"s +
           R"(<svg xmlns="http://www.w3.org/2000/svg" width="260" height="260"><rect width="260" height="260"/></svg>)",
       0, 0},
      // The fuzzer's input that leaked 16 bytes in the SVG decoder.
      {"malformed svg", "<svgX#", 0, 0},
      {"tga", "\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01\x00\x18\x00\xff\x00\x00\x00\xff\x00"s, 0, 0},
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

TEST(PictureSize, TheHeaderSaysWhatAndHowLarge) {
  using backend::PictureFormat;
  struct Case {
    const char* what;
    std::string bytes;
    bool read;
    PictureFormat format;
    long long width, height;
  };
  const std::string png = Written("png", 7, 3), bmp = Written("bmp", 6, 4);
  // A JPEG's segments up to its frame header: an application segment, then the frame (SOF2).
  const std::string jpeg = "\xFF\xD8\xFF\xE0\x00\x04" "ab" "\xFF\xFF\xC2\x00\x11\x08\x01\x2C\x02\x58\x03"s;
  const std::string riff = "RIFF\0\0\0\0WEBP"s;
  const Case cases[] = {
      {"png", png, true, PictureFormat::Png, 7, 3},
      {"png cut short", png.substr(0, 20), false, PictureFormat::Png, 0, 0},
      {"bmp", bmp, true, PictureFormat::Bmp, 6, 4},
      {"bmp of the old header", "BM\0\0\0\0\0\0\0\0\0\0\0\0\x0C\0\0\0\x05\x01\x02\0\x01\0\x18\0"s,
       true, PictureFormat::Bmp, 261, 2},
      {"bmp stored top row first",
       "BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0\x03\0\0\0\xFE\xFF\xFF\xFF"s, true, PictureFormat::Bmp,
       3, 2},
      {"jpeg", jpeg, true, PictureFormat::Jpeg, 600, 300},
      {"jpeg without a frame", "\xFF\xD8\xFF\xDA\x00\x02"s, false, PictureFormat::Jpeg, 0, 0},
      {"jpeg cut short", jpeg.substr(0, 16), false, PictureFormat::Jpeg, 0, 0},
      {"webp lossy", riff + "VP8 \0\0\0\0\0\0\0\x9D\x01\x2A\x40\x01\xF0\x00"s, true, PictureFormat::WebP,
       320, 240},
      {"webp lossless", riff + "VP8L\0\0\0\0\x2F\x3F\xC0\x3B\x00\0\0\0\0\0"s, true,
       PictureFormat::WebP, 64, 240},
      {"webp extended", riff + "VP8X\0\0\0\0\0\0\0\0\xFF\x3F\x00\xFF\xFF\xFF"s, true,
       PictureFormat::WebP, 16384, 16777216},
      {"svg", "<svg width=\"4\" height=\"4\"/>", false, PictureFormat::Png, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto size = backend::DeclaredPictureSize(c.bytes);
    ASSERT_EQ(size.has_value(), c.read);
    if (!size) continue;
    EXPECT_EQ(size->format, c.format);
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
}

}  // namespace
