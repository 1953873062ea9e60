// Upgrade tickets on a clock turned by hand: each is good for one upgrade, of its own device,
// for its lifetime only; a wrong guess uses it up; a device cannot hoard them.
#include <gtest/gtest.h>

#include <set>

#include "server/auth/UpgradeTickets.h"

namespace korvish::auth {
namespace {

constexpr const char* kDeviceA = "digest-of-device-a";
constexpr const char* kDeviceB = "digest-of-device-b";

struct Clock {
    int64_t ms = 1000000;
    std::function<int64_t()> Fn() {
        return [this] { return ms; };
    }
};

LocalTickets::Limits Small() {
    LocalTickets::Limits l;
    l.lifetimeMs = 5000;
    l.perDevice = 3;
    l.total = 5;
    return l;
}

TEST(UpgradeTickets, AcceptedOnceForItsDeviceWithinItsLifetime) {
    Clock clock;
    LocalTickets tickets(clock.Fn(), Small());
    auto a = tickets.Issue(kDeviceA);
    auto b = tickets.Issue(kDeviceB);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->seconds, 5);
    EXPECT_NE(a->text, b->text);
    EXPECT_EQ(tickets.Redeem(a->text), kDeviceA);
    EXPECT_EQ(tickets.Redeem(b->text), kDeviceB);
    // Used: the same text again opens nothing.
    EXPECT_EQ(tickets.Redeem(a->text), std::nullopt);
    EXPECT_EQ(tickets.Redeem(b->text), std::nullopt);
}

TEST(UpgradeTickets, ExpiresAtTheEndOfItsLifetime) {
    Clock clock;
    LocalTickets tickets(clock.Fn(), Small());
    auto early = tickets.Issue(kDeviceA);
    auto late = tickets.Issue(kDeviceA);
    ASSERT_TRUE(early && late);
    clock.ms += 4999;
    EXPECT_EQ(tickets.Redeem(early->text), kDeviceA);
    clock.ms += 1;
    EXPECT_EQ(tickets.Redeem(late->text), std::nullopt);
}

TEST(UpgradeTickets, AWrongSecretIsRefusedAndUsesTheTicketUp) {
    Clock clock;
    LocalTickets tickets(clock.Fn(), Small());
    auto t = tickets.Issue(kDeviceA);
    ASSERT_TRUE(t);
    std::string guess = t->text;
    guess.back() = guess.back() == '0' ? '1' : '0';
    EXPECT_EQ(tickets.Redeem(guess), std::nullopt);
    EXPECT_EQ(tickets.Redeem(t->text), std::nullopt);
}

TEST(UpgradeTickets, MalformedTextsAreRefused) {
    Clock clock;
    LocalTickets tickets(clock.Fn(), Small());
    auto t = tickets.Issue(kDeviceA);
    ASSERT_TRUE(t);
    const std::string& good = t->text;
    std::string upper = good;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string cases[] = {
        "",
        good.substr(0, 32),                     // the id alone
        good.substr(33),                        // the secret alone
        good + "0",                             // one digit too many
        good.substr(0, good.size() - 1),        // one too few
        std::string(good).replace(32, 1, "-"),  // not split by a dot
        upper,                                  // hex, but not as issued
        std::string(good).replace(40, 1, "g"),
    };
    for (const std::string& text : cases) EXPECT_EQ(tickets.Redeem(text), std::nullopt) << text;
    // None of them used the real one up.
    EXPECT_EQ(tickets.Redeem(good), kDeviceA);
}

TEST(UpgradeTicketsBounds, ADeviceHoldsAFewAtOnceAndAllTogetherAreBounded) {
    Clock clock;
    LocalTickets tickets(clock.Fn(), Small());
    std::vector<IssuedTicket> held;
    for (int i = 0; i < 3; ++i) {
        auto t = tickets.Issue(kDeviceA);
        ASSERT_TRUE(t) << i;
        held.push_back(*t);
    }
    EXPECT_EQ(tickets.Issue(kDeviceA), std::nullopt);
    // Another device is not held back by this one.
    auto other = tickets.Issue(kDeviceB);
    ASSERT_TRUE(other);
    // Using one makes room for another.
    EXPECT_EQ(tickets.Redeem(held[0].text), kDeviceA);
    EXPECT_TRUE(tickets.Issue(kDeviceA));
    // Five unused in all: a third device finds no room until some expire.
    EXPECT_TRUE(tickets.Issue("digest-of-device-c"));
    EXPECT_EQ(tickets.Issue("digest-of-device-d"), std::nullopt);
    clock.ms += 5000;
    std::set<std::string> fresh;
    for (int i = 0; i < 3; ++i) {
        auto t = tickets.Issue(kDeviceA);
        ASSERT_TRUE(t) << "after expiry " << i;
        fresh.insert(t->text);
    }
    EXPECT_EQ(fresh.size(), 3u);
    // The expired ones stay refused.
    EXPECT_EQ(tickets.Redeem(held[1].text), std::nullopt);
    EXPECT_EQ(tickets.Redeem(other->text), std::nullopt);
}

}  // namespace
}  // namespace korvish::auth
