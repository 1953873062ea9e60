// Writing pictures and sounds to files.
#pragma once

#include <string>

#include "assetgen/Image.h"
#include "assetgen/Registry.h"

namespace assetgen {

bool writePng(const Image& img, const std::string& path, std::string& error);
// 16-bit PCM mono.
bool writeWav(const Samples& samples, int rate, const std::string& path, std::string& error);
// Ogg Vorbis mono, quality -0.1 … 1.
bool writeOgg(const Samples& samples, int rate, float quality, const std::string& path, std::string& error);

}  // namespace assetgen
