/*
 * Keeps the city window's single choice and whether the search may start. SelectCity shows one
 * mark and panel, passes the city on and rechecks the start button, which works only while
 * CityManager knows the current city. SetCitiesTexts fills in fees and prizes and makes the same
 * check.
 */
#include "lobby/online/SelectCityCanvas.h"

#include "lobby/CityManager.h"
#include "lobby/online/CityFeeTexts.h"
#include "lobby/online/CityUnlockableBall.h"

namespace lobby {

using namespace platform;

SelectCityCanvas::~SelectCityCanvas() {
  ReleaseInstance();
}

void SelectCityCanvas::Awake() { ClaimInstance(); }

void SelectCityCanvas::Start() {
  for (CityUnlockableBall* b : unlockableBalls)
    if (b) b->Initialize();
  // The list may have arrived before the window was built.
  SetCitiesTexts();
}

void SelectCityCanvas::SetCitiesTexts() {
  ShowCityFees({{"4", rsEntry, rsPrize}, {"1", shEntry, shPrize}, {"2", hzEntry, hzPrize}, {"3", esEntry, esPrize}});
  UpdateStartButton();
}

void SelectCityCanvas::UpdateStartButton() {
  // Searching needs the chosen city's fee: with no list from the back end there is none.
  bool haveCity = CityManager::instance && CityManager::instance->GetCity(CityManager::instance->currentMap);
  if (startButton) startButton->interactable = haveCity;
}

// Each opening selects city "4" again, whatever was chosen before.
void SelectCityCanvas::ShowSelectCity() {
  SelectCity("4");
  if (animator) animator->SetTrigger("show");
}

void SelectCityCanvas::SelectCity(const std::string& city) {
  DisableAllSelecteds();
  GameObject* mark = city == "4" ? rsSelected : city == "1" ? shSelected : city == "2" ? hzSelected : city == "3" ? esSelected : nullptr;
  GameObject* panel = city == "4" ? rsPanel : city == "1" ? shPanel : city == "2" ? hzPanel : city == "3" ? esPanel : nullptr;
  if (mark) mark->SetActive(true);
  if (panel) panel->SetActive(true);
  // The map must be set before UpdateStartButton, which reads currentMap. The link, when present,
  // replaces the direct write.
  if (links.setMap) links.setMap(city);
  else if (CityManager::instance) CityManager::instance->currentMap = city;
  UpdateStartButton();
}

void SelectCityCanvas::HideSelectCity() {
  if (animator) animator->SetTrigger("hide");
}

// Clears marks and panels together, so an unknown id leaves none showing.
void SelectCityCanvas::DisableAllSelecteds() {
  for (GameObject* o : {rsSelected, shSelected, hzSelected, esSelected, rsPanel, shPanel, hzPanel, esPanel})
    if (o) o->SetActive(false);
}

}  // namespace lobby
