/*
 * Builds the node trees of the city window and the searching screen and wires them to their canvas
 * components. Each builder makes a window, adds the canvas component to the window's parent, moves
 * the links into it, then creates the widgets and stores pointers to them in the component's
 * fields. Marks, panels, titles and effects start inactive; SelectCityCanvas and SearchingCanvas
 * switch them later. Button handlers read the links through the component when pressed, so a link
 * that is not set does nothing.
 */
#include "lobby/online/OnlineWindows.h"

#include <string>

#include "lobby/online/CityUnlockableBall.h"
#include "lobby/online/MatchmakingBall.h"
#include "lobby/online/SearchingCanvas.h"
#include "lobby/online/SelectCityCanvas.h"
#include "platform/anim/Animator.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "shell/LanguageFillers.h"
#include "shell/MenuStyle.h"
#include "shell/SoundManager.h"

namespace lobby {

using namespace platform;
namespace st = shell::style;

namespace {

// Mirrors a layout written for left-to-right. Anchors and pivots run from 0 to 1, so A turns x
// into 1 - x; offsets are signed distances, so P negates x. A close button at anchor {1, 0} with
// offset {-14, 14} lands at {0, 0} with {14, 14} in a right-to-left build: the opposite corner,
// the same inset. An anchor and its offset have to be mirrored together.
struct Side {
  bool rtl = false;
  Vec2 A(Vec2 a) const { return rtl ? Vec2{1 - a.x, a.y} : a; }
  Vec2 P(Vec2 p) const { return rtl ? Vec2{-p.x, p.y} : p; }
};

Text* Caption(GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size, int fontSize,
              Color color) {
  Text* t = ui::Label(parent, name, "", anchor, position, size, fontSize, color);
  t->bold = true;
  return t;
}

// Badge for the chosen city, hung on a corner of its button. Its measures follow `badge`: for 40
// the offset is {-4, -10} and the tick is 24.8 wide. The pivot is mirrored like the anchor,
// otherwise the badge would overhang its corner differently in a right-to-left build. It is
// returned inactive, for SelectCity to show.
GameObject* Mark(GameObject* parent, const Side& s, const std::string& name, float badge) {
  GameObject* mk = ui::Node(parent, name, s.A({1, 0}), s.P({-badge * 0.1f, -badge * 0.25f}), {badge, badge});
  mk->rect.pivot = s.A({0.75f, 0.25f});
  ui::AddImage(mk, Color::White(), "UI/button_round_gold")->raycastTarget = false;
  GameObject* tick = ui::Node(mk, "Tick", {0.5f, 0.5f}, {0, 0}, {badge * 0.62f, badge * 0.62f});
  ui::AddImage(tick, Color::White(), "Icons/check")->raycastTarget = false;
  mk->SetActive(false);
  return mk;
}

void Choice() {
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayButtonSound3();
}

struct CityRow {
  const char* id;
  const char* shortName;  // Rs, Sh, Hz, Es
  const char* folder;
};
// The order of every city window.
constexpr CityRow kCities[] = {{"4", "Rs", "Rasht"}, {"1", "Sh", "Shiraz"}, {"2", "Hz", "Hormoz"}, {"3", "Es", "Esfehan"}};

// Designs that wins in a city unlock, and the wins each takes.
struct Unlockable {
  const char* city;
  int wins;
  int avatar;
};
// `city` uses the ids of kCities: {"1", 5, 54} gives design 54 for five wins in Shiraz.
constexpr Unlockable kUnlockables[] = {{"1", 5, 54}, {"1", 15, 55}, {"2", 5, 56}, {"2", 15, 57}, {"3", 5, 58}, {"3", 15, 59}};

}  // namespace

void BuildSelectCityWindow(GameObject* windows, bool rtl, SelectCityCanvas::Links links) {
  Side s{rtl};
  GameObject* w = st::Window(windows, "SelectCityCanvas", st::PanelKind::Large, "Select_Title", {490, 720});
  auto* c = w->parent()->AddComponent<SelectCityCanvas>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  st::IconButton(w, "HideSelectCity", "Icons/close", s.A({1, 0}), s.P({-14, 14}), 60,
                 [c] { if (c->links.close) c->links.close(); });

  // These four tables run in the order of kCities, since index i ties a row to its fields: i = 1
  // is id "1", Sh and the sh pointers. Reordering one without the others would show the wrong
  // city's mark or panel.
  GameObject** marks[] = {&c->rsSelected, &c->shSelected, &c->hzSelected, &c->esSelected};
  GameObject** panels[] = {&c->rsPanel, &c->shPanel, &c->hzPanel, &c->esPanel};
  Text** entries[] = {&c->rsEntry, &c->shEntry, &c->hzEntry, &c->esEntry};
  Text** prizes[] = {&c->rsPrize, &c->shPrize, &c->hzPrize, &c->esPrize};
  for (int i = 0; i < 4; ++i) {
    const CityRow& row = kCities[i];
    std::string id = row.id;
    // Four cells 112.5 apart around the middle: x is -168.75, -56.25, 56.25 and 168.75, and P
    // reverses their order for right-to-left.
    GameObject* cell = ui::Node(body, std::string("City_") + row.folder, {0.5f, 0},
                                s.P({-168.75f + i * 112.5f, 16}), {108, 150});
    // The id is captured by value because the handler outlives this pass of the loop.
    Button* b = ui::MakeButton(cell, "SelectCity_" + id, "", {0.5f, 0}, {0, 8}, {98, 98}, Color::White(), [c, id] {
      c->SelectCity(id);
      Choice();
    });
    b->GetComponent<Image>()->SetSprite(std::string("CityAssets/") + row.folder + "/Thumbnail");
    *marks[i] = Mark(b->gameObject(), s, std::string("CitySelected_") + id, 40);
    Caption(cell, std::string("Select_ButtonCity") + row.shortName, {0.5f, 0}, {0, 112}, {112, 32}, 19, st::kInk);

    // The detail panel of the city: its name, fee and prize.
    GameObject* panel = ui::Node(body, std::string("Panel") + row.shortName, {0.5f, 0}, {0, 186}, {430, 150});
    ui::AddImage(panel, Color(0.17f, 0.13f, 0.38f, 0.08f))->raycastTarget = false;
    Caption(panel, std::string("Select_DetailCity") + row.shortName, {0.5f, 0}, {0, 8}, {400, 36}, 26, st::kInk);
    Caption(panel, std::string("Select_Entry") + row.shortName, s.A({0, 0}), s.P({20, 56}), {190, 30}, 19,
            st::kInkSoft);
    Caption(panel, std::string("Select_Prize") + row.shortName, s.A({1, 0}), s.P({-20, 56}), {190, 30}, 19,
            st::kInkSoft);
    *entries[i] = Caption(panel, std::string("EntryCount") + row.shortName, s.A({0, 0}), s.P({20, 92}), {190, 40},
                          28, st::kInk);
    *prizes[i] = Caption(panel, std::string("PrizeCount") + row.shortName, s.A({1, 0}), s.P({-20, 92}), {190, 40},
                         28, st::kInk);
    (*entries[i])->text = (*prizes[i])->text = "-";
    st::AddDynamic(*entries[i]);  // numbers in the build's digits
    st::AddDynamic(*prizes[i]);
    // The four panels share one place, so only the selected city's may be active.
    panel->SetActive(false);
    *panels[i] = panel;
  }

  // The designs that city wins unlock, with the player's progress.
  for (int i = 0; i < 6; ++i) {
    // The loop's 6 is the length of kUnlockables. A longer table needs the count and the spacing
    // changed too, as the cell centres now run from -180 to 180 in steps of 72.
    const Unlockable& u = kUnlockables[i];
    GameObject* cell = ui::Node(body, "Unlockable_" + std::to_string(u.avatar), {0.5f, 0},
                                s.P({-180.f + i * 72.f, 352}), {68, 96});
    st::Picture(cell, "Ball", "Avatars/avatar" + std::to_string(u.avatar), {0.5f, 0}, {0, 0}, {60, 60});
    GameObject* cover = ui::Node(cell, "UnlockFill", {0.5f, 0}, {0, 0}, {60, 60});
    Image* fill = ui::AddImage(cover, Color(0.1f, 0.08f, 0.2f, 0.6f));
    fill->raycastTarget = false;
    fill->fillMethod = FillMethod::Vertical;
    auto* ball = cell->AddComponent<CityUnlockableBall>();
    ball->city = u.city;
    ball->neededWins = u.wins;
    ball->avatarID = u.avatar;
    ball->unlockFill = fill;
    ball->text = Caption(cell, "UnlockText", {0.5f, 0}, {0, 64}, {68, 26}, 16, st::kInkSoft);
    st::AddDynamic(ball->text);
    c->unlockableBalls.push_back(ball);
  }

  auto* start = st::FaceButton(body, "JoinRoom", "Select_StartButton", st::ButtonKind::Primary, {0.5f, 1}, {0, -30},
                               {300, 80}, [c] { if (c->links.join) c->links.join(); }, 28);
  // Stays off until UpdateStartButton finds the chosen city in the list.
  start->interactable = false;
  c->startButton = start;
}

// The direction goes unused: the widgets placed here are anchored at the horizontal middle.
void BuildSearchingWindow(GameObject* windows, bool /*rtl*/, SearchingCanvas::Links links) {
  GameObject* w = st::Window(windows, "SearchingCanvas", st::PanelKind::Large, "Searching_Title", {490, 640});
  auto* c = w->parent()->AddComponent<SearchingCanvas>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);

