// The main menu: the back key on every open window, the window bookkeeping of the Show and Hide
// operations, and the first-run dialogs over the combinations of stored settings and player.
#include "tests/lobby/MenuFixture.h"

#include "backend/DataManager.h"
#include "backend/UserManager.h"
#include "lobby/online/SelectCityFriendsCanvas.h"
#include "progression/ProfileCanvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toast.h"
#include "shell/StoredKeys.h"

using namespace lobby;
using menu_test::MenuFixture;
namespace keys = shell::keys;

namespace {

// Checks that the menu's record of the open window, the panels on screen, the dimming and the
// queued analytics events agree. The tests start the engine, open the menu, press buttons or call
// StartLobbyController, and let virtual time pass so that panels finish fading before they are
// looked at. Stored settings decide which first-run dialogs appear, so they are written before the
// engine starts. MainMenu stores those of a returning player, while the first-run tests use the
// bare fixture and store what their case needs.
struct MainMenu : MenuFixture {
  void SetUp() override {
    MenuFixture::SetUp();
    // A returning player: no first-run dialog gets in the way.
    SetStored(keys::kTutorial, 1);
    SetStored(keys::kAlias, 1);
  }
};

// One step of the back key: the record before the press, the record expected after it, and the
// panels that must change with it.
struct BackRow {
  StartWindowType open;
  StartWindowType after;
  // The window whose panel the back key closes (or opens, for the bare menu); empty for none.
  const char* windowClosed;
  // When set, the loop also calls HideQuit afterwards, so this field fits no window but the quit
  // dialog without a change there.
  const char* windowOpened;
};

// Most rows lead back to Nothing. The exceptions are the bare menu, which opens the quit dialog,
// LowCoin, which returns to the city window beneath it, and Tutorial and BackNotAllowed, which
// stay as they are.
TEST_F(MainMenu, BackKeyActsOnTheOpenWindowAsTheTableSays) {
  const BackRow rows[] = {
      {Nothing, Quit, nullptr, "QuitCanvas"},
      {Searching, Nothing, nullptr, nullptr},
      {SelectCity, Nothing, nullptr, nullptr},
      {OfflineMode, Nothing, "OfflineModeCanvas", nullptr},
      {Profile, Nothing, nullptr, nullptr},
      {Leaderboard, Nothing, nullptr, nullptr},
      {Settings, Nothing, "SettingsCanvas", nullptr},
      {Tutorial, Tutorial, nullptr, nullptr},
      {BackNotAllowed, BackNotAllowed, nullptr, nullptr},
      {Quit, Nothing, "QuitCanvas", nullptr},
      {Friends, Nothing, nullptr, nullptr},
      {SelectCityFriends, Nothing, nullptr, nullptr},
      {StartWindowType::Update, Nothing, "UpdateCanvas", nullptr},
      {LowCoin, SelectCity, nullptr, nullptr},
  };
  StartEngine();
  OpenMenu();
  auto* ctl = StartLobbyController::instance;
  for (const BackRow& row : rows) {
    SCOPED_TRACE(StartWindowTypeName(row.open));
    // Open the row's window the way the menu does, where the window is in this scene.
    if (row.open == OfflineMode) ctl->ShowOfflineMode();
    if (row.open == Settings) ctl->ShowSettings();
    if (row.open == Quit) ctl->ShowQuit();
    if (row.open == StartWindowType::Update) ctl->ShowUpdate();
    Seconds(0.5);
    // Forces the record for rows whose window was not opened above, such as Profile or Friends.
    // For those rows only the change of the record is checked, as no panel is up.
    scenes::StartScene::instance->currentStartWindow = row.open;
    if (row.windowClosed) {
      ASSERT_TRUE(WindowUp(row.windowClosed));
    }
    Back();
    EXPECT_EQ(Window(), row.after);
    if (row.windowClosed) {
      EXPECT_FALSE(WindowUp(row.windowClosed));
    }
    if (row.windowOpened) {
      EXPECT_TRUE(WindowUp(row.windowOpened));
    }
    Seconds(0.5);
    // Back to the bare menu for the next row.
    if (row.windowOpened) ctl->HideQuit();
    Seconds(0.5);
    // The dimming has to be gone only where the row ends at Nothing; the other rows are not
    // checked for it.
    EXPECT_FALSE(Dimmed() && row.after == Nothing);
  }
}

TEST_F(MainMenu, AWindowClosedByItsOwnButtonNeedsOneMoreBackPress) {
  StartEngine();
  OpenMenu();
  ASSERT_TRUE(Press("ShowOfflineMode"));
  Seconds(0.5);
  EXPECT_EQ(Window(), OfflineMode);
  ASSERT_TRUE(Press("HideOfflineMode"));
  Seconds(0.5);
  EXPECT_FALSE(WindowUp("OfflineModeCanvas"));
  EXPECT_EQ(Window(), OfflineMode);  // the close button leaves the record as it was
  // This press finds the leftover OfflineMode record and merely resets it to Nothing. The quit
  // dialog must not open until the next press.
  Back();
  Seconds(0.5);
  EXPECT_EQ(Window(), Nothing);
  EXPECT_FALSE(WindowUp("QuitCanvas"));
  Back();
  Seconds(0.5);
  EXPECT_EQ(Window(), Quit);
  EXPECT_TRUE(WindowUp("QuitCanvas"));
  EXPECT_TRUE(Dimmed());
  // On the quit dialog the back key closes it again and does not leave the game.
  Back();
  Seconds(0.5);
  EXPECT_EQ(Window(), Nothing);
  EXPECT_FALSE(WindowUp("QuitCanvas"));
  EXPECT_FALSE(Dimmed());
}

TEST_F(MainMenu, WindowsRecordThemselvesAndDimTheMenu) {
  StartEngine();
  OpenMenu();
  auto* ctl = StartLobbyController::instance;
  // Shown and hidden are the records after opening and after closing. Settings, OfflineMode and
  // SelectCity keep their own record when closed by their hide method, LowCoin goes back to
  // SelectCity, and the others return to Nothing.
  struct Op {
    void (StartLobbyController::*show)();
    void (StartLobbyController::*hide)();
    StartWindowType shown;
    StartWindowType hidden;
    bool dims;
  };
  const Op ops[] = {
      {&StartLobbyController::ShowSettings, &StartLobbyController::HideSettings, Settings, Settings, true},
      {&StartLobbyController::ShowOfflineMode, &StartLobbyController::HideOfflineMode, OfflineMode, OfflineMode, true},
      {&StartLobbyController::ShowTutorial, &StartLobbyController::HideTutorial, BackNotAllowed, Nothing, true},
      {&StartLobbyController::ShowMarbleTutorial, &StartLobbyController::HideMarbleTutorial, BackNotAllowed, Nothing,
       true},
      {&StartLobbyController::ShowRateCanvas, &StartLobbyController::HideRateCanvas, BackNotAllowed, Nothing, true},
      {&StartLobbyController::ShowQuit, &StartLobbyController::HideQuit, Quit, Nothing, true},
      {&StartLobbyController::ShowUpdate, &StartLobbyController::HideUpdate, StartWindowType::Update, Nothing, true},
      {&StartLobbyController::ShowSelectCity, &StartLobbyController::HideSelectCity, SelectCity, SelectCity, true},
      {&StartLobbyController::ShowLowCoin, &StartLobbyController::HideLowCoin, LowCoin, SelectCity, false},
  };
  auto* sound = shell::SoundManager::instance;
  for (const Op& op : ops) {
    // Read anew for each row, so showing must add exactly one sound and hiding exactly one more,
    // whatever was played before.
    int played = sound->effectsPlayed;
    (ctl->*op.show)();
    EXPECT_EQ(sound->effectsPlayed, played + 1);  // button sound 2, once
    Seconds(0.4);
    EXPECT_EQ(Window(), op.shown);
    EXPECT_EQ(Dimmed(), op.dims);
    (ctl->*op.hide)();
    EXPECT_EQ(sound->effectsPlayed, played + 2);
    Seconds(0.4);
    EXPECT_EQ(Window(), op.hidden);
    EXPECT_FALSE(Dimmed());
    // Some hide methods leave a record other than Nothing. Clearing it starts the next row from
    // the bare menu.
    scenes::StartScene::instance->currentStartWindow = Nothing;
  }
  // No line here stores this key: showing and hiding the marble tutorial in the table above has
  // set it.
  EXPECT_EQ(Stored(keys::kMarbleTutorial), 1);
  // The friend's city window opens silently and leaves the dimming as it was.
  int played = sound->effectsPlayed;
  ctl->ShowSelectCityFriends(77);
  EXPECT_EQ(sound->effectsPlayed, played);
  EXPECT_EQ(Window(), SelectCityFriends);
  // A single frame, because the failed fetch of the friend's coins soon closes the window and
  // would make the check pointless.
  Frames(1);
  EXPECT_FALSE(Dimmed());
  // Without a back end the friend's coins cannot be fetched: the window closes again.
  Seconds(0.4);
  EXPECT_EQ(Window(), Nothing);
  EXPECT_FALSE(lobby::SelectCityFriendsCanvas::instance->isOpen);
}

TEST_F(MainMenu, TheBackKeyWaitsWhileTheTutorialOrAPromptIsUp) {
  StartEngine();
  OpenMenu();
  StartLobbyController::instance->ShowTutorial();
  Seconds(0.4);
  // Pressed three times to show that repeated presses do not wear the block down or bring up the
  // quit dialog.
  for (int i = 0; i < 3; ++i) Back();
  EXPECT_EQ(Window(), BackNotAllowed);
  EXPECT_TRUE(WindowUp("TutorialCanvas"));
  EXPECT_FALSE(WindowUp("QuitCanvas"));
}

// ---- first run ---------------------------------------------------------------------------------

struct FirstRunCase {
  // 1 means the key is stored as 1 before the start; 0 means it is not written at all, as on a
  // first run.
  int tutorial, alias, rate;
  // True gives the player the fixed guest alias, without which the alias prompt does not open by
  // itself.
  bool guestAlias;
  // With -1 the alias prompt stays away even for a guest, both at the start and after the
  // tutorial.
  int userID;
  // The rating prompt starts at 5 matches: the row with 4 does not show it, the row with 5 does.
  int matchCount;
  bool tutorialShown, aliasShown, rateShown;
  bool aliasAfterTutorial;  // the alias prompt opens when the tutorial closes
};

// Built on MenuFixture and not on MainMenu, whose SetUp would already have stored the tutorial and
// alias keys.
struct FirstRun : MenuFixture, ::testing::WithParamInterface<FirstRunCase> {};

// The tutorial opens when its key is missing. The alias prompt needs a stored tutorial key, a
// missing alias key, the guest alias and a user id other than -1; if the tutorial is up, it waits
// until that closes. The rating prompt depends on the match count and its own key alone, so it can
// be up together with either of the others.
TEST_P(FirstRun, OpensTheDialogsTheStoredSettingsAndThePlayerCallFor) {
  const FirstRunCase& c = GetParam();
  if (c.tutorial) SetStored(keys::kTutorial, 1);
  if (c.alias) SetStored(keys::kAlias, 1);
  if (c.rate) SetStored(keys::kRateCanvas, 1);
  StartEngine(c.userID, c.guestAlias ? "مهمان" : "Mina", c.matchCount);
  OpenMenu();
  Seconds(0.5);
  EXPECT_EQ(WindowUp("TutorialCanvas"), c.tutorialShown);
  EXPECT_EQ(WindowUp("AliasCanvas"), c.aliasShown);
  EXPECT_EQ(WindowUp("RateCanvas"), c.rateShown);
  // Whichever dialog is up, alone or with another, the back key must be blocked.
  if (c.tutorialShown || c.aliasShown || c.rateShown) {
    EXPECT_EQ(Window(), BackNotAllowed);
  }
  auto events = QueuedEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), "Tutorial_Started"), c.tutorialShown ? 1 : 0);
  if (c.tutorialShown) {
    // Through the four pages to the end.
    for (const char* b : {"Panel1to2", "Panel2to3", "Panel3to4", "TutorialDone"}) ASSERT_TRUE(Press(b)) << b;
    Seconds(0.5);
    EXPECT_FALSE(WindowUp("TutorialCanvas"));
    EXPECT_EQ(WindowUp("AliasCanvas"), c.aliasAfterTutorial);
    EXPECT_EQ(Stored(keys::kTutorial), 1);
    if (c.aliasAfterTutorial) {
      // The prompt has just opened and no button in it was pressed, yet the key is already stored:
      // opening the prompt is what uses it up.
      EXPECT_EQ(Stored(keys::kAlias), 1);
    }
  }
}

