#pragma once

// The texts of one language: every fixed text that a screen shows, keyed by the name of the
// member in the language file (assets/lang/<lang>.json). Screens read it through the
// LanguageManager; nothing else writes it after loading.

#include <span>
#include <string>
#include <string_view>
#include <vector>

// One field per text. The names are the member names of the language files, spelled as the
// filler components look them up, so they break the usual camelCase rule on purpose.
struct LanguageFile {
    // Main menu
    std::string Start_Main_OnlineButton;
    std::string Start_Main_OfflineButton;
    std::string Start_Main_Leaderboards;
    std::string Start_Main_Profile;
    std::string Start_Main_Settings;
    std::string Start_Main_Shop;
    std::string Start_Main_Tutorial;
    std::string Start_Main_Daily;
    std::string Start_Main_DailyGet;
    std::string Start_Main_Friends;
    std::string Start_Main_Offline;
    std::string Start_Main_NeedsConnection;
    // Searching
    std::string Start_Searching_Title;
    std::string Start_Searching_NeedsServer;
    // City names
    std::string Start_City_CitySh;
    std::string Start_City_CityHz;
    std::string Start_City_CityEs;
    std::string Start_City_CityRs;
    // City selection
    std::string Start_Select_Title;
    std::string Start_Select_StartButton;
    std::string Start_Select_Entry;
    std::string Start_Select_Prize;
    // Offline mode
    std::string Start_OfflineMode_Title;
    std::string Start_OfflineMode_OnePlayer;
    std::string Start_OfflineMode_TwoPlayer;
    std::string Start_OfflineMode_DifficultyEasy;
    std::string Start_OfflineMode_DifficultyNormal;
    std::string Start_OfflineMode_DifficultyHard;
    std::string Start_OfflineMode_DifficultyExtreme;
    // Profile
    std::string Start_Profile_Title;
    std::string Start_Profile_BallCount;
    std::string Start_Profile_WinCount;
    std::string Start_Profile_MatchCount;
    std::string Start_Profile_WinPercentage;
    std::string Start_Profile_EnterYourName;
    std::string Start_Profile_SaveButton;
    std::string Start_Profile_NevermindButton;
    // Leaderboard
    std::string Start_Leaderboard_Title;
    std::string Start_Leaderboard_Weekly;
    std::string Start_Leaderboard_Total;
    std::string Start_Leaderboard_MoreInfoButton;
    std::string Start_Leaderboard_MyRank;
    // Settings
    std::string Start_Settings_Title;
    std::string Start_Settings_Sound;
    std::string Start_Settings_RateAndSupport;
    std::string Start_Settings_Share;
    std::string Start_Settings_ShareDesc;
    std::string Start_Settings_VoucherDesc;
    std::string Start_Settings_EnterVoucherDesc;
    std::string Start_Settings_EnterVoucherPlaceholder;
    std::string Start_Settings_SetVoucherButton;
    std::string Start_Settings_NevermindVoucherButton;
    std::string Start_Settings_DoneVoucher;
    // Tutorial
    std::string Start_Tutorial_Title;
    std::string Start_Tutorial_Title1;
    std::string Start_Tutorial_Desc1;
    std::string Start_Tutorial_Title2;
    std::string Start_Tutorial_Desc2;
    std::string Start_Tutorial_Title3;
    std::string Start_Tutorial_Desc3;
    std::string Start_Tutorial_Title4;
    std::string Start_Tutorial_Desc4;
    // Marble tutorial
    std::string Start_MarbleTutorial_Title;
    std::string Start_MarbleTutorial_Desc;
    std::string Start_MarbleTutorial_OkButton;
    // Alias
    std::string Start_Alias_Title;
    std::string Start_Alias_Desc1;
    std::string Start_Alias_Placeholder;
    std::string Start_Alias_Desc2;
    std::string Start_Alias_LaterButton;
    std::string Start_Alias_SaveButton;
    // Quit
    std::string Start_Quit_Title;
    std::string Start_Quit_Desc;
    std::string Start_Quit_YesButton;
    std::string Start_Quit_NoButton;
    // Rate
    std::string Start_Rate_Title;
    std::string Start_Rate_Desc;
    std::string Start_Rate_YesButton;
    std::string Start_Rate_NoButton;
    // Friends
    std::string Start_Friends_Title;
    std::string Start_Friends_RequestTitle;
    std::string Start_Friends_FriendsTitle;
    std::string Start_Friends_FriendsSubtitle;
    std::string Start_Friends_AddFriendDesc;
    std::string Start_Friends_AddFriendPlaceholder;
    std::string Start_Friends_AddFriendSuccess;
    std::string Start_Friends_PlayWithFriendButton;
    std::string Start_Friends_AddFriendButton;
    std::string Start_Friends_SendButton;
    std::string Start_Friends_StatusOffline;
    std::string Start_Friends_StatusOnline;
    std::string Start_Friends_StatusPlayingOffline;
    std::string Start_Friends_StatusPlayingOnline;
    std::string Start_Friends_ErrorNotANumber;
    std::string Start_Friends_ErrorNoSuchPlayer;
    std::string Start_Friends_ErrorAlreadyAsked;
    std::string Start_Friends_ErrorYourself;
    std::string Start_Friends_ErrorNoConnection;
    // Daily reward
    std::string Start_Daily_Title;
    std::string Start_Daily_Desc;
    std::string Start_Daily_NextButton;
    // Friend city selection
    std::string Start_SelectFriends_Title;
    std::string Start_SelectFriends_SendRequestButton;
    std::string Start_SelectFriends_Waiting;
    std::string Start_SelectFriends_Declined;
    std::string Start_SelectFriends_NoAnswer;
    // Request pop-up.
    std::string Start_PopUp_FriendRequestTitle;
    std::string Start_PopUp_FriendRequestDesc;
    std::string Start_PopUp_PlayRequestTitle;
    std::string Start_PopUp_PlayRequestDesc;
    std::string Start_PopUp_AcceptButton;
    std::string Start_PopUp_DeclineButton;
    std::string Start_PopUp_Withdrawn;
    // Update
    std::string Start_Update_Title;
    std::string Start_Update_Desc;
    std::string Start_Update_UpdateButton;
    std::string Start_Update_LaterButton;
    // Shop
    std::string Shop_Main_Title;
    std::string Shop_Main_MarbleTab;
    std::string Shop_Main_MarbleCommon;
    std::string Shop_Main_MarbleUncommon;
    std::string Shop_Main_MarbleRare;
    std::string Shop_Main_MarbleEpic;
    std::string Shop_Main_MarbleLegendary;
    // Low coins
    std::string Shop_LowCoin_Title;
    std::string Shop_LowCoin_Desc;
    std::string Shop_LowCoin_ShopButton;
    std::string Shop_LowCoin_NevermindButton;
    // Result screen
    std::string Game_WinWindow_Win;
    std::string Game_WinWindow_Lose;
    std::string Game_WinWindow_Draw;
    std::string Game_WinWindow_YourCoin;
    std::string Game_WinWindow_YourReward;
    std::string Game_WinWindow_ContinueButton;
    std::string Game_WinWindow_WhiteWins;
    std::string Game_WinWindow_BlackWins;
    std::string Game_WinWindow_TimeUp;
    std::string Game_Match_ConnectionLost;
    std::string Game_Match_Reconnecting;   // "{0}": the seconds left
    std::string Game_Match_OpponentAway;   // "{0}": the seconds left
    // Fixed player names (stored and sent unchanged, shown in the build's language)
    std::string Name_Guest;
    std::string Name_SecondPlayer;
    std::string Name_Computer;
    // In-match quit
    std::string Game_Quit_Title;
    std::string Game_Quit_OnlineText;
    std::string Game_Quit_OfflineText;
    std::string Game_Quit_YesButton;
    std::string Game_Quit_NoButton;
    // Loading screen of an online match
    std::string Loading_OpponentDidNotJoin;
    // An online match whose opponent left before the first move: no result, the fee comes back
    std::string Game_OpponentLeftBeforeFirstMove;
};

// A member's name in the file and the field that holds it.
struct LanguageFileMember {
    std::string_view name;
    std::string LanguageFile::*field;
};

// Every member of LanguageFile, grouped by screen. The reader, the lookup by name and the
// checks of the language files all go by this one table, so a text added to the record but
// not to the table fails to compile (see the size check in LanguageFile.cpp).
std::span<const LanguageFileMember> LanguageFileMembers();

// The text of the member called `name`, or nullptr when there is no such member. Lets a
// filler bind labels by name from a table instead of spelling out each field.
const std::string* FindText(const LanguageFile& file, std::string_view name);

// Reads the JSON text of a language file into `out`, member by member. Members that are absent
// keep what `out` held (empty for a fresh record) and unknown members are ignored, so an older
// or newer file still loads. A member whose value is not a string is left alone and reported in
// `errors`. Returns false, with the reason in `errors` and `out` untouched, when the text is not
// a JSON object at all.
bool ReadLanguageFile(std::string_view jsonText, LanguageFile& out, std::vector<std::string>& errors);
