// Drawing pieces shared between the picture groups.
#pragma once

#include "assetgen/Image.h"

namespace assetgen {

Image drawHole(Rgba deep, Rgba rim, int size);
Image drawTurnArrow(Rgba light, Rgba dark, int size, bool clockwise);

}  // namespace assetgen