// Neighbouring rows mostly differ in one condition, so a failing row points at the rule that
// broke. The fourth row has the tutorial and the rating prompt up together, and the last shows
// that a missing tutorial key opens the tutorial even when the other two keys are stored.
INSTANTIATE_TEST_SUITE_P(
    Combinations, FirstRun,
    ::testing::Values(
        // tut alias rate guest  id  matches | tutorial alias rate | alias after the tutorial
        FirstRunCase{0, 0, 0, true, 5, 0, true, false, false, true},
        FirstRunCase{0, 0, 0, false, 5, 0, true, false, false, false},
        FirstRunCase{0, 0, 0, true, -1, 0, true, false, false, false},
        FirstRunCase{0, 0, 0, true, 5, 5, true, false, true, true},
        FirstRunCase{1, 0, 0, true, 5, 0, false, true, false, false},
        FirstRunCase{1, 0, 0, true, -1, 0, false, false, false, false},
        FirstRunCase{1, 0, 0, false, 5, 0, false, false, false, false},
        FirstRunCase{1, 1, 0, true, 5, 0, false, false, false, false},
        FirstRunCase{1, 0, 0, true, 5, 7, false, true, true, false},
        FirstRunCase{1, 1, 0, false, 5, 4, false, false, false, false},
        FirstRunCase{1, 1, 0, false, 5, 5, false, false, true, false},
        FirstRunCase{1, 1, 1, false, 5, 9, false, false, false, false},
        FirstRunCase{0, 1, 1, true, 5, 9, true, false, false, false}));

