#pragma once
// The local player store: one save file, "stuff.vel" in the persistent data folder, holding the
// player record, so the game always has a player even without the back end. At start-up it
// decides where the record comes from and hands it to the player state.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backend/UserDataModel.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "platform/core/Routine.h"
#include "shared/economy/Rewards.h"

namespace backend {

class DataManager : public platform::Component, public platform::Instance<DataManager> {
 public:
  static constexpr const char* fileAddress = "/stuff.vel";
  static constexpr int32_t startingCoinCount = korvish::economy::kStartingCoins;
  static constexpr const char* guestAlias = "مهمان";

  std::shared_ptr<UserDataModel> userDataModel;

  DataManager();
  ~DataManager() override;
  DataManager(const DataManager&) = delete;
  DataManager& operator=(const DataManager&) = delete;

  // In a scene: the data folder and device identifier of this run, then, on start, the
  // synchronisation after half a second.
  void Awake() override;
  void Start() override;

  // Where the save file lives and the device's identifier for records made on the device.
  void Configure(std::string dataFolder, std::string deviceId);
  std::string SavePath() const { return dataFolder + fileAddress; }

  // The start-up synchronisation without its opening half-second wait: picks the record (back
  // end, save file or a new device record), adopts it, and calls `finished` once.
  void Synchronise(std::function<void()> finished = {});
  bool isSynchronised() const { return synchronised; }
  // Whether this run's start reached the back end: unknown until the start has settled, then
  // reached (its record was fetched) or away (the record on the device was taken instead).
  enum class BackEndContact { Unknown, Reached, Away };
  BackEndContact backEndContact = BackEndContact::Unknown;

  void SaveDataLocal();
  std::shared_ptr<UserDataModel> InitializeOfflineData();
  std::shared_ptr<UserDataModel> InitializeData(int32_t userID, std::optional<std::string> email,
                                                std::optional<std::string> alias, int32_t currencyCount,
                                                int32_t matchCount, int32_t winCountTtl, int32_t winCountSh,
                                                int32_t winCountHz, int32_t winCountEs, int32_t xp,
                                                int32_t avatarID, AvatarList unlockedAvatars);
  int32_t GetUserID();
  std::shared_ptr<UserDataModel> GetUserDataFile();
  void SaveAlias(const std::string& alias);
  void SaveDefaultAvatar(int32_t id);
  void SaveCurrencyCount(int32_t count);
  void SaveUnlockedAvatars();

 private:
  platform::Routine StartupRoutine();
  void Adopt(std::shared_ptr<UserDataModel> record);
  void FirstStart();
  void LaterStart(std::shared_ptr<UserDataModel> fileRecord);
  void MakeDeviceRecord();
  void Write(const UserDataModel& record);
  // Reads the save file; on a file that is there but unreadable, moves it aside and logs why.
  std::shared_ptr<UserDataModel> ReadSaveFile(bool& present);

  std::string dataFolder = ".";
  std::string deviceId;
  std::shared_ptr<UserDataModel> fileRecord;  // the record read at start-up
  std::function<void()> onSynchronised;
  bool synchronised = false;
};

}  // namespace backend
