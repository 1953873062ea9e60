/*
 * Assembles the match screen in code: player panels, board, turning controls, hidden templates and
 * the windows above them. BuildGameScene puts the screen, the controller and the city dresser on
 * one root object, fills the controller's setup, and then runs the Build steps, which create
 * objects and store pointers to them in those components. Children are added in drawing order, so
 * the order of the steps decides what covers what. Clicks travel back through callbacks into
 * GameController, RotatePanel and the window components, and WireMatchFlow gives the controller
 * its ways out to other scenes.
 */
#include "scenes/GameScene.h"


#include <functional>
#include <string>

#include "backend/UserManager.h"
#include "lobby/SceneHandler.h"
#include "platform/core/Engine.h"
#include "match/CityAssetLoader.h"
#include "match/ConnectionNotice.h"
#include "match/GameController.h"
#include "match/GameScene.h"
#include "match/InGameQuitCanvas.h"
#include "match/MarbleInGame.h"
#include "match/RotatePanel.h"
#include "match/WinWindowCanvas.h"
#include "platform/app/BuildSettings.h"
#include "platform/anim/Animator.h"
#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"
#include "scenes/LoadingScene.h"
#include "shell/ShownNames.h"
#include "scenes/MatchTexts.h"
#include "scenes/SplashScene.h"
#include "shell/LanguageFillers.h"
#include "shell/LanguageManager.h"
#include "shell/NoNetworkCanvas.h"
#include "shell/TransparentCanvas.h"

