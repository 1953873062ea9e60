/*
 * Loads sound files through SDL_mixer and owns the decoded chunk until the clip is destroyed. Load
 * resolves a name against the resource folder and hands it to LoadFile, which needs an open
 * AudioDevice because the mixer converts samples to the device's format.
 */
#include "platform/audio/AudioClip.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>
#include <filesystem>

#include "platform/audio/AudioDevice.h"
#include "platform/system/Log.h"

namespace platform {

std::string AudioClip::ResourceDir() {
  if (const char* bin = std::getenv("KORVISH_BIN_DIR"); bin && *bin) {
    return (std::filesystem::path(bin) / "res").string();
  }
  char* base = SDL_GetBasePath();
  std::filesystem::path dir = base ? base : "./";
  // The path has copied the string by now, and SDL_free accepts null.
  SDL_free(base);
  return (dir / "res").string();
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::string& resourcePath) {
  return LoadFile((std::filesystem::path(ResourceDir()) / resourcePath).string());
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::string& path) {
  if (!AudioDevice::Instance()) {
    Log::Error("audio: cannot load " + path + " before the audio device is open");
    return nullptr;
  }
  Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());  // decodes OGG as well
  if (!chunk) {
    Log::Error("audio: cannot load " + path + ": " + Mix_GetError());
    return nullptr;
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<AudioClip>(new AudioClip(chunk, path));
}

AudioClip::~AudioClip() {
  // A chunk must not be freed while a channel still plays it.
  if (AudioDevice::Instance()) {
    // Passing -1 asks for the channel count without changing it.
    for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch) {
      if (Mix_GetChunk(ch) == chunk_ && Mix_Playing(ch)) Mix_HaltChannel(ch);
    }
  }
  Mix_FreeChunk(chunk_);
}

double AudioClip::Seconds() const {
  int freq = 0;
  Uint16 format = 0;
  int channels = 0;
  if (!Mix_QuerySpec(&freq, &format, &channels) || freq == 0 || channels == 0) return 0;
  const int bytesPerSample = SDL_AUDIO_BITSIZE(format) / 8;
  // Bytes divided by bytes per second: 176,400 bytes at 44,100 Hz, two channels and 2 bytes a
  // sample make 1.0 second.
  return static_cast<double>(chunk_->alen) / (static_cast<double>(freq) * channels * bytesPerSample);
}

}  // namespace platform
