#pragma once
// The device's unique identifier: a random 128-bit value, 32 lowercase hex digits, made on the
// first start and kept in the data folder. It authenticates the device to the back end, so it
// is never written to the log.
#include <string>

namespace platform {

class DeviceId {
 public:
  // The identifier for the data folder of this run; read or made once, then kept in memory.
  static std::string Get();
  // Reads the identifier kept in `folder`, making and storing one when there is none (or the
  // stored one is unreadable, which is logged and the old file kept aside).
  static std::string LoadOrCreate(const std::string& folder);
  // Forgets the identifier held in memory, so Get() reads the data folder again.
  static void Reset();

  static bool IsWellFormed(const std::string& id);
  // 128 fresh random bits as 32 lowercase hex digits.
  static std::string Generate();
};

}  // namespace platform
