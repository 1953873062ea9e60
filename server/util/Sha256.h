#pragma once
// SHA-256, used to keep device credentials out of the database in the clear.
#include <string>
#include <string_view>

namespace korvish::util {
// Lower-case hex digest of `data`.
std::string Sha256Hex(std::string_view data);
}
