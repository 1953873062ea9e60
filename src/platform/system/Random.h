#pragma once
// Random whole and fractional numbers in a range. One shared generator; tests seed it or put
// their own source in its place so that every draw is known in advance.
#include <cstdint>
#include <functional>

namespace platform {

class Random {
 public:
  using Source = std::function<uint64_t()>;  // 64 uniformly random bits per call

  // A whole number in [min, maxExclusive); min when the range is empty.
  static int Range(int min, int maxExclusive);
  // A fractional number in [min, max].
  static float Range(float min, float max);
  // 64 random bits.
  static uint64_t Next();

  // Restarts the built-in generator from this seed (the same seed gives the same draws).
  static void Seed(uint64_t seed);
  // Draws come from `source` until it is replaced; nullptr returns to the built-in generator.
  static void SetSource(Source source);
};

}  // namespace platform
