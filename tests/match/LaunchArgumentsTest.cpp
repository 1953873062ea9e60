// The --match command-line options are taken out of the arguments; bad values are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lobby/LocalMatchStarter.h"

namespace {

// What one call leaves behind: its verdict, the request if there was one, the arguments it did not
// take and the error text.
struct Parsed {
  bool ok;
  std::optional<lobby::LocalMatchRequest> request;
  std::vector<std::string> rest;
  std::string error;
};

// Builds a main-style argument array: a program name first and a null pointer last. The pointers
// refer into the strings of args, which therefore must not change after this loop.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "korvish");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = int(args.size());
  Parsed p;
  // The call lowers argc as it removes options, so the loop below sees only what is left, without
  // the program name.
  p.ok = lobby::TakeLocalMatchArguments(argc, argv.data(), p.request, p.error);
  for (int i = 1; i < argc; ++i) p.rest.push_back(argv[size_t(i)]);
  return p;
}

TEST(LaunchArguments, MatchDifficultyAndCity) {
  Parsed p = Parse({"--headless", "--match", "ai", "--difficulty=3", "--city", "2", "--virtual-time"});
  ASSERT_TRUE(p.ok) << p.error;
  ASSERT_TRUE(p.request);
  EXPECT_TRUE(p.request->againstComputer);
  EXPECT_EQ(p.request->difficulty, 3);
  EXPECT_EQ(p.request->city, "2");
  // Of seven arguments, five belong to the match options, in both the "=" and the separate form;
  // the other two keep their order.
  EXPECT_EQ(p.rest, (std::vector<std::string>{"--headless", "--virtual-time"}));

  Parsed pvp = Parse({"--match=pvp"});
  ASSERT_TRUE(pvp.ok);
  EXPECT_FALSE(pvp.request->againstComputer);
  EXPECT_EQ(pvp.request->difficulty, 1);

  Parsed none = Parse({"--headless"});
  ASSERT_TRUE(none.ok);
  // No match option is not an error: the call succeeds and the request stays empty.
  EXPECT_FALSE(none.request);
}

TEST(LaunchArguments, BadValuesAreRefused) {
  // In turn: an unknown mode, a difficulty and a city out of range, a difficulty without a match,
  // and a missing value.
  for (auto args : std::vector<std::vector<std::string>>{{"--match", "online"},
                                                          {"--match", "ai", "--difficulty", "5"},
                                                          {"--match", "ai", "--city", "0"},
                                                          {"--difficulty", "2"},
                                                          {"--match"}}) {
    Parsed p = Parse(args);
    EXPECT_FALSE(p.ok) << args[0];
    EXPECT_FALSE(p.error.empty());
  }
}

}  // namespace
