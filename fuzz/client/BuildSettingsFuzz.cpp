// Arbitrary bytes as the build settings file, and as a server origin (--server). Reading must
// never crash or throw; a refused file says why and leaves the settings as they were; an accepted
// one names a known language; an accepted origin points both base addresses at it.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/app/BuildSettings.h"

namespace {
bool Same(const platform::BuildSettings& a, const platform::BuildSettings& b) {
  return a.language == b.language && a.baseAddressEn == b.baseAddressEn && a.baseAddressFa == b.baseAddressFa &&
         a.storePageAddress == b.storePageAddress && a.supportEmail == b.supportEmail &&
         a.roomServiceAddress == b.roomServiceAddress && a.probeHost == b.probeHost &&
         a.pushUpstreamAddress == b.pushUpstreamAddress;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const platform::BuildSettings before;
  platform::BuildSettings s;
  std::string error;
  if (!platform::BuildSettings::Parse(text, s, error)) {
    if (error.empty() || !Same(s, before)) std::abort();
  } else if (s.language != "en" && s.language != "fa") {
    std::abort();
  }

  platform::BuildSettings o;
  error.clear();
  if (o.ApplyServer(text, error)) {
    if (o.baseAddressEn != o.baseAddressFa || o.baseAddressEn.rfind("http", 0) != 0) std::abort();
  } else if (error.empty() || !Same(o, before)) {
    std::abort();
  }
  return 0;
}
