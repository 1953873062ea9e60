/*
 * Builds the offline window in code and wires each button to the OfflineModeCanvas component. The
 * mode cards, difficulty buttons and city cells come from small tables, and each loop stores the
 * selection mark it makes in the component field that the Select methods switch later. The window
 * starts with no mode chosen and the start button off; ShowOfflineMode then picks the first city.
 */
#include <string>

#include "lobby/OfflineModeCanvas.h"
#include "platform/anim/Animator.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace lobby {
namespace style = shell::style;

using namespace platform;
using style::ButtonKind;
using style::PanelKind;

OfflineModeCanvas* OfflineModeCanvas::Build(GameObject* windows, const style::Mirror& m, Links links) {
  GameObject* w = style::Window(windows, "OfflineModeCanvas", PanelKind::Large, "OfflineMode_Title", {490, 700});
  // The component sits on the parent of w, while the Animator it triggers is on w itself.
  auto* c = w->parent()->AddComponent<OfflineModeCanvas>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  GameObject* body = style::Content(w);
  // The button only asks the surrounding menu through links.close; it does not call
  // HideOfflineMode itself.
  style::CloseButton(w, m, "HideOfflineMode", [c] {
    if (c->links.close) c->links.close();
  });

  // Mode cards.
  struct Mode {
    const char* mode;
    const char* icon;
    const char* label;
    float x;
  };
  const Mode modes[] = {{"PvP", "Icons/two_players", "OfflineMode_TwoPlayer", -112},
                        {"PvE", "Icons/computer", "OfflineMode_OnePlayer", 112}};
  for (const Mode& md : modes) {
    // The click handler captures this string by value, because the modes table is gone once Build
    // returns.
    std::string modeName = md.mode;
    auto* b = style::FaceButton(body, "SelectMode_" + modeName, std::string(md.label), ButtonKind::Secondary,
                             {0.5f, 0}, m.P({md.x, 22}), {208, 128}, [c, modeName] {
                               c->SelectMode(modeName);
                               style::ChoiceSound();
                             }, 22);
    // The label is found under its text key. Here y runs downwards, so anchor 1 is the card's
    // bottom edge: the label spans the full width, 40 high, and ends 14 above that edge, with the
    // icon over it.
    GameObject* label = b->gameObject()->Find(md.label);
    label->rect.anchorMin = {0, 1};
    label->rect.anchorMax = {1, 1};
    label->rect.pivot = {0.5f, 1};
    label->rect.size = {0, 40};
    label->rect.position = {0, -14};
    style::Picture(b->gameObject(), "Icon", md.icon, {0.5f, 0}, {0, 12}, {64, 64});
    GameObject* mark = style::Mark(b->gameObject(), m, modeName == "PvP" ? "PvPSelected" : "PvESelected", 48);
    (modeName == "PvP" ? c->pvpSelected : c->pveSelected) = mark;
  }

  // Difficulty panel, opened by choosing the computer.
  GameObject* dif = ui::Node(body, "DifficultyPanel", {0.5f, 0}, {0, 166}, {450, 78});
  auto* difAnim = dif->AddComponent<Animator>();
  difAnim->AddWindowClips(0.18f);
  dif->AddComponent<CanvasGroup>();
  c->pveAnimator = difAnim;
  const char* difLabels[] = {"OfflineMode_DifficultyEasy", "OfflineMode_DifficultyNormal",
                             "OfflineMode_DifficultyHard", "OfflineMode_DifficultyExtreme"};
  // Pointers to the fields let the loop fill them. The order has to match the marks array in
  // SelectDifficultyPve. Field names and labels differ by a step: difficulty 1 reads
  // DifficultyEasy and lights veryEasyDifSelected, and 4 reads DifficultyExtreme and lights
  // hardDifSelected.
  GameObject** difMarks[] = {&c->veryEasyDifSelected, &c->easyDifSelected, &c->normalDifSelected,
                             &c->hardDifSelected};
  for (int i = 0; i < 4; ++i) {
    int d = i + 1;
    // The centres fall at -168.75, -56.25, 56.25 and 168.75, symmetric about the middle. At 106
    // wide on a step of 112.5, neighbours stay 6.5 apart.
    auto* b = style::FaceButton(dif, "SelectDifficultyPve_" + std::to_string(d), difLabels[i], ButtonKind::Primary,
                             {0.5f, 0.5f}, m.P({-168.75f + i * 112.5f, 0}), {106, 62},
                             [c, d] {
                               c->SelectDifficultyPve(d);
                               style::ChoiceSound();
                             }, 17);
    // The pill's round ends take their share of the width: a long name ("خیلی سخت") shrinks
    // inside the flat part instead of running onto the curve.
    if (GameObject* label = b->gameObject()->Find(difLabels[i]))
      if (auto* t = label->GetComponent<Text>()) t->fitPadding = 16;
    GameObject* mark = style::Mark(b->gameObject(), m, "DifSelected_" + std::to_string(d), 36);
    *difMarks[i] = mark;
  }
  // Starts closed to agree with difPanelShown, which is false; SetDifPanel compares against that
  // flag before it sends a trigger.
  dif->SetActive(false);

  // Cities, in the order Rasht, Shiraz, Hormoz, Esfehan.
  style::Caption(body, "CityHeading", {0.5f, 0}, {0, 262}, {420, 30}, 20, style::kInkSoft)->text = "";
  struct CityCell {
    const char* id;
    const char* folder;
    const char* label;
    GameObject** mark;
  };
  // The table's order is the order on screen, not that of the ids. SelectCity receives the id, so
  // cells can move as long as id, folder, label and mark stay together.
  const CityCell cities[] = {{"4", "Rasht", "OfflineMode_CityRs", &c->rsSelected},
                             {"1", "Shiraz", "OfflineMode_CitySh", &c->shSelected},
                             {"2", "Hormoz", "OfflineMode_CityHz", &c->hzSelected},
                             {"3", "Esfehan", "OfflineMode_CityEs", &c->esSelected}};
  for (int i = 0; i < 4; ++i) {
    std::string id = cities[i].id;
    // City cells use the same four column centres as the difficulty buttons above them.
    GameObject* cell = ui::Node(body, std::string("City_") + cities[i].folder, {0.5f, 0},
                                m.P({-168.75f + i * 112.5f, 262}), {108, 150});
    Button* b = ui::MakeButton(cell, "SelectCity_" + id, "", {0.5f, 0}, {0, 8}, {98, 98}, Color::White(),
                               [c, id] {
                                 c->SelectCity(id);
                                 style::ChoiceSound();
                               });
    b->GetComponent<Image>()->SetSprite(std::string("CityAssets/") + cities[i].folder + "/Thumbnail");
    *cities[i].mark = style::Mark(b->gameObject(), m, std::string("CitySelected_") + cities[i].id, 40);
    style::Caption(cell, cities[i].label, {0.5f, 0}, {0, 112}, {112, 32}, 19, style::kInk);
  }

  auto* start = style::FaceButton(body, "StartLocal", "OfflineMode_StartButton", ButtonKind::Disabled, {0.5f, 1},
                               {0, -30}, {300, 80}, [c] { c->StartLocal(); }, 28);
  // ButtonKind::Disabled gives only the look, so the flag is cleared too. SetStartInteractable
  // later changes both together.
  start->interactable = false;
  c->startButton = start;
  return c;
}

}  // namespace lobby
