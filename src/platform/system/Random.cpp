/*
 * Draws 64-bit numbers from one shared engine, or from a replacement source, and maps them onto
 * integer and float ranges. Both Range overloads get their bits from Next, which takes the lock
 * itself, so neither holds it. Seed affects the engine alone and changes nothing while a source is
 * set.
 */
#include "platform/system/Random.h"

#include <mutex>
#include <random>

namespace platform {
namespace {

struct RandomState {
  std::mutex mutex;
  std::mt19937_64 engine{std::random_device{}()};
  Random::Source source;
};

RandomState& State() {
  static RandomState s;
  return s;
}

}  // namespace

uint64_t Random::Next() {
  RandomState& s = State();
  std::lock_guard lock(s.mutex);
  // The source runs with the lock held, so it must not call back into Random.
  return s.source ? s.source() : s.engine();
}

int Random::Range(int min, int maxExclusive) {
  if (maxExclusive <= min) return min;
  // Widened before subtracting, since the distance between two ints can exceed an int: INT_MIN to
  // INT_MAX gives 4294967295.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - min);
  // Rejecting the top sliver of draws keeps every value equally likely.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % span);
  uint64_t draw = Next();
  // For a span of 10 the remainder is 5, so the top six draws are repeated. The cap of 64 ends the
  // loop when a fixed source keeps returning such a value; the last draw is then used as it is.
  for (int tries = 0; draw >= limit && tries < 64; ++tries) draw = Next();
  return static_cast<int>(min + static_cast<int64_t>(draw % span));
}

float Random::Range(float min, float max) {
  // Written as a negation so that a NaN bound also returns min.
  if (!(max > min)) return min;
  // 24 bits fill a float's mantissa; dividing by 2^24 - 1 lets both ends be reached.
  const double unit = static_cast<double>(Next() >> 40) / static_cast<double>((1u << 24) - 1);
  // The width is taken in double, where the difference of two floats cannot overflow; narrowing
  // back may round upwards, hence the clamp.
  float v = static_cast<float>(min + (static_cast<double>(max) - min) * unit);
  return v > max ? max : v;
}

void Random::Seed(uint64_t seed) {
  RandomState& s = State();
  std::lock_guard lock(s.mutex);
  s.engine.seed(seed);
}

void Random::SetSource(Source source) {
  RandomState& s = State();
  std::lock_guard lock(s.mutex);
  s.source = std::move(source);
}

}  // namespace platform
