/*
 * Looks each row's city up in the shared city list, reports the fee to the callback and then fills
 * the row's texts. A row without texts still reports its fee; with no city list nothing happens.
 */
#include "lobby/online/CityFeeTexts.h"

#include <optional>
#include <string>

#include "lobby/CityManager.h"
#include "platform/ui/Text.h"

namespace lobby {

void ShowCityFees(std::initializer_list<CityFeeRow> rows,
                  const std::function<void(const char* cityId, int32_t fee)>& onFee) {
  CityManager* cities = CityManager::instance;
  if (!cities) return;
  for (const CityFeeRow& row : rows) {
    std::optional<backend::City> city = cities->GetCity(row.cityId);
    if (!city) continue;
    if (onFee) onFee(row.cityId, city->EntryFee);
    if (row.entry) row.entry->SetText(std::to_string(city->EntryFee));
    if (row.prize) row.prize->SetText(std::to_string(city->Prize));
  }
}

}  // namespace lobby
