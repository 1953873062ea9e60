// The fillers bind labels by object name: a family's table for texts that several labels share,
// else the family prefix plus the name. Labels of inactive windows are filled too.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/ui/Build.h"
#include "platform/ui/Text.h"
#include "shell/LanguageFillers.h"

using namespace platform;

namespace {

// The tests build labels in a real engine without rendering, run a filler over an object tree and
// compare what the labels then show. SetUp gives every text of the language record a value made
// from its member's name, so a label's text reveals which member it was bound to. Labels start
// with the text \"built\", which tells an untouched label from a filled one.
struct Fillers : ::testing::Test {
  std::unique_ptr<Engine> engine;
  GameObject* root = nullptr;
  LanguageFile file;
  void SetUp() override {
    EngineConfig cfg;
    cfg.render = false;
    engine = std::make_unique<Engine>(cfg);
    root = engine->scenes().persistentScene().CreateObject("Root");
    for (const auto& m : LanguageFileMembers()) file.*m.field = "<" + std::string(m.name) + ">";
  }
  Text* Label(GameObject* parent, const std::string& name) {
    return ui::Label(parent, name, "built", {0, 0}, {0, 0}, {10, 10});
  }
};

TEST_F(Fillers, TheResultScreensPanelsShareTheirTexts) {
  struct Row {
    const char* label;
    const char* member;
  };
  // The first ten labels share members between panels and differ from prefix plus name, so the
  // table must supply them. The last two follow the rule: Quit_OfflineText becomes
  // Game_Quit_OfflineText.
  const Row rows[] = {
      {"WinWindow_WinPanelWin", "Game_WinWindow_Win"},        {"WinWindow_WinPanelLose", "Game_WinWindow_Lose"},
      {"WinWindow_LosePanelWin", "Game_WinWindow_Win"},       {"WinWindow_LosePanelLose", "Game_WinWindow_Lose"},
      {"WinWindow_DrawPanelDraw", "Game_WinWindow_Draw"},     {"WinWindow_WinPanelYourCoin", "Game_WinWindow_YourCoin"},
      {"WinWindow_LosePanelYourCoin", "Game_WinWindow_YourCoin"},
      {"WinWindow_DrawPanelYourCoin", "Game_WinWindow_YourCoin"},
      {"WinWindow_WinPanelYourReward", "Game_WinWindow_YourReward"},
      {"WinWindow_DrawPanelYourReward", "Game_WinWindow_YourReward"},
      {"WinWindow_ContinueButton", "Game_WinWindow_ContinueButton"},
      {"Quit_OfflineText", "Game_Quit_OfflineText"},
  };
  GameObject* hidden = ui::Fill(root, "ResultWindow");
  std::vector<Text*> labels;
  for (const Row& r : rows) labels.push_back(Label(hidden, r.label));
  // No member matches this name, so the label must keep its text and stay out of the count.
  Text* other = Label(hidden, "Timer");
  hidden->SetActive(false);
  // The result counts filled labels, not distinct members: twelve here, although several share a
  // text. They are found although their parent is inactive.
  EXPECT_EQ(shell::FillLabels(root, file, "Game_", shell::GameLabelTable()), int(std::size(rows)));
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i]->text, "<" + std::string(rows[i].member) + ">");
  EXPECT_EQ(other->text, "built");
}

TEST_F(Fillers, StartAndShopFamiliesBindTheirOwnMembers) {
  struct Row {
    const char* label;
    const char* member;
  };
  // Shop_LowCoinTitle takes a member outside the Start_ family, which the prefix could never
  // reach, while Update_Desc needs only the prefix.
  const Row start[] = {{"Main_OnlineButtonOn", "Start_Main_OnlineButton"},
                       {"Main_OnlineButtonOff", "Start_Main_OnlineButton"},
                       {"Select_DetailCityEs", "Start_City_CityEs"},
                       {"SelectFriends_EntryHz", "Start_Select_Entry"},
                       {"Leaderboard_TotalMyRank", "Start_Leaderboard_MyRank"},
                       {"Settings_ShareTitle", "Start_Settings_Share"},
                       {"Shop_LowCoinTitle", "Shop_LowCoin_Title"},
                       {"Update_Desc", "Start_Update_Desc"}};
  std::vector<Text*> labels;
  for (const Row& r : start) labels.push_back(Label(root, r.label));
  EXPECT_EQ(shell::FillLabels(root, file, "Start_", shell::StartLabelTable()), int(std::size(start)));
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i]->text, "<" + std::string(start[i].member) + ">");

  // The shop is a separate object beside root, so the labels made above lie outside the tree being
  // filled and the count is 3.
  GameObject* shop = engine->scenes().persistentScene().CreateObject("Shop");
  Text* on = Label(shop, "Main_MarbleTabOn");
  Text* off = Label(shop, "Main_MarbleTabOff");
  Text* rare = Label(shop, "Main_MarbleRare");
  EXPECT_EQ(shell::FillLabels(shop, file, "Shop_", shell::ShopLabelTable()), 3);
  EXPECT_EQ(on->text, "<Shop_Main_MarbleTab>");
  EXPECT_EQ(off->text, on->text);
  EXPECT_EQ(rare->text, "<Shop_Main_MarbleRare>");
}

TEST_F(Fillers, AMemberMissingFromTheFileLeavesItsLabelEmpty) {
  file.Start_Quit_Desc.clear();
  Text* t = Label(root, "Quit_Desc");
  shell::FillLabels(root, file, "Start_", shell::StartLabelTable());
  // The empty text replaces \"built\", so a missing text shows as a blank label and not as what
  // the label was built with.
  EXPECT_EQ(t->text, "");
}

}  // namespace
