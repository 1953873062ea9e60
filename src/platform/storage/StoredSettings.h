#pragma once
// Persistent integer settings (sound switches, tutorial flags and the like) kept in one file in
// the data folder. Every change is written through at once, atomically, so a crash or a kill
// loses nothing that was set before it.
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class StoredSettings {
 public:
  // The store in the data folder ("settings.json"), opened on first use.
  static StoredSettings& Get();
  // Drops the shared store so the next Get() reads the data folder again (after the folder
  // changes, and in tests).
  static void Reset();

  // A store backed by this file; a missing file is an empty store, an unreadable one is moved
  // aside and logged, and the store starts empty.
  explicit StoredSettings(std::string filePath);

  int GetInt(const std::string& key, int defaultValue = 0) const;
  // Both write the file when the stored value changes; false when that write failed (the value
  // is still held for this run and written again by the next successful save).
  bool SetInt(const std::string& key, int value);
  bool HasKey(const std::string& key) const;
  bool DeleteKey(const std::string& key);
  bool DeleteAll();
  // Writes everything held now; false when the file could not be written.
  bool Save();

  const std::string& FilePath() const { return path_; }

  // The values of a settings file's text: a JSON object of whole numbers that fit an int.
  // False (and `out` untouched) for anything else.
  static bool Parse(std::string_view text, std::map<std::string, int>& out);

 private:
  void Load();

  std::string path_;
  std::map<std::string, int> values_;
};

}  // namespace platform
