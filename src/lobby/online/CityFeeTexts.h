#pragma once
// The entry fee and prize texts of the four cities in a city window.
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace platform {
class Text;
}

namespace lobby {

struct CityFeeRow {
  const char* cityId;
  platform::Text* entry;
  platform::Text* prize;
};

// Writes each listed city's entry fee and prize into its row (a missing text is skipped) and
// tells `onFee` the fee; a city the city list does not hold yet keeps its row as it is.
void ShowCityFees(std::initializer_list<CityFeeRow> rows,
                  const std::function<void(const char* cityId, int32_t fee)>& onFee = {});

}  // namespace lobby
