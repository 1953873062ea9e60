/*
 * Holds named integers in memory and mirrors them to one JSON file. Construction runs Load, which
 * reads the file and hands its text to Parse; lookups then answer from the map without touching
 * the disk. A set or delete that changes the map rewrites the whole file through Save, and its
 * result tells whether that write worked. Get and Reset manage one shared instance. Nothing here
 * takes a lock, so callers have to keep to one thread at a time.
 */
#include "platform/storage/StoredSettings.h"

#include <filesystem>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/storage/AtomicFile.h"
#include "platform/storage/DataFolder.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

// The one slot that Get fills and Reset empties; as a function-local static it is built on first
// use.
std::unique_ptr<StoredSettings>& Shared() {
  static std::unique_ptr<StoredSettings> s;
  return s;
}

}  // namespace

StoredSettings& StoredSettings::Get() {
  auto& s = Shared();
  if (!s) s = std::make_unique<StoredSettings>(DataFolder::File("settings.json"));
  return *s;
}

// Destroys the instance, so a reference kept from an earlier Get() dangles afterwards; call Get()
// again.
void StoredSettings::Reset() { Shared().reset(); }

StoredSettings::StoredSettings(std::string filePath) : path_(std::move(filePath)) { Load(); }

void StoredSettings::Load() {
  values_.clear();
  std::optional<std::string> text = AtomicFile::Read(path_);
  std::error_code ec;
  // No text and no file is the normal empty case and is not logged. A file that exists but gave no
  // text goes on to be moved aside.
  if (!text && !std::filesystem::exists(path_, ec)) return;  // first start
  std::map<std::string, int> read;
  bool usable = text && Parse(*text, read);
  if (!usable) {
    // The next Save writes to path_, so the old bytes are moved out of its way first. An empty
    // result means the move did not happen.
    std::string aside = AtomicFile::MoveAside(path_);
    Log::Error("stored settings in " + path_ + " are unreadable; " +
               (aside.empty() ? std::string("left in place") : "moved to " + aside) +
               ", starting with none");
    return;
  }
  values_ = std::move(read);
}

bool StoredSettings::Parse(std::string_view text, std::map<std::string, int>& out) {
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // check below covers bad syntax as well as a wrong top-level type.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return false;
  std::map<std::string, int> read;
  for (const auto& [key, value] : doc.items()) {
    // Whole numbers that fit an int; an unsigned one is checked as such, so a huge value
    // cannot wrap round into range.
    if (value.is_number_unsigned()) {
      // The parser stores non-negative whole numbers as unsigned: 3000000000 is refused here, -5
      // takes the signed branch, and 1.5 is neither and is refused there.
      if (value.get<uint64_t>() > uint64_t(std::numeric_limits<int>::max())) return false;
    } else if (!value.is_number_integer() || value.get<int64_t>() < std::numeric_limits<int>::min() ||
               value.get<int64_t>() > std::numeric_limits<int>::max()) {
      return false;
    }
    read[key] = int(value.get<int64_t>());
  }
  out = std::move(read);
  return true;
}

int StoredSettings::GetInt(const std::string& key, int defaultValue) const {
  auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

bool StoredSettings::SetInt(const std::string& key, int value) {
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return true;
  values_[key] = value;
  return Save();
}

bool StoredSettings::HasKey(const std::string& key) const { return values_.count(key) != 0; }

bool StoredSettings::DeleteKey(const std::string& key) {
  if (values_.erase(key) == 0) return true;
  return Save();
}

bool StoredSettings::DeleteAll() {
  if (values_.empty()) return true;
  values_.clear();
  return Save();
}

bool StoredSettings::Save() {
  // Starts as an object so that an empty map is written as {} and not as null, which Parse would
  // refuse at the next load.
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, value] : values_) doc[key] = value;
  // Keys come from the game but pass through as UTF-8; replace anything malformed rather than
  // failing the whole save.
  std::string bytes = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (!AtomicFile::Write(path_, bytes)) {
    Log::Error("stored settings not saved to " + path_);
    return false;
  }
  return true;
}

}  // namespace platform
