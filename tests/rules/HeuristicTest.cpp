/*
 * Checks the KorvishAI move chooser and its board on hand-drawn positions. Pictures become grids
 * in one of two codes: decisionMaker takes the match's code and converts it, while the single
 * search steps are called directly on the rules' own code. Some tests pin which step comes first,
 * for instance an own win before a block. Random draws come from a scripted source, so quadrant
 * and direction can be predicted, and log lines are caught by a scoped sink and compared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeRandom.h"
#include "rules/Diagnostics.h"
#include "rules/heuristic/AI.h"
#include "rules/heuristic/Board.h"

using namespace RulesTest;

namespace {

// The match's grid from a picture: '.' 0 empty, 'W' 1, 'B' 2.
KorvishAI::Grid MatchGrid(const std::vector<std::string>& rows) {
    KorvishAI::Grid g{};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) g[r][c] = rows[r][c] == 'W' ? 1 : rows[r][c] == 'B' ? 2 : 0;
    return g;
}

// The rules' own code from a picture: '.' 2 empty, 'W' 0, 'B' 1.
KorvishAI::Grid RuleGrid(const std::vector<std::string>& rows) {
    // Zero means White in this code, so the zeroed grid is a board full of White until the loop
    // has written all 36 cells.
    KorvishAI::Grid g{};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) g[r][c] = rows[r][c] == 'W' ? 0 : rows[r][c] == 'B' ? 1 : 2;
    return g;
}

// Collects diagnostic lines while it lives and puts the earlier sink back on destruction. The
// lambda holds this, so the object must stay where it was built: keep it as a plain local and
// don't copy or move it.
struct Quiet {
    RulesDiagnostics::Sink previous;
    std::vector<std::string> lines;
    Quiet() {
        previous = RulesDiagnostics::SetSink([this](RulesDiagnostics::Channel, std::string_view t) { lines.emplace_back(t); });
    }
    ~Quiet() { RulesDiagnostics::SetSink(previous); }
};

// Plays a move on a rule-code grid and reports the win test.
int WinAfter(const KorvishAI::Grid& g, int colour, const KorvishAI::DataType& m) {
    // putMarble and rotate change the grid they are given, so the move is tried on a copy. The
    // marble goes in first because the turn may carry it to another cell.
    KorvishAI::Grid copy = g;
    KorvishAI::AI::putMarble(copy, colour, m.row, m.column);
    KorvishAI::AI::rotate(copy, m.subBoard, m.direction);
    return KorvishAI::AI().makeStringOfWinConditions(copy);
}

}  // namespace

// Both sides have four in a row with the fifth cell free. Player 2 is code 1, so the move has to
// make Black's five, not stop White's; the test checks what it achieves, not which turn it names.
TEST(Heuristic, OwnWinComesBeforeBlocking) {
    Quiet quiet;
    ScriptedRandom random;
    KorvishAI::AI ai(random);
    const auto grid = MatchGrid({"WWWW..", "......", "......", "......", "......", "BBBB.."});
    const KorvishAI::DataType m = ai.decisionMaker(grid, 2);
    KorvishAI::Grid coded{};
    KorvishAI::AI::copyBoard1(coded, grid);
    EXPECT_EQ(WinAfter(coded, 1, m), 1);
    EXPECT_EQ(grid, MatchGrid({"WWWW..", "......", "......", "......", "......", "BBBB.."}));  // caller's grid kept
    EXPECT_EQ(quiet.lines.at(0), "player:1");
    EXPECT_EQ(quiet.lines.at(1), "opponent:0");
}

// Clockwise, (2,0), (1,0) and (0,0) go to (0,0), (0,1) and (0,2), which with (0,3) and (0,4) makes
// five. The expected move takes (0,4) and turns quadrant 1 with direction 0, anticlockwise, which
// lays the column along row 2 instead.
TEST(Heuristic, BlocksAFiveThatNeedsATurnAndTurnsTheOtherWay) {
    Quiet quiet;
    ScriptedRandom random;
    KorvishAI::AI ai(random);
    // White's left column of quadrant 1, turned clockwise, becomes the top row next to (0,3) and
    // the empty (0,4).
    const auto grid = MatchGrid({"W..W..", "W.....", "W.....", "......", "...B..", "B....B"});
    const KorvishAI::DataType m = ai.decisionMaker(grid, 2);
    EXPECT_EQ(m, KorvishAI::DataType(0, 4, 1, 0));
}

TEST(Heuristic, DoesNotSeeTheRisingDiagonal) {
    Quiet quiet;
    KorvishAI::AI ai;
    // Black needs only (4,1) for five from (0,5) down to (4,1).
    const auto coded = RuleGrid({".....B", "....B.", "...B..", "..B...", "......", "WWW..W"});
    EXPECT_FALSE(ai.findImmediateWinSelf(coded, 1).has_value());
    EXPECT_FALSE(ai.findImmediateWinOpponent(coded, 1).has_value());
    // Even with all five cells filled the win test answers 2, its code for no five: a diagonal
    // whose column falls as the row grows isn't among the lines it reads.
    const auto five = RuleGrid({".....B", "....B.", "...B..", "..B...", ".B....", "WWW..W"});
    EXPECT_EQ(ai.makeStringOfWinConditions(five), 2);
}

TEST(Heuristic, WinTestOrderAndLines) {
    KorvishAI::AI ai;
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int result;
    } cases[] = {
        {"none", {"......", "......", "......", "......", "......", "......"}, 2},
        {"row", {"......", "......", ".BBBBB", "......", "......", "......"}, 1},
        {"column", {"W.....", "W.....", "W.....", "W.....", "W.....", "......"}, 0},
        {"long diagonal", {"......", ".B....", "..B...", "...B..", "....B.", ".....B"}, 1},
        {"upper diagonal", {".W....", "..W...", "...W..", "....W.", ".....W", "......"}, 0},
        {"lower diagonal", {"......", "B.....", ".B....", "..B...", "...B..", "....B."}, 1},
        {"both: the earlier row decides", {"BBBBB.", "WWWWW.", "......", "......", "......", "......"}, 1},
        {"both: rows before columns", {"W.....", "W.....", "W.....", "W.....", "W.....", ".BBBBB"}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ai.makeStringOfWinConditions(RuleGrid(c.rows)), c.result) << c.name;
    // A run has to be unbroken: the first string has five zeros but only four together, so it
    // gives 2, while five together give that colour's digit.
    EXPECT_EQ(ai.winCondition("2000020"), 2);
    EXPECT_EQ(ai.winCondition("200000"), 0);
    EXPECT_EQ(ai.winCondition("111112"), 1);
}

// The search wants two marbles of the colour on one line of a quadrant with the third cell empty,
// and names that cell: White on (3,2) and (5,2) gives (4,2). A pair whose third cell Black holds
// gives nothing.
TEST(Heuristic, ThreeInAQuadrant) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::optional<std::pair<int, int>> cell;
    } cases[] = {
        {"a", {"......", ".W....", "..W...", "......", "......", "......"}, std::pair{0, 0}},
        {"b", {"W.....", ".W....", "......", "......", "......", "......"}, std::pair{2, 2}},
        {"c", {"......", ".W....", "W.....", "......", "......", "......"}, std::pair{0, 2}},
        {"d", {"..W...", ".W....", "......", "......", "......", "......"}, std::pair{2, 0}},
        {"e", {"..W...", "......", "W.....", "......", "......", "......"}, std::pair{1, 1}},
        {"f", {"W.....", "......", "..W...", "......", "......", "......"}, std::pair{1, 1}},
        // (0,2) holds the colour, so f is skipped and the vertical triple in column 2 is next.
        {"f skipped", {"W.W...", "......", "..W...", "......", "......", "......"}, std::pair{1, 2}},
        {"centres in order", {"......", "....W.", ".....W", "......", ".W....", "..W..."}, std::pair{0, 3}},
        {"vertical below", {"...W..", "...W..", "......", "......", "......", "......"}, std::pair{2, 3}},
        {"vertical above", {"......", "......", "......", "......", "W.....", "W....."}, std::pair{3, 0}},
        {"vertical gap", {"......", "......", "......", "..W...", "......", "..W..."}, std::pair{4, 2}},
        {"horizontal right", {"......", "......", "WW....", "......", "......", "......"}, std::pair{2, 2}},
        {"horizontal gap", {"......", "......", "......", "...W.W", "......", "......"}, std::pair{3, 4}},
        {"across quadrants does not count", {"......", "..WW..", "......", "......", "......", "......"}, std::nullopt},
        {"blocked", {"B.....", ".W....", "..W...", "......", "......", "......"}, std::nullopt},
        {"single", {"W.....", "......", "......", "......", "......", "......"}, std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedRandom random;
        // The first draw becomes the quadrant and the second the direction, so any cell found
        // comes with quadrant 3 and direction 1.
        random.ints = {3, 1};
        KorvishAI::AI ai(random);
        const KorvishAI::Move m = ai.find3InARowPossibilitySelf(RuleGrid(c.rows), 0);
        ASSERT_EQ(m.has_value(), c.cell.has_value()) << c.name;
        if (!m) continue;
        EXPECT_EQ(std::pair(m->row, m->column), *c.cell) << c.name;
        EXPECT_EQ(m->subBoard, 3) << c.name;
        EXPECT_EQ(m->direction, 1) << c.name;
    }
}

TEST(Heuristic, BlockingThreeUsesTheOpponentsColour) {
    Quiet quiet;
    ScriptedRandom random;
    KorvishAI::AI ai(random);
    // Computer Black (1); White on (0,0) and (1,1) with (2,2) free.
    const auto coded = RuleGrid({"W.....", ".W....", "......", "......", "......", "......"});
    const KorvishAI::Move m = ai.find3InARowPossibility(coded, 1);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(std::pair(m->row, m->column), std::pair(2, 2));
    EXPECT_EQ(quiet.lines.back(), "Opp:0");
    // And through the whole decision.
    KorvishAI::DataType d = ai.decisionMaker(MatchGrid({"W.....", ".W....", "......", "......", "......", "......"}), 2);
    // Three other centres are free on this grid, so (2,2) also shows that stopping a three comes
    // before taking a centre.
    EXPECT_EQ(std::pair(d.row, d.column), std::pair(2, 2));
}

TEST(Heuristic, CentresThenTwosThenRandom) {
    Quiet quiet;
    {
        ScriptedRandom random;
        random.ints = {4, 0};
        KorvishAI::AI ai(random);
        const KorvishAI::DataType d = ai.decisionMaker(MatchGrid({"......", "......", "......", "......", "......", "......"}), 2);
        EXPECT_EQ(d, KorvishAI::DataType(1, 4, 4, 0));
    }
    struct Case {
        std::vector<std::string> rows;
        std::optional<std::pair<int, int>> cell;
    } centres[] = {
        {{"......", "....W.", "......", "......", "......", "......"}, std::pair{1, 1}},
        {{"......", ".B..W.", "......", "......", ".W....", "......"}, std::pair{4, 4}},
        {{"......", ".B..W.", "......", "......", ".W..B.", "......"}, std::nullopt},
    };
    // (1,1) is offered when (1,4) is taken, and (4,4) when the other three are, whichever colour
    // holds them.
    for (const auto& c : centres) {
        KorvishAI::AI ai;
        const KorvishAI::Move m = ai.centerPositions(RuleGrid(c.rows));
        ASSERT_EQ(m.has_value(), c.cell.has_value());
        if (m) {
            EXPECT_EQ(std::pair(m->row, m->column), *c.cell);
        }
    }
    struct TwoCase {
        std::vector<std::string> rows;
        std::optional<std::pair<int, int>> cell;
    } twos[] = {
        {{"......", "......", "...W..", "......", "......", "......"}, std::pair{2, 4}},
        {{".....W", "......", "......", "......", "......", "......"}, std::pair{1, 5}},  // no column 6
        {{"......", "......", "......", "......", "......", "....BW"}, std::nullopt},
        {{"......", "......", "......", "......", "......", "W....."}, std::pair{5, 1}},
    };
    // The cell to the right of a marble is tried, then the one below: (2,3) gives (2,4), while
    // (0,5) has no column 6 and gives (1,5). The marble on (5,5) has neither, and the free cell
    // above it isn't offered.
    for (const auto& c : twos) {
        KorvishAI::AI ai;
        const KorvishAI::Move m = ai.find2InARowPossibility(RuleGrid(c.rows), 0);
        ASSERT_EQ(m.has_value(), c.cell.has_value());
        if (m) {
            EXPECT_EQ(std::pair(m->row, m->column), *c.cell);
        }
    }
    {
        // Every centre White, nothing to make for Black: a random empty cell, redrawn while taken.
        ScriptedRandom random;
        // The draws are row and column 1, 1, which White holds, then 0, 0, which is free, then
        // quadrant 3 and direction 1.
        random.ints = {1, 1, 0, 0, 3, 1};
        KorvishAI::AI ai(random);
        const KorvishAI::DataType d = ai.decisionMaker(MatchGrid({"......", ".W..W.", "......", "......", ".W..W.", "......"}), 2);
        EXPECT_EQ(d, KorvishAI::DataType(0, 0, 3, 1));
        EXPECT_EQ(ai.decision, d);
        // Two draws for the taken cell, two for the free one and two for the turn.
        EXPECT_EQ(random.intDraws, 6);
    }
    KorvishAI::AI ai;
    const auto any = RuleGrid({"W.....", ".W....", "......", "......", "......", "......"});
    EXPECT_FALSE(ai.block4InASquare(any, 0).has_value());
    EXPECT_FALSE(ai.pos4InASquare(any, 1).has_value());
}

TEST(Heuristic, ColourCodes) {
    EXPECT_EQ(KorvishAI::ColourCode(1), 0);
    EXPECT_EQ(KorvishAI::ColourCode(2), 1);
    EXPECT_EQ(KorvishAI::ColourCode(7), 7);
    KorvishAI::Grid g{};
    KorvishAI::AI::copyBoard1(g, MatchGrid({"WB....", "......", "......", "......", "......", "......"}));
    EXPECT_EQ(g[0][0], 0);
    EXPECT_EQ(g[0][1], 1);
    EXPECT_EQ(g[0][2], 2);
}

// The grid is static and shared by the Board objects, and building a Board resets it to 2, empty.
// Marbles put in through one object are therefore seen, and can be cleared, through another.
TEST(HeuristicBoard, SharedGridAndDrawing) {
    Quiet quiet;
    KorvishAI::Board a;
    a.putMarble(0, 0, 0);
    KorvishAI::Board view;  // a new board empties the shared grid
    EXPECT_EQ(KorvishAI::Board::board[0][0], 2);
    view.putMarble(1, 2, 3);
    EXPECT_EQ(KorvishAI::Board::board[2][3], 1);
    a.putMarble(0, 2, 3);
    EXPECT_EQ(KorvishAI::Board::board[2][3], 1);
    EXPECT_EQ(quiet.lines.back(), "Wrong pos");
    view.rotate(2, 1);  // (2,3) is the bottom-left of quadrant 2; clockwise takes it to the top-left
    EXPECT_EQ(KorvishAI::Board::board[0][3], 1);
    for (int c = 0; c < 5; ++c) view.putMarble(0, 5, c);
    EXPECT_EQ(view.makeStringOfWinConditions(), 0);
    KorvishAI::Board fresh;
    std::string want;
    // Each cell prints as its code and a space, so rows end with a space before the newline, and a
    // blank line closes the picture.
    for (int r = 0; r < 6; ++r) want += "2 2 2 2 2 2 \n";
    want += "\n";
    EXPECT_EQ(fresh.drawBoard(), want);
}

TEST(HeuristicDemo, FindsTheBlockOfWhitesDiagonal) {
    Quiet quiet;
    ScriptedRandom random;
    random.ints = {2, 1};
    const KorvishAI::DataType m = KorvishAI::MainClass::Main(random);
    KorvishAI::DataType want(4, 4, 2, 1);
    want.subBoardString = "01";
    EXPECT_EQ(m, want);
    // The move is logged twice, four lines each time, at the very end. Stepping back eight from
    // the end needs at least eight caught lines.
    const std::vector<std::string> tail(quiet.lines.end() - 8, quiet.lines.end());
    const std::vector<std::string> lines = {"row:4", "col:4", "board:01", "rotation:1",
                                           "row:4", "col:4", "board:01", "rotation:1"};
    EXPECT_EQ(tail, lines);
}
