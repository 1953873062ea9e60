/*
 * Checks the reading and writing of match events: codes 1 to 7 with the right content survive a
 * round trip unchanged, while other codes or shapes come back as an error with a text.
 */
#include <gtest/gtest.h>

#include "shared/protocol/MatchMessages.h"

namespace p = korvish::protocol;
using nlohmann::json;

namespace {

// Content is compared after parsing and writing back, so a field that is dropped, reordered or
// converted shows up.
TEST(MatchMessages, EveryCodeReadsAndWritesBack) {
    const std::vector<std::pair<int, json>> good = {
        {1, json::array({12, "Sara", 66})}, {2, json::array()},  {3, json::array()},
        {4, json::array()},                 {5, json::array({2, 3, "01", -90})},
        {6, json::array()},                 {7, json::array({4711})},
    };
    for (const auto& [code, content] : good) {
        auto e = p::ParseMatchEvent(code, content);
        ASSERT_TRUE(e.ok()) << code << ": " << e.error;
        EXPECT_EQ(p::MatchEventCodeOf(*e), code);
        EXPECT_EQ(p::MatchEventContent(*e), content);
        auto raise = p::ToRaise(*e);
        // Code 6 alone goes to All; the rest go to Others.
        EXPECT_EQ(raise.to, code == 6 ? p::Receivers::All : p::Receivers::Others);
    }
    // Row 5 and column 0 are accepted edges; the next test refuses row 6 and column -1.
    auto place = std::get<p::PlaceAndRotate>(*p::ParseMatchEvent(5, json::array({5, 0, "11", 90})));
    EXPECT_EQ(place.row, 5);
    EXPECT_EQ(place.column, 0);
    EXPECT_EQ(place.quadrant, "11");
    EXPECT_EQ(place.angle, 90);
}

TEST(MatchMessages, WrongShapesAreRefused) {
    // Several entries sit just past a limit: a name of 21 characters, 4294967296, which is 2^32
    // and does not fit 32 bits, and an angle of 180 where 90 and -90 pass.
    const std::vector<std::pair<int, json>> bad = {
        {1, json::array({12, "Sara"})},
        {1, json::array({"12", "Sara", 66})},
        {1, json::array({12, 5, 66})},
        {1, json::array({12, std::string(21, 'a'), 66})},
        {1, json::array({12, "Sara", 4294967296LL})},
        {2, json::array({1})},
        {4, json::array({nullptr})},
        {5, json::array({6, 0, "00", 90})},
        {5, json::array({0, -1, "00", 90})},
        {5, json::array({0, 0, "02", 90})},
        {5, json::array({0, 0, "00", 180})},
        {5, json::array({0, 0, "00", 90, 1})},
        {5, json::array({0.5, 0, "00", 90})},
        {6, json::array({0})},
        {7, json::array()},
        {7, json::array({"9"})},
        {8, json::array()},
        {0, json::array()},
        {5, json::object()},
    };
    for (const auto& [code, content] : bad) {
        auto e = p::ParseMatchEvent(code, content);
        EXPECT_FALSE(e.ok()) << code << " " << content.dump();
        EXPECT_FALSE(e.error.empty());
    }
}

}  // namespace
