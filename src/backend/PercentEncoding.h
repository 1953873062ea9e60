#pragma once
#include <string>
#include <string_view>

namespace backend {

// A text value of a query: every byte outside the unreserved set of RFC 3986 becomes %XX, so
// "&", "=", "#", "+" and spaces reach the back end inside the value. The text is taken as UTF-8
// bytes as it stands.
std::string PercentEncode(std::string_view value);

// A literal key piece ("editalias?UserId=") is sent as it stands, except that a space inside it
// must still be a valid URL, so spaces become %20.
std::string EncodeKeyPiece(std::string_view piece);

// The inverse of PercentEncode, for tests and for servers that echo a value; "+" stays "+".
std::string PercentDecode(std::string_view value);

}  // namespace backend
