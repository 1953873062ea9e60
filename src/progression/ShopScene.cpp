/*
 * Assembles the shop's canvas and keeps its scene-wide state: the coin label, the content's fades
 * and the back key. BuildShopScene puts ShopScene and ShopController on one canvas, passes them
 * the callbacks and stores the widgets in their fields; the controller later clones the ball
 * template into the sections built here. The two share currentShopWindow: the controller writes it
 * when the low-coin notice opens or closes, and OnBackKey reads it to choose its action. The state
 * is also published under the name "shop".
 */
#include "progression/ShopScene.h"

#include <nlohmann/json.hpp>
#include <string>

#include "backend/UserManager.h"
#include "platform/anim/Tween.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Input.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/Text.h"
#include "progression/LowCoinCanvas.h"
#include "progression/ScreenLayout.h"
#include "progression/ShopBall.h"
#include "progression/ShopController.h"
#include "shell/LanguageFillers.h"
#include "shell/MenuStyle.h"
#include "shell/SoundManager.h"
#include "shell/TransparentCanvas.h"

namespace progression {

using namespace platform;
namespace st = shell::style;

ShopScene::~ShopScene() {
  // Only the ShopScene that is the current instance removes the "shop" entry; if another one has
  // taken over, the entry is left for it.
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("shop");
  }
}

void ShopScene::Awake() {
  ClaimInstance();
  // The callback captures nothing and looks up both instances when it is called, so it holds no
  // pointer that could outlive the scene. The fields of a missing object are left out, not
  // reported as zero.
  StateRegistry::Get().Register("shop", [] {
    nlohmann::json j = nlohmann::json::object();
    if (ShopScene* s = ShopScene::instance) {
      j["currentShopWindow"] = ShopWindowTypeName(s->currentShopWindow);
      j["shopContentAlpha"] = s->ContentAlpha();
    }
    if (ShopController* c = ShopController::instance) {
      j["shopInitialized"] = c->isInitialized;
      j["shopBallCount"] = c->ballCount;
    }
    return j;
  });
}

void ShopScene::Update() {
  if (Engine::Get().input().GetBackKeyDown()) OnBackKey();
}

// With the notice open, the first press closes it and sets the state to Nothing, the second leaves
// the shop, and a third is ignored. Without a controller the key does nothing and the state stays
// as it is.
void ShopScene::OnBackKey() {
  ShopController* c = ShopController::instance;
  if (!c) return;
  switch (currentShopWindow) {
    case LowCoin:
      c->HideLowOnCoinCanvas();
      break;
    case Nothing:
      // Once on its way out, the shop takes no second way out.
      currentShopWindow = BackNotAllowed;
      c->LoadStartPage();
      break;
    case BackNotAllowed:
      break;
  }
}

// Copies the count once; the label is not bound to it, so this has to be called again after the
// coins change.
void ShopScene::UpdateCoinCount() {
  if (coinCountText && backend::UserManager::instance)
    coinCountText->SetText(std::to_string(backend::UserManager::instance->currencyCount));
}

// The two tab buttons lie on the same spot, so exactly one of them should be active; here the
// selected look replaces the plain one.
void ShopScene::ShowMarblePanel() {
  if (marblePanel) marblePanel->SetActive(true);
  if (marbleTabOn) marbleTabOn->SetActive(true);
  if (marbleTabOff) marbleTabOff->SetActive(false);
}

// Input is allowed as soon as the fade begins, so the player need not wait for fadeTime to pass.
void ShopScene::ShowContent() {
  if (!content) return;
  Tweens::FadeTo(content, 1, fadeTime);
  if (canvasGroup) canvasGroup->interactable = true;
}

void ShopScene::HideContent() {
  if (!content) return;
  // Input is cut before the fade starts, so that no button can be pressed while the content is
  // disappearing.
  if (canvasGroup) canvasGroup->interactable = false;
  Tweens::FadeTo(content, 0, fadeTime);
}

// During a fade this is the value in between, not the target; without a canvas group it is 0.
float ShopScene::ContentAlpha() const { return canvasGroup ? canvasGroup->alpha : 0.f; }

void ShopScene::PlayButtonSound3() {
  if (shell::SoundManager::instance) shell::SoundManager::instance->PlayButtonSound3();
}

