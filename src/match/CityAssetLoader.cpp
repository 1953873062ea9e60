/*
 * Loads a city's six pictures by folder and puts them on the board, background, quadrants, holes
 * and arrows. Start does this only if a CityManager holds a map other than "0"; SetTextures itself
 * falls back to map "1" without a manager.
 */
#include "match/CityAssetLoader.h"

#include "lobby/CityManager.h"
#include "platform/core/Engine.h"

namespace match {

using namespace platform;

void CityAssetLoader::Start() {
  auto* cm = lobby::CityManager::instance;
  if (cm && cm->currentMap != "0") SetTextures();
}

void CityAssetLoader::SetTextures() {
  auto* cm = lobby::CityManager::instance;
  std::string folder = lobby::CityManager::PictureFolder(cm ? cm->currentMap : "1");
  std::string base = "CityAssets/" + folder;
  Pictures& pics = Engine::Get().pictures();
  board = pics.Load(base + "/MainBoard");
  back = pics.Load(base + "/MainBackground");
  quart = pics.Load(base + "/QuarterBoard");
  hole = pics.Load(base + "/Hole");
  arrow = pics.Load(base + "/Arrow");
  arrowAnticlockwise = pics.Load(base + "/ArrowAnticlockwise");
  // A set without an anticlockwise picture shows its plain arrow there; with neither loaded, put
  // leaves those controls alone.
  if (!arrowAnticlockwise) arrowAnticlockwise = arrow;
  // A missing picture leaves the scene's own in place rather than a blank board.
  auto put = [](Image* img, const PicturePtr& p) {
    if (img && p) img->SetSprite(p);
  };
  put(boardBack, board);
  put(mainBackground, back);
  for (Image* i : boardQuarters) put(i, quart);
  for (Image* i : holes) put(i, hole);
  for (Image* i : arrows) put(i, arrow);
  for (Image* i : arrowsAnticlockwise) put(i, arrowAnticlockwise);
  loadedFolder = folder;
}

}  // namespace match
