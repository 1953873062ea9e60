/*
 * Fills a LanguageFile from JSON text and finds its texts by name. Both jobs run over one constant
 * table that pairs each field's name with a pointer to that field, so the JSON member names are
 * exactly the C++ field names. Reading goes from parsing, through a check that the document is an
 * object, to copying the texts that are present into a working copy, which replaces the caller's
 * file at the end. Problems are collected as messages for the caller rather than thrown.
 */
#include "shell/LanguageFile.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace {

// The name is spelled once and turned into both the string and the field pointer, so the two
// cannot disagree.
#define KORVISH_LANGUAGE_MEMBER(m) LanguageFileMember{#m, &LanguageFile::m}

// A new text needs a std::string field in LanguageFile and an entry here; reading and lookup then
// pick it up without further code. Renaming a field also renames the JSON member looked for, so a
// language file still using the old name would no longer supply that text. The array's length is
// deduced from the entries, which is what the size check after the table relies on. The order
// matters only to those who walk the table and to the order in which errors are reported.
constexpr std::array kMembers{
    // Main menu
    KORVISH_LANGUAGE_MEMBER(Start_Main_OnlineButton),
    KORVISH_LANGUAGE_MEMBER(Start_Main_OfflineButton),
    KORVISH_LANGUAGE_MEMBER(Start_Main_Leaderboards),
    KORVISH_LANGUAGE_MEMBER(Start_Main_Profile),
    KORVISH_LANGUAGE_MEMBER(Start_Main_Settings),
    KORVISH_LANGUAGE_MEMBER(Start_Main_Shop),
    KORVISH_LANGUAGE_MEMBER(Start_Main_Tutorial),
    KORVISH_LANGUAGE_MEMBER(Start_Main_Daily),
    KORVISH_LANGUAGE_MEMBER(Start_Main_DailyGet),
    KORVISH_LANGUAGE_MEMBER(Start_Main_Friends),
    KORVISH_LANGUAGE_MEMBER(Start_Main_Offline),
    KORVISH_LANGUAGE_MEMBER(Start_Main_NeedsConnection),
    // Searching
    KORVISH_LANGUAGE_MEMBER(Start_Searching_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Searching_NeedsServer),
    // City names
    KORVISH_LANGUAGE_MEMBER(Start_City_CitySh),
    KORVISH_LANGUAGE_MEMBER(Start_City_CityHz),
    KORVISH_LANGUAGE_MEMBER(Start_City_CityEs),
    KORVISH_LANGUAGE_MEMBER(Start_City_CityRs),
    // City selection
    KORVISH_LANGUAGE_MEMBER(Start_Select_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Select_StartButton),
    KORVISH_LANGUAGE_MEMBER(Start_Select_Entry),
    KORVISH_LANGUAGE_MEMBER(Start_Select_Prize),
    // Offline mode
    KORVISH_LANGUAGE_MEMBER(Start_OfflineMode_Title),
    KORVISH_LANGUAGE_MEMBER(Start_OfflineMode_OnePlayer),
    KORVISH_LANGUAGE_MEMBER(Start_OfflineMode_TwoPlayer),
    KORVISH_LANGUAGE_MEMBER(Start_OfflineMode_DifficultyEasy),
    KORVISH_LANGUAGE_MEMBER(Start_OfflineMode_DifficultyNormal),
    KORVISH_LANGUAGE_MEMBER(Start_OfflineMode_DifficultyHard),
    KORVISH_LANGUAGE_MEMBER(Start_OfflineMode_DifficultyExtreme),
    // Profile
    KORVISH_LANGUAGE_MEMBER(Start_Profile_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Profile_BallCount),
    KORVISH_LANGUAGE_MEMBER(Start_Profile_WinCount),
    KORVISH_LANGUAGE_MEMBER(Start_Profile_MatchCount),
    KORVISH_LANGUAGE_MEMBER(Start_Profile_WinPercentage),
    KORVISH_LANGUAGE_MEMBER(Start_Profile_EnterYourName),
    KORVISH_LANGUAGE_MEMBER(Start_Profile_SaveButton),
    KORVISH_LANGUAGE_MEMBER(Start_Profile_NevermindButton),
    // Leaderboard
    KORVISH_LANGUAGE_MEMBER(Start_Leaderboard_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Leaderboard_Weekly),
    KORVISH_LANGUAGE_MEMBER(Start_Leaderboard_Total),
    KORVISH_LANGUAGE_MEMBER(Start_Leaderboard_MoreInfoButton),
    KORVISH_LANGUAGE_MEMBER(Start_Leaderboard_MyRank),
    // Settings
    KORVISH_LANGUAGE_MEMBER(Start_Settings_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_Sound),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_RateAndSupport),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_Share),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_ShareDesc),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_VoucherDesc),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_EnterVoucherDesc),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_EnterVoucherPlaceholder),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_SetVoucherButton),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_NevermindVoucherButton),
    KORVISH_LANGUAGE_MEMBER(Start_Settings_DoneVoucher),
    // Tutorial
    KORVISH_LANGUAGE_MEMBER(Start_Tutorial_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Tutorial_Title1),
    KORVISH_LANGUAGE_MEMBER(Start_Tutorial_Desc1),
    KORVISH_LANGUAGE_MEMBER(Start_Tutorial_Title2),
    KORVISH_LANGUAGE_MEMBER(Start_Tutorial_Desc2),
    KORVISH_LANGUAGE_MEMBER(Start_Tutorial_Title3),
    KORVISH_LANGUAGE_MEMBER(Start_Tutorial_Desc3),
    KORVISH_LANGUAGE_MEMBER(Start_Tutorial_Title4),
    KORVISH_LANGUAGE_MEMBER(Start_Tutorial_Desc4),
    // Marble tutorial
    KORVISH_LANGUAGE_MEMBER(Start_MarbleTutorial_Title),
    KORVISH_LANGUAGE_MEMBER(Start_MarbleTutorial_Desc),
    KORVISH_LANGUAGE_MEMBER(Start_MarbleTutorial_OkButton),
    // Alias
    KORVISH_LANGUAGE_MEMBER(Start_Alias_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Alias_Desc1),
    KORVISH_LANGUAGE_MEMBER(Start_Alias_Placeholder),
    KORVISH_LANGUAGE_MEMBER(Start_Alias_Desc2),
    KORVISH_LANGUAGE_MEMBER(Start_Alias_LaterButton),
    KORVISH_LANGUAGE_MEMBER(Start_Alias_SaveButton),
    // Quit
    KORVISH_LANGUAGE_MEMBER(Start_Quit_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Quit_Desc),
    KORVISH_LANGUAGE_MEMBER(Start_Quit_YesButton),
    KORVISH_LANGUAGE_MEMBER(Start_Quit_NoButton),
    // Rate
    KORVISH_LANGUAGE_MEMBER(Start_Rate_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Rate_Desc),
    KORVISH_LANGUAGE_MEMBER(Start_Rate_YesButton),
    KORVISH_LANGUAGE_MEMBER(Start_Rate_NoButton),
    // Friends
    KORVISH_LANGUAGE_MEMBER(Start_Friends_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_RequestTitle),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_FriendsTitle),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_FriendsSubtitle),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_AddFriendDesc),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_AddFriendPlaceholder),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_AddFriendSuccess),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_PlayWithFriendButton),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_AddFriendButton),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_SendButton),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_StatusOffline),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_StatusOnline),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_StatusPlayingOffline),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_StatusPlayingOnline),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_ErrorNotANumber),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_ErrorNoSuchPlayer),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_ErrorAlreadyAsked),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_ErrorYourself),
    KORVISH_LANGUAGE_MEMBER(Start_Friends_ErrorNoConnection),
    // Daily reward
    KORVISH_LANGUAGE_MEMBER(Start_Daily_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Daily_Desc),
    KORVISH_LANGUAGE_MEMBER(Start_Daily_NextButton),
    // Friend city selection
    KORVISH_LANGUAGE_MEMBER(Start_SelectFriends_Title),
    KORVISH_LANGUAGE_MEMBER(Start_SelectFriends_SendRequestButton),
    KORVISH_LANGUAGE_MEMBER(Start_SelectFriends_Waiting),
    KORVISH_LANGUAGE_MEMBER(Start_SelectFriends_Declined),
    KORVISH_LANGUAGE_MEMBER(Start_SelectFriends_NoAnswer),
    KORVISH_LANGUAGE_MEMBER(Start_PopUp_FriendRequestTitle),
    KORVISH_LANGUAGE_MEMBER(Start_PopUp_FriendRequestDesc),
    KORVISH_LANGUAGE_MEMBER(Start_PopUp_PlayRequestTitle),
    KORVISH_LANGUAGE_MEMBER(Start_PopUp_PlayRequestDesc),
    KORVISH_LANGUAGE_MEMBER(Start_PopUp_AcceptButton),
    KORVISH_LANGUAGE_MEMBER(Start_PopUp_DeclineButton),
    KORVISH_LANGUAGE_MEMBER(Start_PopUp_Withdrawn),
    // Update
    KORVISH_LANGUAGE_MEMBER(Start_Update_Title),
    KORVISH_LANGUAGE_MEMBER(Start_Update_Desc),
    KORVISH_LANGUAGE_MEMBER(Start_Update_UpdateButton),
    KORVISH_LANGUAGE_MEMBER(Start_Update_LaterButton),
    // Shop
    KORVISH_LANGUAGE_MEMBER(Shop_Main_Title),
    KORVISH_LANGUAGE_MEMBER(Shop_Main_MarbleTab),
    KORVISH_LANGUAGE_MEMBER(Shop_Main_MarbleCommon),
    KORVISH_LANGUAGE_MEMBER(Shop_Main_MarbleUncommon),
    KORVISH_LANGUAGE_MEMBER(Shop_Main_MarbleRare),
    KORVISH_LANGUAGE_MEMBER(Shop_Main_MarbleEpic),
    KORVISH_LANGUAGE_MEMBER(Shop_Main_MarbleLegendary),
    // Low coins
    KORVISH_LANGUAGE_MEMBER(Shop_LowCoin_Title),
    KORVISH_LANGUAGE_MEMBER(Shop_LowCoin_Desc),
    KORVISH_LANGUAGE_MEMBER(Shop_LowCoin_ShopButton),
    KORVISH_LANGUAGE_MEMBER(Shop_LowCoin_NevermindButton),
    // Result screen
    KORVISH_LANGUAGE_MEMBER(Game_WinWindow_Win),
    KORVISH_LANGUAGE_MEMBER(Game_WinWindow_Lose),
    KORVISH_LANGUAGE_MEMBER(Game_WinWindow_Draw),
    KORVISH_LANGUAGE_MEMBER(Game_WinWindow_YourCoin),
    KORVISH_LANGUAGE_MEMBER(Game_WinWindow_YourReward),
    KORVISH_LANGUAGE_MEMBER(Game_WinWindow_ContinueButton),
    KORVISH_LANGUAGE_MEMBER(Game_WinWindow_WhiteWins),
    KORVISH_LANGUAGE_MEMBER(Game_WinWindow_BlackWins),
    KORVISH_LANGUAGE_MEMBER(Game_WinWindow_TimeUp),
    KORVISH_LANGUAGE_MEMBER(Game_Match_ConnectionLost),
    KORVISH_LANGUAGE_MEMBER(Game_Match_Reconnecting),
    KORVISH_LANGUAGE_MEMBER(Game_Match_OpponentAway),
    // Fixed player names
    KORVISH_LANGUAGE_MEMBER(Name_Guest),
    KORVISH_LANGUAGE_MEMBER(Name_SecondPlayer),
    KORVISH_LANGUAGE_MEMBER(Name_Computer),
    // In-match quit
    KORVISH_LANGUAGE_MEMBER(Game_Quit_Title),
    KORVISH_LANGUAGE_MEMBER(Game_Quit_OnlineText),
    KORVISH_LANGUAGE_MEMBER(Game_Quit_OfflineText),
    KORVISH_LANGUAGE_MEMBER(Game_Quit_YesButton),
    KORVISH_LANGUAGE_MEMBER(Game_Quit_NoButton),
    // Loading screen of an online match
    KORVISH_LANGUAGE_MEMBER(Loading_OpponentDidNotJoin),
    KORVISH_LANGUAGE_MEMBER(Game_OpponentLeftBeforeFirstMove),
};