namespace {

using st::Caption;

// The template of one design on sale: a card, the marble, the owned badge in the rarity's colour
// and the price tag that buys it.
GameObject* BuildBallTemplate(GameObject* parent, const Mirror& m) {
  GameObject* o = ui::Node(parent, "ShopBall", {0, 0}, {0, 0}, {110, 160});
  auto* ball = o->AddComponent<ShopBall>();
  ui::AddImage(o, Color(1, 1, 1, 0.94f), "UI/panel_plain")->raycastTarget = false;
  GameObject* rim = ui::Node(o, "Rim", {0.5f, 0}, {0, 10}, {92, 92});
  ui::AddImage(rim, Color(0.17f, 0.13f, 0.38f, 0.10f), "UI/button_round")->raycastTarget = false;
  ball->avatarImage = st::Picture(o, "AvatarImage", "Avatars/avatar1", {0.5f, 0}, {0, 14}, {84, 84});
  // The badge and the price tag below take the same place at the card's edge, since a design shows
  // one or the other.
  GameObject* back = ui::Node(o, "BallBack", {0.5f, 1}, {0, -10}, {96, 40});
  ball->ballBackImage = ui::AddImage(back, Color::White(), "UI/button_primary");
  ball->ballBackImage->raycastTarget = false;
  st::Picture(back, "Owned", "Icons/check", {0.5f, 0.5f}, {0, 0}, {28, 28});
  ball->ballBack = back;
  // The button gets no action here: ShopController::InitializeMarble gives each clone a listener
  // for its own ball.
  Button* tag = ui::MakeButton(o, "BuyItem", "", {0.5f, 1}, {0, -10}, {100, 42}, Color::White(), {});
  tag->GetComponent<Image>()->SetSprite("UI/button_gold");
  ball->shopButton = tag;
  ball->priceTag = tag->gameObject();
  GameObject* coin = ui::Node(tag->gameObject(), "CoinIcon", m.A({0, 0.5f}), m.P({4, 0}), {26, 26});
  coin->rect.pivot = m.A({0, 0.5f});
  ui::AddImage(coin, Color::White(), "Icons/coin")->raycastTarget = false;
  ball->priceText = Caption(tag->gameObject(), "PriceText", {0.5f, 0.5f}, m.P({12, 0}), {70, 34}, 17, st::kInk);
  ball->priceText->gameObject()->AddComponent<shell::DynamicText>();
  // Kept inactive so that the template itself is not shown; InitializeMarble switches each clone
  // on.
  o->SetActive(false);
  return o;
}

}  // namespace

