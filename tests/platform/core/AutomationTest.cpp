/*
 * Feeds JSON request lines straight into an AutomationServer and checks both the reply and what
 * really happened in the engine. The fixture registers a small Menu scene, loads it, runs frames
 * until its objects can be found, and then builds the server on that engine. Requests travel
 * through Ask to Handle without a socket; their effects are read back from the tap counter, the
 * list's position, the frame count and the quit flag. A separate server tests which addresses may
 * be listened on. The BuildSettings tests at the end need no engine: they parse settings text and
 * derive the service addresses from one origin.
 */
#include <gtest/gtest.h>

#include "tests/support/EngineFixture.h"
#include "platform/app/AutomationServer.h"
#include "platform/app/BuildSettings.h"
#include "platform/app/StateRegistry.h"
#include "platform/ui/Build.h"
#include "platform/ui/ScrollList.h"

using namespace platform;
using nlohmann::json;

namespace {

class AutomationTest : public korvish::test::EngineFixture {
 protected:
  void SetUp() override {
    korvish::test::EngineFixture::SetUp();
    // The builder runs when the scene is loaded, not here, so list stays null until the frames
    // below have run. It lays out four spots on a 540×960 screen: a button in the centre, a
    // disabled one and the list at the top left, and a covered one at the bottom right.
    engine->scenes().Register("Menu", [this](Scene& s) {
      GameObject* root = ui::Canvas(s, "Canvas");
      ui::MakeButton(root, "ShowOfflineMode", "Offline", {0.5f, 0.5f}, {0, 0}, {200, 80}, Color::White(),
                     [this] { ++taps; });
      Button* off = ui::MakeButton(root, "Disabled", "No", {0, 0}, {0, 0}, {50, 50}, Color::White(), [this] { ++taps; });
      off->interactable = false;
      GameObject* cover = ui::Node(root, "Cover", {1, 1}, {0, 0}, {100, 100});
      ui::MakeButton(cover->parent(), "Under", "", {1, 1}, {0, 0}, {50, 50}, Color::White());
      // Fully transparent, yet it still takes the hit: a tap aimed at Under has to be refused
      // although nothing visible lies over it.
      ui::AddImage(cover, Color::Clear());
      // Under was made after Cover and would sit above it; moving Cover last puts its 100×100 area
      // over the whole 50×50 button.
      cover->SetAsLastSibling();
      // A list taller than its view at the top left: 20 rows of 60 in a view of 300.
      GameObject* view = ui::Node(root, "List", {0, 0}, {0, 0}, {200, 300});
      view->rect.pivot = {0, 0};
      list = view->AddComponent<ScrollList>();
      // Without spacing and padding the content is exactly 20 × 60 = 1200 high, which the scroll
      // figures in the drag test depend on.
      list->spacing = 0;
      list->padding = 0;
      for (int i = 0; i < 20; ++i) ui::AddImage(ui::Node(list->content, "Row" + std::to_string(i), {0, 0}, {0, 0}, {200, 60}), Color::White());
    });
    engine->scenes().LoadSceneAsync("Menu");
    // The load is asynchronous, so frames must pass before paths such as
    // Menu/Canvas/ShowOfflineMode lead to objects.
    Frames(2);
    server = std::make_unique<AutomationServer>(*engine);
  }
  json Ask(const std::string& line) { return server->Handle(line); }
  // Raised by both ShowOfflineMode and Disabled, so a press that wrongly reaches the disabled
  // button shows up here too.
  int taps = 0;
  ScrollList* list = nullptr;
  std::unique_ptr<AutomationServer> server;
};

// One server takes the whole table in turn, so a bad line must not stop it from answering the
// next. The entries cover text that is not JSON, JSON of the wrong shape, missing or mistyped
// members, paths that lead nowhere and numbers out of range: a drag of 0 seconds or a wheel of
// 1000 notches is refused, while the drag test shows -40 notches accepted.
TEST_F(AutomationTest, BadRequestsGetAnErrorAndChangeNothing) {
  for (const char* bad : {"not json", "[1,2]", "{}", R"({"op":42})", R"({"op":"fly"})",
                          R"({"op":"find"})", R"({"op":"find","path":"Menu/Nope"})", R"({"op":"tap","path":"Nope"})",
                          R"({"op":"tapAt","x":"a"})", R"({"op":"key","key":"home"})",
                          R"({"op":"advance","seconds":-1})", R"({"op":"advance","seconds":"1"})",
                          R"({"op":"type","text":"x"})", R"({"op":"screenshot"})", R"({"op":"drag"})",
                          R"({"op":"drag","from":[1,2]})", R"({"op":"drag","from":[1],"to":[3,4]})",
                          R"({"op":"drag","from":[1,2],"to":[3,4],"seconds":0})",
                          R"({"op":"drag","from":[1,2],"to":[3,4],"seconds":"1"})", R"({"op":"wheel","x":1,"y":2})",
                          R"({"op":"wheel","x":1,"dy":1})", R"({"op":"wheel","x":1,"y":2,"dy":1000})"}) {
    json r = Ask(bad);
    EXPECT_EQ(r["ok"], false) << bad;
    EXPECT_TRUE(r["error"].is_string() && !r["error"].get<std::string>().empty()) << bad;
  }
  // An error reply alone is not enough: a request refused halfway could still have pressed
  // something or asked the engine to quit.
  EXPECT_EQ(taps, 0);
  EXPECT_FALSE(engine->quitRequested());
}

TEST_F(AutomationTest, FindReportsStateTextAndRect) {
  json r = Ask(R"({"op":"find","path":"Menu/Canvas/ShowOfflineMode"})");
  ASSERT_EQ(r["ok"], true);
  EXPECT_EQ(r["active"], true);
  EXPECT_EQ(r["visible"], true);
  EXPECT_EQ(r["interactable"], true);
  EXPECT_EQ(r["text"], "Offline");
  // The rect is in screen pixels from the top left: a 200×80 button centred on 540×960 starts at x
  // (540 - 200) / 2 = 170 and y (960 - 80) / 2 = 440.
  EXPECT_FLOAT_EQ(r["rect"]["x"].get<float>(), 170.f);
  EXPECT_FLOAT_EQ(r["rect"]["y"].get<float>(), 440.f);
  EXPECT_FLOAT_EQ(r["rect"]["w"].get<float>(), 200.f);
  EXPECT_EQ(Ask(R"({"op":"find","path":"Disabled"})")["interactable"], false);
  GameObject* shown = engine->scenes().FindByPath("ShowOfflineMode");
  shown->rect.position = {0, 2000};  // off the screen
  EXPECT_EQ(Ask(R"({"op":"find","path":"ShowOfflineMode"})")["visible"], false);
  shown->rect.position = {0, 0};
  shown->SetActive(false);
  // A switched-off object is still found by its full path and reported as inactive; it does not
  // turn into a "not found" error.
  json off = Ask(R"({"op":"find","path":"Menu/Canvas/ShowOfflineMode"})");
  EXPECT_EQ(off["active"], false);
  EXPECT_EQ(off["visible"], false);
}

TEST_F(AutomationTest, TapPressesThroughTheHitTestAndRefusesWhatAUserCouldNotPress) {
  EXPECT_EQ(Ask(R"({"op":"tap","path":"ShowOfflineMode"})")["ok"], true);
  EXPECT_EQ(taps, 1);
  // Disabled also lies under the list, which was made later, so the refusal is checked here and
  // not its reason.
  json r = Ask(R"({"op":"tap","path":"Disabled"})");
  EXPECT_EQ(r["ok"], false);
  r = Ask(R"({"op":"tap","path":"Under"})");
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("covered"), std::string::npos);
  engine->scenes().FindByPath("ShowOfflineMode")->SetActive(false);
  EXPECT_EQ(Ask(R"({"op":"tap","path":"Menu/Canvas/ShowOfflineMode"})")["ok"], false);
  // Still the single tap from the start: none of the three refused requests reached a callback.
  EXPECT_EQ(taps, 1);
  json hits = Ask(R"({"op":"tapAt","x":540,"y":960})");
  EXPECT_EQ(hits["ok"], true);
}

