// Arbitrary bytes as a save file. Decoding must never crash; a refused file must come with a
// reason and leave the caller's record as it was; an accepted one must survive being written
// and read again unchanged.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/SaveFileCodec.h"

namespace {
backend::UserDataModel Sentinel() {
  backend::UserDataModel m;
  m.userID = 77;
  m.alias = "kept";
  m.unlockedAvatars = std::make_shared<std::vector<int32_t>>(std::vector<int32_t>{1, 2, 3});
  m.introducedBy = true;
  return m;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  backend::UserDataModel record = Sentinel();
  std::string error;
  if (!backend::DecodeUserDataModel(bytes, record, error)) {
    if (error.empty() || !backend::SameRecord(record, Sentinel())) std::abort();
    return 0;
  }
  std::vector<uint8_t> again = backend::EncodeUserDataModel(record);
  backend::UserDataModel reread;
  std::string secondError;
  if (!backend::DecodeUserDataModel(again, reread, secondError) || !backend::SameRecord(reread, record)) std::abort();
  if (backend::EncodeUserDataModel(reread) != again) std::abort();
  return 0;
}
