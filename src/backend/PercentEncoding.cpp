/*
 * Turns text into URL-ready bytes and back, one byte at a time and without any shared state.
 */
#include "backend/PercentEncoding.h"

namespace backend {
namespace {
constexpr char kHex[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string PercentEncode(std::string_view value) {
  std::string out;
  // At worst each byte becomes three.
  out.reserve(value.size() * 3);
  for (char ch : value) {
    // A plain char may be negative above 0x7F, and shifting it would then index outside kHex.
    auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string EncodeKeyPiece(std::string_view piece) {
  std::string out;
  for (char ch : piece) {
    if (ch == ' ')
      out += "%20";
    else
      out += ch;
  }
  return out;
}

std::string PercentDecode(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // An escape needs two hex digits after the percent sign. "%41" becomes "A", while "%4" at the
    // end or "%zz" is copied through unchanged.
    if (value[i] == '%' && i + 2 < value.size()) {
      int hi = HexValue(value[i + 1]), lo = HexValue(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

}  // namespace backend
