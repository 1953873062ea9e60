#include <gtest/gtest.h>
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "TempDir.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioSource.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

using testing::TempDir;

// A mono 16-bit PCM tone.
void WriteTone(const std::string& path, double seconds) {
  const uint32_t rate = 22050;
  const auto samples = static_cast<uint32_t>(rate * seconds);
  std::string data;
  for (uint32_t i = 0; i < samples; ++i) {
    auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate));
    data.append(reinterpret_cast<const char*>(&v), 2);
  }
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string wav = "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) +
                    u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" +
                    u32(static_cast<uint32_t>(data.size())) + data;
  testing::WriteRaw(path, wav);
}

bool WaitUntilStopped(const AudioSource& s) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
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
  source.SetVolume(3.0f);
  EXPECT_FLOAT_EQ(source.Volume(), 1.0f);
  source.Stop();
  EXPECT_FALSE(source.IsPlaying());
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
  b.SetLoop(true);
  ASSERT_TRUE(b.Play());
  EXPECT_TRUE(b.IsPlaying());
  EXPECT_FALSE(a.IsPlaying());
  a.Stop();
  EXPECT_TRUE(b.IsPlaying()) << "stopping a finished source leaves the other alone";
}

TEST_F(AudioTest, FallsBackToDummyWhenNoDeviceOpens) {
  const char* old = std::getenv("SDL_AUDIODRIVER");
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
  setenv("KORVISH_BIN_DIR", dir.path().c_str(), 1);
  std::filesystem::create_directories(dir.File("res/Sounds"));
  WriteTone(dir.File("res/Sounds/tick.wav"), 0.05);
  EXPECT_NE(AudioClip::Load("Sounds/tick.wav"), nullptr);
  EXPECT_EQ(AudioClip::Load("Sounds/missing.wav"), nullptr);
  testing::WriteRaw(dir.File("res/Sounds/bad.wav"), "RIFF not really");
  EXPECT_EQ(AudioClip::Load("Sounds/bad.wav"), nullptr);
  if (old) {
    setenv("KORVISH_BIN_DIR", saved.c_str(), 1);
  } else {
    unsetenv("KORVISH_BIN_DIR");
  }
}

}  // namespace
}  // namespace platform
