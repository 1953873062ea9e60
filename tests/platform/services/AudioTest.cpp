/*
 * Checks decoding, playback and device choice of the audio classes against files it makes itself.
 * WriteTone and WriteOggTone put a short 440 Hz tone into the test's temporary directory,
 * AudioClip decodes it, and an AudioSource plays it. Clips are decoded with an AudioDevice open;
 * declared before them, the device is destroyed after the clips and sources. Playback advances on
 * its own, so WaitUntilStopped polls for its end.
 */
#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <vorbis/vorbisenc.h>

#include "tests/support/TempDir.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioSource.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

using korvish::test::TempDir;

// A mono 16-bit PCM tone.
void WriteTone(const std::string& path, double seconds) {
  const uint32_t rate = 22050;
  const auto samples = static_cast<uint32_t>(rate * seconds);
  std::string data;
  for (uint32_t i = 0; i < samples; ++i) {
    auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate));
    data.append(reinterpret_cast<const char*>(&v), 2);
  }
  // Copies the integer's bytes as they lie in memory, which matches WAV's little-endian fields on
  // a little-endian host.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size counts what follows its own 8 bytes: 36 of header plus the data. For 0.5 s that
  // is 11025 samples, 22050 data bytes and a size of 22086. The two 1s mean PCM and one channel;
  // after the rate come bytes per second, bytes per sample frame and bits per sample.
  std::string wav = "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) +
                    u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" +
                    u32(static_cast<uint32_t>(data.size())) + data;
  korvish::test::WriteRaw(path, wav);
}

// The same tone as Ogg Vorbis, the format of the game's music.
void WriteOggTone(const std::string& path, double seconds) {
  const int rate = 22050;
  vorbis_info vi;
  vorbis_info_init(&vi);
  ASSERT_EQ(vorbis_encode_init_vbr(&vi, 1, rate, 0.3f), 0);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);
  std::string out;
  ogg_page og;
  // Without force, a page comes out only when enough data has gathered; flush also gives up a
  // part-filled one. The page points into memory held by the stream, so its bytes are copied
  // before the next call.
  auto flushPages = [&](bool force) {
    while ((force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) != 0) {
      out.append(reinterpret_cast<const char*>(og.header), static_cast<size_t>(og.header_len));
      out.append(reinterpret_cast<const char*>(og.body), static_cast<size_t>(og.body_len));
    }
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  // Vorbis wants its three header packets first and in this order; the forced flush then makes the
  // audio begin on a new page.
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  flushPages(true);
  const int samples = static_cast<int>(rate * seconds);
  float** buffer = vorbis_analysis_buffer(&vd, samples);
  for (int i = 0; i < samples; ++i) buffer[0][i] = 0.3f * std::sin(2 * M_PI * 440 * i / rate);
  vorbis_analysis_wrote(&vd, samples);
  // A count of zero marks the end of the input, so the encoder gives out its last blocks and flags
  // the final packet.
  vorbis_analysis_wrote(&vd, 0);
  ogg_packet packet;
  while (vorbis_analysis_blockout(&vd, &vb) == 1) {
    vorbis_analysis(&vb, nullptr);
    vorbis_bitrate_addblock(&vb);
    while (vorbis_bitrate_flushpacket(&vd, &packet)) {
      ogg_stream_packetin(&os, &packet);
      flushPages(false);
    }
  }
  flushPages(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  korvish::test::WriteRaw(path, out);
}

// Returns false if the source still plays after 30 s, as a looping one would, so a hang becomes a
// failed check. The steady clock keeps the limit independent of changes to the system time.
bool WaitUntilStopped(const AudioSource& s) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (s.IsPlaying()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::SetStderrEnabled(false); }
  void TearDown() override { Log::SetStderrEnabled(true); }
  TempDir dir;
};

