/*
 * Runs the start of the game once for each of ten pairings of save file and back end, and checks
 * which user record ends up in use. Each case wipes the client folder, writes its file, starts a
 * loopback server or picks a refused port, and then steps the game frame by frame. The result is
 * read in three places that must agree: the player state, the store and the save file. The order
 * of the checks matters, because the busy flag is read before the frames that clear it.
 */
#include <filesystem>
#include <fstream>

#include "tests/backend/GameFixture.h"
#include "tests/backend/LoopbackHttp.h"

using namespace backend;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

namespace {

enum class SaveFile { None, DeviceRecord, BackEndRecord, Garbage };
// RegistersButNoProfile answers init with number 42 but gives 404 for the profile, so the start
// fails halfway.
enum class BackEnd { Up, Down, RegistersButNoProfile };

struct StartupCase {
  const char* name;
  SaveFile file;
  BackEnd backEnd;
  const char* logLine;      // the line that names the branch taken
  // In each case this equals fileUserId: the record in use is also the one on disk. -1 stands for
  // a record without a back-end number.
  int32_t adoptedUserId;    // the player state's user number afterwards
  int32_t fileUserId;       // the save file's afterwards
  // True just for the cases with a readable save file; a missing or garbage file leaves the flag
  // clear.
  bool busyDuringWait;      // InternetServices::isBusy between adoption and the main menu
};

// Alias, coins and avatar differ from those in the file records, so the checks can tell which
// source won. Wins and CityId are strings here and must still arrive as numbers.
const char* kProfile42 = R"({"code":200,"data":{"MatchCount":3,"MatchData":[{"CityId":"2","Wins":"1"}],
  "UnlockedAvatars":[{"AvatarId":1},{"AvatarId":9}],
  "UserInfo":{"Alias":"Nima","AvatarId":9,"Coins":555,"Email":"n@x.invalid","UDID":"dev-A","UserId":42,"xp":5}}})";

struct Startup : testing_support::GameFixture {
  // Matches by prefix, since rfind with position 0 can only find the text at the start of the
  // name. The folder must exist, or the iterator throws.
  std::vector<std::string> FilesMovedAside() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(ClientFolder()))
      if (e.path().filename().string().rfind("stuff.vel.bad-", 0) == 0) out.push_back(e.path().string());
    return out;
  }
};

UserDataModel DeviceRecord() {
  UserDataModel m;
  m.userID = -1;
  m.udID = "dev-A";
  m.email = "";
  m.alias = "offline name";
  m.currencyCount = 120;  // coins spent while away from the back end
  m.unlockedAvatars = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 2, 3});
  return m;
}

// Built on the device record, so both carry 120 coins and one coin check serves for either file.
UserDataModel BackEndRecord() {
  UserDataModel m = DeviceRecord();
  m.userID = 42;
  m.alias = "from file";
  m.winCountSh = 6;
  m.winCountTtl = 6;
  return m;
}