// Uses the bare fixture because the tutorial has to open by itself the first time. The alias key
// is stored so that no alias prompt follows the tutorial and gets in the way of the second pass.
TEST_F(MenuFixture, FinishingTheTutorialAgainSendsNoSecondEvent) {
  SetStored(shell::keys::kAlias, 1);
  StartEngine();
  OpenMenu();
  for (const char* b : {"Panel1to2", "Panel2to3", "Panel3to4", "TutorialDone"}) ASSERT_TRUE(Press(b));
  Seconds(0.5);
  ASSERT_TRUE(Press("ShowTutorial"));
  Seconds(0.5);
  EXPECT_TRUE(WindowUp("TutorialCanvas"));
  // The first pass ended on the last page, so this checks that reopening starts again from the
  // first one.
  EXPECT_EQ(Find("Panel1")->activeSelf(), true);
  for (const char* b : {"Panel1to2", "Panel2to1", "Panel1to2", "Panel2to3", "Panel3to4", "TutorialDone"})
    ASSERT_TRUE(Press(b)) << b;
  auto events = QueuedEvents();
  // The counts cover both passes: the one started and the one finished event come from the first,
  // and the replay adds neither.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Tutorial_Finished"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "Tutorial_Started"), 1);
}

TEST_F(MenuFixture, TheAliasPromptSavesOrPutsOffAndSaysWhich) {
  SetStored(shell::keys::kTutorial, 1);
  StartEngine(12, "مهمان");
  OpenMenu();
  Seconds(0.4);
  ASSERT_TRUE(WindowUp("AliasCanvas"));
  // Saving with an empty input keeps the alias but still closes the prompt.
  ASSERT_TRUE(Press("ChangeAliasDone"));
  Seconds(0.4);
  EXPECT_FALSE(WindowUp("AliasCanvas"));
  EXPECT_EQ(user->alias, "مهمان");
  EXPECT_EQ(Window(), Nothing);
  EXPECT_FALSE(Dimmed());
  const auto& q = lobby::AnalyticsManager::instance->queue()->Pending();
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q.back().name, "AliasChange_DidSet");
  ASSERT_EQ(q.back().parameters.size(), 2u);
  EXPECT_EQ(q.back().parameters[0].name, "user_id");
  EXPECT_EQ(std::get<int64_t>(q.back().parameters[0].value), 12);
  // "True" although the input was empty and the alias did not change: the parameter tells which
  // button closed the prompt, not whether a new name was stored.
  EXPECT_EQ(std::get<std::string>(q.back().parameters[1].value), "True");

  // Called directly, since the prompt has been shown once and does not come up again by itself.
  StartLobbyController::instance->ShowAlias();
  Seconds(0.4);
  ASSERT_TRUE(Press("HideAlias"));
  EXPECT_EQ(std::get<std::string>(lobby::AnalyticsManager::instance->queue()->Pending().back().parameters[1].value),
            "False");
}

}  // namespace

