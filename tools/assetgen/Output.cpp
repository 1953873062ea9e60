/*
 * Encodes a picture as PNG and mono sound as WAV or Ogg Vorbis. Each writer opens its own path and
 * reports failure by returning false with a message in error. WAV bytes are gathered in memory and
 * written in one go, while PNG and Ogg data pass to the file piece by piece. Open files belong to
 * small owners whose destructors close them, so early returns need no fclose.
 */
#include "assetgen/Output.h"

#include <png.h>
#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace assetgen {

namespace {
struct PngFile {
  FILE* f = nullptr;
  ~PngFile() {
    if (f) std::fclose(f);
  }
};
}  // namespace

// libpng directly rather than IMG_SavePNG: the fastest zlib level keeps a clean build quick,
// and these files never leave the build tree.
bool writePng(const Image& img, const std::string& path, std::string& error) {
  std::vector<uint8_t> px = img.toRgba8();
  // Everything with a destructor is made before setjmp: an encoder error jumps back over it.
  std::vector<png_bytep> rows(static_cast<size_t>(img.height()));
  // The row pointers point into px, so px must outlive the write and not be resized. At 4 bytes a
  // pixel, row 2 of a 128-wide picture starts at byte 2 * 128 * 4 = 1024.
  for (int y = 0; y < img.height(); ++y) rows[static_cast<size_t>(y)] = px.data() + static_cast<size_t>(y) * img.width() * 4;
  PngFile file;
  file.f = std::fopen(path.c_str(), "wb");
  if (!file.f) {
    error = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    error = "cannot start the PNG encoder";
    return false;
  }
  // setjmp returns 0 on the direct call and work goes on below; a later libpng error jumps back
  // here with a nonzero value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = std::string("cannot encode ") + path.c_str();
    return false;
  }
  png_init_io(png, file.f);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width()), static_cast<png_uint_32>(img.height()), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The destructor ignores what fclose returns, so buffered bytes are pushed out here, where a
  // full disk can still be reported.
  if (std::fflush(file.f) != 0 || std::ferror(file.f)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(v & 0xff);
  b.push_back(v >> 8);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff);
}

// Clamps before scaling, so loud samples clip instead of overflowing 16 bits: 1.5 becomes 32767,
// -1 becomes -32767, and 0.5 gives 16383.5, rounded to 16384.
int16_t toPcm(float v) {
  v = v < -1 ? -1 : (v > 1 ? 1 : v);
  return static_cast<int16_t>(std::lround(v * 32767.0f));
}

}  // namespace

bool writeWav(const Samples& samples, int rate, const std::string& path, std::string& error) {
  std::vector<uint8_t> b;
  uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out the first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36. One second at 44100 Hz stores 88200 + 36 = 88236.
  put32(b, 36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 1);  // mono
  put32(b, static_cast<uint32_t>(rate));
  put32(b, static_cast<uint32_t>(rate * 2));
  put16(b, 2);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, dataBytes);
  for (float s : samples) put16(b, static_cast<uint16_t>(toPcm(s)));
  File f(std::fopen(path.c_str(), "wb"));
  if (!f || std::fwrite(b.data(), 1, b.size(), f.get()) != b.size()) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool writeOgg(const Samples& samples, int rate, float quality, const std::string& path, std::string& error) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    error = "vorbis encoder refused the settings";
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "korvish-assetgen");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // A fixed serial keeps the build reproducible.
  ogg_stream_init(&os, 0x4b6f7276);

  bool ok = true;
  auto writePage = [&](ogg_page& og) {
    if (std::fwrite(og.header, 1, og.header_len, f.get()) != static_cast<size_t>(og.header_len) ||
        std::fwrite(og.body, 1, og.body_len, f.get()) != static_cast<size_t>(og.body_len))
      ok = false;
  };
  {
    // A Vorbis stream must open with these three packets in this order; the flush below ends their
    // page so that audio starts on a new one.
    ogg_packet header, comm, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comm);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    while (ogg_stream_flush(&os, &og) != 0) writePage(og);
  }
  const size_t chunk = 4096;
  size_t pos = 0;
  bool eos = false;
  while (!eos && ok) {
    size_t n = std::min(chunk, samples.size() - pos);
    // Submitting 0 samples marks the end of input; the encoder then flags its last packet, and the
    // page carrying that flag stops the outer loop. 10000 samples go in as 4096, 4096, 1808, then
    // 0.
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) buf[0][i] = samples[pos + i];
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
      pos += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        ogg_page og;
        while (ogg_stream_pageout(&os, &og) != 0) {
          writePage(og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  // Reached after a failed page write too. The block is cleared before the dsp state, and that
  // before vi, since each depends on the next.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace assetgen
