/*
 * Builds the friends window as a tree of objects and hands their pointers to the FriendsCanvas
 * that will run it. Small helpers make the marks, text lines, row templates, list sections and
 * add-friend panel; Build places them, copies over the layout numbers the canvas later uses to
 * resize its sections, and wires the buttons to canvas methods or to the menu's links. What
 * depends on the player's data starts out empty or hidden: the canvas fills it later, making rows
 * as copies of the two templates.
 */
#include <string>

#include "lobby/FriendRequestItem.h"
#include "lobby/FriendUIItem.h"
#include "lobby/FriendsCanvas.h"
#include "platform/anim/Animator.h"
#include "platform/core/Engine.h"
#include "platform/render/Shapes.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/Text.h"
#include "shell/LanguageFillers.h"

namespace lobby {
namespace style = shell::style;

using namespace platform;
using style::ButtonKind;
using style::Caption;
using style::Mirror;

namespace {

// Window layout, in the content area's frame (from its top).
constexpr Vec2 kWindowSize{500, 880};
constexpr float kRequestsTop = 78;
constexpr float kRequestsListTop = 34;
// The limit is the list top plus two row steps and the padding: 34 + 2 * 82 + 8 = 206, so a change
// of row height or spacing means working it out again.
constexpr float kRequestsMaxHeight = 206;  // two rows, then the list scrolls
constexpr float kFriendsBottom = 636;
constexpr Vec2 kRowSize{440, 84};
constexpr Vec2 kRequestRowSize{440, 76};

// A plain white dot, tinted per use (presence marks).
PicturePtr Dot() {
  Pictures& pics = Engine::Get().pictures();
  const char* path = "UI/presence_dot";
  return pics.Has(path) ? pics.Load(path) : pics.Add(path, MakeCircle(32, 0xFFFFFFFF));
}

GameObject* PresenceMark(GameObject* row, const Mirror& m, const std::string& name, Color color) {
  // Anchor and pivot are the same point, so the offset is the gap between the row's edge and the
  // mark's edge, not its centre.
  GameObject* o = ui::Node(row, name, m.A({1, 0.5f}), m.P({-22, 0}), {20, 20});
  o->rect.pivot = m.A({1, 0.5f});
  Image* img = ui::AddImage(o, color);
  img->SetSprite(Dot());
  img->raycastTarget = false;
  // The three marks of a row share one place, so they start hidden until the presence picks one.
  o->SetActive(false);
  return o;
}

// A text at the reading start of a row, one line, shortened with "…" when too long.
Text* RowLine(GameObject* row, const Mirror& m, const std::string& name, float x, float y, float width, int size,
              Color color, bool bold) {
  Text* t = ui::Label(row, name, "", m.A({0, 0.5f}), m.P({x, y}), {width, 32}, size, color);
  t->rectTransform().pivot = m.A({0, 0.5f});
  t->align = TextAlign::Start;
  t->fit = TextFit::Ellipsis;
  t->bold = bold;
  // Names and numbers may begin with Latin letters or digits: the line still starts on the
  // layout's side.
  if (m.rtl) t->direction = TextDirection::RightToLeft;
  return t;
}

FriendUIItem* FriendRowTemplate(GameObject* holder, const Mirror& m) {
  Button* b = ui::MakeButton(holder, "FriendUIItem", "", {0.5f, 0}, {0, 0}, kRowSize, Color::White());
  GameObject* o = b->gameObject();
  o->GetComponent<Image>()->SetSprite("UI/list_row");
  // A friend who cannot be invited keeps a readable row: a light greying, not the usual fade.
  b->disabledTint = Color(0.9f, 0.9f, 0.92f, 1);
  b->interactable = false;  // only a friend who is online can be selected
  auto* item = o->AddComponent<FriendUIItem>();
  // These pointers lead to objects inside the template. A copied row needs them to lead to its own
  // children, which is what RemapReferences is for, so a pointer added here belongs there too.
  item->button = b;
  GameObject* glow = ui::Fill(o, "Glow");
  ui::AddImage(glow, Color::White(), "UI/list_row_highlight")->raycastTarget = false;
  glow->SetActive(false);
  item->glow = glow;
  item->avatarImage = style::Picture(o, "AvatarImage", "Avatars/avatar1", m.A({0, 0.5f}), m.P({12, 0}), {62, 62});
  item->avatarImage->rectTransform().pivot = m.A({0, 0.5f});
  // Picture, lines and mark share the row's 440 width: the picture ends at 12 + 62 = 74, the lines
  // run from 86 to 376, and the mark begins at 440 - 22 - 20 = 398.
  item->aliasAndUserID = RowLine(o, m, "AliasAndUserID", 86, -14, 290, 20, style::kInk, true);
  item->descText = RowLine(o, m, "DescText", 86, 16, 290, 16, style::kInkSoft, false);
  item->available = PresenceMark(o, m, "Available", Color::FromRGBA(0x2FB35AFF));
  item->playing = PresenceMark(o, m, "Playing", Color::FromRGBA(0xF0932BFF));
  item->offline = PresenceMark(o, m, "Offline", Color::FromRGBA(0xA29DB3FF));
  // Kept inactive so that the template itself does not show; AddAFriendUI switches each copy on.
  o->SetActive(false);
  return item;
}

FriendRequestItem* RequestRowTemplate(GameObject* holder, const Mirror& m) {
  GameObject* o = ui::Node(holder, "FriendRequestItem", {0.5f, 0}, {0, 0}, kRequestRowSize);
  ui::AddImage(o, Color::White(), "UI/list_row_highlight")->raycastTarget = false;
  auto* item = o->AddComponent<FriendRequestItem>();
  item->aliasAndUserID = RowLine(o, m, "AliasAndUserID", 18, 0, 270, 20, style::kInk, true);
  // The two buttons get no action here, as the request they answer is known only once a copy is
  // filled. Across the 440 width the name ends at 288, accept covers 310 to 364 and decline 372 to
  // 426.
  item->acceptButton = style::IconButton(o, "AcceptFriendship", "Icons/check", m.A({1, 0.5f}), m.P({-76, 0}), 54, {}, true);
  item->acceptButton->gameObject()->rect.pivot = m.A({1, 0.5f});
  item->declineButton = style::IconButton(o, "DeclineFriendship", "Icons/close", m.A({1, 0.5f}), m.P({-14, 0}), 54, {});
  item->declineButton->gameObject()->rect.pivot = m.A({1, 0.5f});
  o->SetActive(false);
  return item;
}

// A titled list section; returns the list's content (the rows' parent).
GameObject* ListSection(GameObject* section, const Mirror& m, const std::string& title, float listTop,
                        const std::string& subtitle = {}) {
  Text* t = Caption(section, title, m.A({0, 0}), m.P({28, 0}), {440, 30}, 20, style::kInk);
  t->rectTransform().pivot = m.A({0, 0});
  t->align = TextAlign::Start;
  if (!subtitle.empty()) {
    Text* s = ui::Label(section, subtitle, "", m.A({0, 0}), m.P({28, 30}), {444, 24}, 15, style::kInkSoft);
    s->rectTransform().pivot = m.A({0, 0});
    s->align = TextAlign::Start;
    s->fit = TextFit::Shrink;
  }
  GameObject* frame = ui::Node(section, title + "List", {0, 0}, {0, 0}, {0, 0});
  // The frame is stretched over the section, so its size is a difference from the section's: 500 -
  // 40 = 460 wide and 206 - 34 = 172 high for the requests section at its tallest. When
  // LayOutSections changes a section's height, the list follows without being touched.
  frame->rect.anchorMin = {0, 0};
  frame->rect.anchorMax = {1, 1};
  frame->rect.pivot = {0, 0};
  frame->rect.position = {20, listTop};
  frame->rect.size = {-40, -listTop};
  auto* list = frame->AddComponent<ScrollList>();
  // These two figures are repeated elsewhere: the spacing as the 6 in requestRowStep, and the
  // padding, top and bottom together, as the 8 in LayOutSections.
  list->spacing = 6;
  list->padding = 4;
  return list->content;
}

void BuildAddFriendPanel(GameObject* w, const Mirror& m, FriendsCanvas* c) {
  // Over the whole window: a shade that keeps touches from the list, and the card.
  GameObject* add = ui::Fill(w, "AddFriendPanel");
  ui::AddImage(add, Color(0.08f, 0.05f, 0.2f, 0.55f), "UI/panel_plain");
  c->addFriendPanel = add;
  GameObject* card = ui::Node(add, "AddFriendCard", {0.5f, 0.5f}, {0, 0}, {450, 384});
  ui::AddImage(card, Color::White(), "UI/panel_plain");
  // The close button belongs to the card, not to a page, so it is there on both the input page and
  // the success page.
  style::IconButton(card, "HideAddFriendPanel", "Icons/close", m.A({1, 0}), m.P({-10, 10}), 48,
                    [c] { c->HideAddFriendPanel(); });

  GameObject* main = ui::Fill(card, "MainPanel");
  c->mainPanel = main;
  GameObject* iconDisc = ui::Node(main, "AddFriendIcon", {0.5f, 0}, {0, 18}, {62, 62});
  ui::AddImage(iconDisc, Color::White(), "UI/button_round")->raycastTarget = false;
  style::Picture(iconDisc, "Icon", "Icons/add_friend", {0.5f, 0.5f}, {0, 0}, {40, 40});
  style::Body(main, "Friends_AddFriendDesc", {0.5f, 0}, {0, 84}, {380, 64}, 19);
  auto* input = ui::MakeInputField(main, "IdInput", "", {0.5f, 0}, {0, 156}, {340, 68});
  input->GetComponent<Image>()->SetSprite("UI/input_field");
  input->GetComponent<Image>()->color = Color::White();
  input->textComponent->color = style::kInk;
  input->placeholder->color = Color(0.17f, 0.13f, 0.38f, 0.45f);
  input->placeholder->gameObject()->name = "Friends_AddFriendPlaceholder";
  // The largest int32 has ten digits, which leaves two characters for a "#" or a space;
  // ReadUserNumber still checks the range.
  input->characterLimit = 12;
  c->idInput = input;
  c->addFriendError = Caption(main, "AddFriendError", {0.5f, 0}, {0, 228}, {400, 56}, 18, Color(0.78f, 0.16f, 0.16f));
  c->addFriendError->wrap = true;
  style::FaceButton(main, "SendFriendRequest", "Friends_SendButton", ButtonKind::Primary, {0.5f, 1}, {0, -26},
                    {220, 66}, [c] { c->SendFriendRequest(); }, 24);

  GameObject* done = ui::Fill(card, "SentSuccessPanel");
  c->sentSuccessPanel = done;
  GameObject* disc = ui::Node(done, "SuccessMark", {0.5f, 0}, {0, 70}, {110, 110});
  ui::AddImage(disc, Color::White(), "UI/button_round_gold")->raycastTarget = false;
  style::Picture(disc, "Tick", "Icons/check", {0.5f, 0.5f}, {0, 0}, {70, 70});
  Caption(done, "Friends_AddFriendSuccess", {0.5f, 0}, {0, 200}, {400, 44}, 24, style::kInk);
  // The two pages fill the same card, so one of them has to be off: SendFriendRequest swaps them
  // on success and the closing routine swaps them back.
  done->SetActive(false);
  add->SetActive(false);
}

}  // namespace

FriendsCanvas* FriendsCanvas::Build(GameObject* windows, GameObject* friendsButton, const Mirror& m, Links links) {
  GameObject* w = style::Window(windows, "FriendsCanvas", style::PanelKind::Large, "Friends_Title", kWindowSize);
  GameObject* holder = w->parent();
  auto* c = holder->AddComponent<FriendsCanvas>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  GameObject* body = style::Content(w);
  // The button does not hide the window itself: it asks the menu through the link, and does
  // nothing while none is set.
  style::IconButton(w, "HideFriends", "Icons/close", m.A({1, 0}), m.P({-14, 14}), 60, [c] {
    if (c->links.close) c->links.close();
  });

  // The player's own card: alias and number at the start, the add-friend button at the end.
  GameObject* own = ui::Node(body, "OwnCard", {0.5f, 0}, {0, 6}, {452, 64});
  ui::AddImage(own, Color(0.17f, 0.13f, 0.38f, 0.12f), "UI/panel_plain")->raycastTarget = false;
  c->aliasText = RowLine(own, m, "FriendsAlias", 16, -12, 240, 20, style::kInk, true);
  c->userIDText = RowLine(own, m, "FriendsUserID", 16, 14, 240, 17, style::kInkSoft, false);
  style::AddDynamic(c->userIDText);
  auto* addButton = style::FaceButton(own, "ShowAddFriendPanel", "Friends_AddFriendButton", ButtonKind::Gold,
                                      m.A({1, 0.5f}), m.P({-8, 0}), {176, 50}, [c] { c->ShowAddFriendPanel(); }, 18);
  addButton->gameObject()->rect.pivot = m.A({1, 0.5f});

  // Requests, shown while some wait.
  GameObject* requests = ui::Node(body, "RequestsPanel", {0.5f, 0}, {0, kRequestsTop}, {500, kRequestsMaxHeight});
  // The pivot at the top edge lets LayOutSections change the height without moving the section's
  // top.
  requests->rect.pivot = {0.5f, 0};
  c->requestsPanel = requests;
  c->requestParent = ListSection(requests, m, "Friends_RequestTitle", kRequestsListTop);
  requests->SetActive(false);

  // Friends.
  GameObject* friends = ui::Node(body, "FriendsPanel", {0.5f, 0}, {0, kRequestsTop}, {500, kFriendsBottom - kRequestsTop});
  friends->rect.pivot = {0.5f, 0};
  c->friendsPanel = friends;
  c->requestsTop = kRequestsTop;
  c->requestsListTop = kRequestsListTop;
  c->requestRowStep = kRequestRowSize.y + 6;
  c->requestsMaxHeight = kRequestsMaxHeight;
  c->friendsPanelBottom = kFriendsBottom;
  c->friendParent = ListSection(friends, m, "Friends_FriendsTitle", 58, "Friends_FriendsSubtitle");

  auto* play = style::FaceButton(body, "PlayWithFriend", "Friends_PlayWithFriendButton", ButtonKind::Disabled,
                                 {0.5f, 1}, {0, -22}, {320, 74}, [c] { c->PlayWithFriend(); }, 26);
  // Flag and face start out as SetPlayInteractable(false) would leave them.
  play->interactable = false;
  c->playWithFriendsButton = play;

  BuildAddFriendPanel(w, m, c);

  // The row templates, kept hidden beside the window.
  c->friendUIItem = FriendRowTemplate(holder, m)->gameObject();
  // Both templates hang on the holder, not in the lists, where DeleteAllChildren would destroy
  // them and FriendRows or RequestRows would count them.
  c->friendRequestItem = RequestRowTemplate(holder, m)->gameObject();

  // The badge: on the menu's friends button, at the icon's top corner on the reading end.
  if (friendsButton) {
    // Without a friends button the badge stays null, which SetBadgeStatus and isBadgeShown allow
    // for; the requests section is still shown.
    GameObject* badge = ui::Node(friendsButton, "FriendsBadge", {0.5f, 0}, m.P({30, -2}), {30, 30});
    ui::AddImage(badge, Color::White(), "UI/badge")->raycastTarget = false;
    badge->SetActive(false);
    c->badge = badge;
  }
  return c;
}

}  // namespace lobby
