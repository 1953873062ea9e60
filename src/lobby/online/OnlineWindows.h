#pragma once
// Builders of the main menu's online windows: the city window and the searching screen. The menu
// scene calls them with its windows layer; `rtl` mirrors the layout for a right-to-left build.
#include "lobby/online/SearchingCanvas.h"
#include "lobby/online/SelectCityCanvas.h"
#include "platform/core/GameObject.h"

namespace lobby {

void BuildSelectCityWindow(platform::GameObject* windows, bool rtl, SelectCityCanvas::Links links);
void BuildSearchingWindow(platform::GameObject* windows, bool rtl, SearchingCanvas::Links links);

}  // namespace lobby
