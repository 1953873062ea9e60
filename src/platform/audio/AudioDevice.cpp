/*
 * Opens the SDL mixer for the lifetime of one object and publishes that object through Instance.
 * If no real device opens, it falls back to SDL's dummy driver so that clips still load. A second
 * object made meanwhile stays closed and leaves the first one's mixer alone.
 */
#include "platform/audio/AudioDevice.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/system/Log.h"

namespace platform {
namespace {

AudioDevice* g_instance = nullptr;
constexpr int kChannels = 32;

bool OpenMixer() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    // Undoes the initialisation so that the next attempt chooses its driver afresh.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

}  // namespace

AudioDevice::AudioDevice() {
  open_ = Open();
  if (open_) g_instance = this;
}

AudioDevice::~AudioDevice() {
  // Only the published owner clears the pointer.
  if (g_instance == this) g_instance = nullptr;
  if (open_) {
    // Playback stops first, then the mixer closes, and the audio subsystem beneath it goes last.
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (mixInit_) Mix_Quit();
}

AudioDevice* AudioDevice::Instance() { return g_instance; }

bool AudioDevice::Open() {
  if (g_instance) {
    Log::Error("audio: a second mixer owner was made; it stays silent");
    return false;
  }
  mixInit_ = (Mix_Init(MIX_INIT_OGG) & MIX_INIT_OGG) != 0;
  if (!mixInit_) Log::Error(std::string("audio: no OGG support: ") + Mix_GetError());
  if (!OpenMixer()) {
    Log::Line(std::string("audio: no device opened (") + SDL_GetError() +
              "), going on with the silent dummy driver");
    // Must be set before OpenMixer runs again, because SDL reads the variable when audio is
    // initialised.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!OpenMixer()) {
      Log::Error(std::string("audio: even the dummy driver failed: ") + SDL_GetError());
      return false;
    }
  }
  Mix_AllocateChannels(kChannels);
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver ? driver : "";
  Log::Line("audio: opened with driver " + driver_);
  return true;
}

}  // namespace platform
