// The settings window and the sound manager: switches and their stored values, the share text,
// the referral entry's handling of what is typed, and the language of labels and pictures.
#include "tests/lobby/MenuFixture.h"

#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "shell/LanguageFillers.h"
#include "shell/SettingsCanvas.h"
#include "lobby/CityManager.h"
#include "lobby/online/SelectCityCanvas.h"
#include "shell/StoredKeys.h"

using namespace lobby;
using menu_test::MenuFixture;
using shell::SettingsCanvas;
using shell::SoundManager;
namespace keys = shell::keys;

namespace {

// Opens the menu with a player already set up. The two accessors read the static instance on every
// call, so after a test restarts the engine they reach the new window and sound manager, where a
// saved pointer would still name the old one.
struct SettingsWindow : MenuFixture {
  // Both keys are stored before the engine starts, so the whole run sees them. Tests that don't
  // care who is playing take user 12.
  void Open(int userID = 12) {
    SetStored(keys::kTutorial, 1);
    SetStored(keys::kAlias, 1);
    StartEngine(userID);
    OpenMenu();
  }
  SettingsCanvas* c() { return SettingsCanvas::instance; }
  SoundManager* s() { return SoundManager::instance; }
};

// Open stores nothing for music or effects, so this sees the defaults. Each switch is a pair of
// objects, and exactly one of the two may be active.
TEST_F(SettingsWindow, AFirstStartHasBothSwitchesOn) {
  Open();
  EXPECT_TRUE(s()->IsMusicOn());
  EXPECT_TRUE(s()->IsSFXOn());
  EXPECT_TRUE(c()->musicOn->activeSelf());
  EXPECT_FALSE(c()->musicOff->activeSelf());
  EXPECT_TRUE(c()->sfxOn->activeSelf());
  EXPECT_FALSE(c()->sfxOff->activeSelf());
}

TEST_F(SettingsWindow, SwitchesAreStoredAndReadBackOnTheNextStart) {
  Open();
  ASSERT_TRUE(Press("ShowSettings"));
  Seconds(0.4);
  ASSERT_TRUE(Press("TurnMusicOff"));
  EXPECT_FALSE(s()->IsMusicOn());
  // The fallback of -1 is neither 0 nor 1, so a key that was never written can't pass for a stored
  // switch.
  EXPECT_EQ(Stored(keys::kMusic, -1), 0);
  EXPECT_TRUE(c()->musicOff->activeSelf());
  EXPECT_FALSE(c()->musicOn->activeSelf());
  ASSERT_TRUE(Press("TurnSFXOff"));
  EXPECT_EQ(Stored(keys::kSfx, -1), 0);
  EXPECT_TRUE(c()->sfxOff->activeSelf());

  // A new run reads both back, and the window shows them.
  engine.reset();
  // Runs only once the old engine is gone. The values must survive it, since the checks below
  // expect both switches still off. StartEngine is then called directly, not through Open, so
  // nothing is stored anew between the runs.
  platform::StoredSettings::Reset();
  StartEngine();
  OpenMenu();
  EXPECT_FALSE(s()->IsMusicOn());
  EXPECT_FALSE(s()->IsSFXOn());
  EXPECT_TRUE(c()->musicOff->activeSelf());
  EXPECT_TRUE(c()->sfxOff->activeSelf());
  ASSERT_TRUE(Press("ShowSettings"));
  Seconds(0.4);
  ASSERT_TRUE(Press("TurnMusicOn"));
  ASSERT_TRUE(Press("TurnSFXOn"));
  EXPECT_EQ(Stored(keys::kMusic, -1), 1);
  EXPECT_EQ(Stored(keys::kSfx, -1), 1);
  EXPECT_TRUE(c()->musicOn->activeSelf());
  EXPECT_TRUE(c()->sfxOn->activeSelf());
}

TEST_F(SettingsWindow, MusicSwitchStopsOnlyTheMenuMusic) {
  Open();
  // Without a clip there is nothing to play, and the IsPlaying checks below would fail for a
  // reason unrelated to the switch.
  if (!s()->mainMusic.Clip()) GTEST_SKIP() << "no audio device";
  s()->PlayMainMusic();
  s()->PlayGameMusic();
  EXPECT_TRUE(s()->mainMusic.IsPlaying());
  EXPECT_TRUE(s()->gameMusic.IsPlaying());
  s()->TurnMusicOff();
  EXPECT_FALSE(s()->mainMusic.IsPlaying());
  EXPECT_TRUE(s()->gameMusic.IsPlaying());
  s()->StopGameMusic();  // ignored while music is off
  EXPECT_TRUE(s()->gameMusic.IsPlaying());
  s()->PlayMainMusic();  // likewise
  EXPECT_FALSE(s()->mainMusic.IsPlaying());
  // Switching on starts the menu music by itself: the PlayMainMusic call just before was dropped,
  // and no other follows.
  s()->TurnMusicOn();
  EXPECT_TRUE(s()->mainMusic.IsPlaying());
}

// The switch is checked when a call is made, and this holds for stops as well as plays. A sound
// begun earlier therefore outlives the switch until a stop arrives with effects on again.
TEST_F(SettingsWindow, EffectsSwitchGatesEffectsButStopsNothingRunning) {
  Open();
  if (!s()->findingOpponent.Clip()) GTEST_SKIP() << "no audio device";
  s()->PlayFindingOpponent();
  EXPECT_TRUE(s()->findingOpponent.IsPlaying());
  s()->TurnSFXOff();
  EXPECT_TRUE(s()->findingOpponent.IsPlaying());
  s()->StopFindingOpponent();  // ignored while effects are off
  EXPECT_TRUE(s()->findingOpponent.IsPlaying());
  s()->PlayButtonSound2();
  EXPECT_FALSE(s()->buttonSound2.IsPlaying());
  s()->TurnSFXOn();  // plays nothing by itself
  EXPECT_FALSE(s()->buttonSound2.IsPlaying());
  // The same call as before, now heeded because effects are on.
  s()->StopFindingOpponent();
  EXPECT_FALSE(s()->findingOpponent.IsPlaying());
  s()->PlayButtonSound2();
  EXPECT_TRUE(s()->buttonSound2.IsPlaying());
}

TEST(ShareText, CarriesTheUserNumberOrNothingAndTheStorePage) {
  const std::string store = "http://127.0.0.1:8080/store/korvish";
  std::string with = SettingsCanvas::ShareMessage(4217, store);
  EXPECT_EQ(with.find('#'), std::string::npos);
  EXPECT_NE(with.find(" 4217 "), std::string::npos);
  // The tail starts one character before the address, so this also proves that a line break comes
  // right before it and nothing after it.
  EXPECT_EQ(with.substr(with.size() - store.size() - 1), "\n" + store);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // check.
  EXPECT_EQ(with.rfind("سلام! من Korvish بازی میکنم", 0), 0u);
  // With -1 for the user number the greeting goes too, leaving just the line break and the
  // address.
  EXPECT_EQ(SettingsCanvas::ShareMessage(-1, store), "\n" + store);
}

// A sign is accepted, but the whole text must be the number: a leading space, a trailing letter or
// Persian digits refuse it. 2147483647 is the largest 32-bit value, and one more must be refused,
// not wrapped to a negative.
TEST(ReferrerNumber, OnlyADecimal32BitIntegerParses) {
  struct Row {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Row rows[] = {{"42", true, 42},        {"+7", true, 7},       {"-3", true, -3},
                      {"2147483647", true, 2147483647},               {"2147483648", false, 0},
                      {"", false, 0},          {"abc", false, 0},     {"12a", false, 0},
                      {" 12", false, 0},       {"۱۲", false, 0}};
  for (const Row& r : rows) {
    int32_t v = 0;
    EXPECT_EQ(SettingsCanvas::ParseFriendID(r.text, v), r.ok) << r.text;
    // The value is compared only after a success; what a refused text leaves in it is not part of
    // the contract.
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
}

TEST_F(SettingsWindow, LettersAsReferrerCloseTheEntryAndSendNothing) {
  Open();
  ASSERT_TRUE(Press("ShowSettings"));
  Seconds(0.4);
  // Without a back end the button hides itself; the panel opens the same way it would.
  c()->ShowAddVoucherPanel();
  EXPECT_TRUE(c()->addVoucherPanel->activeSelf());
  EXPECT_TRUE(c()->inVoucherPanel->activeSelf());
  c()->idInput->SetText("friend");
  int coins = user->currencyCount;
  ASSERT_TRUE(Press("SetVoucher"));
  EXPECT_FALSE(c()->addVoucherPanel->activeSelf());
  // Leaves time for a late answer to change the coins or the referrer flag, so the two checks
  // below don't pass merely by being early.
  Seconds(4);
  EXPECT_EQ(user->currencyCount, coins);
  EXPECT_FALSE(user->introducedBy);
}

TEST_F(SettingsWindow, AFailedCoinValueFetchHidesTheReferralButton) {
  Open();
  ASSERT_TRUE(Press("ShowSettings"));
  Seconds(4);  // nothing answers on the back end's port
  EXPECT_TRUE(Logged("Couldn't get voucher coin count!")) << ::testing::PrintToString(logLines);
  EXPECT_FALSE(c()->voucherButton->activeSelf());
  // Its caption goes with it: nothing on the window speaks of a button that is not there.
  ASSERT_NE(c()->voucherCaption, nullptr);
  EXPECT_FALSE(c()->voucherCaption->activeSelf());
}

TEST_F(SettingsWindow, APlayerWithAReferrerNeverSeesTheButton) {
  Open();
  // Set after the menu is up but before the window opens, so opening has to look at the flag
  // afresh.
  user->introducedBy = true;
  ASSERT_TRUE(Press("ShowSettings"));
  Frames(2);
  EXPECT_FALSE(c()->voucherButton->activeSelf());
  ASSERT_NE(c()->voucherCaption, nullptr);
  EXPECT_FALSE(c()->voucherCaption->activeSelf());
}

TEST_F(SettingsWindow, ShareCopiesTheInvitationAndCountsIt) {
  Open(4217);
  ASSERT_TRUE(Press("ShowSettings"));
  Seconds(0.4);
  ASSERT_TRUE(Press("Share"));
  // The expected text comes from the same function, so this checks which number and address the
  // button passes; the wording has its own test above.
  EXPECT_EQ(c()->lastShared, SettingsCanvas::ShareMessage(4217, platform::BuildSettings::Current().storePageAddress));
  auto events = QueuedEvents();
  ASSERT_FALSE(events.empty());
  // Only the newest event is compared, because starting up and opening windows may have queued
  // others before it.
  EXPECT_EQ(events.back(), "Shared_App");
}

// ---- language ------------------------------------------------------------------------------------

struct Language : MenuFixture, ::testing::WithParamInterface<const char*> {};

// Runs once per language, which is chosen before the engine starts. Labels are compared with the
// loaded language file instead of literals, so rewording a translation doesn't break the test.
TEST_P(Language, PicturesLabelsAndDigitsFollowTheBuild) {
  language = GetParam();
  bool english = language == "en";
  SetStored(keys::kTutorial, 1);
  SetStored(keys::kAlias, 1);
  StartEngine(4217);
  OpenMenu();
  const LanguageFile& file = shell::LanguageManager::instance->GetLanguageFile();
  EXPECT_EQ(shell::LanguageManager::instance->GetLogoSprite(), english ? "Logo/logo_en" : "Logo/logo_fa");
  EXPECT_EQ(shell::LanguageManager::instance->GetMarbleTutorialSprite(),
            english ? "Tutorial/marble_tutorial_en" : "Tutorial/marble_tutorial_fa");
  auto* filler = shell::StartLanguage::instance;
  ASSERT_TRUE(filler);
  EXPECT_GT(filler->filledCount, 60);
  ASSERT_TRUE(filler->Main_LogoImage->sprite);
  ASSERT_TRUE(filler->MarbleTutorial_Image->sprite);
  auto text = [&](const char* name) { return Find(name)->GetComponent<platform::Text>()->text; };
  // Both looks of a two-look button carry the same text.
  EXPECT_EQ(text("Main_OnlineButtonOn"), file.Start_Main_OnlineButton);
  EXPECT_EQ(text("Main_OnlineButtonOff"), file.Start_Main_OnlineButton);
  EXPECT_EQ(text("Main_FriendsOn"), file.Start_Main_Friends);
  EXPECT_EQ(text("Main_FriendsOff"), file.Start_Main_Friends);
  EXPECT_EQ(text("OfflineMode_CityRs"), file.Start_City_CityRs);
  EXPECT_EQ(text("OfflineMode_StartButton"), file.Start_Select_StartButton);
  EXPECT_EQ(text("Settings_ShareTitle"), file.Start_Settings_Share);
  EXPECT_EQ(text("Quit_Desc"), file.Start_Quit_Desc);
  EXPECT_FALSE(text("Quit_Desc").empty());
  // Run-time numbers in the build's digits.
  EXPECT_EQ(text("CoinText"), english ? "340" : "۳۴۰");
  EXPECT_EQ(text("UserNumber"), english ? "#4217" : "#۴۲۱۷");
  // The Persian build reads from the right: the coin counter and the first city sit there, while
  // pictures keep their own orientation.
  float coinX = Find("CoinPill")->ScreenCenter().x;
  float rashtX = Find("City_Rasht")->ScreenCenter().x;
  float esfehanX = Find("City_Esfehan")->ScreenCenter().x;
  // Comparing with the flag covers both builds in one line: in English the counter must be left of
  // 270, in Persian it must not be.
  EXPECT_EQ(coinX < 270, english);
  EXPECT_EQ(rashtX < esfehanX, english);
  // A negative horizontal scale would show the picture mirrored.
  EXPECT_GT(Find("SelectCity_4")->rect.scale.x, 0);
  user->currencyCount = 1905;
  // The test changes the count directly, so it asks for the labels to be rewritten before reading
  // them.
  scenes::StartScene::instance->UpdateCoinCounts();
  Frames(1);
  EXPECT_EQ(text("CoinText"), english ? "1905" : "۱۹۰۵");
  // The city window's fees, prizes and the progress of the designs that wins unlock.
  lobby::CityManager::instance->SetCities({{"4", "Rasht", 50, 125}, {"1", "Shiraz", 100, 250}});
  // Fee and prize differ within each city and between the two, so 50 and 125 below can only be
  // Rasht's own, each in its proper place.
  lobby::SelectCityCanvas::instance->SetCitiesTexts();
  lobby::StartLobbyController::instance->ShowSelectCity();  // Rasht preselected
  Frames(2);
  EXPECT_EQ(text("EntryCountRs"), english ? "50" : "۵۰");
  EXPECT_EQ(text("PrizeCountRs"), english ? "125" : "۱۲۵");
  EXPECT_EQ(Find("Unlockable_55")->FindDeep("UnlockText")->GetComponent<platform::Text>()->text,
            english ? "0/15" : "۰/۱۵");
}

INSTANTIATE_TEST_SUITE_P(Builds, Language, ::testing::Values("en", "fa"));

}  // namespace