TEST_F(AudioTest, PlaysStopsAndLoopsWithTheDummyDriver) {
  AudioDevice device;
  ASSERT_TRUE(device.IsOpen());
  ASSERT_EQ(AudioDevice::Instance(), &device);
  WriteTone(dir.File("tone.wav"), 0.5);
  auto clip = AudioClip::LoadFile(dir.File("tone.wav"));
  ASSERT_NE(clip, nullptr);
  EXPECT_NEAR(clip->Seconds(), 0.5, 0.02);

  AudioSource source;
  EXPECT_FALSE(source.Play()) << "no clip yet";
  source.SetClip(clip);
  source.SetVolume(0.25f);
  EXPECT_TRUE(source.Play());
  EXPECT_TRUE(source.IsPlaying());
  EXPECT_FLOAT_EQ(source.Volume(), 0.25f);
  source.Stop();
  EXPECT_FALSE(source.IsPlaying());

  source.SetLoop(true);
  ASSERT_TRUE(source.Play());
  EXPECT_TRUE(source.IsPlaying());
  // Above the range, so it is clamped to 1.0.
  source.SetVolume(3.0f);
  EXPECT_FLOAT_EQ(source.Volume(), 1.0f);
  source.Stop();
  EXPECT_FALSE(source.IsPlaying());
}

TEST_F(AudioTest, DecodesOggVorbis) {
  AudioDevice device;
  ASSERT_TRUE(device.IsOpen());
  WriteOggTone(dir.File("music.ogg"), 0.4);
  auto clip = AudioClip::LoadFile(dir.File("music.ogg"));
  ASSERT_NE(clip, nullptr);
  EXPECT_NEAR(clip->Seconds(), 0.4, 0.03);
  AudioSource music;
  music.SetClip(clip);
  music.SetLoop(true);
  EXPECT_TRUE(music.Play());
  EXPECT_TRUE(music.IsPlaying());
}

TEST_F(AudioTest, AShortClipEndsOnItsOwn) {
  AudioDevice device;
  ASSERT_TRUE(device.IsOpen());
  WriteTone(dir.File("click.wav"), 0.02);
  auto clip = AudioClip::LoadFile(dir.File("click.wav"));
  ASSERT_NE(clip, nullptr);
  AudioSource a;
  a.SetClip(clip);
  ASSERT_TRUE(a.Play());
  EXPECT_TRUE(WaitUntilStopped(a));
  // Another source now playing the same clip, perhaps on the same channel, is its own play.
  AudioSource b;
  b.SetClip(clip);
  // Looping keeps b from ending by itself while the checks run.
  b.SetLoop(true);
  ASSERT_TRUE(b.Play());
  EXPECT_TRUE(b.IsPlaying());
  EXPECT_FALSE(a.IsPlaying());
  a.Stop();
  EXPECT_TRUE(b.IsPlaying()) << "stopping a finished source leaves the other alone";
}

TEST_F(AudioTest, FallsBackToDummyWhenNoDeviceOpens) {
  const char* old = std::getenv("SDL_AUDIODRIVER");
  // Copied because setenv may invalidate what getenv returned; afterwards old only tells whether
  // the variable was set.
  std::string saved = old ? old : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  {
    AudioDevice device;
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(device.DriverName(), "dummy");
  }
  if (old) {
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
}

TEST_F(AudioTest, LoadsFromResourcesAndRejectsMissingFiles) {
  EXPECT_EQ(AudioClip::LoadFile(dir.File("none.wav")), nullptr) << "no device open yet";
  AudioDevice device;
  ASSERT_TRUE(device.IsOpen());
  const char* old = std::getenv("KORVISH_BIN_DIR");
  std::string saved = old ? old : "";
  // Load looks under res in this directory, so Sounds/tick.wav resolves to res/Sounds/tick.wav in
  // the temporary one.
  setenv("KORVISH_BIN_DIR", dir.path().c_str(), 1);
  std::filesystem::create_directories(dir.File("res/Sounds"));
  WriteTone(dir.File("res/Sounds/tick.wav"), 0.05);
  EXPECT_NE(AudioClip::Load("Sounds/tick.wav"), nullptr);
  EXPECT_EQ(AudioClip::Load("Sounds/missing.wav"), nullptr);
  // Starts like a WAV file but holds no usable audio, which covers a file that exists and fails to
  // decode.
  korvish::test::WriteRaw(dir.File("res/Sounds/bad.wav"), "RIFF not really");
  EXPECT_EQ(AudioClip::Load("Sounds/bad.wav"), nullptr);
  if (old) {
    setenv("KORVISH_BIN_DIR", saved.c_str(), 1);
  } else {
    unsetenv("KORVISH_BIN_DIR");
  }
}

}  // namespace
}  // namespace platform