TEST_F(Startup, EveryBranchAdoptsExactlyOneRecord) {
  const StartupCase cases[] = {
      {"first start, back end up", SaveFile::None, BackEnd::Up, "Got user data successfully!", 42, 42, false},
      {"first start, back end down", SaveFile::None, BackEnd::Down, "Failed to get data, creating local data!", -1, -1, false},
      {"first start, registered but no profile", SaveFile::None, BackEnd::RegistersButNoProfile,
       "Failed to get data, creating local data!", -1, -1, false},
      {"later start, back end up", SaveFile::BackEndRecord, BackEnd::Up, "Got user data successfully!", 42, 42, true},
      {"later start, back end down", SaveFile::BackEndRecord, BackEnd::Down, "Failed to get user data!", 42, 42, true},
      {"device record upgraded", SaveFile::DeviceRecord, BackEnd::Up, "Got user data successfully!", 42, 42, true},
      {"device record, back end down", SaveFile::DeviceRecord, BackEnd::Down, "Failed to initialize user data!", -1, -1, true},
      {"device record, registered but no profile", SaveFile::DeviceRecord, BackEnd::RegistersButNoProfile,
       "Failed to get user data!", -1, -1, true},
      {"unreadable file, back end up", SaveFile::Garbage, BackEnd::Up, "Got user data successfully!", 42, 42, false},
      {"unreadable file, back end down", SaveFile::Garbage, BackEnd::Down, "Failed to get data, creating local data!", -1, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    StopGame();
    // Without this, the file saved by the previous case would decide the branch of the next one.
    std::filesystem::remove_all(ClientFolder());
    if (c.file == SaveFile::DeviceRecord) WriteRecord(DeviceRecord());
    if (c.file == SaveFile::BackEndRecord) WriteRecord(BackEndRecord());
    if (c.file == SaveFile::Garbage) {
      // The folder was just removed, and an ofstream does not create directories.
      std::filesystem::create_directories(ClientFolder());
      std::ofstream(SavePath()) << "not a save file";
    }

    std::unique_ptr<LoopbackHttp> server;
    if (c.backEnd != BackEnd::Down) {
      // Captured by value, because the handler still runs after this block has ended.
      bool profile = c.backEnd == BackEnd::Up;
      server = std::make_unique<LoopbackHttp>([profile](const SeenRequest& r) {
        if (r.Path() == "init") return CannedReply{200, R"({"code":200,"data":{"UserInfo":{"UserId":42}}})"};
        // The profile is given only for number 42, so a device record with -1 gets it only if the
        // client uses the number from the init answer.
        if (r.Path() == "profile" && profile && r.Query("UserId") == "42") return CannedReply{200, kProfile42};
        return CannedReply{404, R"({"code":404})"};
      });
    }
    StartGame(server ? server->BaseAddress()
                     : "http://127.0.0.1:" + std::to_string(testing_support::RefusedPort()) + "/korvish/web/api/");
    // Nothing happens in the first half second.
    Frames(25);
    // 25 frames at 60 a second are about 0.42 seconds, just short of the wait.
    EXPECT_FALSE(user->isInitialized());
    ASSERT_TRUE(FramesUntilAnswered([&] { return user->isInitialized(); }));
    EXPECT_TRUE(store->isSynchronised());
    EXPECT_TRUE(Logged(c.logLine));
    EXPECT_EQ(user->userID, c.adoptedUserId);
    EXPECT_EQ(store->userDataModel->userID, c.adoptedUserId);
    EXPECT_EQ(ReadRecord().userID, c.fileUserId);
    // Must be read before the next frames run, as they clear the flag.
    EXPECT_EQ(net->isBusy, c.busyDuringWait);
    Frames(61);  // one second after initialisation the menu is asked for and the flag clears
    EXPECT_FALSE(net->isBusy);
    // The player state shares the store's list object.
    EXPECT_EQ(user->unlockedAvatars.get(), store->userDataModel->unlockedAvatars.get());

    // The back end's record replaces the file's: 555 coins instead of 120, in memory and on disk.
    // The single win listed for city 2 shows up as winCountHz.
    if (c.backEnd == BackEnd::Up) {
      EXPECT_EQ(user->alias, "Nima");
      EXPECT_EQ(user->currencyCount, 555);
      EXPECT_EQ(ReadRecord().currencyCount, 555);
      EXPECT_EQ(user->winCountHz, 1);
    }
    if (c.file == SaveFile::Garbage) {
      // The folder began empty, so exactly one file means that the unreadable one was set aside
      // once.
      EXPECT_EQ(FilesMovedAside().size(), 1u);
      bool errorLogged = false;
      for (auto& l : logs) errorLogged |= l.first && l.second.find("moved aside") != std::string::npos;
      EXPECT_TRUE(errorLogged);
    } else {
      EXPECT_TRUE(FilesMovedAside().empty());
    }
    if (c.file == SaveFile::None && c.adoptedUserId == -1) {
      UserDataModel m = ReadRecord();
      EXPECT_EQ(m.udID, DeviceId());
      EXPECT_EQ(m.email, "");
      EXPECT_EQ(m.alias, "مهمان");
      EXPECT_EQ(m.currencyCount, 200);
      // The new record is saved with avatar 0, yet the player state shows avatar 1, checked below.
      EXPECT_EQ(m.avatarID, 0);
      EXPECT_EQ(*m.unlockedAvatars, (std::vector<int32_t>{1, 2, 3}));
      EXPECT_EQ(m.matchCount + m.winCountTtl + m.winCountSh + m.winCountHz + m.winCountEs + m.xp, 0);
      EXPECT_FALSE(m.introducedBy);
      EXPECT_EQ(user->avatarID, 1);
    }
    // This includes the device record whose init succeeded: without a profile the number 42 is not
    // kept, and the file still says -1.
    if (c.file != SaveFile::None && c.file != SaveFile::Garbage && c.backEnd != BackEnd::Up) {
      // The file's record is used unchanged.
      UserDataModel expected = c.file == SaveFile::DeviceRecord ? DeviceRecord() : BackEndRecord();
      EXPECT_TRUE(SameRecord(ReadRecord(), expected));
      EXPECT_EQ(user->alias, *expected.alias);
      EXPECT_EQ(user->currencyCount, 120);
    }
    if (server) {
      // Requests() returns a vector by value, and the loop keeps it alive. The entries are not
      // const, so the header lookup compiles; a missing header reads as empty text.
      for (auto& r : server->Requests()) {
        EXPECT_EQ(r.headers["x-korvish-device"], DeviceId());
        if (r.Path() == "init") {
          EXPECT_EQ(r.Query("UDID"), DeviceId());
        }
      }
    }
  }
}

}  // namespace
