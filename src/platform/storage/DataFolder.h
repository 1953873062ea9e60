#pragma once
// The app's persistent data folder: saved player, settings, device identifier, queued events
// and the log all live directly in it.
#include <string>

namespace platform {

class DataFolder {
 public:
  // Chooses the folder for this run (the --data-dir option); "" goes back to the default.
  static void Set(std::string dir);
  // Picks up "--data-dir DIR" or "--data-dir=DIR" from a command line; true when it was there.
  static bool ApplyCommandLine(int argc, const char* const* argv);
  // $XDG_DATA_HOME/korvish, else ~/.local/share/korvish.
  static std::string Default();
  // The folder, created (with its parents) when missing. Failure to create it is logged; the
  // path is returned anyway so that later writes fail with their own clear message.
  static std::string Path();
  // A file directly in the folder.
  static std::string File(const std::string& name);
};

}  // namespace platform
