/*
 * Decides which directory holds the app's files: a folder chosen at run time, else one derived
 * from the environment. The choice is a single mutex-guarded string, and Path works it out afresh
 * on each call. Set or ApplyCommandLine must therefore run before the first file is looked up, or
 * earlier files stay in the old folder.
 */
#include "platform/storage/DataFolder.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/system/Log.h"

namespace platform {
namespace {

struct FolderState {
  std::mutex mutex;
  std::string chosen;
};

FolderState& State() {
  static FolderState s;
  return s;
}

}  // namespace

void DataFolder::Set(std::string dir) {
  FolderState& s = State();
  std::lock_guard lock(s.mutex);
  s.chosen = std::move(dir);
}

bool DataFolder::ApplyCommandLine(int argc, const char* const* argv) {
  bool found = false;
  // Starts past the program name; when the option is repeated, the last one wins.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      Set(argv[++i]);
      found = true;
    } else if (arg.rfind("--data-dir=", 0) == 0) {
      // 11 is the length of "--data-dir=".
      Set(std::string(arg.substr(11)));
      found = true;
    }
  }
  return found;
}

std::string DataFolder::Default() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules call for ignoring a relative path, so it falls through to HOME.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    return (std::filesystem::path(xdg) / "korvish").string();
  }
  const char* home = std::getenv("HOME");
  std::filesystem::path base = (home && *home) ? home : ".";
  return (base / ".local" / "share" / "korvish").string();
}

std::string DataFolder::Path() {
  std::string dir;
  {
    FolderState& s = State();
    std::lock_guard lock(s.mutex);
    // Copied under the lock, which is released before the slower file system work.
    dir = s.chosen;
  }
  if (dir.empty()) dir = Default();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) Log::Error("cannot create the data folder " + dir + ": " + ec.message());
  }
  return dir;
}

// Goes through Path, so asking for a name creates the folder but not the file.
std::string DataFolder::File(const std::string& name) {
  return (std::filesystem::path(Path()) / name).string();
}

}  // namespace platform