namespace {

// A panel that is fading out is still active, so activeSelf cannot tell whether it takes touches;
// blocksRaycasts has to go off as soon as the hiding starts.
TEST_F(MainMenu, AWindowTakesTouchesOnlyWhileItIsUp) {
  StartEngine();
  OpenMenu();
  platform::GameObject* panel = Find("OfflineModeCanvas")->Find("Panel");
  auto* group = panel->GetComponent<platform::CanvasGroup>();
  ASSERT_TRUE(group);
  StartLobbyController::instance->ShowOfflineMode();
  Seconds(0.5);
  EXPECT_TRUE(group->blocksRaycasts);
  StartLobbyController::instance->HideOfflineMode();
  Frames(2);  // fading out: touches go through to the menu
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_FALSE(group->blocksRaycasts);
}

TEST_F(MainMenu, MatchEventsNameTheOpponentOfOnlineMatchesOnly) {
  StartEngine();
  struct Row {
    backend::GameMode mode;
    bool friends;
    // Empty when the mode has no opponent to report. The friends flag matters for Online alone:
    // LocalAI with the flag set still gives nothing, and FakeOnline with it still gives Bot.
    std::optional<MatchOpponent> want;
  };
  const Row rows[] = {{backend::LocalPVP, false, std::nullopt}, {backend::LocalAI, true, std::nullopt},
                      {backend::Online, false, Random},         {backend::Online, true, Friend},
                      {backend::FakeOnline, true, Bot}};
  for (const Row& r : rows) {
    user->currentMode = r.mode;
    EXPECT_EQ(AnalyticsManager::OpponentOfCurrentMatch(r.friends), r.want) << r.mode;
  }
  Frames(1);
  user->userID = -1;
  // The start event takes its city from the city manager's current map, while the opponent is
  // passed in by the caller.
  lobby::CityManager::instance->currentMap = "3";
  AnalyticsManager::instance->SendStartMatchEvent(Bot);
  const auto& e = AnalyticsManager::instance->queue()->Pending().back();
  EXPECT_EQ(e.name, "Match_Started");
  ASSERT_EQ(e.parameters.size(), 3u);
  // A player without an account is reported as -1; the event is neither held back nor sent without
  // the id.
  EXPECT_EQ(std::get<int64_t>(e.parameters[0].value), -1);
  EXPECT_EQ(e.parameters[1].name, "city_id");
  EXPECT_EQ(std::get<std::string>(e.parameters[1].value), "3");
  EXPECT_EQ(e.parameters[2].name, "match_opponent");
  EXPECT_EQ(std::get<std::string>(e.parameters[2].value), "Bot");
  AnalyticsManager::instance->SendUnlockedAvatarEvent(41);
  const auto& u = AnalyticsManager::instance->queue()->Pending().back();
  // The number passed in, 41, travels under the name "coin_pack_id", the name this event's second
  // parameter must keep.
  EXPECT_EQ(u.parameters[1].name, "coin_pack_id");
  EXPECT_EQ(std::get<int64_t>(u.parameters[1].value), 41);
}

// The small offline mark under the coins follows whether this run's start reached the back end.
TEST_F(MainMenu, TheOfflineMarkShowsOnlyWhileTheBackEndIsAway) {
  StartEngine();
  // Added before OpenMenu, so the start's attempt to reach the back end has been made by the time
  // the mark is checked.
  auto* data = managers->AddComponent<backend::DataManager>();
  OpenMenu();
  Seconds(2);  // the start settles: nothing listens on the back end's port
  platform::GameObject* mark = Find("OfflineMark");
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(data->backEndContact, backend::DataManager::BackEndContact::Away);
  EXPECT_TRUE(mark->activeInHierarchy());
  auto* text = mark->GetComponentInChildren<platform::Text>(true);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "Offline");
  using Contact = backend::DataManager::BackEndContact;
  // Away comes last on purpose: the mark has been off for Reached and Unknown by then, so the row
  // proves that it comes back and was not just left on. Unknown must not show it, as nothing has
  // failed yet.
  for (Contact c : {Contact::Reached, Contact::Unknown, Contact::Away}) {
    data->backEndContact = c;
    Frames(1);
    EXPECT_EQ(mark->activeSelf(), c == Contact::Away);
  }
}

