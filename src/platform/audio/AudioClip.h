#pragma once
// A sound loaded whole into memory (WAV or OGG) from the build's resources.
#include <memory>
#include <string>

struct Mix_Chunk;

namespace platform {

class AudioClip {
 public:
  // `resourcePath` is relative to the resource folder (res/ beside the program), e.g.
  // "Sounds/click.wav". nullptr, with an error line, when it cannot be read or no device is open.
  static std::shared_ptr<AudioClip> Load(const std::string& resourcePath);
  static std::shared_ptr<AudioClip> LoadFile(const std::string& path);
  // res/ beside the program, or $KORVISH_BIN_DIR/res when that is set.
  static std::string ResourceDir();

  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;

  Mix_Chunk* Chunk() const { return chunk_; }
  const std::string& Path() const { return path_; }
  // Length at the device's sample rate.
  double Seconds() const;

 private:
  AudioClip(Mix_Chunk* chunk, std::string path) : chunk_(chunk), path_(std::move(path)) {}
  Mix_Chunk* chunk_;
  std::string path_;
};

}  // namespace platform
