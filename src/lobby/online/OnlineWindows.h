#pragma once
// Builders of the main menu's online windows: the city window and the searching screen. The menu
// scene calls them with its windows layer; `rtl` mirrors the layout for a right-to-left build.
#include "platform/core/GameObject.h"

namespace lobby {

class StartLobbyController;

void BuildSelectCityWindow(platform::GameObject* windows, bool rtl, StartLobbyController* lobbyCtl);
void BuildSearchingWindow(platform::GameObject* windows, bool rtl, StartLobbyController* lobbyCtl);

}  // namespace lobby
