/*
 * Exercises the fixed-depth and timed players and the AI layer above them with search time and
 * chance under the tests' control. A ManualClock stands in for time, and ScriptedRandom hands out
 * prepared values. The timed player calls a pause function that advances the clock, so a budget
 * becomes a number of pauses and a test can tell where the search stops. The AI tests go from
 * think time and choice of opponent, through turning a result board back into a row, column and
 * turn, to a decision driven step by step with and without a worker thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "FakeRandom.h"
#include "TestPositions.h"
#include "rules/AI.h"
#include "rules/BoardEvaluator.h"
#include "rules/BoardMatrix.h"
#include "rules/Diagnostics.h"
#include "rules/FixedDepthPlayer.h"
#include "rules/FixedTimePlayer.h"

using namespace AI_Korvish;
using namespace RulesTest;

namespace {

// Collects the diagnostic lines of one test.
struct CapturedLines {
    std::vector<std::pair<RulesDiagnostics::Channel, std::string>> lines;
    // The sink that was in place before this one; the destructor puts it back so that later tests
    // don't write into a dead object.
    RulesDiagnostics::Sink previous;
    CapturedLines() {
        // The sink keeps `this`, so a CapturedLines must stay at the same place in memory for as
        // long as it is installed.
        previous = RulesDiagnostics::SetSink(
            [this](RulesDiagnostics::Channel c, std::string_view t) { lines.emplace_back(c, std::string(t)); });
    }
    ~CapturedLines() { RulesDiagnostics::SetSink(previous); }
};

// A middle game with White to move and no immediate win for either side.
const std::vector<std::string> kMiddle = {"W..B..", ".BW...", "..W.B.", "...B..", ".W..B.", "W....."};

// Ignores the length asked for and charges 0.01 s for each call, so a budget of 0.5 s lasts about
// fifty pauses.
void PauseOn(ManualClock& clock, double, int& pauses) {
    ++pauses;
    clock.Advance(0.01);
}

}  // namespace

TEST(Players, RejectImpossibleArguments) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {"zero budget", [] { FixedTimePlayer(White, 0.0); }, "Think time must be greater than 0"},
        {"negative budget", [] { FixedTimePlayer(White, -1.0); }, "Think time must be greater than 0"},
        {"negative depth", [] { FixedDepthPlayer(White, -1); }, "Depth must be at least 0"},
    };
    for (const auto& c : cases) {
        try {
            // The player is a temporary, so it is the constructor that has to throw.
            c.make();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
    // Both players are White and the board has Black to move, which they must refuse before
    // searching.
    const Board blackToMove(0, 0, Black, 0);
    EXPECT_THROW(FixedTimePlayer(White, 1.0).Begin(blackToMove), std::logic_error);
    EXPECT_THROW(FixedDepthPlayer(White, 1).Play(blackToMove), std::logic_error);
    ScriptedRandom random;
    try {
        FixedDepthPlayer(Black, 1).PlayFirstMove(random);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can't play first move as black");
    }
    // The two integers become x and y of the opening marble. (4, 1) is the centre of its quadrant,
    // so no turn could carry the marble away from the cell checked below.
    random.ints = {4, 1};
    const Board first = FixedDepthPlayer(White, 0).PlayFirstMove(random);
    EXPECT_EQ(first.GetColorAt(4, 1), White);
    EXPECT_EQ(first.NumWhite(), 1);
    EXPECT_EQ(first.CurrentPlayer, Black);
}

TEST(TimedPlayer, ImmediateWinEndsTheFirstPass) {
    // White completes five on the bottom line at once.
    const Board b = WithCells({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 3}}, {{0, 5}, {2, 5}, {4, 5}, {5, 2}, {3, 4}});
    ManualClock clock;
    // The budget lasts about 500 pauses, while 26 empty cells with 8 turns give at most 208 root
    // moves, so it can't be time that ends the pass.
    FixedTimePlayer p(White, 5.0, clock);
    int pauses = 0;
    p.Play(b, [&](double s) { PauseOn(clock, s, pauses); });
    EXPECT_EQ(p.result.GetWinner(), White);
    // Zero means the first pass was not completed: the winning root move was taken as soon as it
    // was found.
    EXPECT_EQ(p.LastCompletedDepth(), 0);
    EXPECT_LT(static_cast<size_t>(pauses), p.RootMoves().size());
}

TEST(TimedPlayer, ShortBudgetKeepsTheFirstSortedSafeMove) {
    const Board b = BoardOf(kMiddle, White);
    std::vector<Board> safe = b.GenerateSafeBoards(true);
    ASSERT_GT(safe.size(), 60u);  // 60 pauses of 0.01 s exceed the budget
    // Sorting the safe moves here the way the player does gives the move that must survive when no
    // pass completes.
    BoardEvaluator::SortBoards(safe);
    ManualClock clock;
    FixedTimePlayer p(White, 0.5, clock);
    int pauses = 0;
    p.Play(b, [&](double s) { PauseOn(clock, s, pauses); });
    EXPECT_EQ(p.LastCompletedDepth(), 0);
    EXPECT_TRUE(p.result.Equals(safe.front()));
    // The root move after the fiftieth pause finds the budget spent (the sum of fifty 0.01 s steps
    // may land a hair above or below 0.5).
    EXPECT_GE(pauses, 50);
    EXPECT_LE(pauses, 51);
}

TEST(TimedPlayer, CompletePassReordersByStoredScores) {
    const Board b = BoardOf(kMiddle, White);
    const size_t n = b.GenerateSafeBoards(true).size();
    // Take 70 root moves: the budget is 0.705 s and the first pass ends at 0.70, so one more move
    // starts and its pause takes the clock to 0.71, beyond the budget.
    ManualClock clock;
    // Room for the first pass and one move of the second.
    FixedTimePlayer p(White, 0.01 * static_cast<double>(n) + 0.005, clock);
    int pauses = 0;
    p.Play(b, [&](double s) { PauseOn(clock, s, pauses); });
    EXPECT_EQ(p.LastCompletedDepth(), 1);
    // The first pass pauses once for each of the n moves, and the extra pause belongs to the
    // single move of the second.
    EXPECT_EQ(pauses, static_cast<int>(n) + 1);
    const std::vector<Board>& moves = p.RootMoves();
    // The second pass was cut short, so the choice is still the move at the front of the reordered
    // list.
    EXPECT_TRUE(p.result.Equals(moves.front()));
    // Beyond the move the second pass already re-scored, the order is by stored score.
    for (size_t i = 2; i + 1 < moves.size(); ++i) EXPECT_GE(moves[i].Evaluation, moves[i + 1].Evaluation) << i;
}

TEST(TimedPlayer, FallsBackToTheFirstSuccessorWhenNothingIsSafe) {
    // Black has four in a row on the bottom and on the top line, both open at each end, which is
    // more than one White marble and turn can answer.
    const Board b = WithCells({{0, 2}, {5, 2}, {0, 3}}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {1, 5}, {2, 5}, {3, 5}, {4, 5}});
    ManualClock clock;
    FixedTimePlayer p(White, 1.0, clock);
    // No pause function is given and nothing advances the clock, so the player has to finish
    // because there is nothing to search, not because time ran out.
    p.Play(b, {});
    EXPECT_TRUE(p.IsDone());
    EXPECT_TRUE(p.result.Equals(b.GenerateSubBoards().front()));
    // Lowest x, then lowest y, with the first turn: White on (0,0) turned LowerLeftAntiClockwise.
    Board expected = b;
    expected.ApplyMove(0, 0, White, LowerLeftAntiClockwise);
    EXPECT_TRUE(p.result.Equals(expected));
}

TEST(FixedDepthPlayer, FindsTheWinAndLeavesADecidedPosition) {
    const Board b = WithCells({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 3}}, {{0, 5}, {2, 5}, {4, 5}, {5, 2}, {3, 4}});
    FixedDepthPlayer p(White, 1);
    p.Play(b);
    EXPECT_EQ(p.result.GetWinner(), White);
    EXPECT_EQ(p.positionsEvaluated, 0);  // the first root move already wins
    FixedDepthPlayer searched(White, 1);
    // This position has no immediate win, so the search must really evaluate positions, unlike the
    // one above.
    searched.Play(BoardOf(kMiddle, White));
    EXPECT_GT(searched.positionsEvaluated, 0);
    EXPECT_EQ(searched.result.CurrentPlayer, Black);
    // With all 36 cells taken there is no move to make, and the result is the position that was
    // passed in.
    const Board full = BoardOf({"WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB"}, White);
    FixedDepthPlayer q(White, 2);
    q.Play(full);
    EXPECT_TRUE(q.result.Equals(full));
}

TEST(DecisionMaker, ThinkTimeByModeCityAndDifficulty) {
    using RulesDiagnostics::Channel;
    // The mode decides which field counts. City 3 with difficulty 2 is Extreme in FakeOnline,
    // where the city is read, and Normal in LocalAI, where the difficulty is.
    struct Case {
        GameMode mode;
        const char* city;
        int difficulty;
        const char* line;
        Channel channel;
        float lo, hi;
    } cases[] = {
        {FakeOnline, "1", 4, "Normal", Channel::Log, 0.5f, 0.6f},
        {FakeOnline, "2", 4, "Hard", Channel::Log, 0.6f, 1.0f},
        {FakeOnline, "3", 2, "Extreme", Channel::Log, 7.0f, 20.0f},
        {FakeOnline, "4", 2, "Should get here every 4 games in rasht", Channel::Log, 0.5f, 0.6f},
        {LocalAI, "3", 2, "Normal", Channel::Log, 0.5f, 0.6f},
        {LocalAI, "1", 3, "Hard", Channel::Log, 0.6f, 1.0f},
        {LocalAI, "1", 4, "Extreme", Channel::Log, 7.0f, 20.0f},
        {LocalAI, "1", 5, "Shouldn't have gotten here there is a problem with Bot difficulty", Channel::LogError,
         0.5f, 0.6f},
    };
    for (const auto& c : cases) {
        // Point 0 makes the scripted draw return the lower bound and 1 the upper, so both ends of
        // each range are checked.
        for (float point : {0.0f, 1.0f}) {
            ScriptedRandom random;
            random.floatPoint = point;
            AI ai(random);
            CapturedLines captured;
            const float t = ai.GetThinkTimeBasedOnDifficulty(DecisionContext{c.mode, c.city, c.difficulty, 0});
            EXPECT_FLOAT_EQ(t, point == 0.0f ? c.lo : c.hi) << c.line;
            ASSERT_EQ(captured.lines.size(), 1u) << c.line;
            EXPECT_EQ(captured.lines[0].first, c.channel);
            EXPECT_EQ(captured.lines[0].second, c.line);
        }
    }
}

TEST(DecisionMaker, ChoosesTheOpponent) {
    // The match count matters in city 4, where 0 and 5 give the heuristic and 8 the search. Cities
    // 1 and 3 get the search even at difficulty 1, which in LocalAI gives the heuristic.
    struct Case {
        GameMode mode;
        const char* city;
        int difficulty, matchCount;
        OpponentKind kind;
    } cases[] = {
        {LocalAI, "", 1, 0, OpponentKind::Heuristic},  {LocalAI, "", 2, 0, OpponentKind::Search},
        {LocalAI, "", 4, 0, OpponentKind::Search},     {FakeOnline, "4", 1, 0, OpponentKind::Heuristic},
        {FakeOnline, "4", 1, 5, OpponentKind::Heuristic}, {FakeOnline, "4", 1, 8, OpponentKind::Search},
        {FakeOnline, "1", 1, 3, OpponentKind::Search}, {FakeOnline, "3", 1, 3, OpponentKind::Search},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseOpponent({c.mode, c.city, c.difficulty, c.matchCount}), c.kind) << c.city << c.matchCount;
}

TEST(DecisionMaker, ReconstructsTheFirstMatchingMove) {
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
        int player;
        // Row, column, quadrant and direction. DataType(3, 5, 4, 1) puts a marble in the upper
        // right corner of the lower right quadrant and turns it clockwise, which carries it to row
        // 5, column 5.
        DataType move;
    } cases[] = {
        // (0,0) turned clockwise reaches (0,2) before (0,2) itself comes up.
        {"corner turned", {"......", "......", "......", "......", "......", "......"},
         {"..B...", "......", "......", "......", "......", "......"}, 2, DataType(0, 0, 1, 1)},
        {"into the far corner", {"......", "......", "......", "......", "......", "......"},
         {"......", "......", "......", "......", "......", ".....W"}, 1, DataType(3, 5, 4, 1)},
        // A quadrant's centre never moves, so the first turn in order (quadrant 1, anticlockwise)
        // already gives the position.
        {"empty quadrant turned", {"......", "......", "......", "......", "......", "......"},
         {"......", ".W....", "......", "......", "......", "......"}, 1, DataType(1, 1, 1, 0)},
    };
    for (const auto& c : cases) {
        // The result is the position after the move, so the opponent of `player` is to move in it.
        const Board result = BoardOf(c.after, c.player == 1 ? Black : White);
        const std::optional<DataType> move = AI::FindMove(c.player, GridOf(c.before), result);
        ASSERT_TRUE(move.has_value()) << c.name;
        // The table entry is const, so a copy gets its subBoardString filled in before the two
        // moves are compared as wholes.
        DataType want = c.move;
        want.setSubBoardString();
        EXPECT_EQ(*move, want) << c.name << ": got " << move->row << move->column << move->subBoard << move->direction;
    }
}

TEST(DecisionMaker, NoMoveWithoutSearchOrOnAFullBoard) {
    CapturedLines captured;
    ScriptedRandom random;
    AI ai(random);
    EXPECT_EQ(AI::instance, &ai);
    // A leftover move is planted first; otherwise an empty lastMove would not show that the
    // decision clears it.
    ai.lastMove = DataType(1, 1, 1, 1);
    ai.DecisionMaker(2, GridOf(kMiddle), 0, DecisionContext{});
    EXPECT_FALSE(ai.lastMove.has_value());
    const auto full = GridOf({"WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB"});
    ai.DecisionMaker(2, full, 2, DecisionContext{});
    EXPECT_FALSE(ai.lastMove.has_value());
    EXPECT_THROW(ai.DecisionMaker(3, full, 1, DecisionContext{}), std::invalid_argument);
    // The position's text form goes to the console first.
    ASSERT_FALSE(captured.lines.empty());
    EXPECT_EQ(captured.lines[0].second.size(), 86u);
}

TEST(DecisionMaker, FixedDepthMoveIsPlayable) {
    CapturedLines captured;
    ScriptedRandom random;
    AI ai(random);
    // Black to move can win at once with (4, 4) completing the column of four.
    const auto grid = GridOf({"...WB.", "W...B.", "W...B.", "....B.", "......", "W....."});
    ai.DecisionMaker(2, grid, 2, DecisionContext{});
    ASSERT_TRUE(ai.lastMove.has_value());
    // The chosen move is replayed on the grid, marble first and then turn, because a wrong
    // quadrant or direction could break the line of five.
    BoardMatrix m(grid);
    m.putMarble(2, ai.lastMove->row, ai.lastMove->column);
    m.rotate(ai.lastMove->subBoard, ai.lastMove->direction);
    EXPECT_EQ(BoardHelper::oldBoardToBitBoards(m.board, White).GetWinner(), Black);
    EXPECT_FALSE(ai.lastMove->subBoardString.empty());
}

namespace {

// What one run ended with, copied out of the AI so that two runs can be compared after both AIs
// are gone.
struct FrameRun {
    std::optional<DataType> move;
    int depth = 0;
    int64_t nodes = 0;
    // Frames on which the AI reported a running search; it stays 0 when the search runs on the
    // calling thread.
    int workerFrames = 0;
    int frames = 0;
    // Stays false when the loop gave up with the decision still open.
    bool finished = false;
};

// Drives a decision frame by frame as the match would. The clock ticks with every read (standing
// in for search time) and moves on by one frame between calls while no search runs; the worker's
// pause does to the clock what one such frame does: a reading, a frame, a reading.
FrameRun RunFrames(bool useWorker) {
    CapturedLines captured;
    ManualClock clock(100.0, 1e-6);
    ScriptedRandom random;
    SearchOptions options;
    options.useWorker = useWorker;
    options.pauseSeconds = 0.001;
    // The function refers to the local clock. The clock is declared before `ai` and so outlives
    // it, even while a worker is being stopped in the destructor.
    options.workerPause = [&clock](double) {
        clock.NowSeconds();
        clock.Advance(0.001);
        clock.NowSeconds();
    };
    AI ai(random, clock, options);
    const auto grid = GridOf({"W..B.W", ".BW...", "..W.B.", "B..B..", ".W..B.", "W....W"});
    ai.BeginDecision(2, grid, 1, DecisionContext{LocalAI, "", 2, 0});
    FrameRun run;
    // This limit uses real time, because the manual clock would not move if the worker got stuck.
    // A hang then becomes a failed test.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ai.StepDecision()) {
        ++run.frames;
        // While the worker searches, its own pause moves the clock. Advancing it here too would
        // make the time spent depend on thread scheduling, and the two runs could no longer be
        // compared.
        if (ai.IsSearching()) {
            ++run.workerFrames;
            std::this_thread::yield();
        } else {
            clock.Advance(0.001);
        }
        if (std::chrono::steady_clock::now() > giveUp) break;
    }
    run.finished = !ai.IsDeciding();
    run.move = ai.lastMove;
    run.depth = ai.LastCompletedDepth();
    run.nodes = ai.LastNodes();
    return run;
}

}  // namespace

TEST(DecisionMaker, WorkerThreadChoosesWhatTheMainThreadChooses) {
    const FrameRun inlineRun = RunFrames(false);
    const FrameRun workerRun = RunFrames(true);
    EXPECT_TRUE(inlineRun.finished);
    EXPECT_TRUE(workerRun.finished) << workerRun.frames << " frames";
    ASSERT_TRUE(inlineRun.move.has_value());
    EXPECT_EQ(inlineRun.workerFrames, 0);
    // Shows that the second run really searched on a worker; without this the equalities below
    // could compare two inline runs.
    EXPECT_GT(workerRun.workerFrames, 0);
    EXPECT_GE(inlineRun.depth, 1);
    EXPECT_EQ(workerRun.move, inlineRun.move);
    EXPECT_EQ(workerRun.depth, inlineRun.depth);
    // Equal node counts mean that both searches covered the same amount of the tree, which the
    // same move alone would not prove.
    EXPECT_EQ(workerRun.nodes, inlineRun.nodes);
}

TEST(DecisionMaker, CancelStopsAWorkerSearch) {
    ManualClock clock;  // frozen: the search never runs out of time by itself
    ScriptedRandom random;
    SearchOptions options;
    options.pauseSeconds = 0.0;
    CapturedLines captured;
    {
        AI ai(random, clock, options);
        ai.BeginDecision(2, GridOf({"......", "......", "......", "......", "......", "W....."}), 1,
                         DecisionContext{LocalAI, "", 4, 0});
        // After 400 steps on a frozen clock the search must still be running, so the cancel below
        // has something to stop.
        for (int i = 0; i < 400; ++i) ai.StepDecision();
        EXPECT_TRUE(ai.IsSearching());
        ai.CancelDecision();
        EXPECT_FALSE(ai.IsDeciding());
    }  // and destruction does not hang either
    // The AI is gone with its scope and must have cleared the static pointer to itself.
    EXPECT_EQ(AI::instance, nullptr);
}
