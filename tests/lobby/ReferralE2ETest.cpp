// The referral ("voucher") flow of the settings window against a real korvish-server: the coin
// value it shows, the coins credited once on both sides, and a second try that credits nothing.
#include <sys/wait.h>
#include <unistd.h>

#include "backend/InternetServices.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "shell/SettingsCanvas.h"
#include "shell/StoredKeys.h"
#include "tests/support/ServerProcess.h"
#include "tests/lobby/MenuFixture.h"

using menu_test::MenuFixture;
using shell::SettingsCanvas;
using korvish::test::ServerProcess;

namespace {

struct Referral : MenuFixture {
  std::unique_ptr<ServerProcess> server;

  void SetUp() override {
    MenuFixture::SetUp();
    server = std::make_unique<ServerProcess>(ServerProcess::OnFolder{(folder / "server").string()});
    ASSERT_TRUE(server->Start());
    ASSERT_EQ(server->Admin({"config", "set", "IntroducedBy", "150"}), 0);
  }
  void TearDown() override {
    engine.reset();
    server.reset();
    MenuFixture::TearDown();
  }

  // Registers this device with the back end and loads its record into the player state.
  int Register() {
    int id = -1;
    bool done = false;
    backend::InternetServices::instance->InitializeUserData([&](bool ok, int32_t userId) {
      done = true;
      if (ok) id = userId;
    });
    FramesUntilAnswered([&] { return done; });
    return id;
  }
  std::shared_ptr<backend::UserDataModel> Profile(int id) {
    std::shared_ptr<backend::UserDataModel> got;
    bool done = false;
    backend::InternetServices::instance->GetUserData(id, [&](bool ok, std::shared_ptr<backend::UserDataModel> m) {
      done = true;
      if (ok) got = m;
    });
    FramesUntilAnswered([&] { return done; });
    return got;
  }
  std::string AdminOutput(std::vector<std::string> args) {
    return server->AdminOutput(args);
  }
};

TEST_F(Referral, AReferrerNumberCreditsTheCoinsOnce) {
  UseDevice("referrer");
  StartEngine(0, "Mina", 0, server->BaseAddress());
  Frames(2);
  int referrer = Register();
  ASSERT_GT(referrer, 0);

  UseDevice("newcomer");
  SetStored(shell::keys::kTutorial, 1);
  SetStored(shell::keys::kAlias, 1);
  StartEngine(0, "Sara", 0, server->BaseAddress());
  Frames(2);
  int me = Register();
  ASSERT_GT(me, 0);
  ASSERT_NE(me, referrer);
  auto before = Profile(me);
  ASSERT_TRUE(before);
  user->userID = me;
  user->currencyCount = before->currencyCount;
  OpenMenu();

  ASSERT_TRUE(Press("ShowSettings"));
  SettingsCanvas* c = SettingsCanvas::instance;
  ASSERT_TRUE(FramesUntilAnswered([&] { return c->voucherCoinCount != -1; }));
  EXPECT_EQ(c->voucherCoinCount, 150);
  EXPECT_EQ(c->voucherCoinCountText->text, "150");
  ASSERT_TRUE(c->voucherButton->activeSelf());
  ASSERT_TRUE(Press("ShowAddVoucherPanel"));
  c->idInput->SetText(std::to_string(referrer));
  ASSERT_TRUE(Press("SetVoucher"));
  ASSERT_TRUE(FramesUntilAnswered([&] { return c->doneVoucherPanel->activeSelf(); }));
  EXPECT_EQ(user->currencyCount, before->currencyCount + 150);
  EXPECT_EQ(Find("CoinText")->GetComponent<platform::Text>()->text, std::to_string(before->currencyCount + 150));
  EXPECT_FALSE(c->voucherButton->activeSelf());
  EXPECT_FALSE(c->inVoucherPanel->activeSelf());
  auto events = QueuedEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), "Used_Voucher"), 1);
  // The thank-you note goes after three seconds; the button stays hidden.
  Seconds(2.9);
  EXPECT_TRUE(c->addVoucherPanel->activeSelf());
  Seconds(0.2);
  EXPECT_FALSE(c->addVoucherPanel->activeSelf());
  EXPECT_FALSE(c->voucherButton->activeSelf());

  auto after = Profile(me);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->currencyCount, before->currencyCount + 150);

  // A second referrer is refused: the panel closes and no coin moves on either side.
  c->ShowAddVoucherPanel();
  c->idInput->SetText(std::to_string(referrer));
  ASSERT_TRUE(Press("SetVoucher"));
  ASSERT_TRUE(FramesUntilAnswered([&] { return !c->addVoucherPanel->activeSelf(); }));
  Seconds(1);
  EXPECT_EQ(user->currencyCount, before->currencyCount + 150);
  auto again = Profile(me);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->currencyCount, before->currencyCount + 150);
  // One voucher event in all, as the server counts them once the queue has gone out.
  auto* q = lobby::AnalyticsManager::instance->queue();
  ASSERT_TRUE(FramesUntilAnswered([&] { return q->Pending().empty() && !q->HasInFlight(); }));
  EXPECT_NE(AdminOutput({"analytics"}).find("Used_Voucher 1\n"), std::string::npos);

  // Reopened, the window knows the player has a referrer.
  ASSERT_TRUE(Press("HideSettings"));
  Seconds(0.5);
  ASSERT_TRUE(Press("ShowSettings"));
  Frames(2);
  EXPECT_FALSE(c->voucherButton->activeSelf());
}

}  // namespace
