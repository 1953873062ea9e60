/*
 * Replaces files by filling and syncing a sibling temporary, renaming it over the target, then
 * syncing the directory so the new name lasts too. A failure up to and including the rename
 * removes the temporary and reports false. Reading returns the raw bytes of a whole file, and a
 * damaged file can be renamed to a free, UTC-stamped name beside the original.
 */
#include "platform/storage/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/system/Log.h"

namespace platform {
namespace {

// One writer at a time per process: every write of a file goes through the same temporary name.
std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

// Must run before any other call can change errno.
std::string ErrnoText() { return std::strerror(errno); }

// write may accept only part of the bytes, so the loop goes on from what was taken; an interrupted
// call is simply repeated.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A rename changes the directory, not the file's data, so the directory needs its own fsync. This
// is best effort: the new content is already in place, and a failure here is not reported. A bare
// file name has no parent, hence ".".
void SyncDirectoryOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string AtomicFile::TempPathFor(const std::string& path) { return path + ".tmp"; }

bool AtomicFile::Write(const std::string& path, std::string_view bytes, unsigned mode) {
  std::lock_guard lock(WriteMutex());
  const std::string temp = TempPathFor(path);
  // Creation masks the mode with the umask, which the fchmod below also undoes. After the rename
  // the target has this mode, whatever it had before.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    Log::Error("cannot create " + temp + ": " + ErrnoText());
    return false;
  }
  // A temporary file left by an earlier run keeps its old mode; make it the one asked for.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  ok = ok && WriteAll(fd, bytes);
  ok = ok && ::fsync(fd) == 0;
  if (!ok) Log::Error("cannot write " + temp + ": " + ErrnoText());
  // Closes even after an earlier failure so the descriptor is not leaked, but logs a close error
  // only when it is the first one.
  if (::close(fd) != 0 && ok) {
    Log::Error("cannot close " + temp + ": " + ErrnoText());
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    Log::Error("cannot replace " + path + ": " + ErrnoText());
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectoryOf(path);
  return true;
}

std::optional<std::string> AtomicFile::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // An empty file is not an error: it yields an empty string, distinct from nullopt.
  if (in.bad()) return std::nullopt;
  return out.str();
}

std::string AtomicFile::MoveAside(const std::string& path) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string target = path + ".corrupt-" + stamp;
  // rename would silently replace an existing file, so a second move within the same second gets
  // "-1", the next "-2".
  for (int i = 1; std::filesystem::exists(target); ++i) {
    target = path + ".corrupt-" + stamp + "-" + std::to_string(i);
  }
  if (::rename(path.c_str(), target.c_str()) != 0) {
    Log::Error("cannot move " + path + " aside: " + ErrnoText());
    return "";
  }
  return target;
}

}  // namespace platform
