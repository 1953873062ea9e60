#pragma once
// Whole-file writes that a crash or a kill cannot tear: the bytes go to a temporary file beside
// the target, are flushed to disk, and the temporary file is renamed over the target. A reader
// sees either the old content or the new, never a mix.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class AtomicFile {
 public:
  // Replaces `path` with `bytes`; a new file gets `mode` (0600 for secrets). Returns false, with
  // an error line in the log, when any step fails; the old file is then left as it was.
  static bool Write(const std::string& path, std::string_view bytes, unsigned mode = 0644);
  // The whole file, or nothing when it does not exist or cannot be read.
  static std::optional<std::string> Read(const std::string& path);
  // The temporary file a write goes through (left behind only by a write that was killed).
  static std::string TempPathFor(const std::string& path);
  // Moves a file that could not be understood out of the way, keeping it for inspection;
  // returns the name it now has, or "" when it could not be moved.
  static std::string MoveAside(const std::string& path);
};

}  // namespace platform