namespace scenes {

using namespace platform;
using namespace match;

namespace {

constexpr float kBoardSize = 460;
// Sizes measured on the board picture are multiplied by this: a 430 px quadrant becomes about 206
// units.
constexpr float kBoardScale = kBoardSize / 960.0f;  // the board pictures are drawn at 960 px
constexpr Vec2 kBoardCentre{270, 430};
// These rows are fitted around the board, which covers y 200 to 660. The 62-high arrows cover 135
// to 197 above it and 665 to 727 below it, and the 64-high buttons cover 740 to 804, ending before
// the player's panel starts at 832. Moving or resizing one means checking the others.
constexpr float kTopControlsY = 166;
constexpr float kBottomControlsY = 696;
constexpr float kButtonsY = 772;

// An element centred at (x, y) of its parent's rectangle.
GameObject* At(GameObject* parent, const std::string& name, float x, float y, float w, float h) {
  GameObject* o = parent->CreateChild(name);
  // Both anchors sit in the same corner, so the size is fixed and does not stretch with the
  // parent. A child of a 98 x 98 frame is centred by passing 49, 49.
  o->rect.anchorMin = o->rect.anchorMax = {0, 0};
  o->rect.pivot = {0.5f, 0.5f};
  o->rect.position = {x, y};
  o->rect.size = {w, h};
  return o;
}

// Adds a picture that lets touches through to whatever lies beneath. If the sprite cannot be set,
// the image becomes a plain area in the fallback colour; the default fallback has zero alpha, so a
// missing decoration simply does not show.
Image* Picture(GameObject* o, std::string_view path, Color fallback = Color(1, 1, 1, 0.0f)) {
  Image* img = ui::AddImage(o, Color::White());
  img->raycastTarget = false;
  if (!img->SetSprite(path)) img->color = fallback;
  return img;
}

Text* Caption(GameObject* parent, const std::string& name, const std::string& text, float x, float y, float w, float h,
              int size, Color color = Color::White()) {
  GameObject* o = At(parent, name, x, y, w, h);
  Text* t = ui::AddText(o, text, size, color);
  t->raycastTarget = false;
  return t;
}

// A picture button with an optional icon and label.
Button* PictureButton(GameObject* parent, const std::string& name, float x, float y, float w, float h,
                      std::string_view face, std::string_view icon, const std::string& label) {
  GameObject* o = At(parent, name, x, y, w, h);
  Image* img = ui::AddImage(o, Color::White());
  if (!img->SetSprite(face)) img->color = Color(0.25f, 0.45f, 0.7f);
  auto* b = o->AddComponent<Button>();
  float labelX = w / 2;
  if (!icon.empty()) {
    float s = h * 0.62f;
    float ix = label.empty() ? w / 2 : h * 0.55f;
    Picture(At(o, "Icon", ix, h / 2, s, s), icon);
    // The label is centred in the space right of the icon. For a 260 x 80 button with both, the
    // icon is 49.6 wide around x 44, so it ends at 68.8 and the label's centre is (68.8 + 260) / 2
    // = 164.4.
    if (!label.empty()) labelX = (ix + s / 2 + w) / 2;
  }
  if (!label.empty()) {
    Text* t = Caption(o, "Label", label, labelX, h / 2 - 2, w - h * 0.6f, h * 0.8f, int(h * 0.36f));
    t->bold = true;
  }
  return b;
}

// A panel holding one turn control ("<name>Panel" with its "<name>Button"), hidden until the turn
// state shows it.
GameObject* ControlPanel(GameObject* root, const std::string& name, float x, float w, std::string_view face,
                         std::string_view icon, std::function<void()> onClick) {
  GameObject* panel = ui::Fill(root, name + "Panel");
  // The panel is the unit that is shown and hidden; the button inside has no state of its own. As
  // the panel fills the root, x and kButtonsY can be given in the root's coordinates.
  PictureButton(panel, name + "Button", x, kButtonsY, w, 64, face, icon, "")->AddListener(std::move(onClick));
  panel->SetActive(false);
  return panel;
}

// The side panel of one player: glow, framed design, name and turn-time bar.
struct PlayerPanel {
  GameObject* glow;
  Image* avatar;
  Text* alias;
  Image* timer;
  Image* colorMarker;
};

// Builds one side's panel and returns pointers to the parts that change during a match; the
// objects themselves belong to the scene tree. prefix keeps the names of the two sides apart, and
// white chooses only the colour marker and its fallback.
PlayerPanel BuildPlayerPanel(GameObject* parent, const std::string& prefix, float y, bool white) {
  GameObject* panel = At(parent, prefix + "Panel", 270, y, 516, 112);
  Picture(panel, "Match/player_panel", Color(0.1f, 0.1f, 0.14f, 0.8f));
  PlayerPanel p{};
  // The glow is larger than the frame, 150 against 98, and is added first, so it shows as a rim
  // around the frame instead of covering it.
  p.glow = At(panel, prefix + "TurnGlow", 64, 56, 150, 150);
  Picture(p.glow, "Match/turn_glow", Color(1, 0.85f, 0.3f, 0.4f));
  p.glow->SetActive(false);
  GameObject* frame = At(panel, prefix + "AvatarFrame", 64, 56, 98, 98);
  Picture(frame, "Match/avatar_frame");
  GameObject* avatar = At(frame, prefix + "Avatar", 49, 49, 74, 74);
  p.avatar = Picture(avatar, "Avatars/avatar1", Color(0.9f, 0.9f, 0.9f));
  // A small collar beside the name says which colour this side plays.
  GameObject* collar = At(panel, prefix + "ColorMarker", 140, 38, 28, 28);
  p.colorMarker = Picture(collar, white ? "Match/marble_white_base" : "Match/marble_black_base",
                          white ? Color(0.95f, 0.95f, 0.9f) : Color(0.1f, 0.1f, 0.1f));
  p.alias = Caption(panel, prefix + "Alias", "", 322, 38, 300, 40, 26);
  p.alias->bold = true;
  p.alias->align = TextAlign::Start;
  p.alias->fit = TextFit::Ellipsis;
  GameObject* back = At(panel, prefix + "TimerBack", 318, 80, 340, 22);
  Picture(back, "Match/timer_back", Color(0, 0, 0, 0.4f));
  GameObject* fill = At(back, prefix + "Timer", 170, 11, 340, 22);
  p.timer = Picture(fill, "Match/timer_fill", Color(0.35f, 0.8f, 0.4f));
  // The bar is shortened through fillAmount, from 1 for full towards 0, and not by resizing, so it
  // always lines up with the back plate of the same size.
  p.timer->fillMethod = FillMethod::Horizontal;
  p.timer->fillAmount = 1;
  return p;
}

GameObject* BuildMarbleTemplate(GameObject* parent, const std::string& name, std::string_view collar, Color fallback,
                                Color designTint) {
  // The product 128 x 0.4 x 2 is 102.4 board pixels, or about 49 units after scaling. That leaves
  // a rim inside the 120 px hole, which is 57.5 units wide.
  float d = 128 * 0.4f * kBoardScale * 2.0f;  // about 96 px of the board's 960, as the pictures advise
  GameObject* m = At(parent, name, 0, 0, d, d);
  Picture(m, collar, fallback);
  // A wider collar than the pictures' own advice: in a match of two players on one device both
  // sides often carry the same design, and the collar (with a shade on Black) tells them apart.
  GameObject* design = At(m, "Design", d / 2, d / 2, d * 0.78f, d * 0.78f);
  auto* marble = m->AddComponent<MarbleInGame>();
  marble->avatarImage = Picture(design, "Avatars/avatar1");
  // Set after Picture, so the tint replaces whichever colour Picture chose, including the
  // transparent one used when the design is missing.
  marble->avatarImage->color = designTint;
  return m;
}

struct EffectLook {
  float duration, fromScale, toScale, fromAlpha, toAlpha, lifetime;
  bool pulse;
};

// Creates one effect template with its picture and copies the look into its MatchEffect component
// field by field, so a field added to EffectLook must be copied here as well.
GameObject* BuildEffect(GameObject* parent, const std::string& name, std::string_view picture, float size,
                        const EffectLook& settings) {
  GameObject* fx = At(parent, name, 0, 0, size, size);
  Picture(fx, picture, Color(1, 0.9f, 0.5f, 0.8f));
  auto* e = fx->AddComponent<MatchEffect>();
  e->duration = settings.duration;
  e->fromScale = settings.fromScale;
  e->toScale = settings.toScale;
  e->fromAlpha = settings.fromAlpha;
  e->toAlpha = settings.toAlpha;
  e->lifetime = settings.lifetime;
  e->pulse = settings.pulse;
  return fx;
}

// The six floats in a row can be swapped without a compiler error. Their order is duration, scale
// from and to, alpha from and to, then lifetime.
EffectLook EffectSettings(float duration, float fromScale, float toScale, float fromAlpha, float toAlpha,
                          float lifetime, bool pulse) {
  return EffectLook{duration, fromScale, toScale, fromAlpha, toAlpha, lifetime, pulse};
}

// One panel of the result window: banner, both colours with designs and names, coins.
ResultPanel BuildResultPanel(GameObject* window, const std::string& kind, const std::string& caption,
                             std::string_view banner, bool withReward) {
  const LanguageFile& t = MatchTexts();
  ResultPanel p;
  // The panel covers the upper 600 units of the 640-high window. Its lowest part, the coin panel,
  // ends at 446 + 55 = 501, above the continue button that starts at 540.
  p.panel = At(window, kind + "Panel", 240, 300, 480, 600);
  GameObject* rays = At(p.panel, "Rays", 240, 110, 300, 300);
  Picture(rays, "Result/rays");
  GameObject* bannerObj = At(p.panel, "Banner", 240, 95, 440, 150);
  Picture(bannerObj, banner, Color(0.8f, 0.6f, 0.2f));
  // On the ribbon's body, below the stars at the banner's top.
  Text* title = Caption(bannerObj, "Title", caption, 220, 80, 330, 52, 36);
  title->bold = true;
  title->fit = TextFit::Shrink;
  p.title = title;
  // A Persian card reads from the right: this device's player on the right, the other on the
  // left. Only places change; pictures are never mirrored.
  const bool rtl = platform::BuildSettings::Current().language == "fa";
  // The two places mirror each other around the window's middle at 240, as 130 + 350 = 480.
  // Everything belonging to a side must use these values and no fixed x, or names and marbles part
  // in one of the languages.
  const float mySide = rtl ? 350 : 130, enemySide = rtl ? 130 : 350;
  auto marker = [&](const std::string& name, float x, std::string_view collar, Image** image) {
    GameObject* m = At(p.panel, kind + name, x, 255, 96, 96);
    Picture(m, collar);
    *image = Picture(At(m, "Image", 48, 48, 84, 84), "Avatars/avatar1");
    return m;
  };
  // Each side gets a white and a black marker on the same spot. Whoever fills the panel has to
  // leave just one of each pair active, otherwise the black one, added later, covers the white.
  p.myWhite = marker("MyWhite", mySide, "Match/marble_white_base", &p.myWhiteImage);
  p.myBlack = marker("MyBlack", mySide, "Match/marble_black_base", &p.myBlackImage);
  p.enemyWhite = marker("EnemyWhite", enemySide, "Match/marble_white_base", &p.enemyWhiteImage);
  p.enemyBlack = marker("EnemyBlack", enemySide, "Match/marble_black_base", &p.enemyBlackImage);
  const Color ink(0.27f, 0.2f, 0.14f);  // on the window's parchment
  Caption(p.panel, "Versus", "×", 240, 255, 60, 60, 40, Color(0.6f, 0.42f, 0.2f));
  p.myAlias = Caption(p.panel, "MyAlias" + kind, "", mySide, 330, 200, 40, 24, ink);
  p.enemyAlias = Caption(p.panel, "EnemyAlias" + kind, "", enemySide, 330, 200, 40, 24, ink);
  p.winnerName = Caption(p.panel, "WinnerName" + kind, "", 240, 185, 400, 36, 26, ink);
  p.winnerName->bold = true;
  p.winnerName->fit = TextFit::Ellipsis;
  p.reason = Caption(p.panel, "Reason" + kind, "", 240, 368, 400, 28, 20, ink);
  p.reason->fit = TextFit::Shrink;
  p.myAlias->bold = p.enemyAlias->bold = true;
  p.myAlias->fit = p.enemyAlias->fit = TextFit::Ellipsis;
  p.myAlias->fitPadding = p.enemyAlias->fitPadding = 4;
  // Below the reason line ("Time ran out"), never under it.
  p.coinPanel = At(p.panel, kind + "CoinPanel", 240, 446, 420, 110);
  Picture(p.coinPanel, "UI/coin_pill", Color(0, 0, 0, 0.3f));
  Caption(p.coinPanel, "YourCoinLabel", t.Game_WinWindow_YourCoin, 110, 30, 200, 36, 20, ink);
  Picture(At(p.coinPanel, "CoinIcon", 40, 75, 40, 40), "Icons/coin");
  p.myCoinCount = Caption(p.coinPanel, "MyCoinCount" + kind, "0", 120, 75, 120, 40, 28, Color(1, 0.85f, 0.4f));
  p.myCoinCount->gameObject()->AddComponent<shell::DynamicText>();  // the build's digits
  // Without a reward no label is created and p.myReward stays as ResultPanel initialises it, so
  // code that writes a reward must not count on a Text being there.
  if (withReward) {
    Caption(p.coinPanel, "YourRewardLabel", t.Game_WinWindow_YourReward, 320, 30, 180, 36, 20, ink);
    p.myReward = Caption(p.coinPanel, "MyReward" + kind, "0", 320, 75, 120, 40, 28, Color(0.6f, 1, 0.6f));
    p.myReward->gameObject()->AddComponent<shell::DynamicText>();
  }
  p.panel->SetActive(false);
  return p;
}

// The steps of BuildGameScene, each adding its part under `root` in drawing order.

// What the match controller asks of the scenes around it.
void WireMatchFlow(GameController* gc, const LanguageFile& texts) {
  // Each of these hooks looks up its singleton or scene at the time of the call and does nothing
  // if it is gone, so the controller may call them at any point of the match.
  gc->flow.unblockInput = [] {
    if (BlockCanvas::instance) BlockCanvas::instance->Unblock();
  };
  gc->flow.closeLoadingScene = [] {
    SceneManager& sm = Engine::Get().scenes();
    // Unloading is asked for only while the loading scene is found, which makes a repeated call
    // harmless.
    if (sm.GetSceneByName(lobby::SceneHandler::_Loading)) sm.UnloadSceneAsync(lobby::SceneHandler::_Loading);
  };
  // An empty language entry leaves the controller's own message in place instead of blanking it.
  if (!texts.Game_OpponentLeftBeforeFirstMove.empty()) gc->opponentLeftEarlyMessage = texts.Game_OpponentLeftBeforeFirstMove;
  gc->flow.returnToMenu = [] {
    if (auto* sh = lobby::SceneHandler::instance) sh->LoadBackgroundNormalLoadStartAdditive();
  };
}

// The city's background and the two players' panels.
void BuildPlayerPanels(GameObject* root, match::GameScene* screen, CityAssetLoader* dresser) {
  // Added before everything else so that the rest of the screen is drawn over it.
  GameObject* background = ui::Fill(root, "MainBackground");
  dresser->mainBackground = Picture(background, "CityAssets/Shiraz/MainBackground", Color(0.12f, 0.1f, 0.14f));

  // The opponent sits at the top and this device's player at the bottom. The colours passed here
  // are only the starting pictures; both marker images are handed to the screen below.
  PlayerPanel enemy = BuildPlayerPanel(root, "Enemy", 72, false);
  PlayerPanel player = BuildPlayerPanel(root, "Player", 888, true);
  screen->enemyTurnGlow = enemy.glow;
  screen->enemyAvatar = enemy.avatar;
  screen->enemyAlias = enemy.alias;
  screen->enemyTimer = enemy.timer;
  screen->playerTurnGlow = player.glow;
  screen->playerAvatar = player.avatar;
  screen->playerAlias = player.alias;
  screen->playerColorMarker = player.colorMarker;
  screen->enemyColorMarker = enemy.colorMarker;
  // The name is translated for display on each call, and the stored name is left as it is.
  screen->showName = [](const std::string& stored) { return shell::ShownName(stored, MatchTexts()); };
  screen->playerTimer = player.timer;
}

// The board: a frame with four wells, each holding a turning quadrant of nine holes.
void BuildBoard(GameObject* root, match::GameScene* screen, GameController* gc, CityAssetLoader* dresser) {
  GameObject* board = At(root, "Board", kBoardCentre.x, kBoardCentre.y, kBoardSize, kBoardSize);
  dresser->boardBack = Picture(board, "CityAssets/Shiraz/MainBoard", Color(0.4f, 0.25f, 0.2f));
  screen->board = board;
  const float plate = 430 * kBoardScale;
  for (int qr = 0; qr < 2; ++qr)
    for (int qc = 0; qc < 2; ++qc) {
      // The quadrant's row and column form its name, so the upper right one is "01", matching
      // kQuadrantNames.
      std::string qname = std::to_string(qr) + std::to_string(qc);
      // On the picture a well starts at 40 or 490 and is 430 wide, so its centre is at 255 or 705.
      // Scaled, that is about 122 and 338 units from the board's edge.
      float cx = (40 + 450 * qc + 215) * kBoardScale, cy = (40 + 450 * qr + 215) * kBoardScale;
      GameObject* slot = At(board, "QuarterSlot_" + qname, cx, cy, plate, plate);
      // The quarter is a child centred in a slot of the same size, so it can turn around its own
      // middle while the slot keeps its place on the board.
      GameObject* quarter = At(slot, "QuarterBoard_" + qname, plate / 2, plate / 2, plate, plate);
      dresser->boardQuarters.push_back(Picture(quarter, "CityAssets/Shiraz/QuarterBoard", Color(0.6f, 0.4f, 0.3f)));
      auto* qb = quarter->AddComponent<QuarterBoard>();
      qb->boardNum = qname;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          // These are cells of the whole 6 x 6 board. In quadrant "10", r 2 and c 1 give row 5 and
          // column 1, named "Hole_51". The position inside the plate uses r and c instead, at 1/6,
          // 3/6 and 5/6 of its side.
          int row = qr * 3 + r, col = qc * 3 + c;
          GameObject* h = At(quarter, "Hole_" + std::to_string(row) + std::to_string(col), plate * (1 + 2 * c) / 6,
                             plate * (1 + 2 * r) / 6, 120 * kBoardScale, 120 * kBoardScale);
          h->tag = "Hole";
          Image* img = ui::AddImage(h, Color::White());
          if (!img->SetSprite("CityAssets/Shiraz/Hole")) img->color = Color(0.2f, 0.12f, 0.1f);
          // Unlike the decorations made by Picture, a hole has to receive touches, since it is
          // where a marble is placed.
          img->raycastTarget = true;
          dresser->holes.push_back(img);
          auto* hole = h->AddComponent<Hole>();
          // xPos holds the row and yPos the column, the reverse of screen x and y.
          hole->xPos = row;
          hole->yPos = col;
          qb->holes[size_t(r * 3 + c)] = hole;
          // The controller's list runs quadrant by quadrant, nine holes each, and not row by row
          // over the board. Row 0, column 3 is entry 9 here, so search by xPos and yPos and do not
          // compute row * 6 + column.
          gc->holes.push_back(hole);
        }
      // Quadrants are added in the order 00, 01, 10, 11, which is also their index 0 to 3 in
      // Quadrant.h.
      gc->quarterBoards.push_back(qb);
    }
}

// The turning controls, one pair per quadrant, above the top quadrants and below the bottom ones.
RotatePanel* BuildRotateControls(GameObject* root, match::GameScene* screen, CityAssetLoader* dresser) {
  GameObject* rotate = ui::Fill(root, "RotatePanel");
  auto* rp = rotate->AddComponent<RotatePanel>();
  for (int qr = 0; qr < 2; ++qr)
    for (int qc = 0; qc < 2; ++qc) {
      std::string qname = std::to_string(qr) + std::to_string(qc);
      // This is the same quadrant centre as in BuildBoard, moved into the root's coordinates by
      // the board's left edge at 40: about 162 and 378. The two formulas must change together, or
      // the arrows drift away from their quadrants.
      float cx = kBoardCentre.x - kBoardSize / 2 + (40 + 450 * qc + 215) * kBoardScale;
      float y = qr == 0 ? kTopControlsY : kBottomControlsY;
      Button* acw = PictureButton(rotate, "RotateACW_" + qname, cx - 52, y, 62, 62, "CityAssets/Shiraz/ArrowAnticlockwise", "", "");
      // qname is captured by value because the string ends with each pass of the loop, long before
      // a click arrives.
      acw->AddListener([rp, qname] { rp->RotateCounterClockWise(qname); });
      dresser->arrowsAnticlockwise.push_back(acw->gameObject()->GetComponent<Image>());
      Button* cw = PictureButton(rotate, "RotateCW_" + qname, cx + 52, y, 62, 62, "CityAssets/Shiraz/Arrow", "", "");
      cw->AddListener([rp, qname] { rp->RotateClockwise(qname); });
      dresser->arrows.push_back(cw->gameObject()->GetComponent<Image>());
    }
  rotate->SetActive(false);
  screen->rotatePanel = rotate;

  return rp;
}

// Undo the placement, undo the turn, and the turn's confirmation.
void BuildTurnControls(GameObject* root, match::GameScene* screen, RotatePanel* rp) {
  // This button covers x 222 to 318 and would overlap the confirmation button at 260 to 440, so
  // the two panels are not meant to be active together. Undoing the turn, at 122 to 218, fits
  // beside the confirmation.
  screen->undoPlacementPanel =
      ControlPanel(root, "UndoPlacement", 270, 96, "UI/button_secondary", "Icons/undo", [] {
        if (GameController::instance) GameController::instance->UndoMarblePlacement();
      });
  screen->undoRotationPanel =
      ControlPanel(root, "UndoRotation", 170, 96, "UI/button_secondary", "Icons/refresh", [] {
        if (GameController::instance) GameController::instance->UndoRotation();
      });
  screen->turnDonePanel =
      ControlPanel(root, "TurnDone", 350, 180, "UI/button_primary", "Icons/check", [rp] { rp->TurnDone(); });
}

// Templates of the marbles and effects; never shown themselves.
void BuildTemplates(GameObject* root, GameController* gc) {
  GameObject* templates = root->CreateChild("Templates");
  // Switched off before anything is added, so the templates are created under a parent that is
  // already inactive.
  templates->SetActive(false);
  gc->whiteMarble = BuildMarbleTemplate(templates, "WhiteMarble", "Match/marble_white_base", Color(0.95f, 0.95f, 0.9f),
                                       Color::White());
  // The grey tint darkens the design on Black's marbles, while White's keep their full colours.
  gc->blackMarble = BuildMarbleTemplate(templates, "BlackMarble", "Match/marble_black_base", Color(0.1f, 0.1f, 0.1f),
                                       Color(0.6f, 0.6f, 0.66f));
  // The dust grows from 0.5 to 1.6 while fading from 0.9 to nothing. Its lifetime equals its
  // duration of 0.35 seconds, so it does not linger once invisible.
  gc->dustParticle = BuildEffect(templates, "DustParticle", "Match/win_spark", 70,
                                 EffectSettings(0.35f, 0.5f, 1.6f, 0.9f, 0.0f, 0.35f, false));
  // The opposite movement: the mark shrinks from 1.5 onto its place while it appears within 0.3
  // seconds, and its lifetime of 2.5 seconds leaves it visible well after that.
  gc->lastPlacedParticle = BuildEffect(templates, "LastPlacedParticle", "Match/last_move", 62,
                                       EffectSettings(0.3f, 1.5f, 1.0f, 0.0f, 1.0f, 2.5f, false));
  gc->winParticle = BuildEffect(templates, "WinParticle", "Match/win_particle", 84,
                                EffectSettings(0.3f, 0.3f, 1.15f, 0.0f, 1.0f, -1, true));
}

// The quit question.
void BuildQuitWindow(GameObject* root, GameController* gc, const LanguageFile& texts) {
  GameObject* quit = At(root, "InGameQuitCanvas", 270, 470, 470, 340);
  Picture(quit, "UI/panel_small", Color(0.15f, 0.17f, 0.24f, 0.97f));
  auto* quitCanvas = quit->AddComponent<InGameQuitCanvas>();
  Caption(quit, "Title", texts.Game_Quit_Title, 235, 42, 420, 50, 30)->bold = true;
  Text* onlineText = Caption(quit, "OnlineText", texts.Game_Quit_OnlineText, 235, 150, 410, 130, 23, Color(0.2f, 0.16f, 0.12f));
  onlineText->wrap = true;
  Text* offlineText = Caption(quit, "OfflineText", texts.Game_Quit_OfflineText, 235, 150, 410, 130, 23, Color(0.2f, 0.16f, 0.12f));
  offlineText->wrap = true;
  // Both wordings occupy the same rectangle, so only one of the two objects may be active at a
  // time; the online flag below tells the cases apart.
  quitCanvas->onlineText = onlineText->gameObject();
  quitCanvas->offlineText = offlineText->gameObject();
  // Taken once while building, so the controller's setup must be filled before this step. With no
  // setup the match counts as not played in a room.
  quitCanvas->online = gc->setup && gc->setup->playedInRoom();
  // The links keep a Ref and ask it on each click, so a controller that has been destroyed makes
  // them do nothing instead of leaving a dangling pointer.
  Ref<GameController> controller(gc);
  quitCanvas->links = {.leave = [controller] { if (GameController* c = controller.get()) c->LeaveRoom(); },
                       .cancel = [controller] { if (GameController* c = controller.get()) c->HideQuitPanel(); }};
  PictureButton(quit, "QuitGame", 125, 280, 200, 70, "UI/button_danger", "", texts.Game_Quit_YesButton)
      ->AddListener([quitCanvas] { quitCanvas->QuitGame(); });
  PictureButton(quit, "CancelQuit", 345, 280, 200, 70, "UI/button_secondary", "", texts.Game_Quit_NoButton)
      ->AddListener([quitCanvas] { quitCanvas->CancelQuit(); });
  quitCanvas->animator = quit->AddComponent<Animator>();
  quitCanvas->animator->AddWindowClips();
  quit->SetActive(false);
}

// The notice of a lost connection, between the opponent's panel and the board; touches pass
// through to the board.
void BuildConnectionNotice(GameObject* root, GameController* gc, const LanguageFile& texts) {
  GameObject* lost = At(root, "ConnectionLostNotice", 270, 164, 500, 56);
  Image* lostBack = Picture(lost, "UI/panel_plain", Color(0.55f, 0.12f, 0.12f, 0.95f));
  lostBack->color = Color(1, 0.75f, 0.72f);
  Text* lostText = Caption(lost, "ConnectionLostText", texts.Game_Match_ConnectionLost, 250, 28, 470, 48, 20,
                           Color(0.35f, 0.05f, 0.05f));
  lostText->fit = TextFit::Shrink;
  lost->SetActive(false);
  // The component sits on the root and not on the banner it controls, so hiding the banner does
  // not switch the component off with it.
  auto* notice = root->AddComponent<match::ConnectionNotice>();
  notice->banner = lost;
  notice->label = lostText;
  notice->lostText = texts.Game_Match_ConnectionLost;
  notice->reconnectingText = texts.Game_Match_Reconnecting;
  notice->opponentAwayText = texts.Game_Match_OpponentAway;
  notice->playedInRoom = gc->setup && gc->setup->playedInRoom();
  const bool english = platform::BuildSettings::Current().language != "fa";
  // Languages other than "fa" get English digits; the flag is captured by value because the
  // callback outlives this function.
  notice->digits = [english](std::string n) { return DynamicTextDigits(n, english); };
}

// The result window.
void BuildResultWindow(GameObject* root, GameController* gc, const LanguageFile& texts) {
  GameObject* winObj = At(root, "WinWindowCanvas", 270, 480, 480, 640);
  Picture(winObj, "UI/panel_plain", Color(0.15f, 0.17f, 0.24f, 0.97f));
  auto* win = winObj->AddComponent<WinWindowCanvas>();
  // A win and a draw are built with a reward field, a loss without one. All three panels take the
  // same place and start hidden, so one has to be activated for the result.
  win->win = BuildResultPanel(winObj, "win", texts.Game_WinWindow_Win, "Result/banner_win", true);
  win->lose = BuildResultPanel(winObj, "lose", texts.Game_WinWindow_Lose, "Result/banner_lose", false);
  win->draw = BuildResultPanel(winObj, "draw", texts.Game_WinWindow_Draw, "Result/banner_draw", true);
  win->showName = [](const std::string& stored) { return shell::ShownName(stored, MatchTexts()); };
  win->whiteWinsText = texts.Game_WinWindow_WhiteWins;
  win->blackWinsText = texts.Game_WinWindow_BlackWins;
  win->timeUpText = texts.Game_WinWindow_TimeUp;
  win->setup = gc->setup;
  Ref<GameController> controller(gc);
  win->links = {.continueToMenu = [controller] { if (GameController* c = controller.get()) c->LeaveRoom(); },
                // The number may come through the room after the start: asked when the result goes.
                .matchNumber = [] { return backend::UserManager::instance ? backend::UserManager::instance->thisTurnMatchId : 0; }};
  Button* next = PictureButton(winObj, "ContinueButton", 240, 580, 260, 80, "UI/button_primary", "",
                               texts.Game_WinWindow_ContinueButton);
  // Starts disabled, so a tap cannot leave the match until the button is enabled through
  // nextButton.
  next->interactable = false;
  next->AddListener([win] { win->ContinueToMainMenu(); });
  win->nextButton = next;
  win->animator = winObj->AddComponent<Animator>();
  win->animator->AddWindowClips(0.3f);
  winObj->SetActive(false);
  // Gives the controller its way to the result window, which stays inactive until it is needed.
  gc->winWindowCanvas = win;
}

}  // namespace

