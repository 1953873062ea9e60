#pragma once
// Operator passwords: made at random, kept only as a salted PBKDF2-HMAC-SHA256 hash
// ("pbkdf2-sha256$ITERATIONS$SALT$HASH", hex), checked in constant time.
#include <string>

namespace korvish::console {

inline constexpr int kPasswordIterations = 600000;

std::string RandomHex(int bytes);          // from the system's random source
std::string NewPassword();                 // 20 characters of letters and digits
std::string HashPassword(const std::string& password, int iterations = kPasswordIterations);
bool VerifyPassword(const std::string& password, const std::string& stored);

}  // namespace korvish::console
