/*
 * Fills one friend row and handles its selection. Initialize must store the data before
 * InitializeUI draws it, with PresenceOf turning the status number into a look and a text. A click
 * goes through TurnOnGlow, which has the window clear the other rows and record this friend.
 */
#include "lobby/FriendUIItem.h"

#include "economy/AvatarManager.h"
#include "lobby/CityManager.h"
#include "lobby/FriendsCanvas.h"
#include "platform/text/TextRenderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "shell/LanguageManagerComponent.h"
#include "shell/ShownNames.h"

namespace lobby {

using platform::CloneMap;

namespace {

// Null until a language file is loaded; callers then fall back to other names or an empty text.
const LanguageFile* Texts() {
  auto* l = shell::LanguageManager::instance;
  return l && l->isLoaded() ? &l->GetLanguageFile() : nullptr;
}

// The city's name as the language file writes it; the back end's name for an id it does not know.
std::string CityName(const std::string& id) {
  if (const LanguageFile* t = Texts()) {
    if (id == "1") return t->Start_City_CitySh;
    if (id == "2") return t->Start_City_CityHz;
    if (id == "3") return t->Start_City_CityEs;
    if (id == "4") return t->Start_City_CityRs;
  }
  // Also reached for ids 1 to 4 while no language file is loaded. If the city list lacks the id
  // too, the id itself is shown.
  if (auto* cities = CityManager::instance)
    if (auto city = cities->GetCity(id)) return city->Name;
  return id;
}

std::string Filled(std::string text, const std::string& placeholder, const std::string& value) {
  size_t at = text.find(placeholder);
  // Replaces the first occurrence only; a text without the placeholder, such as an empty one,
  // comes back unchanged.
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace

FriendUIItem::Presence FriendUIItem::PresenceOf(int32_t status) {
  const LanguageFile* t = Texts();
  auto text = [t](std::string LanguageFile::*member) { return t ? t->*member : std::string(); };
  Presence p;
  if (status == 1) {
    p = {true, false, Mark::Offline, text(&LanguageFile::Start_Friends_StatusOffline)};
  } else if (status == 2) {
    p = {true, true, Mark::Available, text(&LanguageFile::Start_Friends_StatusOnline)};
  } else if (status == 3) {
    p = {true, false, Mark::Playing, text(&LanguageFile::Start_Friends_StatusPlayingOffline)};
  } else if (status >= 4 && status <= 7) {
    // Status 6 gives 6 - 3 = 3, so the city with id "3". Isolating the name keeps its writing
    // direction from reordering the sentence around it.
    std::string city = platform::IsolateUserText(CityName(std::to_string(status - 3)));
    p = {true, false, Mark::Playing, Filled(text(&LanguageFile::Start_Friends_StatusPlayingOnline), "{city}", city)};
  }
  // Any other status, such as 0 or 8, returns the default with `known` false.
  return p;
}

std::string AliasAndNumber(const std::string& alias, int32_t userID) {
  bool english = shell::LanguageManager::IsEnglishBuild();
  return platform::IsolateUserText(shell::ShownName(alias)) + " #" +
         DynamicTextDigits(std::to_string(userID), english);
}

void FriendUIItem::Initialize(int32_t uID, const std::string& alia, int32_t avaID, int32_t status) {
  userID = uID;
  alias = alia;
  avatarID = avaID;
  onlineStatus = status;
}

void FriendUIItem::InitializeUI() {
  if (aliasAndUserID) aliasAndUserID->SetText(AliasAndNumber(alias, userID));
  if (avatarImage && economy::AvatarManager::instance)
    avatarImage->SetSprite(economy::AvatarManager::instance->GetSprite(avatarID));
  if (button) {
    button->RemoveAllListeners();
    platform::Ref<FriendUIItem> self(this);
    button->AddListener([self] {
      if (FriendUIItem* item = self.get()) item->TurnOnGlow();
    });
  }
  Presence p = PresenceOf(onlineStatus);
  // The name, picture and click handler are already set here, so an unknown status leaves only the
  // presence parts as the template has them.
  if (!p.known) return;
  if (button) button->interactable = p.selectable;
  if (descText) descText->SetText(p.text);
  if (available) available->SetActive(p.mark == Mark::Available);
  if (playing) playing->SetActive(p.mark == Mark::Playing);
  if (offline) offline->SetActive(p.mark == Mark::Offline);
}

void FriendUIItem::OnlineSendToTop() {
  // Moves the row above all others at the moment of the call, so the group moved last ends up on
  // top.
  if (onlineStatus == 2) gameObject()->SetAsFirstSibling();
}

void FriendUIItem::PlayingSendToTop() {
  if (onlineStatus > 2) gameObject()->SetAsFirstSibling();
}

void FriendUIItem::TurnOnGlow() {
  // Must come before this row's glow is lit, since it turns off every row's glow, including this
  // one's.
  if (FriendsCanvas* c = FriendsCanvas::instance) c->TurnAllFriendItemsGlowOff();
  if (glow) glow->SetActive(true);
  if (FriendsCanvas* c = FriendsCanvas::instance) c->SelectFriend(userID);
}

void FriendUIItem::TurnOffGlow() {
  if (glow) glow->SetActive(false);
}

// Every widget pointer a row uses needs a line here, or the clone would go on changing the
// template's widget.
void FriendUIItem::RemapReferences(const CloneMap& map) {
  aliasAndUserID = map.Map(aliasAndUserID);
  descText = map.Map(descText);
  avatarImage = map.Map(avatarImage);
  glow = map.Map(glow);
  button = map.Map(button);
  available = map.Map(available);
  playing = map.Map(playing);
  offline = map.Map(offline);
}

}  // namespace lobby
