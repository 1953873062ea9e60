/*
 * Exercises what the program keeps on disk: the settings store, the atomic file writer, the data
 * folder and the device identifier. The tests work in temporary folders, and several build a
 * second object, or call again, on the same path to stand for a restart, so the values compared
 * come from the file. Damage is planted by writing raw bytes where the code will look, then
 * checking both the answer and the files left behind. The data folder, the shared store, the
 * device identifier and the log's stderr switch are process-wide, so a test that changes one puts
 * it back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <set>

#include "tests/support/TempDir.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/DeviceId.h"
#include "platform/storage/StoredSettings.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

using korvish::test::ReadAll;
using korvish::test::TempDir;
using korvish::test::WriteRaw;
namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the names are sorted to let tests compare or index
// them. Subfolders are listed by name but not entered.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StoredSettings, ValuesSurviveARestart) {
  TempDir dir;
  const std::string file = dir.File("settings.json");
  {
    // This scope ends the first store before the second opens the file, so nothing can be carried
    // over in memory.
    StoredSettings s(file);
    EXPECT_FALSE(s.HasKey("_MUSIC"));
    EXPECT_EQ(s.GetInt("_MUSIC", 1), 1);
    EXPECT_TRUE(s.SetInt("_MUSIC", 0));
    EXPECT_TRUE(s.SetInt("_SFX", -7));
    // 2147483647 is the largest 32-bit signed value, so this checks the top of the range.
    EXPECT_TRUE(s.SetInt("_ALIAS", 2147483647));
    EXPECT_TRUE(s.SetInt("_TUTORIAL", 1));
    // The key is saved first and then deleted, which shows after the reload that the deletion
    // itself reached the file.
    EXPECT_TRUE(s.DeleteKey("_TUTORIAL"));
  }
  StoredSettings again(file);
  EXPECT_TRUE(again.HasKey("_MUSIC"));
  EXPECT_EQ(again.GetInt("_MUSIC", 1), 0);
  EXPECT_EQ(again.GetInt("_SFX"), -7);
  EXPECT_EQ(again.GetInt("_ALIAS"), 2147483647);
  EXPECT_FALSE(again.HasKey("_TUTORIAL"));
  EXPECT_EQ(again.GetInt("_TUTORIAL", 5), 5);
  // An exact listing also proves that no temporary or set-aside file was left over.
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(StoredSettings, KilledWriteLeavesTheOldFileInForce) {
  // What a kill during a save can leave: a temporary file, empty, cut short or complete but
  // not yet renamed. None of them may replace what was saved before.
  const std::string leftovers[] = {"", "{\n  \"_MUSIC\": ", "{\"_MUSIC\": 0, \"_SFX\": 0}"};
  for (const std::string& leftover : leftovers) {
    TempDir dir;
    const std::string file = dir.File("settings.json");
    {
      StoredSettings s(file);
      ASSERT_TRUE(s.SetInt("_MUSIC", 1));
      ASSERT_TRUE(s.SetInt("_SFX", 1));
    }
    const std::string saved = ReadAll(file);
    // Planting the file under the writer's own temporary name imitates a kill at that point. The
    // third leftover is valid JSON holding zeros, so adopting it would turn both saved 1s into 0.
    WriteRaw(AtomicFile::TempPathFor(file), leftover);

    StoredSettings after(file);
    EXPECT_EQ(after.GetInt("_MUSIC", -1), 1) << "leftover: " << leftover;
    EXPECT_EQ(after.GetInt("_SFX", -1), 1);
    EXPECT_EQ(ReadAll(file), saved);
    // The next save goes through the same temporary name and cleans it up.
    EXPECT_TRUE(after.SetInt("_RATECANVAS", 3));
    EXPECT_FALSE(fs::exists(AtomicFile::TempPathFor(file)));
    EXPECT_EQ(StoredSettings(file).GetInt("_RATECANVAS"), 3);
    EXPECT_EQ(StoredSettings(file).GetInt("_MUSIC"), 1);
  }
}

TEST(StoredSettings, UnreadableFileIsMovedAsideNotFatal) {
  // Each text fails in its own way: cut short, not JSON, an array at the top, a string value, a
  // number beyond int, a fraction, and 2^64 - 1, whose low 32 bits are all ones and so equal -1 as
  // a signed int.
  const std::string bad[] = {"{\"_MUSIC\": 1", "not json", "[1, 2]", "{\"_MUSIC\": \"on\"}",
                             "{\"_MUSIC\": 99999999999}", "{\"_MUSIC\": 1.5}",
                             "{\"_MUSIC\": 18446744073709551615}"};  // once read as -1
  Log::SetStderrEnabled(false);
  for (const std::string& content : bad) {
    TempDir dir;
    const std::string file = dir.File("settings.json");
    WriteRaw(file, content);
    StoredSettings s(file);
    EXPECT_FALSE(s.HasKey("_MUSIC")) << content;
    std::vector<std::string> names = FilesIn(dir.path());
    ASSERT_EQ(names.size(), 1u) << content;
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with this
    // prefix".
    EXPECT_EQ(names[0].rfind("settings.json.corrupt-", 0), 0u) << names[0];
    EXPECT_EQ(ReadAll(dir.File(names[0])), content) << "the unreadable file is kept as it was";
    EXPECT_TRUE(s.SetInt("_MUSIC", 0));
    EXPECT_EQ(StoredSettings(file).GetInt("_MUSIC", 1), 0);
  }
  Log::SetStderrEnabled(true);
}

TEST(StoredSettings, FailedSaveIsReportedAndKeepsTheValueForTheRun) {
  TempDir dir;
  Log::SetStderrEnabled(false);
  // The parent folder does not exist, so the store has nowhere to write.
  StoredSettings s(dir.File("missing-folder/settings.json"));
  EXPECT_FALSE(s.SetInt("_SFX", 0));
  EXPECT_FALSE(s.Save());
  Log::SetStderrEnabled(true);
  // The default of 1 differs from the 0 that was set, so getting 0 proves the value is still held
  // in memory.
  EXPECT_EQ(s.GetInt("_SFX", 1), 0);
}

TEST(StoredSettings, SharedStoreLivesInTheDataFolder) {
  TempDir dir;
  DataFolder::Set(dir.File("data"));
  // Dropping the shared store after the folder changes makes the next Get open the file in the new
  // folder.
  StoredSettings::Reset();
  EXPECT_TRUE(StoredSettings::Get().SetInt("_MARBLETUTORIAL", 1));
  EXPECT_TRUE(fs::exists(dir.File("data/settings.json")));
  StoredSettings::Reset();
  EXPECT_EQ(StoredSettings::Get().GetInt("_MARBLETUTORIAL"), 1);
  StoredSettings::Reset();
  DataFolder::Set("");
}

TEST(AtomicFile, AWriterKilledMidWriteLeavesOldOrNewNeverTorn) {
  TempDir dir;
  const std::string file = dir.File("stuff.vel");
  // Each version is 1 MiB of a single letter, so a mixture or a shorter file equals neither of
  // them.
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 20, 'b');
  ASSERT_TRUE(AtomicFile::Write(file, a));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // The child loops until it is killed and so does not run on into the test code below. It
    // writes b first, then a, and so on in turn.
    for (int i = 0;; ++i) {
      AtomicFile::Write(file, i % 2 ? a : b);
      if (i == 0) {
        char c = 1;
        (void)!::write(ready[1], &c, 1);
      }
    }
  }
  ::close(ready[1]);
  char c = 0;
  // The read blocks until the child's first write is done. With the parent's write end closed, a
  // child that died early would give 0 here instead of a hang.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);  // one write done, the next under way
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Waiting first means the writer is gone before the file is read; this confirms that the signal
  // ended it.
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string now = ReadAll(file);
  EXPECT_TRUE(now == a || now == b) << "torn file of " << now.size() << " bytes";
}

TEST(AtomicFile, WriteReplacesWholeAndFailsCleanly) {
  TempDir dir;
  const std::string file = dir.File("stuff.vel");
  std::string big(100000, 'x');
  ASSERT_TRUE(AtomicFile::Write(file, big));
  // The second text is far shorter than the first, so writing over the old bytes without cutting
  // the file would leave a tail of x.
  ASSERT_TRUE(AtomicFile::Write(file, "short"));
  EXPECT_EQ(AtomicFile::Read(file).value_or(""), "short");
  EXPECT_FALSE(AtomicFile::Read(dir.File("absent")).has_value());
  Log::SetStderrEnabled(false);
  EXPECT_FALSE(AtomicFile::Write(dir.File("no/such/folder/file"), "x"));
  Log::SetStderrEnabled(true);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"stuff.vel"});
}

TEST(DataFolder, CommandLineAndDefaults) {
  TempDir dir;
  const std::string chosen = dir.File("a/b");
  // The option is accepted as two arguments here and in the joined "=" form below, and an
  // unrelated option before it does no harm.
  const char* argv[] = {"korvish", "--headless", "--data-dir", chosen.c_str()};
  EXPECT_TRUE(DataFolder::ApplyCommandLine(4, argv));
  EXPECT_EQ(DataFolder::Path(), chosen);
  EXPECT_TRUE(fs::is_directory(chosen)) << "made on demand";
  const std::string other = "--data-dir=" + dir.File("c");
  const char* argv2[] = {"korvish", other.c_str()};
  EXPECT_TRUE(DataFolder::ApplyCommandLine(2, argv2));
  EXPECT_EQ(DataFolder::File("stuff.vel"), dir.File("c") + "/stuff.vel");
  const char* argv3[] = {"korvish", "--virtual-time"};
  EXPECT_FALSE(DataFolder::ApplyCommandLine(2, argv3));
  DataFolder::Set("");

  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards oldXdg
  // serves just to tell "was set" from "was unset".
  std::string saved = oldXdg ? oldXdg : "";
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(DataFolder::Default(), dir.File("korvish"));
  setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
  const char* home = std::getenv("HOME");
  EXPECT_EQ(DataFolder::Default(), std::string(home && *home ? home : ".") + "/.local/share/korvish");
  if (oldXdg) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST(DeviceId, MadeOnceAndStableAcrossRestarts) {
  TempDir dir;
  const std::string first = DeviceId::LoadOrCreate(dir.path());
  EXPECT_TRUE(DeviceId::IsWellFormed(first)) << first.size();
  EXPECT_EQ(DeviceId::LoadOrCreate(dir.path()), first);
  EXPECT_EQ(DeviceId::LoadOrCreate(dir.path()), first);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("device-id").c_str(), &st), 0);
  // The mask keeps the permission bits; 0600 lets the owner read and write and gives others
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TempDir other;
  EXPECT_NE(DeviceId::LoadOrCreate(other.path()), first);

  DataFolder::Set(dir.path());
  // Reset makes Get load the identifier afresh from the folder just set.
  DeviceId::Reset();
  EXPECT_EQ(DeviceId::Get(), first);
  DeviceId::Reset();
  DataFolder::Set("");
}

TEST(DeviceId, GeneratedValuesAreRandomLowercaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = DeviceId::Generate();
    EXPECT_TRUE(DeviceId::IsWellFormed(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
  // This one has the right length but capitals; the next has valid characters but 16 of them
  // instead of 32.
  EXPECT_FALSE(DeviceId::IsWellFormed("0123456789ABCDEF0123456789abcdef"));
  EXPECT_FALSE(DeviceId::IsWellFormed("0123456789abcdef"));
}

TEST(DeviceId, UnreadableFileIsKeptAsideAndNeverLogged) {
  TempDir dir;
  // The log goes to a folder of its own so that the file count below covers just the identifier
  // and the copy set aside.
  TempDir logs;
  WriteRaw(dir.File("device-id"), "garbage");
  Log::SetStderrEnabled(false);
  ASSERT_TRUE(Log::AttachFile(logs.File("korvish.log")));
  const std::string id = DeviceId::LoadOrCreate(dir.path());
  const std::string again = DeviceId::LoadOrCreate(dir.path());
  Log::DetachFile();
  Log::SetStderrEnabled(true);
  EXPECT_TRUE(DeviceId::IsWellFormed(id));
  EXPECT_EQ(again, id);
  std::vector<std::string> names = FilesIn(dir.path());
  ASSERT_EQ(names.size(), 2u);
  // A name that is a prefix of another sorts first, so the new file is at 0 and the old content at
  // 1.
  EXPECT_EQ(names[0], "device-id");
  EXPECT_EQ(ReadAll(dir.File(names[1])), "garbage");
  const std::string log = ReadAll(logs.File("korvish.log"));
  EXPECT_NE(log.find("device identifier"), std::string::npos) << "the events are logged";
  EXPECT_EQ(log.find(id), std::string::npos) << "but never the identifier itself";
}

TEST(DeviceId, SomethingElseInItsPlaceIsKeptNotOverwritten) {
  TempDir dir;
  // A folder with something in it cannot be replaced by renaming a file over it, so it has to be
  // moved away first.
  fs::create_directories(dir.File("device-id/inside"));
  Log::SetStderrEnabled(false);
  const std::string id = DeviceId::LoadOrCreate(dir.path());
  Log::SetStderrEnabled(true);
  EXPECT_TRUE(DeviceId::IsWellFormed(id));
  EXPECT_EQ(DeviceId::LoadOrCreate(dir.path()), id);
  bool keptAside = false;
  for (const auto& name : FilesIn(dir.path()))
    keptAside = keptAside || (name.rfind("device-id.corrupt-", 0) == 0 && fs::is_directory(dir.File(name + "/inside")));
  EXPECT_TRUE(keptAside);
}

}  // namespace
}  // namespace platform
