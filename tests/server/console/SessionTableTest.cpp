// The console's lock-out table in memory: strangers' names, however many, never make it forget an
// operator's failures or lock-out.
#include <gtest/gtest.h>

#include <string>

#include "server/console/Sessions.h"

namespace c = korvish::console;

TEST(SessionTable, AFloodOfStrangersNamesUnlocksNoOperator) {
    c::SessionSettings settings;
    settings.maxFailures = 3;
    settings.lockSeconds = 900;
    c::SessionTable table(settings);
    const int64_t now = 1000;
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(table.Failed("mina", true, now));
    EXPECT_TRUE(table.Failed("mina", true, now));
    EXPECT_FALSE(table.Failed("sara", true, now));  // one failure short of a lock-out
    for (int i = 0; i < 30001; ++i) table.Failed("stranger" + std::to_string(i), false, now);
    EXPECT_EQ(table.LockedFor("mina", now + 1), 899);
    EXPECT_FALSE(table.Failed("sara", true, now + 1));
    EXPECT_TRUE(table.Failed("sara", true, now + 1)) << "sara's earlier failure was forgotten";
    // A lock-out ends on time and the count starts again.
    EXPECT_EQ(table.LockedFor("mina", now + 900), 0);
    EXPECT_FALSE(table.Failed("mina", true, now + 900));
}

TEST(SessionTable, AStrangersNameLocksAsAnOperatorsDoes) {
    c::SessionSettings settings;
    settings.maxFailures = 2;
    c::SessionTable table(settings);
    EXPECT_FALSE(table.Failed("ghost", false, 0));
    EXPECT_TRUE(table.Failed("ghost", false, 0));
    EXPECT_GT(table.LockedFor("ghost", 1), 0);
}