// Offline, a tap on an entry that needs the back end says so and opens nothing; with the back end
// reached the same taps reach the entries again.
TEST_F(MainMenu, OfflineATapOnAnEntryThatNeedsTheBackEndSaysSo) {
  StartEngine();
  auto* data = managers->AddComponent<backend::DataManager>();
  OpenMenu();
  Seconds(2);  // nothing listens on the back end's port
  ASSERT_EQ(data->backEndContact, backend::DataManager::BackEndContact::Away);
  const char* cells[] = {"ShowFriendsCell", "ShowLeaderboardCell", "LoadShopPageCell", "ShowDailyRewardCell"};
  for (const char* cell : cells) {
    SCOPED_TRACE(cell);
    platform::GameObject* o = Find(cell);
    ASSERT_NE(o, nullptr);
    // Hides the toast of the previous cell, so that an active toast afterwards must come from this
    // tap. Before the first tap there may be no toast at all, hence the null test.
    if (platform::Toast::instance) platform::Toast::instance->gameObject()->SetActive(false);
    const platform::Vec2 at = o->ScreenCenter();
    // Presses and releases at the cell's centre through the engine's input instead of using Press,
    // so the touch has to find its target on screen as a real one does.
    engine->input().PointerDown(at);
    engine->input().PointerUp(at);
    Frames(2);
    ASSERT_NE(platform::Toast::instance, nullptr);
    EXPECT_TRUE(platform::Toast::instance->gameObject()->activeSelf());
    EXPECT_EQ(platform::Toast::instance->label->text, "Not available offline");
    EXPECT_EQ(Window(), Nothing);
    EXPECT_FALSE(Dimmed());
    // Catches an entry that opens a scene of its own, which the window record and the dimming
    // would not show.
    EXPECT_EQ(engine->scenes().OpenSceneNames().size(), 1u);
    Seconds(0.5);
  }
  data->backEndContact = backend::DataManager::BackEndContact::Reached;
  Frames(1);
  // The toast of the last offline tap may still be up and would make the closing check fail.
  platform::Toast::instance->gameObject()->SetActive(false);
  const platform::Vec2 at = Find("ShowLeaderboardCell")->ScreenCenter();
  engine->input().PointerDown(at);
  engine->input().PointerUp(at);
  Frames(2);
  EXPECT_EQ(Window(), Leaderboard);
  EXPECT_FALSE(platform::Toast::instance->gameObject()->activeSelf());
}

