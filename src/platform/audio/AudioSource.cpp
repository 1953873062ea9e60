#include "platform/audio/AudioSource.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "platform/audio/AudioDevice.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

// Bumped each time a channel starts a play, so a source whose play ended can tell that its old
// channel now plays for someone else, even the same clip.
uint64_t g_channelPlays[256] = {};

int MixVolume(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }

}  // namespace

AudioSource::~AudioSource() { Stop(); }

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  if (clip != clip_) Stop();
  clip_ = std::move(clip);
}

bool AudioSource::Play() {
  Stop();
  if (!clip_) {
    Log::Error("audio: play without a clip");
    return false;
  }
  if (!AudioDevice::Instance()) return false;
  int ch = Mix_PlayChannel(-1, clip_->Chunk(), loop_ ? -1 : 0);
  if (ch < 0) {
    Log::Error("audio: cannot play " + clip_->Path() + ": " + Mix_GetError());
    return false;
  }
  if (ch >= static_cast<int>(std::size(g_channelPlays))) {
    Mix_HaltChannel(ch);
    Log::Error("audio: channel number out of range");
    return false;
  }
  Mix_Volume(ch, MixVolume(volume_));
  channel_ = ch;
  play_ = ++g_channelPlays[ch];
  return true;
}

void AudioSource::Stop() {
  // The channel may have finished and been taken by another source since; leave that one be.
  if (IsPlaying()) Mix_HaltChannel(channel_);
  channel_ = -1;
}

bool AudioSource::IsPlaying() const {
  if (channel_ < 0 || !clip_ || !AudioDevice::Instance()) return false;
  return g_channelPlays[channel_] == play_ && Mix_Playing(channel_) != 0;
}

void AudioSource::SetVolume(float volume) {
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  if (IsPlaying()) Mix_Volume(channel_, MixVolume(volume_));
}

}  // namespace platform
