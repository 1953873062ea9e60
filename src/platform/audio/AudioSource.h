#pragma once
// Plays one clip at a time on a mixer channel, once or looping, at its own volume.
#include <cstdint>
#include <memory>

#include "platform/audio/AudioClip.h"

namespace platform {

class AudioSource {
 public:
  AudioSource() = default;
  ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  void SetClip(std::shared_ptr<AudioClip> clip);
  const std::shared_ptr<AudioClip>& Clip() const { return clip_; }

  // Starts the clip from its beginning (stopping this source's earlier play). False, logged,
  // when there is no clip, no device or no free channel.
  bool Play();
  void Stop();
  bool IsPlaying() const;

  void SetLoop(bool loop) { loop_ = loop; }
  bool Loop() const { return loop_; }
  // 0 … 1, applied at once to a play in progress.
  void SetVolume(float volume);
  float Volume() const { return volume_; }

 private:
  std::shared_ptr<AudioClip> clip_;
  int channel_ = -1;
  uint64_t play_ = 0;
  bool loop_ = false;
  float volume_ = 1.0f;
};

}  // namespace platform
