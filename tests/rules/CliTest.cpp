/*
 * Runs the korvish-rules program as a separate process and checks its exit code and standard
 * output, so argument parsing and printing are tested along with the rules. Rules() starts the
 * tool through the shell and collects the result, and each test compares that result with known
 * text or line counts. The tool has to be built first, either beside this binary or in the folder
 * named by KORVISH_BIN_DIR.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <sys/wait.h>

namespace {

struct ToolRun {
    // Stays -1 if the process can't be started, and is set to -1 again if it ends by a signal.
    // Neither can be mistaken for a real exit code.
    int status = -1;
    std::string out;
};

// Runs korvish-rules with the given arguments (no shell metacharacters in them) and collects
// standard output; standard error is dropped.
ToolRun Rules(const std::string& args) {
    // The tool is built beside this test binary.
    const char* dir = std::getenv("KORVISH_BIN_DIR");
    // An unset or empty variable falls back to the folder of the running test binary, found
    // through the Linux link /proc/self/exe. The working directory therefore doesn't matter.
    const std::string binDir = dir && *dir ? std::string(dir) : std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    const std::string cmd = binDir + "/korvish-rules " + args + " 2>/dev/null";
    ToolRun run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
    // Called after the output has been read to its end, so the tool can't block on a full pipe
    // while the test waits for it. The returned value is a wait status and has to be decoded
    // before it can be compared with an exit code.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int Lines(const std::string& s) {
    int n = 0;
    // Counts line breaks, so a last line without one would not be included.
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace

TEST(RulesCli, SuccessorsOfTheEmptyBoard) {
    const ToolRun r = Rules("successors --white 0x0 --black 0x0 --to-move white");
    ASSERT_EQ(r.status, 0);
    // 36 cells times 8 turns are 288 moves, but a lone stone can end on just 36 different cells,
    // so duplicates must have been merged.
    EXPECT_EQ(Lines(r.out), 36);
    // The 41 characters are two words of 18, a score of 3 and two spaces between them.
    EXPECT_EQ(r.out.substr(0, 41), "0x2000000000000000 0x0000000000000000 103");
}

TEST(RulesCli, SafeFiltersAndPerft) {
    // Black four on the bottom line with both ends free: nothing White does is safe.
    const ToolRun all = Rules("successors --white 0x0000000000000000 --black 0x7800000000000000 --to-move white");
    const ToolRun safe = Rules("successors --white 0x0000000000000000 --black 0x7800000000000000 --to-move white --safe");
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(safe.status, 0);
    // The two runs differ in --safe alone, so the shorter list is the filter's work.
    EXPECT_GT(Lines(all.out), Lines(safe.out));
    const ToolRun p = Rules("perft --depth 2");
    ASSERT_EQ(p.status, 0);
    // The whole output is compared, so an extra line of text would fail the test as well as a
    // wrong count.
    EXPECT_EQ(p.out, "3500\n");
}

TEST(RulesCli, MoveFormats) {
    const ToolRun h = Rules("move --grid 000000000000000000000000000000000000 --player 2 --engine heuristic --seed 3");
    ASSERT_EQ(h.status, 0);
    EXPECT_EQ(h.out.substr(0, 4), "1 4 ");  // the first free quadrant centre
    int row, col, sub, dir;
    // Room for the two-digit sub-board name and its terminator; the %2s below keeps to that size.
    char name[3];
    // The turn depends on the seed, so only the presence of all five fields is checked here, not
    // their values.
    ASSERT_EQ(std::sscanf(h.out.c_str(), "%d %d %d %d %2s", &row, &col, &sub, &dir, name), 5);
    // White holds the first four cells of the top row and needs (0,4). Turning either upper
    // quadrant would disturb that row, so the first harmless turn is sub-board 3, direction 0,
    // whose name is "10".
    const ToolRun f = Rules("move --grid 111100000000000000000000000000222000 --player 1 --engine fixed");
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.out, "0 4 3 0 10\n");  // completes the top row; the first turn that keeps it
}

TEST(RulesCli, BadArgumentsExitWithTwo) {
    // Covers missing and unknown commands, unreadable words, a bit outside the 36 used ones, one
    // cell held by both colours, conflicting options, numbers out of range, grids of the wrong
    // length or digits, and a full board with no move left.
    const char* cases[] = {
        "",
        "nonsense",
        "successors --white 0xZZ --black 0x0 --to-move white",
        "successors --white 0x1 --black 0x0 --to-move white",
        "successors --white 0x8000000000000000 --black 0x8000000000000000 --to-move white",
        "successors --white 0x0 --black 0x0 --to-move red",
        "successors --white 0x0 --black 0x0 --to-move white --safe --safe-checkmates",
        "perft --depth -1",
        "move --grid 0000 --player 1 --engine heuristic",
        "move --grid 000000000000000000000000000000000003 --player 1 --engine heuristic",
        "move --grid 000000000000000000000000000000000000 --player 3 --engine heuristic",
        "move --grid 000000000000000000000000000000000000 --player 1 --engine magic",
        "move --grid 000000000000000000000000000000000000 --player 1 --engine timed --seconds 0",
        "move --grid 121212212121121212212121121212212121 --player 1 --engine heuristic",
    };
    for (const char* args : cases) {
        const ToolRun r = Rules(args);
        // Exactly 2 is required, which also tells a refusal apart from a tool that crashed (-1) or
        // was not found by the shell (127).
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_TRUE(r.out.empty()) << args;
    }
}

TEST(RulesCli, BenchAndDemo) {
    const ToolRun b = Rules("bench");
    ASSERT_EQ(b.status, 0);
    // Speed and counts may vary from run to run, so only the labels are looked for.
    EXPECT_NE(b.out.find("Nodes searched  : "), std::string::npos);
    EXPECT_NE(b.out.find("Nodes/second    : "), std::string::npos);
    const ToolRun d = Rules("heuristic-demo --seed 5");
    ASSERT_EQ(d.status, 0);
    EXPECT_NE(d.out.find("row:4\ncol:4\n"), std::string::npos);
}