TEST_F(AutomationTest, DragAndWheelScrollAListAsAFingerAndAMouseWould) {
  // Laid out directly so that the range is known before the first request: 1200 of content less a
  // view of 300 leaves 900 to scroll.
  list->Layout();
  ASSERT_GT(list->scrollRange(), 0);
  EXPECT_FLOAT_EQ(list->normalizedPosition(), 0);
  // The cases build on one another, each starting where the last one left the list, so their order
  // matters. The first leaves it at 435 px; two notches of 40 px bring it back to 355; 40 notches
  // the other way would be 1600 px, more than the 900 there are, so it stops at 1.
  struct Case {
    const char* request;
    float after;  // the list's position afterwards, 0 at the top, 1 at the end
  } cases[] = {
      // 450 px up, slowly: the list follows the finger once it has moved past the drag threshold
      // (content 1200, view 300: (450 - 15) / 900).
      {R"({"op":"drag","from":[100,280],"to":[100,-170],"seconds":1})", 435.f / 900},
      // Two notches towards the start: 80 px.
      {R"({"op":"wheel","x":100,"y":150,"dy":2})", (435.f - 80) / 900},
      // Notches down past the end stop at the end.
      {R"({"op":"wheel","x":100,"y":150,"dy":-40})", 1},
      // Off the list the wheel changes nothing.
      {R"({"op":"wheel","x":500,"y":900,"dy":10})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    json r = Ask(c.request);
    ASSERT_EQ(r["ok"], true) << r.dump();
    Frames(1);
    // The tolerance of 0.003 is under 3 px of the 900 px range.
    EXPECT_NEAR(list->normalizedPosition(), c.after, 0.003f);
  }
  // A drag over a button moves the list, never presses the button.
  EXPECT_EQ(Ask(R"({"op":"drag","from":[270,480],"to":[270,300],"seconds":0.3})")["pressed"],
            "Menu/Canvas/ShowOfflineMode");
  // The press began in the middle of the button, which the reply names, and ended at y 300, above
  // the button's top edge at 440. Frames are run so that a late click would be counted as well.
  Frames(2);
  EXPECT_EQ(taps, 0);
}

TEST_F(AutomationTest, AdvanceRunsVirtualFramesAndStateMergesProviders) {
  int64_t before = engine->clock().frameCount();
  EXPECT_EQ(Ask(R"({"op":"advance","seconds":2})")["ok"], true);
  // The virtual clock runs 60 frames to the second, so 2 seconds are 120 frames however long the
  // test really takes.
  EXPECT_EQ(engine->clock().frameCount() - before, 120);
  StateRegistry::Get().Register("test", [] { return json{{"currencyCount", 200}, {"currentMode", "LocalAI"}}; });
  json s = Ask(R"({"op":"state"})");
  // The registry is shared by the whole process, so the provider must go again or its members
  // would turn up in the state seen by later tests. The reply in s was taken before that.
  StateRegistry::Get().Unregister("test");
  EXPECT_EQ(s["ok"], true);
  EXPECT_EQ(s["scenes"], json::array({"Menu"}));
  // A provider's members land at the top level of the reply, beside the server's own such as
  // scenes, and not under the provider's name.
  EXPECT_EQ(s["currencyCount"], 200);
  EXPECT_EQ(s["currentMode"], "LocalAI");
  EXPECT_EQ(Ask(R"({"op":"quit"})")["ok"], true);
  EXPECT_TRUE(engine->quitRequested());
}

TEST_F(AutomationTest, ListensOnLoopbackOnly) {
  // Port 0 asks the system for any free port, so runs side by side do not clash; port() then tells
  // which one was given. The refused addresses are every interface, a LAN address, a port above
  // 65535 and a text without a port.
  AutomationServer s(*engine);
  std::string error;
  EXPECT_FALSE(s.Listen("0.0.0.0:0", error));
  EXPECT_FALSE(s.Listen("192.168.1.2:0", error));
  EXPECT_FALSE(s.Listen("127.0.0.1:99999", error));
  EXPECT_FALSE(s.Listen("nohost", error));
  EXPECT_TRUE(s.Listen("127.0.0.1:0", error)) << error;
  EXPECT_GT(s.port(), 0);
}

TEST(BuildSettings, ReadsKnownMembersKeepsDefaultsAndRejectsBadFiles) {
  BuildSettings s;
  std::string error;
  // The unknown member "extra" is passed over, and supportEmail, which the text leaves out, keeps
  // its default. BaseAddress() follows the language, here fa.
  ASSERT_TRUE(BuildSettings::Parse(R"({"language":"fa","baseAddressFa":"http://127.0.0.1:9/fa/","extra":1})", s, error));
  EXPECT_EQ(s.language, "fa");
  EXPECT_EQ(s.BaseAddress(), "http://127.0.0.1:9/fa/");
  EXPECT_EQ(s.supportEmail, BuildSettings{}.supportEmail);
  BuildSettings keep = s;
  // Three ways to fail: broken JSON, a language that is not supported and a member of the wrong
  // type.
  EXPECT_FALSE(BuildSettings::Parse("{", s, error));
  EXPECT_FALSE(BuildSettings::Parse(R"({"language":"de"})", s, error));
  EXPECT_FALSE(BuildSettings::Parse(R"({"probeHost":5})", s, error));
  EXPECT_EQ(s.language, keep.language);  // a failed read changes nothing
  EXPECT_FALSE(BuildSettings::LoadFile("/nonexistent/korvish.json", s, error));
}

TEST(BuildSettings, ServerOverridePointsEveryAddressAtOneOrigin) {
  BuildSettings s;
  std::string error;
  // One origin fills every address, each in its own form: the API addresses gain a path, the room
  // service swaps http for ws, and the probe host drops the scheme but keeps the port.
  ASSERT_TRUE(s.ApplyServer("http://127.0.0.1:18080", error)) << error;
  EXPECT_EQ(s.baseAddressEn, "http://127.0.0.1:18080/korvish/web/api/");
  EXPECT_EQ(s.baseAddressFa, s.baseAddressEn);
  EXPECT_EQ(s.roomServiceAddress, "ws://127.0.0.1:18080");
  EXPECT_EQ(s.pushUpstreamAddress, "http://127.0.0.1:18080");
  EXPECT_EQ(s.probeHost, "127.0.0.1:18080");
  for (const char* bad : {"127.0.0.1:80", "ftp://x", "http://a/b?c", "http://a b", ""}) EXPECT_FALSE(s.ApplyServer(bad, error)) << bad;
}

}  // namespace
