/*
 * Checks a message's content in two passes: first the count and type of its elements against the
 * code's shape, then, for a move, the values themselves. The second pass reads the elements
 * without type checks of its own, so it must follow the first. `why` is written only on failure.
 */
#include "lobby/online/MatchEventShapes.h"

#include <cstdint>
#include <vector>

namespace lobby {

namespace {

enum class Kind { Int, Text };

bool IsInt32(const nlohmann::json& v) {
  if (!v.is_number_integer()) return false;
  // Judged as unsigned first, because 18446744073709551615 read as int64_t would turn into -1 and
  // pass.
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= uint64_t(INT32_MAX);
  int64_t x = v.get<int64_t>();
  return x >= INT32_MIN && x <= INT32_MAX;
}

std::vector<Kind> ShapeOf(uint8_t code) {
  switch (code) {
    case SetEnemyAvatarCode: return {Kind::Int, Kind::Text, Kind::Int};
    case PlaceAndRotateCode: return {Kind::Int, Kind::Int, Kind::Text, Kind::Int};
    case SetMatchIDCode: return {Kind::Int};
    // Codes without data need an empty array: [] passes, null or [0] does not.
    default: return {};
  }
}

}  // namespace

bool MatchEventContentIsValid(uint8_t code, const nlohmann::json& content, std::string& why) {
  if (code < SetEnemyAvatarCode || code > SetMatchIDCode) return true;
  if (!content.is_array()) {
    why = "content is not an array";
    return false;
  }
  std::vector<Kind> shape = ShapeOf(code);
  if (content.size() != shape.size()) {
    why = "content has " + std::to_string(content.size()) + " elements, not " + std::to_string(shape.size());
    return false;
  }
  for (size_t i = 0; i < shape.size(); ++i) {
    bool ok = shape[i] == Kind::Int ? IsInt32(content[i]) : content[i].is_string();
    if (!ok) {
      why = "element " + std::to_string(i) + " is not " + (shape[i] == Kind::Int ? "a 32-bit integer" : "text");
      return false;
    }
  }
  if (code == PlaceAndRotateCode) {
    int row = content[0].get<int>(), column = content[1].get<int>(), angle = content[3].get<int>();
    const std::string quadrant = content[2].get<std::string>();
    // Rows and columns run from 0 to 5, so [5, 0, "01", -90] passes and a row of 6 fails.
    if (row < 0 || row > 5 || column < 0 || column > 5) {
      why = "the placement is off the board";
      return false;
    }
    if (quadrant != "00" && quadrant != "01" && quadrant != "10" && quadrant != "11") {
      // At most 8 characters of the received text go into the message, however long it is.
      why = "\"" + quadrant.substr(0, 8) + "\" names no quadrant";
      return false;
    }
    if (angle != 90 && angle != -90) {
      why = "the angle is neither 90 nor -90";
      return false;
    }
  }
  return true;
}

}  // namespace lobby