// The alias on the menu and in the profile: the fixed guest alias through the language file, a
// long one shortened with an ellipsis to its label, any other as written; the stored value stays.
TEST_F(MainMenu, TheAliasLabelsShowFixedNamesInTheLanguageAndShortenLongOnes) {
  // The first row goes through the language file, the second is shown as written, and the third,
  // 52 letters long, is too wide for its label.
  struct Case {
    std::string stored;
    std::string shown;  // empty: shortened, ending in "…"
  };
  const Case cases[] = {{"مهمان", "Guest"}, {"Mina", "Mina"}, {"AbcdefghijklmnopqrstuvwxyzAbcdefghijklmnopqrstuvwxyz", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    StartEngine(12, c.stored);
    OpenMenu();
    progression::ProfileCanvas::instance->ShowProfile();
    Seconds(0.5);
    for (const char* label : {"AliasText", "ProfileAlias"}) {
      SCOPED_TRACE(label);
      platform::GameObject* o = Find(label);
      ASSERT_NE(o, nullptr);
      const std::string& text = o->GetComponent<platform::Text>()->text;
      if (c.shown.empty()) {
        // The ellipsis takes three bytes in UTF-8, so a size above 3 means that at least part of
        // the name is left in front of it.
        ASSERT_GT(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 3), "…");
        // Sizes are in bytes: the 52 letters must shrink to at most 51 bytes with the three of the
        // ellipsis counted in.
        EXPECT_LT(text.size(), c.stored.size());
      } else {
        EXPECT_EQ(text, c.shown);
      }
    }
    // Translating and shortening belong to the labels; the alias held by the user manager must
    // come through unchanged.
    EXPECT_EQ(backend::UserManager::instance->alias, c.stored);
    // Ends this run's engine so that the next row can call StartEngine with another alias, without
    // a full TearDown and SetUp.
    engine.reset();
  }
}

}  // namespace
