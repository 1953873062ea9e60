#pragma once
// Owns the mixer for the run: opens the audio device (or, when none opens, SDL's silent
// "dummy" driver, so a machine without sound still runs the game) and closes it at the end.
#include <string>

namespace platform {

class AudioDevice {
 public:
  AudioDevice();
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // The open device, or nullptr when none is open.
  static AudioDevice* Instance();

  bool IsOpen() const { return open_; }
  // The SDL audio driver in use ("pulseaudio", "alsa", "dummy", …).
  const std::string& DriverName() const { return driver_; }

 private:
  bool Open();
  bool open_ = false;
  bool mixInit_ = false;
  std::string driver_;
};

}  // namespace platform
