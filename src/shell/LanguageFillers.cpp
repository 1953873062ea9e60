/*
 * Puts the texts of the loaded language file into the labels of the start, shop and match screens,
 * and converts the digits of labels written at run time. Each filler gets the file from the
 * language manager, then FillLabels walks the Text components below its object and resolves each
 * object name through that family's table or, failing that, its prefix. The manager must have
 * loaded its file before a filler runs, because a filled label is not revisited here when the file
 * changes. DynamicText works apart from this path and needs only the language of the build.
 */
#include "shell/LanguageFillers.h"

#include <string>

#include "platform/system/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "shell/LanguageManagerComponent.h"

namespace shell {

using platform::GameObject;
using platform::Text;

namespace {

// Labels whose prefixed name is not a member of the file. The low-coin rows also cross families:
// "Shop_LowCoinTitle" sits under the start screen but takes a Shop_ text, which the "Start_"
// prefix could never reach.
constexpr LabelBinding kStartTable[] = {
    {"Main_OnlineButtonOn", "Start_Main_OnlineButton"},
    {"Main_OnlineButtonOff", "Start_Main_OnlineButton"},
    {"Main_FriendsOn", "Start_Main_Friends"},
    {"Main_FriendsOff", "Start_Main_Friends"},
    {"Main_Leaderboard", "Start_Main_Leaderboards"},
    // City names, in every window that shows them.
    {"Searching_CitySh", "Start_City_CitySh"},
    {"Searching_CityHz", "Start_City_CityHz"},
    {"Searching_CityEs", "Start_City_CityEs"},
    {"Searching_CityRs", "Start_City_CityRs"},
    {"Select_ButtonCitySh", "Start_City_CitySh"},
    {"Select_ButtonCityHz", "Start_City_CityHz"},
    {"Select_ButtonCityEs", "Start_City_CityEs"},
    {"Select_ButtonCityRs", "Start_City_CityRs"},
    {"Select_DetailCitySh", "Start_City_CitySh"},
    {"Select_DetailCityHz", "Start_City_CityHz"},
    {"Select_DetailCityEs", "Start_City_CityEs"},
    {"Select_DetailCityRs", "Start_City_CityRs"},
    {"OfflineMode_CitySh", "Start_City_CitySh"},
    {"OfflineMode_CityHz", "Start_City_CityHz"},
    {"OfflineMode_CityEs", "Start_City_CityEs"},
    {"OfflineMode_CityRs", "Start_City_CityRs"},
    {"SelectFriends_CitySh", "Start_City_CitySh"},
    {"SelectFriends_CityHz", "Start_City_CityHz"},
    {"SelectFriends_CityEs", "Start_City_CityEs"},
    {"SelectFriends_CityRs", "Start_City_CityRs"},
    {"Select_EntrySh", "Start_Select_Entry"},
    {"Select_EntryHz", "Start_Select_Entry"},
    {"Select_EntryEs", "Start_Select_Entry"},
    {"Select_EntryRs", "Start_Select_Entry"},
    {"Select_PrizeSh", "Start_Select_Prize"},
    {"Select_PrizeHz", "Start_Select_Prize"},
    {"Select_PrizeEs", "Start_Select_Prize"},
    {"Select_PrizeRs", "Start_Select_Prize"},
    {"SelectFriends_EntrySh", "Start_Select_Entry"},
    {"SelectFriends_EntryHz", "Start_Select_Entry"},
    {"SelectFriends_EntryEs", "Start_Select_Entry"},
    {"SelectFriends_EntryRs", "Start_Select_Entry"},
    {"SelectFriends_PrizeSh", "Start_Select_Prize"},
    {"SelectFriends_PrizeHz", "Start_Select_Prize"},
    {"SelectFriends_PrizeEs", "Start_Select_Prize"},
    {"SelectFriends_PrizeRs", "Start_Select_Prize"},
    {"PopUp_Entry", "Start_Select_Entry"},
    {"OfflineMode_StartButton", "Start_Select_StartButton"},
    {"Leaderboard_WeeklyButtonOn", "Start_Leaderboard_Weekly"},
    {"Leaderboard_WeeklyButtonOff", "Start_Leaderboard_Weekly"},
    {"Leaderboard_TotalButtonOn", "Start_Leaderboard_Total"},
    {"Leaderboard_TotalButtonOff", "Start_Leaderboard_Total"},
    {"Leaderboard_WeeklyMoreInfoButton", "Start_Leaderboard_MoreInfoButton"},
    {"Leaderboard_TotalMoreInfoButton", "Start_Leaderboard_MoreInfoButton"},
    {"Leaderboard_WeeklyMyRank", "Start_Leaderboard_MyRank"},
    {"Leaderboard_TotalMyRank", "Start_Leaderboard_MyRank"},
    {"Settings_ShareTitle", "Start_Settings_Share"},
    {"Shop_LowCoinTitle", "Shop_LowCoin_Title"},
    {"Shop_LowCoinDesc", "Shop_LowCoin_Desc"},
    {"Shop_LowCoinShopButton", "Shop_LowCoin_ShopButton"},
    {"Shop_LowCoinNevermindButton", "Shop_LowCoin_NevermindButton"},
};

constexpr LabelBinding kShopTable[] = {
    {"Main_MarbleTabOn", "Shop_Main_MarbleTab"},
    {"Main_MarbleTabOff", "Shop_Main_MarbleTab"},
};

// The win and lose panels each carry both words, so two labels share each result text.
constexpr LabelBinding kGameTable[] = {
    {"WinWindow_WinPanelWin", "Game_WinWindow_Win"},
    {"WinWindow_WinPanelLose", "Game_WinWindow_Lose"},
    {"WinWindow_LosePanelWin", "Game_WinWindow_Win"},
    {"WinWindow_LosePanelLose", "Game_WinWindow_Lose"},
    {"WinWindow_DrawPanelDraw", "Game_WinWindow_Draw"},
    {"WinWindow_WinPanelYourCoin", "Game_WinWindow_YourCoin"},
    {"WinWindow_LosePanelYourCoin", "Game_WinWindow_YourCoin"},
    {"WinWindow_DrawPanelYourCoin", "Game_WinWindow_YourCoin"},
    {"WinWindow_WinPanelYourReward", "Game_WinWindow_YourReward"},
    {"WinWindow_DrawPanelYourReward", "Game_WinWindow_YourReward"},
};

// Returns the text for an object name, or nullptr when the name is not bound. The pointer leads
// into `file`, so it is good only while that record lives.
const std::string* Lookup(const LanguageFile& file, std::string_view name, std::string_view prefix,
                          std::span<const LabelBinding> table) {
  // The first matching row decides. If its member does not exist, the result is nullptr and the
  // prefix is not tried.
  for (const LabelBinding& b : table)
    if (b.label == name) return FindText(file, b.member);
  // With the prefix "Shop_", an object named "Main_Title" gives "Shop_Main_Title".
  std::string member(prefix);
  member += name;
  return FindText(file, member);
}

// Callers must check for nullptr: without a manager they leave labels, pictures and filledCount as
// they were.
const LanguageFile* CurrentFile() {
  if (LanguageManager::instance) return &LanguageManager::instance->GetLanguageFile();
  platform::Log::Error("Language manager missing: labels keep their built texts");
  return nullptr;
}

}  // namespace

// The tables have static storage, so these spans stay valid for the whole run.
std::span<const LabelBinding> StartLabelTable() { return kStartTable; }
std::span<const LabelBinding> ShopLabelTable() { return kShopTable; }
std::span<const LabelBinding> GameLabelTable() { return kGameTable; }

// `root` must not be null. The count is of labels, not of different texts: the on and off looks of
// one button add two.
int FillLabels(GameObject* root, const LanguageFile& file, std::string_view familyPrefix,
               std::span<const LabelBinding> table) {
  int filled = 0;
  for (Text* t : root->GetComponentsInChildren<Text>(true)) {
    // An unbound label keeps its built text, but a member that exists with an empty text still
    // blanks the label and counts as filled.
    if (const std::string* s = Lookup(file, t->gameObject()->name, familyPrefix, table)) {
      t->text = *s;
      ++filled;
    }
  }
  return filled;
}

void StartLanguage::FillTextsAndImages() {
  const LanguageFile* file = CurrentFile();
  if (!file) return;
  filledCount = FillLabels(gameObject(), *file, "Start_", kStartTable);
  // The instance needs no check of its own here, since CurrentFile returned a file only because it
  // exists. The pictures are optional.
  if (Main_LogoImage) Main_LogoImage->SetSprite(LanguageManager::instance->GetLogoSprite());
  if (MarbleTutorial_Image) MarbleTutorial_Image->SetSprite(LanguageManager::instance->GetMarbleTutorialSprite());
}

void ShopLanguage::FillTextsAndImages() {
  if (const LanguageFile* file = CurrentFile()) filledCount = FillLabels(gameObject(), *file, "Shop_", kShopTable);
}

void GameLanguage::FillTextsAndImages() {
  if (const LanguageFile* file = CurrentFile()) filledCount = FillLabels(gameObject(), *file, "Game_", kGameTable);
}

void DynamicText::Apply() {
  Text* label = GetComponent<Text>();
  // `shown` holds the converted text, so an unchanged label costs one comparison. In a Persian
  // build "120" becomes "۱۲۰" and the next call returns here; when the code writes "120" again,
  // the texts differ and it is converted anew.
  if (!label || label->text == shown) return;
  label->text = DynamicTextDigits(label->text, LanguageManager::IsEnglishBuild());
  // Must be taken after the conversion: storing the raw text would make a rewrite of the same
  // number look already handled and leave its Latin digits showing.
  shown = label->text;
}

}  // namespace shell
