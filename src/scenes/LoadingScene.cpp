/*
 * Builds the screen that introduces the two players while the match scene loads behind it. The
 * canvas component gets its parts here: the match setup read from the user manager, the widgets of
 * both halves, two animators, and callbacks into the match controller and the scene manager.
 * Nothing is played or loaded during the build; the clips and callbacks are only stored for the
 * component to use. The callbacks look up their singletons when they run, not when they are built.
 */
#include "scenes/LoadingScene.h"

#include <string>

#include "backend/UserManager.h"
#include "lobby/SceneHandler.h"
#include "match/GameController.h"
#include "platform/core/Engine.h"
#include "match/LoadingCanvas.h"
#include "platform/app/BuildSettings.h"
#include "scenes/MatchTexts.h"
#include "shell/ShownNames.h"
#include "platform/anim/Animator.h"
#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"

namespace scenes {

using namespace platform;

namespace {

// The position is the centre of the box, measured from the parent's top left corner with y growing
// downwards. A 116 wide child at 75, 75 therefore sits centred in a 150 wide frame, with a border
// of 17.
GameObject* At(GameObject* parent, const std::string& name, float x, float y, float w, float h) {
  GameObject* o = parent->CreateChild(name);
  o->rect.anchorMin = o->rect.anchorMax = {0, 0};
  o->rect.pivot = {0.5f, 0.5f};
  o->rect.position = {x, y};
  o->rect.size = {w, h};
  return o;
}

Image* Picture(GameObject* o, std::string_view path, Color fallback) {
  Image* img = ui::AddImage(o, Color::White());
  img->raycastTarget = false;
  // The tint is applied only when the sprite can't be set, so a missing picture leaves a flat
  // coloured box instead of a gap.
  if (!img->SetSprite(path)) img->color = fallback;
  return img;
}

// One player's half: the slanted panel, the framed design and the name.
void BuildSide(GameObject* root, const std::string& prefix, float y, std::string_view panelPicture, Color tint,
               Image** avatar, Text** name, GameObject** panelOut) {
  GameObject* panel = At(root, prefix + "Panel", 270, y, 540, 315);
  Picture(panel, panelPicture, tint);
  GameObject* frame = At(panel, prefix + "Avatar", 270, 140, 150, 150);
  Picture(frame, "Match/avatar_frame", Color(0.9f, 0.75f, 0.3f));
  *avatar = Picture(At(frame, "Design", 75, 75, 116, 116), "Avatars/avatar1", Color(0.9f, 0.9f, 0.9f));
  GameObject* nameObj = At(panel, prefix + "Name", 270, 250, 420, 50);
  *name = ui::AddText(nameObj, "", 32);
  (*name)->bold = true;
  (*name)->raycastTarget = false;
  (*name)->fit = TextFit::Ellipsis;
  *panelOut = panel;
}

}  // namespace

void BuildLoadingScene(Scene& scene) {
  // In front of the match scene, which loads behind it.
  GameObject* root = ui::Canvas(scene, "LoadingCanvas", 50);
  auto* group = root->AddComponent<CanvasGroup>();
  // Starts invisible; the "showpanels" clip raises this alpha to 1.
  group->alpha = 0;
  // Picture() turns raycasts off, so they are turned back on here: the full-size background
  // catches the taps meant for nothing else on this screen.
  Picture(ui::Fill(root, "Background"), "Background/menu", Color(0.07f, 0.09f, 0.14f))->raycastTarget = true;
  auto* canvas = root->AddComponent<match::LoadingCanvas>();
  // The lobby has set the match up before it opens this screen: it is read here, once.
  if (auto* u = backend::UserManager::instance) canvas->setup = match::MatchAtStart::Of(*u);
  // The match scene loads behind this one: its controller is found once it is there.
  canvas->matchLoaded = [] {
    if (auto* gc = match::GameController::instance) gc->SetPlayersSprites();
  };
  canvas->startMatch = [] {
    if (auto* gc = match::GameController::instance) gc->StartGame();
  };
  canvas->showName = [](const std::string& stored) { return shell::ShownName(stored, MatchTexts()); };
  // An empty language entry leaves the component's own message in place.
  if (!MatchTexts().Loading_OpponentDidNotJoin.empty()) canvas->opponentLostMessage = MatchTexts().Loading_OpponentDidNotJoin;
  canvas->mirrored = platform::BuildSettings::Current().language == "fa";

  GameObject* top = nullptr;
  GameObject* bottom = nullptr;
  BuildSide(root, "Player", 300, "Loading/panel_top", Color(0.2f, 0.35f, 0.6f), &canvas->playerAvatar,
            &canvas->playerName, &top);
  // The panels are 315 high, so centres at 300 and 660 span 142.5 to 457.5 and 502.5 to 817.5. The
  // VS sign at 480 sits in the middle of the 45 gap and overlaps both.
  BuildSide(root, "Enemy", 660, "Loading/panel_bottom", Color(0.6f, 0.25f, 0.2f), &canvas->enemyAvatar,
            &canvas->enemyName, &bottom);
  canvas->topPanel = top;
  canvas->bottomPanel = bottom;
  canvas->playerAvatar->gameObject()->parent()->SetActive(true);
  // The opponent shows only once both sides have loaded the match.
  canvas->enemyAvatar->gameObject()->SetActive(false);
  canvas->enemyName->gameObject()->SetActive(false);

  GameObject* vs = At(root, "VS", 270, 480, 150, 150);
  Picture(vs, "Loading/vs", Color(0.9f, 0.7f, 0.2f));
  auto* vsAnim = vs->AddComponent<Animator>();
  AnimationClip rotate;
  rotate.name = "rotate";
  rotate.tracks.push_back({TweenProperty::Rotation, 0, 0.6f, {0, 0}, {360, 0}, false});
  vsAnim->AddClip(rotate);
  vs->SetActive(false);
  canvas->vsSign = vs;
  canvas->vsAnimator = vsAnim;

  // The introduction's timing: each stage ends in the operation that the loading routine and
  // the opponent's entrance wait for.
  auto* anim = root->AddComponent<Animator>();
  AnimationClip showPanels;
  showPanels.name = "showpanels";
  showPanels.tracks.push_back({TweenProperty::Alpha, 0, 0.25f, {0, 0}, {1, 0}, false});
  // The fade is over before the first event at 0.45, and the stages then follow 0.45 apart.
  showPanels.events = {{0.45f, "ShowPanelsAnimationDone"}, {0.9f, "ShowPlayerAnimationDone"}, {1.35f, "RotateVS"}};
  AnimationClip showEnemy;
  showEnemy.name = "showenemy";
  // With no tracks, this clip moves nothing and serves as a timer for its event.
  showEnemy.events = {{0.5f, "ShowEnemyAnimationDone"}};
  AnimationClip hide;
  hide.name = "hidepanel";
  hide.tracks.push_back({TweenProperty::Alpha, 0.05f, 0.4f, {1, 0}, {0, 0}, true});
  hide.events = {{-1, "HidePanlesDone"}};
  anim->AddClip(showPanels);
  anim->AddClip(showEnemy);
  anim->AddClip(hide);
  canvas->animator = anim;
  canvas->closeMenuScenes = [] {
    SceneManager& sm = Engine::Get().scenes();
    // Each menu scene is unloaded only if it is present, so a run that opened without them passes
    // through.
    if (sm.GetSceneByName(lobby::SceneHandler::_Start)) sm.UnloadSceneAsync(lobby::SceneHandler::_Start);
    if (sm.GetSceneByName(lobby::SceneHandler::_Background)) sm.UnloadSceneAsync(lobby::SceneHandler::_Background);
  };
  canvas->returnToMenu = [] {
    SceneManager& sm = Engine::Get().scenes();
    // With a scene handler the whole way back is left to it; the lines below serve only a run
    // without one.
    if (auto* sh = lobby::SceneHandler::instance) {
      sh->LoadBackgroundNormalLoadStartAdditive();
      return;
    }
    // The menu may still be loaded if the match never got as far as closing it, and a second copy
    // must not be added. It is requested before this scene is unloaded.
    if (!sm.GetSceneByName(lobby::SceneHandler::_Start)) sm.LoadSceneAsync(lobby::SceneHandler::_Start, LoadSceneMode::Additive);
    sm.UnloadSceneAsync(lobby::SceneHandler::_Loading);
  };
}

}  // namespace scenes
