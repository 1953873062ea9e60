#pragma once
// Secrets the server hands out and later checks: random from OpenSSL, compared in constant time
// so that how long a check takes tells nothing of how much of a guess was right.
#include <cstddef>
#include <string>

namespace korvish::util {

// `bytes` random bytes as lowercase hex (2 characters a byte). Throws when no randomness is had.
std::string RandomHex(size_t bytes);

// True when `a` equals `expected`; time depends on the lengths only. An empty `expected` never matches.
bool SameSecret(const std::string& a, const std::string& expected);

}  // namespace korvish::util
