/*
 * Shows the total and weekly rankings and the current campaign. ShowLeaderboard plays the opening
 * animation and sends three independent requests; their answers may come in any order, and each
 * finds the canvas through its instance and fills its own part. Both boards share CreateItems,
 * which puts ranks 1 to 3 on fixed podium places, clones a template for the other rows and fills a
 * separate row for the player. The tabs only switch which board is active, so both are filled
 * whichever is in view. Closing destroys the cloned rows but keeps the podiums, own rows and
 * campaign.
 */
#include "progression/LeaderboardCanvas.h"

#include <SDL.h>

#include "backend/UserManager.h"
#include "platform/core/Engine.h"
#include "platform/system/Log.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/Text.h"
#include "progression/LeaderboardItem.h"
#include "shell/LanguageFillers.h"
#include "shell/MenuStyle.h"

namespace progression {

using namespace platform;
namespace st = shell::style;
using backend::LeaderboardData;

LeaderboardCanvas::~LeaderboardCanvas() {
  ReleaseInstance();
}

// Build leaves both boards and both looks of each tab active on top of each other; this first
// selection leaves one of each showing.
void LeaderboardCanvas::Start() { ShowTotal(); }

void LeaderboardCanvas::ShowLeaderboard() {
  if (animator) animator->SetTrigger("show");
  SetLeaderboardItems();
}

void LeaderboardCanvas::HideLeaderboard() {
  if (animator) animator->SetTrigger("hide");
  // Removed at closing because CreateItems only adds rows: the answers to the next opening would
  // otherwise be appended below the old ones.
  DeleteLeaderboardItems();
  // Without this the details panel would still be lying over the rankings at the next opening.
  HideCampaignInfo();
}

// Each tab is a pair of objects in the same place, a lit one and a pressable one. Exactly one of a
// pair must be active, so every switch sets all four along with the two boards; ShowWeekly is the
// mirror image.
void LeaderboardCanvas::ShowTotal() {
  if (total) total->SetActive(true);
  if (weekly) weekly->SetActive(false);
  if (totalTabOn) totalTabOn->SetActive(true);
  if (totalTabOff) totalTabOff->SetActive(false);
  if (weeklyTabOn) weeklyTabOn->SetActive(false);
  if (weeklyTabOff) weeklyTabOff->SetActive(true);
}

void LeaderboardCanvas::ShowWeekly() {
  if (weekly) weekly->SetActive(true);
  if (total) total->SetActive(false);
  if (weeklyTabOn) weeklyTabOn->SetActive(true);
  if (weeklyTabOff) weeklyTabOff->SetActive(false);
  if (totalTabOn) totalTabOn->SetActive(false);
  if (totalTabOff) totalTabOff->SetActive(true);
}

void LeaderboardCanvas::ShowCampaignInfo() {
  if (!hasCampaign) return;  // nothing to tell: an empty gift panel would only puzzle
  if (campaingInfoPanel) campaingInfoPanel->SetActive(true);
}

void LeaderboardCanvas::HideCampaignInfo() {
  if (campaingInfoPanel) campaingInfoPanel->SetActive(false);
}

void LeaderboardCanvas::SetLeaderboardItems() {
  backend::InternetServices* net = backend::InternetServices::instance;
  if (!net) return;
  // Three requests at once; each answer is laid out when it comes, also after the window closed.
  net->GetLeaderboard("total", [](bool ok, std::optional<std::vector<LeaderboardData>> rows,
                                  std::optional<LeaderboardData> own) {
    // A missing own row counts as a failure like missing rows do, since CreateItems takes both by
    // reference. The board then keeps what it showed before.
    if (!ok || !rows || !own) {
      Log::Error("failed to get total leaderboard");
      return;
    }
    Log::Line("got total leaderboard");
    if (instance) instance->CreateTotalItems(*rows, *own);
  });
  net->GetLeaderboard("week", [](bool ok, std::optional<std::vector<LeaderboardData>> rows,
                                 std::optional<LeaderboardData> own) {
    if (!ok || !rows || !own) {
      Log::Error("failed to get weekly leaderboard");
      return;
    }
    Log::Line("Got weekly leaderboard");
    if (instance) instance->CreateWeeklyItems(*rows, *own);
  });
  // The picture is not part of the failure test below: a campaign without one still shows its
  // title and description.
  net->GetCampaign([](bool ok, std::optional<backend::CampaignData> campaign, std::optional<backend::Picture> picture) {
    if (!ok || !campaign) {
      Log::Error("failed to get campaign data");
      return;
    }
    if (instance) instance->SetCampaignData(*campaign, picture);
  });
}

void LeaderboardCanvas::CreateItems(const std::vector<LeaderboardData>& others, const LeaderboardData& user,
                                    LeaderboardItem* first, LeaderboardItem* second, LeaderboardItem* third,
                                    LeaderboardItem* mine, GameObject* parent) {
  for (const LeaderboardData& row : others) {
    // Stays null when the podium place or the template is not set, and the row is then skipped.
    // With ranks 1 to 5, the first three fill the podium and ranks 4 and 5 become the clones
    // "LeaderboardItem_4" and "LeaderboardItem_5".
    LeaderboardItem* item = nullptr;
    if (row.Rank == 1)
      item = first;
    else if (row.Rank == 2)
      item = second;
    else if (row.Rank == 3)
      item = third;
    else if (leaderboardItem && parent) {
      GameObject* o = Instantiate(leaderboardItem, parent);
      o->name = "LeaderboardItem_" + std::to_string(row.Rank);
      // The template is kept inactive, so its clone has to be switched on.
      o->SetActive(true);
      item = o->GetComponent<LeaderboardItem>();
    }
    if (item) {
      item->Initialize(row.Rank, row.Alias, row.TotalScore, row.AvatarId);
      // Needed for the podium places, which Podium builds inactive so that a place without a
      // player stays hidden.
      item->gameObject()->SetActive(true);
    }
  }
  if (mine) {
    // Must run before the rank text is set below: Initialize writes no number for ranks 1 to 3,
    // and the next step puts it in. Rank 2 then reads "2", while a rank of 0 or less leaves the
    // text empty.
    mine->Initialize(user.Rank, user.Alias, user.TotalScore, user.AvatarId);
    // The own row is no podium place: it always says the place in numbers.
    if (mine->rankText) mine->rankText->SetText(user.Rank > 0 ? std::to_string(user.Rank) : std::string());
    mine->gameObject()->SetActive(true);
  }
}

void LeaderboardCanvas::CreateTotalItems(const std::vector<LeaderboardData>& others, const LeaderboardData& user) {
  CreateItems(others, user, firstPlayerTotal, secondPlayerTotal, thirdPlayerTotal, myTotalItem, totalParent);
}

void LeaderboardCanvas::CreateWeeklyItems(const std::vector<LeaderboardData>& others, const LeaderboardData& user) {
  CreateItems(others, user, firstPlayerWeekly, secondPlayerWeekly, thirdPlayerWeekly, myWeeklyItem, weeklyParent);
}

// The title goes to the band of both boards, to the shadow copy under each and to the details
// panel. A label and its shadow must always get the same text, or the shadow would show as stray
// letters.
void LeaderboardCanvas::SetCampaignData(const backend::CampaignData& campaignData,
                                        const std::optional<backend::Picture>& sprite) {
  // A long title is shortened to its band with an ellipsis.
  for (Text* t : {totalCampaignText, totalCampaignTextS, weeklyCampaignText, weeklyCampaignTextS, campaignInfoTitle})
    SetFittedText(t, campaignData.Title);
  // ShowCampaignInfo does nothing until this is set, so it goes with the more-info buttons
  // appearing. Nothing here sets it back: after a later failed request the earlier campaign stays
  // on show.
  hasCampaign = true;
  for (GameObject* b : moreInfoButtons) b->SetActive(true);
  if (campaignInfoDescription) campaignInfoDescription->SetText(campaignData.Description);
  // With no picture, or when the copy cannot be made, the image keeps what it had, which at first
  // is the gift icon from Build. The campaign's id in the name keeps the pictures of different
  // campaigns apart.
  if (sprite && sprite->surface && campaignInfoImage) {
    // The picture store owns what it is given: it gets its own copy of the downloaded picture.
    if (SDL_Surface* copy = SDL_DuplicateSurface(sprite->surface.get()))
      campaignInfoImage->SetSprite(
          Engine::Get().pictures().Add("Campaign/" + std::to_string(campaignData.CampainId), copy));
  }
}

// Clears only what lies under the two list contents; the podiums, the own rows and the template
// have other parents and survive. The forward loop relies on Destroy leaving the child list
// unchanged while it runs: if children left at once, every second row would be skipped.
void LeaderboardCanvas::DeleteLeaderboardItems() {
  for (GameObject* parent : {totalParent, weeklyParent}) {
    if (!parent) continue;
    for (size_t i = 0; i < parent->childCount(); ++i) Destroy(parent->child(i));
  }
}

// Counts the cloned rows of one list. Destroyed rows can still be among the children for a while,
// so they are left out; right after closing the result is 0 even if the objects are not yet gone.
int LeaderboardCanvas::FurtherRows(bool weeklyList) const {
  GameObject* parent = weeklyList ? weeklyParent : totalParent;
  int n = 0;
  if (parent)
    for (size_t i = 0; i < parent->childCount(); ++i) n += parent->child(i)->isDestroyed() ? 0 : 1;
  return n;
}

// ---- the builder ------------------------------------------------------------------------------

namespace {

using st::Caption;

// A row: place at the start, design, name, score at the end.
LeaderboardItem* Row(GameObject* parent, const Mirror& m, const std::string& name, Vec2 anchor, Vec2 position,
                     Color back) {
  // The parts share a width of 440, measured from the start side: rank 10 to 66, design 70 to 120,
  // name 130 to 340, score 344 to 428. The name ends only 4 before the score, so widening one
  // means narrowing another. Anchors, positions and pivots all go through the mirror; leaving one
  // out would shift that part in a mirrored layout.
  GameObject* o = ui::Node(parent, name, anchor, position, {440, 64});
  ui::AddImage(o, back, "UI/panel_plain")->raycastTarget = false;
  auto* item = o->AddComponent<LeaderboardItem>();
  item->rankText = Caption(o, "RankText", m.A({0, 0.5f}), m.P({10, 0}), {56, 44}, 22, st::kInk);
  item->rankText->rectTransform().pivot = m.A({0, 0.5f});
  item->rankText->gameObject()->AddComponent<shell::DynamicText>();
  item->avatarImage = st::Picture(o, "AvatarImage", "Avatars/avatar1", m.A({0, 0.5f}), m.P({70, 0}), {50, 50});
  item->avatarImage->rectTransform().pivot = m.A({0, 0.5f});
  item->nameText = Caption(o, "NameText", m.A({0, 0.5f}), m.P({130, 0}), {210, 44}, 20, st::kInk);
  item->nameText->rectTransform().pivot = m.A({0, 0.5f});
  item->nameText->align = TextAlign::Start;
  item->scoreText = Caption(o, "ScoreText", m.A({1, 0.5f}), m.P({-12, 0}), {84, 44}, 20, st::kInkSoft);
  item->scoreText->rectTransform().pivot = m.A({1, 0.5f});
  item->scoreText->gameObject()->AddComponent<shell::DynamicText>();
  return item;
}

// A podium place: a medal disc of its colour, the design on it, the name and the score below.
LeaderboardItem* Podium(GameObject* parent, const std::string& name, float x, float y, float size, Color medal) {
  GameObject* o = ui::Node(parent, name, {0.5f, 0}, {x, y}, {140, size + 74});
  auto* item = o->AddComponent<LeaderboardItem>();
  // The disc is 12 larger than the design, which sits 6 lower, so a rim of 6 shows all round: for
  // the first place a design of 84 on a disc of 96.
  GameObject* disc = ui::Node(o, "Medal", {0.5f, 0}, {0, 0}, {size + 12, size + 12});
  ui::AddImage(disc, medal, "UI/button_round")->raycastTarget = false;
  item->avatarImage = st::Picture(o, "AvatarImage", "Avatars/avatar1", {0.5f, 0}, {0, 6}, {size, size});
  item->rankText = Caption(o, "RankText", {0.5f, 0}, {0, size - 8}, {40, 26}, 16, st::kInk);
  item->nameText = Caption(o, "NameText", {0.5f, 1}, {0, -26}, {136, 30}, 18, st::kInk);
  item->scoreText = Caption(o, "ScoreText", {0.5f, 1}, {0, 0}, {136, 26}, 17, Color::FromRGBA(0xB07A10FF));
  item->scoreText->gameObject()->AddComponent<shell::DynamicText>();
  // A place shows once a player fills it.
  o->SetActive(false);
  return item;
}

// Carries the pieces of one board from BuildBoard to Build, which copies them into the total or
// the weekly fields of the canvas. It owns none of the objects.
struct Board {
  GameObject* panel;
  GameObject* parent;
  LeaderboardItem *first, *second, *third, *mine;
  Text *campaign, *campaignS;
};

// Builds one board and adds its more-info button to the canvas. The family word, "Total" or
// "Weekly", goes into the object names and into the label names of the button and the own-row
// caption, so changing it changes which labels are asked for.
Board BuildBoard(GameObject* body, const Mirror& m, const std::string& family, LeaderboardCanvas* c) {
  Board b{};
  b.panel = ui::Fill(body, family + "Panel");
  // The campaign band: its title (with a shadow copy under it) and the more-info button.
  GameObject* band = ui::Node(b.panel, family + "CampaignBand", {0.5f, 0}, {0, 78}, {440, 52});
  ui::AddImage(band, Color(0.17f, 0.13f, 0.38f, 0.85f), "UI/panel_plain")->raycastTarget = false;
  // Created before the title and set 2 to the side and 2 down from it, so it shows as a shadow
  // behind the letters.
  b.campaignS = Caption(band, family + "CampaignTextS", m.A({0, 0.5f}), m.P({14, 2}), {260, 40}, 19, Color(0, 0, 0, 0.4f));
  b.campaignS->rectTransform().pivot = m.A({0, 0.5f});
  b.campaignS->align = TextAlign::Start;
  b.campaign = Caption(band, family + "CampaignText", m.A({0, 0.5f}), m.P({12, 0}), {260, 40}, 19, st::kGold);
  b.campaign->rectTransform().pivot = m.A({0, 0.5f});
  b.campaign->align = TextAlign::Start;
  // The two boards need different names for this button: "ShowCampaignInfo" on the total board and
  // "ShowCampaignInfoWeekly" on the weekly one.
  GameObject* more = st::FaceButton(band, "ShowCampaignInfo" + std::string(family == "Weekly" ? "Weekly" : ""),
                                    "Leaderboard_" + family + "MoreInfoButton", st::ButtonKind::Gold, m.A({1, 0.5f}),
                                    m.P({-8, 0}), {150, 40}, [c] { c->ShowCampaignInfo(); }, 15)
                         ->gameObject();
  more->rect.pivot = m.A({1, 0.5f});
  more->SetActive(false);  // until a campaign arrives
  c->moreInfoButtons.push_back(more);
  // The podium: first in the middle and higher, second at the start side, third at the end side.
  GameObject* podium = ui::Node(b.panel, family + "Podium", {0.5f, 0}, {0, 140}, {460, 190});
  ui::AddImage(podium, Color(1, 1, 1, 0.12f), "UI/panel_plain")->raycastTarget = false;
  // A smaller y is higher up, so 4, 26 and 34 step down from first to third while the designs
  // shrink from 84 to 68 and 62. Second and third change sides in a mirrored layout.
  b.first = Podium(podium, "First" + family, 0, 4, 84, st::kGold);
  b.second = Podium(podium, "Second" + family, MirrorX(m, -148), 26, 68, Color::FromRGBA(0xC9D1DCFF));
  b.third = Podium(podium, "Third" + family, MirrorX(m, 148), 34, 62, Color::FromRGBA(0xD9955AFF));
  // Further rows.
  GameObject* frame = ui::Node(b.panel, family + "Rows", {0.5f, 0}, {0, 338}, {452, 250});
  auto* list = frame->AddComponent<ScrollList>();
  list->spacing = 6;
  list->padding = 4;
  // Rows are cloned into the scrolling content and not into the frame, and this same object is
  // what DeleteLeaderboardItems empties.
  b.parent = list->content;
  // The own row, with its caption.
  Text* my = Caption(b.panel, "Leaderboard_" + family + "MyRank", m.A({0, 1}), m.P({30, -86}), {300, 28}, 18,
                     st::kInkSoft);
  my->rectTransform().pivot = m.A({0, 1});
  my->align = TextAlign::Start;
  b.mine = Row(b.panel, m, "My" + family + "Item", {0.5f, 1}, {0, -14}, Color::FromRGBA(0xFFE7A8FF));
  // Hidden until CreateItems has the player's data to put in it.
  b.mine->gameObject()->SetActive(false);
  return b;
}

}  // namespace

LeaderboardCanvas* LeaderboardCanvas::Build(GameObject* windows, const Mirror& m, Links links) {
  GameObject* w = st::Window(windows, "LeaderboardCanvas", st::PanelKind::Large, "Leaderboard_Title", {500, 860});
  auto* c = w->parent()->AddComponent<LeaderboardCanvas>();
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  std::function<void()> hide = links.hide;
  st::IconButton(w, "HideLeaderboard", "Icons/close", m.A({1, 0}), m.P({-14, 14}), 60, [hide] {
    if (hide) hide();
  });

  // The tabs: the plain look of each is the control that selects it.
  auto tab = [&](const std::string& op, const std::string& label, bool on, float x, std::function<void()> fn) {
    auto* b = st::FaceButton(body, op, label, on ? st::ButtonKind::Gold : st::ButtonKind::Secondary, {0.5f, 0},
                             m.P({x, 14}), {200, 54}, std::move(fn), 20);
    // The lit look has no action and cannot be pressed, as its tab is already selected.
    if (on) b->interactable = false;
    return b->gameObject();
  };
  // Both looks of a tab share one x, so they swap in place. At 106 either side of the middle and
  // 200 wide, the tabs leave a gap of 12 between them.
  c->totalTabOn = tab("TotalTabOn", "Leaderboard_TotalButtonOn", true, -106, {});
  c->totalTabOff = tab("ShowTotal", "Leaderboard_TotalButtonOff", false, -106, [c] { c->ShowTotal(); });
  c->weeklyTabOn = tab("WeeklyTabOn", "Leaderboard_WeeklyButtonOn", true, 106, {});
  c->weeklyTabOff = tab("ShowWeekly", "Leaderboard_WeeklyButtonOff", false, 106, [c] { c->ShowWeekly(); });
  // A disabled button fades its face; the selected tab should read as lit.
  for (GameObject* on : {c->totalTabOn, c->weeklyTabOn}) on->GetComponent<Button>()->disabledTint = Color::White();

  Board t = BuildBoard(body, m, "Total", c);
  Board wk = BuildBoard(body, m, "Weekly", c);
  c->total = t.panel;
  c->weekly = wk.panel;
  c->totalParent = t.parent;
  c->weeklyParent = wk.parent;
  c->firstPlayerTotal = t.first;
  c->secondPlayerTotal = t.second;
  c->thirdPlayerTotal = t.third;
  c->myTotalItem = t.mine;
  c->firstPlayerWeekly = wk.first;
  c->secondPlayerWeekly = wk.second;
  c->thirdPlayerWeekly = wk.third;
  c->myWeeklyItem = wk.mine;
  c->totalCampaignText = t.campaign;
  c->totalCampaignTextS = t.campaignS;
  c->weeklyCampaignText = wk.campaign;
  c->weeklyCampaignTextS = wk.campaignS;

  // The template of a further row.
  LeaderboardItem* row = Row(w->parent(), m, "LeaderboardItem", {0.5f, 0}, {0, 0}, Color(1, 1, 1, 0.9f));
  // The template sits beside the window and outside both lists, so clearing the rows cannot
  // destroy it. It stays inactive and is only ever copied.
  row->gameObject()->SetActive(false);
  c->leaderboardItem = row->gameObject();

  // The campaign's details over the window.
  GameObject* info = ui::Node(w, "CampaignInfoPanel", {0.5f, 0.5f}, {0, 30}, {450, 560});
  // Unlike the bands and rows, this image stays a raycast target, so presses on the panel do not
  // reach the board behind it.
  ui::AddImage(info, Color::White(), "UI/panel_plain");
  c->campaingInfoPanel = info;
  c->campaignInfoTitle = Caption(info, "CampaignInfoTitle", {0.5f, 0}, {0, 20}, {320, 40}, 24, st::kInk);
  GameObject* pic = ui::Node(info, "CampaignInfoImage", {0.5f, 0}, {0, 70}, {400, 220});
  // The gift icon stands in until a campaign brings its own picture, which is fitted without
  // distortion.
  c->campaignInfoImage = ui::AddImage(pic, Color::White(), "Icons/gift");
  c->campaignInfoImage->preserveAspect = true;
  c->campaignInfoImage->raycastTarget = false;
  c->campaignInfoDescription = st::Body(info, "CampaignInfoDescription", {0.5f, 0}, {0, 300}, {400, 160}, 18);
  st::IconButton(info, "HideCampaignInfo", "Icons/close", m.A({1, 0}), m.P({-10, 10}), 50, [c] { c->HideCampaignInfo(); });
  info->SetActive(false);
  return c;
}

}  // namespace progression
