#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backend/DataManager.h"
#include "backend/SaveFileCodec.h"
#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "economy/DailyRewardManager.h"
#include "tests/backend/ClientFixture.h"
#include "tests/backend/LoopbackHttp.h"

using namespace backend;
using testing_support::CannedReply;
using testing_support::LoopbackHttp;
using testing_support::SeenRequest;

namespace {

enum class SaveFile { None, DeviceRecord, BackEndRecord, Garbage };
enum class BackEnd { Up, Down, RegistersButNoProfile };

struct StartupCase {
  const char* name;
  SaveFile file;
  BackEnd backEnd;
  const char* logLine;      // the line that names the branch taken
  int32_t adoptedUserId;    // the player state's user number afterwards
  int32_t fileUserId;       // the save file's afterwards
  bool busyDuringWait;      // InternetServices::isBusy between adoption and the main menu
};

const char* kProfile42 = R"({"code":200,"data":{"MatchCount":3,"MatchData":[{"CityId":"2","Wins":"1"}],
  "UnlockedAvatars":[{"AvatarId":1},{"AvatarId":9}],
  "UserInfo":{"Alias":"Nima","AvatarId":9,"Coins":555,"Email":"n@x.invalid","UDID":"dev-A","UserId":42,"xp":5}}})";

struct Startup : testing_support::ClientFixture {
  std::filesystem::path folder;
  void SetUp() override {
    ClientFixture::SetUp();
    char tmpl[] = "/tmp/korvish-startup-XXXXXX";
    folder = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    ClientFixture::TearDown();
  }
  std::string SavePath() const { return (folder / "stuff.vel").string(); }

  void WriteRecord(const UserDataModel& m) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(SavePath(), EncodeUserDataModel(m), error)) << error;
  }
  UserDataModel ReadRecord() {
    std::vector<uint8_t> bytes;
    std::string error;
    UserDataModel m;
    EXPECT_TRUE(ReadWholeFile(SavePath(), bytes, error)) << error;
    EXPECT_TRUE(DecodeUserDataModel(bytes, m, error)) << error;
    return m;
  }
  std::vector<std::string> FilesMovedAside() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(folder))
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
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (c.file == SaveFile::DeviceRecord) WriteRecord(DeviceRecord());
    if (c.file == SaveFile::BackEndRecord) WriteRecord(BackEndRecord());
    if (c.file == SaveFile::Garbage) std::ofstream(SavePath()) << "not a save file";

    std::unique_ptr<LoopbackHttp> server;
    if (c.backEnd != BackEnd::Down) {
      bool profile = c.backEnd == BackEnd::Up;
      server = std::make_unique<LoopbackHttp>([profile](const SeenRequest& r) {
        if (r.Path() == "init") return CannedReply{200, R"({"code":200,"data":{"UserInfo":{"UserId":42}}})"};
        if (r.Path() == "profile" && profile && r.Query("UserId") == "42") return CannedReply{200, kProfile42};
        return CannedReply{404, R"({"code":404})"};
      });
    }
    settings.deviceId = "dev-A";
    StartClient(server ? server->BaseAddress()
                       : "http://127.0.0.1:" + std::to_string(testing_support::RefusedPort()) + "/korvish/web/api/");
    economy::AvatarManager avatars;
    UserManager user;
    std::function<void()> menu;
    user.waitThen = [&](double seconds, std::function<void()> then) {
      EXPECT_EQ(seconds, 1.0);
      menu = then;
    };
    bool menuOpened = false;
    user.openMainMenu = [&] { menuOpened = true; };
    DataManager store;
    store.Configure(folder.string(), "dev-A");
    int finished = 0;
    store.Synchronise([&] { ++finished; });
    ASSERT_TRUE(FramesUntil([&] { return finished > 0; }));
    for (int i = 0; i < 5; ++i) Frame(0);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(Logged(c.logLine));
    EXPECT_EQ(user.userID, c.adoptedUserId);
    EXPECT_EQ(store.userDataModel->userID, c.adoptedUserId);
    EXPECT_EQ(ReadRecord().userID, c.fileUserId);
    EXPECT_EQ(net->isBusy, c.busyDuringWait);
    ASSERT_TRUE(menu);
    menu();
    EXPECT_FALSE(net->isBusy);
    EXPECT_TRUE(menuOpened);
    // The player state shares the store's list object.
    EXPECT_EQ(user.unlockedAvatars.get(), store.userDataModel->unlockedAvatars.get());

    if (c.backEnd == BackEnd::Up) {
      EXPECT_EQ(user.alias, "Nima");
      EXPECT_EQ(user.currencyCount, 555);
      EXPECT_EQ(ReadRecord().currencyCount, 555);
      EXPECT_EQ(user.winCountHz, 1);
    }
    if (c.file == SaveFile::Garbage) {
      EXPECT_EQ(FilesMovedAside().size(), 1u);
      bool errorLogged = false;
      for (auto& l : logs) errorLogged |= l.first && l.second.find("moved aside") != std::string::npos;
      EXPECT_TRUE(errorLogged);
    } else {
      EXPECT_TRUE(FilesMovedAside().empty());
    }
    if (c.file == SaveFile::None && c.adoptedUserId == -1) {
      UserDataModel m = ReadRecord();
      EXPECT_EQ(m.udID, "dev-A");
      EXPECT_EQ(m.email, "");
      EXPECT_EQ(m.alias, "مهمان");
      EXPECT_EQ(m.currencyCount, 200);
      EXPECT_EQ(m.avatarID, 0);
      EXPECT_EQ(*m.unlockedAvatars, (std::vector<int32_t>{1, 2, 3}));
      EXPECT_EQ(m.matchCount + m.winCountTtl + m.winCountSh + m.winCountHz + m.winCountEs + m.xp, 0);
      EXPECT_FALSE(m.introducedBy);
      EXPECT_EQ(user.avatarID, 1);
    }
    if (c.file != SaveFile::None && c.file != SaveFile::Garbage && c.backEnd != BackEnd::Up) {
      // The file's record is used unchanged.
      UserDataModel expected = c.file == SaveFile::DeviceRecord ? DeviceRecord() : BackEndRecord();
      EXPECT_TRUE(SameRecord(ReadRecord(), expected));
      EXPECT_EQ(user.alias, *expected.alias);
      EXPECT_EQ(user.currencyCount, 120);
    }
    if (server) {
      for (auto& r : server->Requests()) {
        if (r.Path() == "init") {
          EXPECT_EQ(r.Query("UDID"), "dev-A");
        }
      }
    }
  }
}

}  // namespace
