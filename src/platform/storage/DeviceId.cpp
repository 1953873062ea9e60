/*
 * Supplies one identifier per process: the first Get loads it from the data folder or makes and
 * stores one, and later calls return the copy in memory. Stored text must pass IsWellFormed;
 * otherwise the file is moved aside before a new one is written. If moving or storing fails, the
 * fresh identifier is still returned. After the data folder changes, Reset is needed for Get to
 * notice.
 */
#include "platform/storage/DeviceId.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>

#include "platform/storage/AtomicFile.h"
#include "platform/storage/DataFolder.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

constexpr const char* kFileName = "device-id";

struct Held {
  std::mutex mutex;
  std::string id;
};

Held& Shared() {
  static Held h;
  return h;
}

// Removes the newline LoadOrCreate writes after the identifier; leading spaces stay and fail the
// format check.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

bool DeviceId::IsWellFormed(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string DeviceId::Generate() {
  std::array<unsigned char, 16> bytes{};
  bool filled = false;
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    // A short read counts as failure, and random_device then refills all 16 bytes.
    filled = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
  }
  if (!filled) {
    std::random_device rd;
    for (size_t i = 0; i < bytes.size(); i += 4) {
      unsigned v = rd();
      // Each draw supplies four bytes, lowest first: 0x11223344 becomes 44 33 22 11.
      for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
  }
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    // High half first, so 0xA7 becomes "a7".
    id += hex[b >> 4];
    id += hex[b & 0xF];
  }
  return id;
}

std::string DeviceId::LoadOrCreate(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / kFileName).string();
  std::optional<std::string> text = AtomicFile::Read(path);
  std::error_code ec;
  // The exists test catches a file that is there but could not be read; only a missing one goes
  // straight to making a new identifier.
  if (text || std::filesystem::exists(path, ec)) {
    // An unreadable or damaged file is kept aside rather than overwritten: it may be the only
    // copy of the identifier that the back end knows this device by.
    std::string id = text ? Trimmed(*text) : std::string();
    if (IsWellFormed(id)) return id;
    std::string aside = AtomicFile::MoveAside(path);
    if (aside.empty()) {
      Log::Error("device identifier file " + path +
                 " is unreadable and cannot be moved; using a new one for this run only");
      // Returns without writing, because the old file still sits at this path and would be
      // replaced.
      return Generate();
    }
    Log::Error("device identifier file " + path + " is unreadable; kept as " + aside +
               "; making a new one");
  }
  std::string id = Generate();
  // Mode 0600 keeps the identifier readable by its owner only.
  if (!AtomicFile::Write(path, id + "\n", 0600)) {
    Log::Error("device identifier could not be stored; it holds for this run only");
  } else {
    Log::Line("made a new device identifier");
  }
  return id;
}

std::string DeviceId::Get() {
  Held& h = Shared();
  std::lock_guard lock(h.mutex);
  // The lock is held through the disk work so two threads cannot each make an identifier. An empty
  // string means not loaded yet.
  if (h.id.empty()) h.id = LoadOrCreate(DataFolder::Path());
  return h.id;
}

void DeviceId::Reset() {
  Held& h = Shared();
  std::lock_guard lock(h.mutex);
  h.id.clear();
}

}  // namespace platform
