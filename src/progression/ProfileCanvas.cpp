/*
 * Builds the profile window and fills it with the user's data. Build creates the widgets and
 * leaves pointers to them in the component; Start later writes the figures into them and
 * subscribes to alias changes. ShowProfile writes the coins again, while the wins and matches are
 * written by Start. The owned designs are handed in through InstantiateProfileBalls, which clones
 * a hidden template made in Build. The alias editor is a panel inside the window, and closing the
 * window closes it too.
 */
#include "progression/ProfileCanvas.h"

#include "backend/UserManager.h"
#include "economy/AvatarManager.h"
#include "platform/system/Log.h"
#include "platform/ui/Build.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/Text.h"
#include "shell/LanguageFillers.h"
#include "shell/MenuStyle.h"
#include "shell/ShownNames.h"

namespace progression {

using namespace platform;
namespace st = shell::style;

// The id is kept even when there is no image or no AvatarManager; the picture then stays as it
// was, and nothing here tries again later.
void ProfileBall::Initialize(int id) {
  avatarID = id;
  if (avatar && economy::AvatarManager::instance) avatar->SetSprite(economy::AvatarManager::instance->GetSprite(id));
}

// A clone starts with the template's pointer. Mapping it to the clone's own image lets Initialize
// change the clone's picture and not the template's.
void ProfileBall::RemapReferences(const CloneMap& map) { avatar = map.Map(avatar); }

// The listener holds `this`, so it has to be removed before the window is gone. aliasListener is 0
// until Start has subscribed, and a window destroyed before that removes nothing.
ProfileCanvas::~ProfileCanvas() {
  if (aliasListener && backend::UserManager::instance) backend::UserManager::instance->RemoveAliasListener(aliasListener);
  ReleaseInstance();
}

std::string ProfileCanvas::WinPercentage(int wins, int matches) {
  // This also keeps the division below from a zero divisor. For 1 win in 3 matches the result is
  // 100 / 3 = 33, so "33%"; the product is taken in long long because in a 32-bit int it would
  // overflow above 21,474,836 wins.
  if (matches <= 0) return {};
  // Cut off, not rounded; whole numbers keep 29 of 100 at 29 where a binary fraction would not.
  long long percent = static_cast<long long>(wins) * 100 / matches;
  return std::to_string(percent) + "%";
}

// Without a UserManager the whole setup is skipped: no listener, and the labels keep what Build
// gave them.
void ProfileCanvas::Start() {
  backend::UserManager* u = backend::UserManager::instance;
  if (!u) return;
  // The listener makes the label follow later alias changes; the direct call after it writes the
  // alias as it is now.
  aliasListener = u->AddAliasListener([this] { SetAliasText(); });
  SetAliasText();
  if (profileCoins) profileCoins->SetText(std::to_string(u->currencyCount));
  if (winCountText) winCountText->SetText(std::to_string(u->winCountTtl));
  if (totalGameCountText) totalGameCountText->SetText(std::to_string(u->matchCount));
  HideChangeAliasPanel();
  SetAvatarImage();
  // With no matches the percentage label keeps the "-" from Build, where WinPercentage would have
  // blanked it with an empty string.
  if (u->matchCount != 0) {
    Log::Line("WinCount " + std::to_string(u->winCountTtl));
    Log::Line("MatchCount " + std::to_string(u->matchCount));
    if (winPercentageText) winPercentageText->SetText(WinPercentage(u->winCountTtl, u->matchCount));
  }
}

void ProfileCanvas::ShowProfile() {
  // Coins can change during the visit (the daily reward, a referral): the label shows them now.
  if (backend::UserManager* u = backend::UserManager::instance)
    if (profileCoins) profileCoins->SetText(std::to_string(u->currencyCount));
  if (animator) animator->SetTrigger("show");
}

void ProfileCanvas::HideProfile() {
  // The editor is closed along with the window, so the next ShowProfile does not bring it up still
  // open.
  HideChangeAliasPanel();
  if (animator) animator->SetTrigger("hide");
}

// Reads avatarID at the moment of the call. Start calls it once; after a change of design it has
// to be called again for the picture to follow.
void ProfileCanvas::SetAvatarImage() {
  if (profileImage && economy::AvatarManager::instance && backend::UserManager::instance)
    profileImage->SetSprite(economy::AvatarManager::instance->GetSprite(backend::UserManager::instance->avatarID));
}

// The current alias appears as the placeholder and the field itself is emptied, so an old entry
// never comes back. The field lies inside the panel and is therefore focused only after the panel
// is active.
void ProfileCanvas::ShowChangeAliasPanel() {
  if (nameInputPlaceholder && backend::UserManager::instance)
    nameInputPlaceholder->SetText(backend::UserManager::instance->alias);
  if (nameInput) nameInput->SetText("");
  if (changeAliasPanel) changeAliasPanel->SetActive(true);
  if (nameInput) nameInput->Focus();
}

void ProfileCanvas::HideChangeAliasPanel() {
  if (nameInput) nameInput->Unfocus();
  if (changeAliasPanel) changeAliasPanel->SetActive(false);
}

// Saving an empty field keeps the old alias and just closes the editor. Otherwise the label is
// written from the UserManager and not from the field, so it shows the alias the manager holds.
void ProfileCanvas::NameInputEditDone() {
  if (nameInput && !nameInput->text.empty() && backend::UserManager::instance) {
    backend::UserManager::instance->SetAlias(nameInput->text);
    SetAliasText();
  }
  HideChangeAliasPanel();
}

void ProfileCanvas::SetAliasText() {
  // Only the label's text is converted and shortened to its width; the stored alias is left alone.
  if (backend::UserManager::instance) SetFittedText(profileAlias, shell::ShownName(backend::UserManager::instance->alias));
}

// Rebuilds the row from nothing on each call. The count label comes first, so it is written even
// when the container or template is missing. For the ids 3 and 7 it shows "2" and the row gets
// ProfileBall_3 and ProfileBall_7.
void ProfileCanvas::InstantiateProfileBalls(const std::vector<int>& unlockedBalls) {
  if (unlockedBallCountText) unlockedBallCountText->SetText(std::to_string(unlockedBalls.size()));
  if (!profileBallsContainer || !profileBallTemplate) return;
  // Counting upwards reaches each child only as long as Destroy does not shorten the child list
  // during the loop.
  for (size_t i = 0; i < profileBallsContainer->childCount(); ++i) Destroy(profileBallsContainer->child(i));
  profileBallCount = 0;
  for (int id : unlockedBalls) {
    GameObject* o = Instantiate(profileBallTemplate, profileBallsContainer);
    o->name = "ProfileBall_" + std::to_string(id);
    // The template is kept inactive, so the clone has to be switched on.
    o->SetActive(true);
    if (auto* b = o->GetComponent<ProfileBall>()) b->Initialize(id);
    ++profileBallCount;
  }
}

// ---- the builder ------------------------------------------------------------------------------

namespace {

using st::Caption;

// One figure of the profile: a number over its caption.
Text* Figure(GameObject* body, const std::string& name, const std::string& caption, float x, float y) {
  // The number has to stay a direct child of its cell: for a mirrored layout Build finds the cell
  // by going one parent up from the returned label.
  GameObject* cell = ui::Node(body, name + "Cell", {0.5f, 0}, {x, y}, {140, 86});
  ui::AddImage(cell, Color(0.17f, 0.13f, 0.38f, 0.08f), "UI/panel_plain")->raycastTarget = false;
  Text* value = Caption(cell, name, {0.5f, 0}, {0, 6}, {130, 42}, 28, st::kInk);
  value->gameObject()->AddComponent<shell::DynamicText>();
  Caption(cell, caption, {0.5f, 1}, {0, -6}, {134, 30}, 16, st::kInkSoft);
  return value;
}

}  // namespace

ProfileCanvas* ProfileCanvas::Build(GameObject* windows, const Mirror& m, Links links) {
  GameObject* w = st::Window(windows, "ProfileCanvas", st::PanelKind::Large, "Profile_Title", {490, 600});
  // The component sits on the window's parent, while the animator it triggers belongs to the
  // window itself.
  auto* c = w->parent()->AddComponent<ProfileCanvas>();
  c->animator = w->GetComponent<Animator>();
  GameObject* body = st::Content(w);
  // The button goes through the menu's callback and not straight to HideProfile, so the menu takes
  // part in the closing. An empty callback makes the press do nothing.
  std::function<void()> hide = links.hide;
  st::IconButton(w, "HideProfile", "Icons/close", m.A({1, 0}), m.P({-14, 14}), 60, [hide] {
    if (hide) hide();
  });

  // The player: design, alias with its edit control, coins.
  c->profileImage = st::Picture(body, "ProfileImage", "Avatars/avatar1", m.A({0, 0}), m.P({34, 20}), {120, 120});
  // The pivot takes the same mirrored corner as the anchor, so the offset is measured from corner
  // to corner in both reading directions. The elements below do the same.
  c->profileImage->rectTransform().pivot = m.A({0, 0});
  c->profileAlias = Caption(body, "ProfileAlias", m.A({0, 0}), m.P({168, 30}), {220, 44}, 26, st::kInk);
  c->profileAlias->rectTransform().pivot = m.A({0, 0});
  c->profileAlias->align = TextAlign::Start;
  st::IconButton(body, "ShowChangeAliasPanel", "Icons/settings", m.A({0, 0}), m.P({392, 26}), 50,
                 [c] { c->ShowChangeAliasPanel(); })
      ->gameObject()
      ->rect.pivot = m.A({0, 0});
  GameObject* pill = ui::Node(body, "ProfileCoinPill", m.A({0, 0}), m.P({168, 84}), {170, 48});
  pill->rect.pivot = m.A({0, 0});
  ui::AddImage(pill, Color::White(), "UI/coin_pill")->raycastTarget = false;
  GameObject* coin = ui::Node(pill, "CoinIcon", m.A({0, 0.5f}), m.P({-4, 0}), {50, 50});
  coin->rect.pivot = m.A({0, 0.5f});
  ui::AddImage(coin, Color::White(), "Icons/coin")->raycastTarget = false;
  c->profileCoins = Caption(pill, "ProfileCoins", {0.5f, 0.5f}, m.P({16, 0}), {110, 40}, 22, st::kOnDark);
  c->profileCoins->gameObject()->AddComponent<shell::DynamicText>();

  // The figures.
  c->winCountText = Figure(body, "WinCount", "Profile_WinCount", -150, 164);
  c->totalGameCountText = Figure(body, "MatchCount", "Profile_MatchCount", 0, 164);
  c->winPercentageText = Figure(body, "WinPercentage", "Profile_WinPercentage", 150, 164);
  c->winPercentageText->text = "-";
  // Mirrored builds read the figures from the right.
  if (m.rtl) {
    // The cells stand at -150, 0 and 150, so swapping the outer two mirrors the row and the middle
    // one stays. Only x is changed; the height is kept.
    c->winCountText->gameObject()->parent()->rect.position.x = 150;
    c->winPercentageText->gameObject()->parent()->rect.position.x = -150;
  }

  // The owned designs.
  Text* ballsTitle = Caption(body, "Profile_BallCount", m.A({0, 0}), m.P({34, 272}), {260, 34}, 22, st::kInk);
  ballsTitle->rectTransform().pivot = m.A({0, 0});
  ballsTitle->align = TextAlign::Start;
  c->unlockedBallCountText = Caption(body, "UnlockedBallCount", m.A({1, 0}), m.P({-34, 272}), {120, 34}, 22, st::kInk);
  c->unlockedBallCountText->rectTransform().pivot = m.A({1, 0});
  c->unlockedBallCountText->gameObject()->AddComponent<shell::DynamicText>();
  GameObject* frame = ui::Node(body, "ProfileBallsFrame", {0.5f, 0}, {0, 312}, {424, 104});
  ui::AddImage(frame, Color(0.17f, 0.13f, 0.38f, 0.08f), "UI/panel_plain")->raycastTarget = false;
  GameObject* view = ui::Fill(frame, "ProfileBalls");
  auto* list = view->AddComponent<ScrollList>();
  list->vertical = false;
  list->spacing = 6;
  // The list made its content for a vertical list when it was added: lay it out sideways.
  RectTransform& cr = list->content->rect;
  // Anchors at x 0 and y from 0 to 1 hold the content to the left edge over the frame's full
  // height; with that stretch a height of 0 means nothing added to it.
  cr.anchorMin = {0, 0};
  cr.anchorMax = {0, 1};
  cr.pivot = {0, 0.5f};
  cr.size = {0, 0};
  c->profileBallsContainer = list->content;
  // The template hangs beside the window and not in the container, because InstantiateProfileBalls
  // destroys all the container's children before it clones.
  GameObject* tmpl = ui::Node(w->parent(), "ProfileBall", {0, 0.5f}, {0, 0}, {84, 84});
  auto* pb = tmpl->AddComponent<ProfileBall>();
  pb->avatar = ui::AddImage(tmpl, Color::White(), "Avatars/avatar1");
  pb->avatar->raycastTarget = false;
  tmpl->SetActive(false);
  c->profileBallTemplate = tmpl;

  // The alias editor, over the window.
  GameObject* edit = ui::Node(w, "ChangeAliasPanel", {0.5f, 0.5f}, {0, 20}, {440, 320});
  ui::AddImage(edit, Color::White(), "UI/panel_plain");
  c->changeAliasPanel = edit;
  st::Body(edit, "Profile_EnterYourName", {0.5f, 0}, {0, 28}, {380, 50}, 22);
  auto* input = ui::MakeInputField(edit, "ProfileAliasInput", "", {0.5f, 0}, {0, 96}, {380, 72});
  input->GetComponent<Image>()->SetSprite("UI/input_field");
  input->GetComponent<Image>()->color = Color::White();
  input->textComponent->color = st::kInk;
  input->placeholder->color = Color(0.17f, 0.13f, 0.38f, 0.45f);
  // The length of an alias is limited here, in the field; NameInputEditDone tests only for an
  // empty text.
  input->characterLimit = 20;
  c->nameInput = input;
  c->nameInputPlaceholder = input->placeholder;
  st::FaceButton(edit, "HideChangeAliasPanel", "Profile_NevermindButton", st::ButtonKind::Secondary, {0.5f, 1},
                 m.P({-100, -28}), {180, 66}, [c] { c->HideChangeAliasPanel(); }, 22);
  st::FaceButton(edit, "NameInputEditDone", "Profile_SaveButton", st::ButtonKind::Primary, {0.5f, 1},
                 m.P({100, -28}), {180, 66}, [c] { c->NameInputEditDone(); }, 22);
  edit->SetActive(false);
  return c;
}

}  // namespace progression