#undef KORVISH_LANGUAGE_MEMBER

// LanguageFile holds nothing but its texts; if a field is added without a table entry (or the
// other way round) the sizes no longer match. Duplicate entries are caught by the unit tests.
static_assert(sizeof(LanguageFile) == kMembers.size() * sizeof(std::string),
              "every LanguageFile field needs exactly one entry in kMembers");

} // namespace

// The span refers to the constant table itself, so it stays valid for the whole run and can be
// kept. To read a member's text from a given file, apply its field pointer to that file, as
// FindText does.
std::span<const LanguageFileMember> LanguageFileMembers() {
    return kMembers;
}

// Scans the table for an exact, case-sensitive match: "Name_Guest" gives the address of
// file.Name_Guest, while "name_guest" gives nullptr. Null therefore means that no such field
// exists; a field that has no text yet gives a pointer to an empty string. The pointer leads into
// `file`, so it must not outlive it, and it shows the new text after the same object is read
// again.
const std::string* FindText(const LanguageFile& file, std::string_view name) {
    for (const LanguageFileMember& member : kMembers) {
        if (member.name == name) {
            // The parentheses are needed because & binds tighter than .*, and would otherwise take
            // the address of the file before the member is selected.
            return &(file.*member.field);
        }
    }
    return nullptr;
}

