#pragma once

#include <cstdint>
#include <random>

namespace AI_Korvish {

// Every random choice of the opponents goes through one of these, so a seeded source makes a
// whole game repeatable.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform integer in [lo, hi], both ends included.
    virtual int UniformInt(int lo, int hi) = 0;
    // Uniform float in [lo, hi], both ends included.
    virtual float UniformFloat(float lo, float hi) = 0;
};

class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(uint64_t seed) : engine_(seed) {}
    int UniformInt(int lo, int hi) override;
    float UniformFloat(float lo, float hi) override;

private:
    std::mt19937_64 engine_;
};

// A process-wide source seeded from std::random_device, for callers that pass none.
RandomSource& DefaultRandom();

}  // namespace AI_Korvish
