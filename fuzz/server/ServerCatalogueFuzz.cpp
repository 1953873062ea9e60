// Arbitrary bytes as the server's design catalogue. Reading must never crash; an unusable
// catalogue is refused with a std::runtime_error that says why (any other exception escapes and
// stops the run); an accepted one answers for each design it holds, and a price it gives for a
// design sold in the shop is not negative.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "server/store/Economy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const korvish::store::Catalogue c = korvish::store::Catalogue::FromJson(text);
    for (int32_t id : c.Starters()) (void)c.Find(id);
    for (int32_t id = -2; id < 80; ++id)
      if (std::optional<int32_t> price = c.Price(id); price && *price < 0) std::abort();
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()).empty()) std::abort();
  }
  return 0;
}
