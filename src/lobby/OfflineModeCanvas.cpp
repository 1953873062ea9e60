/*
 * Turns clicks in the offline menu into a mode, a difficulty and a city for a match on this
 * device. The window keeps only its marks, the start button and the state of the difficulty panel.
 * The mode goes to UserManager, the difficulty to CityManager, and the city to the setMap link or
 * CityManager. StartLocal reads the mode back from UserManager and calls the matching link. Two
 * players can start at once, while a game against the computer first needs a difficulty.
 */
#include "lobby/OfflineModeCanvas.h"

#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "lobby/CityManager.h"
#include "platform/anim/Animator.h"
#include "platform/system/Log.h"
#include "platform/ui/Button.h"
#include "shell/MenuStyle.h"

namespace lobby {

void OfflineModeCanvas::SetStartInteractable(bool on) {
  if (!startButton) return;
  startButton->interactable = on;
  shell::style::SetFace(startButton, on ? shell::style::ButtonKind::Primary : shell::style::ButtonKind::Disabled);
}

void OfflineModeCanvas::ShowOfflineMode() {
  SetStartInteractable(false);
  SelectCity("4");
  if (animator) animator->SetTrigger("show");
}

void OfflineModeCanvas::HideOfflineMode() {
  if (animator) animator->SetTrigger("hide");
  SetStartInteractable(false);
  pvpSelected->SetActive(false);
  pveSelected->SetActive(false);
  HidePvEDifPanel();
}

void OfflineModeCanvas::DisableAllCitySelecteds() {
  for (platform::GameObject* m : {rsSelected, shSelected, hzSelected, esSelected}) m->SetActive(false);
}

void OfflineModeCanvas::SelectCity(const std::string& city) {
  DisableAllCitySelecteds();
  if (city == "4")
    rsSelected->SetActive(true);
  else if (city == "1")
    shSelected->SetActive(true);
  else if (city == "2")
    hzSelected->SetActive(true);
  else if (city == "3")
    esSelected->SetActive(true);
  // CityManager is written here only when no setMap link is set; with a link, passing the city on
  // is the handler's job.
  if (links.setMap)
    links.setMap(city);
  else if (CityManager::instance)
    CityManager::instance->currentMap = city;
}

void OfflineModeCanvas::SelectMode(const std::string& mode) {
  backend::UserManager* user = backend::UserManager::instance;
  if (mode == "PvP") {
    pveSelected->SetActive(false);
    pvpSelected->SetActive(true);
    if (user) user->currentMode = backend::LocalPVP;
    SetStartInteractable(true);
    HidePvEDifPanel();
  } else if (mode == "PvE") {
    pvpSelected->SetActive(false);
    pveSelected->SetActive(true);
    // Coming from PvP the button may already be on, so it goes off again and the old difficulty
    // mark is cleared until SelectDifficultyPve runs.
    SetStartInteractable(false);
    HideAllDifSelected();
    if (user) user->currentMode = backend::LocalAI;
    SetDifPanel(true);
  }
}

void OfflineModeCanvas::HideAllDifSelected() {
  for (platform::GameObject* m : {veryEasyDifSelected, easyDifSelected, normalDifSelected, hardDifSelected})
    m->SetActive(false);
}

void OfflineModeCanvas::SelectDifficultyPve(int dif) {
  HideAllDifSelected();
  platform::GameObject* marks[] = {veryEasyDifSelected, easyDifSelected, normalDifSelected, hardDifSelected};
  // Difficulties count from 1 and the array from 0, so 3 lights marks[2], normalDifSelected. The
  // range check keeps the index inside the array.
  if (dif >= 1 && dif <= 4) marks[dif - 1]->SetActive(true);
  if (CityManager::instance) CityManager::instance->currentDifficulty = dif;
  SetStartInteractable(true);
}

void OfflineModeCanvas::HidePvEDifPanel() {
  HideAllDifSelected();
  SetDifPanel(false);
}

void OfflineModeCanvas::SetDifPanel(bool show) {
  // Only a change fires a trigger, so choosing PvP while the panel is closed does not send another
  // "hide".
  if (show == difPanelShown) return;
  difPanelShown = show;
  if (pveAnimator) pveAnimator->SetTrigger(show ? "show" : "hide");
}

void OfflineModeCanvas::StartLocal() {
  backend::UserManager* user = backend::UserManager::instance;
  if (!user) return;
  // The presence report goes out on its own; the match does not wait for it.
  user->SetCurrentStatus(3);
  if (backend::InternetServices::instance) {
    backend::InternetServices::instance->SetOnlineStatus(user->userID, 3, [](bool ok) {
      if (ok)
        platform::Log::Line("Sent status 3 playing local");
      else
        platform::Log::Error("Failed to send status 3 playing local");
    });
  }
  // Any mode other than the two local ones starts nothing.
  if (user->currentMode == backend::LocalPVP && links.playLocalPVP)
    links.playLocalPVP();
  else if (user->currentMode == backend::LocalAI && links.playLocalAI)
    links.playLocalAI();
}

}  // namespace lobby