  // City titles; one shows.
  GameObject** titles[] = {&c->rsTitle, &c->shTitle, &c->hzTitle, &c->esTitle};
  for (int i = 0; i < 4; ++i) {
    Text* t = Caption(body, std::string("Searching_City") + kCities[i].shortName, {0.5f, 0}, {0, 10}, {420, 40}, 28,
                      st::kInk);
    t->gameObject()->SetActive(false);
    *titles[i] = t->gameObject();
  }

  // The player's own design.
  c->avatarImage = st::Picture(body, "AvatarImage", "Avatars/avatar1", {0.5f, 0}, {0, 64}, {110, 110});

  // The carousel: a clipped strip whose balls run in units of ±1000 around its middle.
  GameObject* strip = ui::Node(body, "FindingStrip", {0.5f, 0}, {0, 300}, {440, 140});
  // The scale carries over to the children: the 2000-unit panel comes out 440 wide in the window,
  // and a 420-unit ball about 92.
  strip->rect.scale = {0.22f, 0.22f};
  GameObject* panel = ui::Node(strip, "FindingBallPanel", {0.5f, 0.5f}, {0, 0}, {2000, 600});
  c->findingBallPanel = panel;
  const int kBalls = 7;
  for (int i = 0; i < kBalls; ++i) {
    // Seven balls 300 apart, from -1000 to 800.
    float x = -1000.f + i * 300.f;
    GameObject* b = ui::Node(panel, "MatchmakingBall_" + std::to_string(i), {0.5f, 0.5f}, {x, 0}, {420, 420});
    // Steps of 7 give seven different designs: 1, 8, 15, 22, 29, 36 and 43.
    Image* img = ui::AddImage(b, Color::White(), "Avatars/avatar" + std::to_string(1 + (i * 7) % 52));
    img->raycastTarget = false;
    GameObject* on = ui::Node(b, "OnBall", {0.5f, 0.5f}, {0, 0}, {480, 480});
    ui::AddImage(on, Color(1, 0.85f, 0.3f, 0.55f), "Menu/ball_gradient")->raycastTarget = false;
    on->SetActive(false);
    auto* ball = b->AddComponent<MatchmakingBall>();
    ball->onBall = on;
    c->matchmakingBalls.push_back(ball);
    // Ball 0 is the opponent's: SetEnemyImage later swaps its picture and sets its turnOnBall.
    if (i == 0) {
      c->enemyBall = ball;
      c->enemyImage = img;
    }
  }
  // The player's ball under the strip, and the finishing effects around the opponent's ball.
  c->ballImage = st::Picture(body, "BallImage", "Avatars/avatar1", {0.5f, 0}, {0, 400}, {64, 64});
  // Hands the new Animator back through `slot`, so that ShakeRoutine can trigger it once the panel
  // has settled.
  auto effect = [&](const char* name, const char* picture, Color color, Animator** slot, bool visible) {
    GameObject* e = ui::Node(body, name, {0.5f, 0}, {0, 270}, {200, 200});
    ui::AddImage(e, color, picture)->raycastTarget = false;
    auto* a = e->AddComponent<Animator>();
    a->AddWindowClips(0.25f);
    e->SetActive(visible);
    *slot = a;
  };
  effect("Light", "Menu/ball_gradient", Color(1, 0.95f, 0.6f, 0.5f), &c->lightAnimator, false);
  effect("BallShadow", "Menu/ball_gradient", Color(0, 0, 0, 0.25f), &c->ballShadowAnimator, false);
  effect("BallGradient", "Menu/ball_gradient", Color(0.55f, 0.8f, 1, 0.4f), &c->ballGradientAnimator, false);
  GameObject* cover = ui::Node(body, "CoverBall", {0.5f, 0}, {0, 520}, {10, 10});
  auto* coverAnim = cover->AddComponent<Animator>();
  coverAnim->AddWindowClips(0.25f);
  c->coverBallAnimator = coverAnim;

  // Cancel, and the decoration that takes its place once the opponent is certain.
  // Both sit under the ball strip, clear of the title band.
  Button* cancel = st::IconButton(w, "CancelGame", "Icons/close", {0.5f, 1}, {0, -18}, 60,
                                  [c] { if (c->links.cancel) c->links.cancel(); });
  c->cancelButton = cancel->gameObject();
  // Same place and size as the cancel button: ShowCancelButton and HideCancelButton activate one
  // and deactivate the other.
  GameObject* thingy = ui::Node(w, "TopLeftThingy", {0.5f, 1}, {0, -18}, {60, 60});
  ui::AddImage(thingy, Color::White(), "Icons/online")->raycastTarget = false;
  thingy->SetActive(false);
  c->topLeftThingy = thingy;
}

}  // namespace lobby
