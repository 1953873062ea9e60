/*
 * Supplies the real-time clock; its zero point is arbitrary, so only differences between readings
 * mean anything.
 */
#include "rules/SearchClock.h"

#include <chrono>

namespace AI_Korvish {

double SteadyClock::NowSeconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const SearchClock& DefaultClock() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace AI_Korvish