// Returns false, with `out` unchanged, only when the text as a whole cannot be used; a single bad
// member adds an error and still gives true. So a caller who wants to know of every problem must
// look at `errors` too, which is appended to and not cleared here. For example, with Name_Guest
// "Guest" and Name_Computer "Computer" in `out`, the text {"Name_Guest": "Visitor",
// "Name_Computer": 5} gives "Visitor", keeps "Computer", adds one error and returns true.
bool ReadLanguageFile(std::string_view jsonText, LanguageFile& out, std::vector<std::string>& errors) {
    nlohmann::json document;
    try {
        // Empty text is not valid JSON either, so an empty file ends in the handler below.
        document = nlohmann::json::parse(jsonText);
    } catch (const nlohmann::json::exception& error) {
        // The position helps whoever edits the file by hand find the slip. A number too large
        // for a double (1e999) is refused with an out_of_range error rather than a parse_error.
        errors.push_back("language file is not valid JSON (" + std::string(error.what()) + ")");
        return false;
    }
    // Valid JSON may also be an array or a bare value. On those, find would simply report nothing
    // found, and a file holding [] would pass as one that lacks every text.
    if (!document.is_object()) {
        errors.push_back(std::string("language file holds a JSON ") + document.type_name() + ", not an object");
        return false;
    }
    // The copy starts with the texts already in `out`, so members the document lacks keep them.
    // This lets a caller lay a partial translation over a complete one. Working on a copy also
    // leaves `out` whole should an allocation throw midway.
    LanguageFile read = out;
    // The loop follows the table and not the document, so a JSON member that matches no field is
    // passed over without an error.
    for (const LanguageFileMember& member : kMembers) {
        auto found = document.find(member.name);
        // A missing member is not an error, unlike one of the wrong kind.
        if (found == document.end()) {
            continue;
        }
        // A null counts as the wrong kind here and is reported, with the present text kept. An
        // empty string is a string, so it does replace the text.
        if (!found->is_string()) {
            errors.push_back("language file member " + std::string(member.name) + " is a " + found->type_name() +
                             ", not a string; ignored");
            continue;
        }
        read.*member.field = found->get<std::string>();
    }
    out = std::move(read);
    return true;
}