// Creates the three components of the match first, because the later steps store their objects in
// them.
void BuildGameScene(Scene& scene) {
  const LanguageFile& texts = MatchTexts();
  GameObject* root = ui::Canvas(scene, "GameCanvas");
  auto* screen = root->AddComponent<match::GameScene>();
  auto* gc = root->AddComponent<GameController>();
  // The match reads its setup here, once; every screen of it is handed the same value.
  if (auto* u = backend::UserManager::instance) gc->setup = MatchAtStart::Of(*u);
  // The setup has to be in place before the windows are built, since the quit window, the
  // connection notice and the result window copy from it. Without a UserManager it stays unset.
  WireMatchFlow(gc, texts);
  Ref<GameController> controller(gc);
  screen->showQuit = [controller] { if (GameController* c = controller.get()) c->ShowQuitPanel(); };
  screen->hideQuit = [controller] { if (GameController* c = controller.get()) c->HideQuitPanel(); };
  auto* dresser = root->AddComponent<CityAssetLoader>();
  BuildPlayerPanels(root, screen, dresser);
  BuildBoard(root, screen, gc, dresser);
  // The RotatePanel returned here is needed by the next step, whose confirmation button calls its
  // TurnDone.
  RotatePanel* rp = BuildRotateControls(root, screen, dresser);
  BuildTurnControls(root, screen, rp);
  BuildTemplates(root, gc);
  // Windows over the board, behind the dimming layer's back.
  shell::TransparentCanvas::Build(root);
  BuildQuitWindow(root, gc, texts);
  shell::NoNetworkCanvas::Build(root, "No connection. Check the network, then confirm your turn again.");
  BuildConnectionNotice(root, gc, texts);
  // Added last, so the result is drawn over the board, the quit question and the connection
  // notice.
  BuildResultWindow(root, gc, texts);
}

void RegisterMatchScenes(SceneManager& scenes) {
  scenes.Register("LoadingScene", BuildLoadingScene);
  scenes.Register("GameScene", BuildGameScene);
}

}  // namespace scenes
