/*
 * Keeps the local player's record in a save file and settles at start-up which record the game
 * runs on. Synchronise reads the file, LaterStart or FirstStart then asks the back end through
 * InternetServices, and both paths end in Adopt, which hands the record to UserManager and tells
 * the waiting caller. fileRecord stays as it was read at start-up, while userDataModel is the live
 * record that the Save methods change and write out. Configure belongs before Synchronise, since
 * the save path and the device identifier come from it.
 */
#include "backend/DataManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "backend/SaveFileCodec.h"
#include "backend/UserManager.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/DeviceId.h"

namespace backend {

DataManager::DataManager() { ClaimInstance(); }
DataManager::~DataManager() {
  ReleaseInstance();
}

void DataManager::Awake() {
  ClaimInstance();
  Configure(platform::DataFolder::Path(), platform::DeviceId::Get());
}

void DataManager::Start() { StartRoutine(StartupRoutine()); }

platform::Routine DataManager::StartupRoutine() {
  co_await platform::WaitForSeconds(0.5);
  Synchronise();
}

void DataManager::Configure(std::string folder, std::string id) {
  dataFolder = std::move(folder);
  deviceId = std::move(id);
}

// A failed write is logged and not passed on, so callers carry on with the record they hold in
// memory.
void DataManager::Write(const UserDataModel& record) {
  std::string error;
  if (!WriteFileAtomically(SavePath(), EncodeUserDataModel(record), error))
    LogError("could not write the save file: " + error);
}

void DataManager::SaveDataLocal() {
  if (userDataModel) Write(*userDataModel);
}

std::shared_ptr<UserDataModel> DataManager::InitializeData(int32_t userID, std::optional<std::string> email,
                                                           std::optional<std::string> alias,
                                                           int32_t currencyCount, int32_t matchCount,
                                                           int32_t winCountTtl, int32_t winCountSh,
                                                           int32_t winCountHz, int32_t winCountEs, int32_t xp,
                                                           int32_t avatarID, AvatarList unlockedAvatars) {
  // Builds a complete record stamped with this device's identifier and writes it at once, before
  // anything has adopted it. userDataModel is left alone here; making the record live is Adopt's
  // part.
  auto m = std::make_shared<UserDataModel>();
  m->userID = userID;
  m->udID = deviceId;
  m->email = std::move(email);
  m->alias = std::move(alias);
  m->currencyCount = currencyCount;
  m->matchCount = matchCount;
  m->winCountTtl = winCountTtl;
  m->winCountSh = winCountSh;
  m->winCountHz = winCountHz;
  m->winCountEs = winCountEs;
  m->xp = xp;
  m->avatarID = avatarID;
  m->unlockedAvatars = std::move(unlockedAvatars);
  m->introducedBy = false;
  Write(*m);
  return m;
}

// The user number -1 marks a record that the back end has not numbered yet. LaterStart looks for
// that value and asks for a real number before it fetches a profile.
std::shared_ptr<UserDataModel> DataManager::InitializeOfflineData() {
  return InitializeData(-1, std::string(), std::string(guestAlias), startingCoinCount, 0, 0, 0, 0, 0, 0, 0,
                        std::make_shared<std::vector<int32_t>>(korvish::economy::kDefaultStarterDesigns));
}

// Returns the record, or null with `present` false both when there is no file and when the file
// could not be decoded. Synchronise therefore treats an unreadable file as a first start.
std::shared_ptr<UserDataModel> DataManager::ReadSaveFile(bool& present) {
  struct stat st;
  present = ::stat(SavePath().c_str(), &st) == 0;
  if (!present) return nullptr;
  std::vector<uint8_t> bytes;
  std::string error;
  auto record = std::make_shared<UserDataModel>();
  if (ReadWholeFile(SavePath(), bytes, error) && DecodeUserDataModel(bytes, *record, error)) return record;
  // A file we cannot read is kept for inspection rather than overwritten, and start-up goes on as
  // on a first start: the back end gives the account back by the device identifier.
  char stamp[32];
  std::time_t t = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string aside = SavePath() + ".bad-" + stamp;
  // rename replaces an existing target without asking, so a free name is looked for first. A
  // second bad file within the same second gets "-1" after the stamp, a third gets "-2".
  for (int i = 1; ::stat(aside.c_str(), &st) == 0; ++i) aside = SavePath() + ".bad-" + stamp + "-" + std::to_string(i);
  // If the file cannot be moved aside, it is unlinked instead, so that the next start does not
  // trip over the same bytes again.
  if (::rename(SavePath().c_str(), aside.c_str()) != 0) {
    LogError("the save file cannot be read (" + error + ") nor moved aside: " + std::strerror(errno));
    ::unlink(SavePath().c_str());
  } else {
    LogError("the save file cannot be read (" + error + "); moved aside to " + aside);
  }
  present = false;
  return nullptr;
}

int32_t DataManager::GetUserID() {
  auto record = GetUserDataFile();
  return record ? record->userID : -1;
}

std::shared_ptr<UserDataModel> DataManager::GetUserDataFile() {
  // The record read once at start-up, handed out as a fresh object each time like a new read.
  if (!fileRecord) return nullptr;
  // Copying the record copies just the pointer to the avatar list, so the list is duplicated as
  // well. Without that, a change to the live record's list would show up in fileRecord too.
  auto copy = std::make_shared<UserDataModel>(*fileRecord);
  if (fileRecord->unlockedAvatars)
    copy->unlockedAvatars = std::make_shared<std::vector<int32_t>>(*fileRecord->unlockedAvatars);
  return copy;
}

// The order matters: the record and the player state are in place and the flag is set before the
// callback runs, so the callback can use all three. Moving the callback into a local first makes
// it fire once and lets it start another Synchronise without its new callback being lost.
void DataManager::Adopt(std::shared_ptr<UserDataModel> record) {
  userDataModel = record;
  if (UserManager::instance) UserManager::instance->InitializeUserData(record);
  synchronised = true;
  if (auto done = std::move(onSynchronised)) done();
}

void DataManager::Synchronise(std::function<void()> finished) {
  // Stored before either path begins, because Adopt takes the callback from here at the end of the
  // path.
  onSynchronised = std::move(finished);
  bool present = false;
  fileRecord = ReadSaveFile(present);
  if (present)
    LaterStart(fileRecord);
  else
    FirstStart();
}

void DataManager::LaterStart(std::shared_ptr<UserDataModel>) {
  auto* net = InternetServices::instance;
  net->isBusy = true;
  // Read from the file's record before any request goes out: -1 leads to a registration first, any
  // other number goes straight to the profile.
  int32_t id = GetUserID();
  net->GetInternetAccess([this, net, id](int32_t access) {
    if (access != 1) {
      LogLine("No internet connection!");
      backEndContact = BackEndContact::Away;
      // With the back end away, a copy of the saved record is adopted and the file is not
      // rewritten, as its content has not changed.
      return Adopt(GetUserDataFile());
    }
    // The later callback takes its own copy of this lambda, because the local one is gone once
    // LaterStart returns.
    auto fetch = [this, net](int32_t userId) {
      net->GetUserDataRoutine(userId, [this](bool ok, std::shared_ptr<UserDataModel> record) {
        if (!ok) {
          LogLine("Failed to get user data!");
          backEndContact = BackEndContact::Away;
          return Adopt(GetUserDataFile());
        }
        LogLine("Got user data successfully!");
        backEndContact = BackEndContact::Reached;
        Adopt(record);
        // SaveDataLocal writes userDataModel, so it has to follow Adopt; before it, the old record
        // would be saved or nothing at all.
        SaveDataLocal();
      });
    };
    if (id == -1) {
      net->InitializeUserDataRoutine([this, fetch](bool ok, int32_t userId) {
        if (!ok) {
          LogLine("Failed to initialize user data!");
          backEndContact = BackEndContact::Away;
          return Adopt(GetUserDataFile());
        }
        fetch(userId);
      });
    } else {
      fetch(id);
    }
  });
}

void DataManager::MakeDeviceRecord() {
  backEndContact = BackEndContact::Away;
  LogLine("Failed to get data, creating local data!");
  Adopt(InitializeOfflineData());
  SaveDataLocal();
}

// Any failure on the way, whether access, registration or profile, ends in MakeDeviceRecord. With
// no saved record to fall back on, the player then starts as a guest.
void DataManager::FirstStart() {
  auto* net = InternetServices::instance;
  net->GetInternetAccess([this, net](int32_t access) {
    if (access != 1) return MakeDeviceRecord();
    net->InitializeUserDataRoutine([this, net](bool ok, int32_t userId) {
      if (!ok) return MakeDeviceRecord();
      net->GetUserDataRoutine(userId, [this](bool ok2, std::shared_ptr<UserDataModel> record) {
        if (!ok2) return MakeDeviceRecord();
        LogLine("Got user data successfully!");
        backEndContact = BackEndContact::Reached;
        Adopt(record);
        SaveDataLocal();
      });
    });
  });
}

void DataManager::SaveAlias(const std::string& alias) {
  if (!userDataModel) return;
  userDataModel->alias = alias;
  SaveDataLocal();
}

void DataManager::SaveDefaultAvatar(int32_t id) {
  if (!userDataModel) return;
  userDataModel->avatarID = id;
  SaveDataLocal();
}

void DataManager::SaveCurrencyCount(int32_t count) {
  if (!userDataModel) return;
  userDataModel->currencyCount = count;
  SaveDataLocal();
}

// Takes the avatar list over from the player state before saving. Without a UserManager the list
// already in the record is written again.
void DataManager::SaveUnlockedAvatars() {
  if (!userDataModel) return;
  if (UserManager::instance) userDataModel->unlockedAvatars = UserManager::instance->unlockedAvatars;
  SaveDataLocal();
}

}  // namespace backend