// The components are added first and their fields filled afterwards, so the controller's Start
// must not run before this function has finished: it needs the sections, colours and template set
// below.
void BuildShopScene(Scene& scene, const ShopSceneCallbacks& callbacks) {
  Mirror m = BuildMirror();
  GameObject* canvas = ui::Canvas(scene, "Canvas", 0);
  auto* shop = canvas->AddComponent<ShopScene>();
  auto* controller = canvas->AddComponent<ShopController>();
  canvas->AddComponent<shell::ShopLanguage>();
  shop->fadeTime = callbacks.fadeTime;
  controller->loadStart = callbacks.loadStart;
  controller->onBought = callbacks.onBought;

  GameObject* root = ui::Fill(canvas, "Content");
  shop->content = root;
  shop->canvasGroup = root->AddComponent<CanvasGroup>();
  // Unless showAtOnce is set, the content starts invisible and closed to input, and stays so until
  // ShowContent is called.
  shop->canvasGroup->alpha = callbacks.showAtOnce ? 1.f : 0.f;
  shop->canvasGroup->interactable = callbacks.showAtOnce;
  // The shop draws its own background only when no BackgroundScene is registered to supply one.
  if (!Engine::Get().scenes().IsRegistered("BackgroundScene"))
    ui::AddImage(root, Color::White(), "Background/menu")->raycastTarget = false;

  // The top bar: the way back at the start, the title, the coins at the end.
  st::IconButton(root, "LoadStartPage", m.rtl ? "Icons/arrow_right" : "Icons/arrow_left", m.A({0, 0}), m.P({18, 20}),
                 64, [controller] { controller->LoadStartPage(); });
  Caption(root, "Main_Title", {0.5f, 0}, m.P({-20, 26}), {180, 52}, 32, st::kOnDark);
  GameObject* pill = ui::Node(root, "CoinPill", m.A({1, 0}), m.P({-14, 24}), {156, 56});
  ui::AddImage(pill, Color::White(), "UI/coin_pill")->raycastTarget = false;
  GameObject* coin = ui::Node(pill, "CoinIcon", m.A({0, 0.5f}), m.P({-6, 0}), {60, 60});
  coin->rect.pivot = m.A({0, 0.5f});
  ui::AddImage(coin, Color::White(), "Icons/coin")->raycastTarget = false;
  shop->coinCountText = Caption(pill, "CoinText", {0.5f, 0.5f}, m.P({18, 0}), {96, 48}, 24, st::kOnDark);
  shop->coinCountText->gameObject()->AddComponent<shell::DynamicText>();

  // The marble tab, in its selected and plain looks.
  auto* tabOn = st::FaceButton(root, "ShowMarblePanel", "Main_MarbleTabOn", st::ButtonKind::Gold, m.A({0, 0}),
                               m.P({24, 96}), {180, 56}, [shop] { shop->ShowMarblePanel(); shop->PlayButtonSound3(); },
                               22);
  tabOn->gameObject()->rect.pivot = m.A({0, 0});
  shop->marbleTabOn = tabOn->gameObject();
  auto* tabOff = st::FaceButton(root, "MarbleTabOff", "Main_MarbleTabOff", st::ButtonKind::Secondary, m.A({0, 0}),
                                m.P({24, 96}), {180, 56}, [shop] { shop->ShowMarblePanel(); shop->PlayButtonSound3(); },
                                22);
  tabOff->gameObject()->rect.pivot = m.A({0, 0});
  shop->marbleTabOff = tabOff->gameObject();
  // Starts in the state that ShowMarblePanel sets, with the selected look visible.
  tabOff->gameObject()->SetActive(false);

  // The marble panel: one section per rarity, rarest last, in a list that scrolls.
  GameObject* panel = ui::Node(root, "MarblePanel", {0.5f, 0}, {0, 164}, {500, 780});
  ui::AddImage(panel, Color(0.08f, 0.06f, 0.2f, 0.35f), "UI/panel_plain")->raycastTarget = false;
  controller->canvasGroup = panel->AddComponent<CanvasGroup>();
  // The panel has a canvas group of its own, apart from the content's. It starts at 0 so that the
  // cards can be made unseen, and OpenRoutine fades it in over half a second.
  controller->canvasGroup->alpha = 0;
  shop->marblePanel = panel;
  GameObject* view = ui::Fill(panel, "MarbleList");
  auto* list = view->AddComponent<ScrollList>();
  list->spacing = 10;
  // The three tables run in step, indexed by rarity from Common at 0 to Legendary at 4. They must
  // keep the same order as the tables in InitializeMarblePanel, or designs would land under the
  // wrong heading.
  const char* headers[] = {"Main_MarbleCommon", "Main_MarbleUncommon", "Main_MarbleRare", "Main_MarbleEpic",
                           "Main_MarbleLegendary"};
  GameObject** parents[] = {&controller->commonMarbleParent, &controller->uncommonMarbleParent,
                            &controller->rareMarbleParent, &controller->epicMarbleParent,
                            &controller->legendaryMarbleParent};
  Color* colors[] = {&controller->commonColor, &controller->uncommonColor, &controller->rareColor,
                     &controller->epicColor, &controller->legendaryColor};
  for (int r = 0; r < 5; ++r) {
    *colors[r] = RarityColor(r);
    // Adding 5 skips "Main_", so "Main_MarbleRare" gives "Section_MarbleRare". The width of 488
    // holds four cells of 118 with 8 on either side, and 54 is the heading's 46 plus 8, the height
    // of a section without balls; InitializeMarble raises it row by row.
    GameObject* section = ui::Node(list->content, std::string("Section_") + (headers[r] + 5), {0, 0}, {0, 0}, {488, 54});
    section->rect.pivot = {0, 0};
    // InitializeMarble reads this tag to fill the rows from the right.
    if (m.rtl) section->tag = "rtl";
    // The heading must be the section's first and only child at this point: InitializeMarble
    // subtracts it when it works out a ball's place in the grid.
    Text* h = Caption(section, headers[r], m.A({0, 0}), m.P({12, 6}), {300, 36}, 24, *colors[r]);
    h->rectTransform().pivot = m.A({0, 0});
    h->align = TextAlign::Start;
    *parents[r] = section;
  }
  // The template hangs on the canvas and not in a section, where it would count as a child and
  // shift the grid by one place.
  controller->shopBall = BuildBallTemplate(canvas, m);

  shell::TransparentCanvas::Build(canvas);
  GameObject* windows = ui::Fill(canvas, "Windows");
    // In the shop both buttons close the notice: the player is in the shop already.
  LowCoinCanvas::Build(windows, m, "LowCoin_", "LowCoinShopButton",
                       [controller] { controller->HideLowOnCoinCanvas(); }, "HideLowOnCoinCanvas",
                       [controller] { controller->HideLowOnCoinCanvas(); });
}

}  // namespace progression
