// The admin command table on a real SQLite store: each command line reaches its row, refusals
// give their reason and a failing exit code, and a refused edit changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "server/admin/Admin.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so each one starts from a fresh database in its
// own folder. Within one test the store is kept, and several Admin calls build on each other.
class AdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = korvish::store::OpenStore("sqlite:" + (dir / "korvish.db").string(), 1);
    }
    void TearDown() override {
        // The store is released here, before the folder that holds its database file is destroyed
        // with the other members.
        store.reset();
    }

    struct Run {
        int code;
        std::string out;
    };
    // Runs `admin ARGS…`; a command line the parser refuses answers code -1.
    Run Admin(std::vector<std::string> args) {
        CLI::App app;
        auto* admin = app.add_subcommand("admin");
        // Register only declares the commands and returns the action to run. Parsing fills in the
        // arguments, so the action has to be called after it, and a command line that fails to
        // parse never reaches the store.
        auto action = korvish::admin::Register(*admin);
        args.insert(args.begin(), "admin");
        // CLI11 takes a vector of arguments in reverse order, last argument first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        try {
            app.parse(reversed);
        } catch (const CLI::ParseError& e) {
            // The code -1 keeps a parse error apart from a command that ran and was refused, which
            // answers 1.
            return {-1, e.what()};
        }
        std::ostringstream out;
        int code = action(*store, out);
        return {code, out.str()};
    }

    // Members are initialised in the order they are declared and destroyed in reverse: `dir` needs
    // `folder` to exist already.
    korvish::test::TempDir folder{"korvish-admin"};
    fs::path dir = folder.path();
    std::unique_ptr<korvish::store::Store> store;
};

TEST_F(AdminTest, EachCommandLineReachesItsCommand) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    // The rows run in order on one store and depend on it: campaign 1 is added, listed and
    // removed, so removing it again must fail. City 2 is already in a new store, which is why a
    // fee and a prize are enough for it.
    const Case cases[] = {
        {{"config", "set", "AppVersion", "7"}, 0, "AppVersion = 7"},
        {{"config", "list"}, 0, "AppVersion\t7"},
        {{"city", "set", "2", "--fee", "30", "--prize", "100"}, 0, "2\t"},
        {{"city", "list"}, 0, "fee 30\tprize 100"},
        {{"campaign", "add", "--title", "Winter", "--description", "Cup", "--url", "http://h/p.png"}, 0, "1\n"},
        {{"campaign", "list"}, 0, "1\tWinter\thttp://h/p.png"},
        {{"campaign", "remove", "1"}, 0, "removed 1"},
        {{"campaign", "remove", "1"}, 1, "no campaign 1"},
        {{"user", "42"}, 1, "no user 42"},
        {{"ledger", "42"}, 0, ""},
        {{"operator", "add", "ops"}, 0, "operator ops\npassword "},
        {{"analytics"}, 0, "total 0"},
        {{"audit"}, 0, "balanced"},
    };
    for (const Case& c : cases) {
        auto run = Admin(c.args);
        std::string line = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(run.code, c.code) << line << ": " << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << line << ": " << run.out;
    }
}

TEST_F(AdminTest, RefusedEditsSayWhyAndChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"config", "set", " ", "x"}, "needs a key"},
        {{"campaign", "add", "--title", " ", "--description", "Cup", "--url", "http://h/p.png"}, "needs a title"},
        {{"city", "set", "9", "--fee", "10"}, "a new city needs a name, a fee and a prize"},
        {{"operator", "add", "no spaces"}, "operator name"},
    };
    // Taken before the refused edits, as a new store is not empty: it has cities of its own.
    auto configs = store->Configs().size();
    auto cities = store->Cities().size();
    for (const Case& c : cases) {
        auto run = Admin(c.args);
        EXPECT_EQ(run.code, 1) << c.args[0] << ": " << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args[0] << ": " << run.out;
    }
    EXPECT_EQ(store->Configs().size(), configs);
    EXPECT_EQ(store->Cities().size(), cities);
    EXPECT_TRUE(store->Campaigns().empty());
}

TEST_F(AdminTest, BadCommandLinesAreParseErrors) {
    // These fail on their form alone: a negative or fractional amount, a number that is not one, a
    // missing argument or an unknown command.
    const std::vector<std::vector<std::string>> refused = {
        {"city", "set", "2", "--fee", "-3"},   {"city", "set", "2", "--prize", "1.5"},
        {"campaign", "remove", "x"},           {"user"},
        {"config"},                            {"campaign", "add", "--title", "T"},
        {"nothing"},
    };
    for (const auto& args : refused) EXPECT_EQ(Admin(args).code, -1) << args[0];
}

}  // namespace
