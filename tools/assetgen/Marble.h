// Glossy marbles: a flat pattern wrapped on a lit sphere, with a rim that grows fancier with rarity.
#pragma once

#include <array>
#include <string>

#include "assetgen/Catalogue.h"
#include "assetgen/Image.h"

namespace assetgen {

// Colour of a pattern at a point of the unwrapped surface (u, v in about -1..1, y down).
Rgba patternColor(const std::string& pattern, float u, float v, const std::array<Rgba, 3>& colors);

// A marble of the given design filling a size × size picture (transparent corners).
Image drawMarble(const Design& design, int size);

// Marble of one colour (tutorial diagrams, board previews).
Image drawPlainMarble(Rgba base, int size);

}  // namespace assetgen
