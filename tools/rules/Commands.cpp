/*
 * Turns command-line text into boards and grids, runs the rules library on them and prints the
 * results as plain lines. The parsing functions throw UsageError on bad text, so the commands
 * receive values that have already been checked. Perft walks the successor tree with one buffer
 * per level, Move runs one of three engines and brings their answers to one move type, and
 * RunBench gathers the totals that Bench prints.
 */
#include "Commands.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <ostream>
#include <thread>

#include "rules/AI.h"
#include "rules/BoardEvaluator.h"
#include "rules/FixedDepthPlayer.h"
#include "rules/FixedTimePlayer.h"
#include "rules/RandomSource.h"
#include "rules/heuristic/AI.h"
#include "rules/heuristic/Board.h"

namespace RulesTool {

using namespace AI_Korvish;

// Reads a hexadecimal word with or without 0x. "0x10000000" sets bit 28, the lowest cell, and is
// accepted; "1" sets bit 0 and is refused. The argument what names the option in the messages.
uint64_t ParseWord(const std::string& text, const std::string& what) {
    std::string digits = text;
    // A bare "0x" keeps its prefix because of the size test, and is then refused at the letter x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    // Sixteen digits fill 64 bits exactly, so the shifts below cannot push a digit out. Leading
    // zeros count towards the limit, the prefix does not.
    if (digits.empty() || digits.size() > 16) throw UsageError{what + ": expected up to 16 hexadecimal digits, got \"" + text + "\""};
    uint64_t v = 0;
    for (char ch : digits) {
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else throw UsageError{what + ": \"" + text + "\" is not hexadecimal"};
        // "1F" gives 1, then 1 * 16 + 15 = 31.
        v = v << 4 | static_cast<uint64_t>(d);
    }
    if (v & ~BoardHelper::UsedBits)
        throw UsageError{what + ": bits 27..0 must be clear (only the 36 cells, bits 63..28, exist)"};
    return v;
}

PieceColor ParseToMove(const std::string& text) {
    if (text == "white") return White;
    if (text == "black") return Black;
    throw UsageError{"--to-move: expected white or black, got \"" + text + "\""};
}

Board ParsePosition(const std::string& white, const std::string& black, const std::string& toMove) {
    const uint64_t w = ParseWord(white, "--white");
    const uint64_t b = ParseWord(black, "--black");
    // A cell holds at most one piece, so the two words may not have a bit in common.
    if (w & b) throw UsageError{"--white and --black share cells"};
    return Board(w, b, ParseToMove(toMove), 0);
}

BoardHelper::Grid ParseGrid(const std::string& digits) {
    if (digits.size() != 36) throw UsageError{"--grid: expected 36 digits, got " + std::to_string(digits.size())};
    BoardHelper::Grid g{};
    for (int i = 0; i < 36; ++i) {
        const char ch = digits[i];
        if (ch < '0' || ch > '2') throw UsageError{"--grid: digit " + std::to_string(i + 1) + " is not 0, 1 or 2"};
        // Text runs row by row: index 13 goes to row 2, column 1. The error above counts digits
        // from 1 instead.
        g[i / 6][i % 6] = ch - '0';
    }
    return g;
}

// Pads to 16 upper-case digits, so each word has the same width. With 0x and the terminator that
// takes 19 of the 24 bytes.
std::string Hex(uint64_t word) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016" PRIX64, word);
    return buf;
}

// Prints White's word, Black's word and the evaluation, one successor a line, in the order
// generated. The checkmates argument has an effect only when safe is set.
int Successors(std::ostream& out, const Board& board, bool safe, bool checkmates) {
    const std::vector<Board> list = safe ? board.GenerateSafeBoards(checkmates) : board.GenerateSubBoards();
    for (const Board& s : list) out << Hex(s.WhiteBitBoard) << ' ' << Hex(s.BlackBitBoard) << ' ' << s.Evaluation << '\n';
    return 0;
}

namespace {

// Counts the leaves exactly depth generations down. A position reached by two different paths is
// counted twice, since nothing is remembered between branches.
uint64_t PerftWith(const Board& board, int depth, std::vector<std::unique_ptr<SuccessorBuffer>>& buffers) {
    if (depth == 0) return 1;
    // Each level has its own buffer. The recursion below fills only those of smaller depth, so the
    // list being looped over stays intact; one shared buffer would be overwritten.
    SuccessorBuffer& buffer = *buffers[depth];
    board.GenerateSubBoards(buffer);
    // The successors of the last generation are counted without visiting them, which saves a call
    // for each leaf.
    if (depth == 1) return static_cast<uint64_t>(buffer.count);
    uint64_t total = 0;
    for (const Board& s : buffer) total += PerftWith(s, depth - 1, buffers);
    return total;
}

}  // namespace

uint64_t Perft(const Board& board, int depth) {
    // Sized so that buffers[depth] exists; slot 0 is never read because depth 0 returns first. The
    // depth must not be negative.
    std::vector<std::unique_ptr<SuccessorBuffer>> buffers(depth + 1);
    for (auto& b : buffers) b = std::make_unique<SuccessorBuffer>();
    return PerftWith(board, depth, buffers);
}

// Prints row, column, sub-board, direction and the sub-board text on one line. Returns 1, with
// nothing on out, when the engine finds no move. player is 1 for White or 2 for Black, as in the
// grid.
int Move(std::ostream& out, const BoardHelper::Grid& grid, int player, const std::string& engine, double seconds,
         uint64_t seed) {
    bool anyEmpty = false;
    for (const auto& row : grid)
        for (int v : row) anyEmpty |= v == 0;
    // Refused before an engine starts, since a full grid leaves nowhere to put a piece.
    if (!anyEmpty) throw UsageError{"--grid: the grid has no empty cell"};
    // Feeds the heuristic and fixed engines; the timed one does not use the seed.
    SeededRandom random(seed);
    std::optional<DataType> move;
    if (engine == "heuristic") {
        KorvishAI::AI ai(random);
        // This engine has a move type of its own, so the fields are copied across, the text
        // included. It always sets move, so the check for no move below concerns the other two
        // engines.
        KorvishAI::DataType m = ai.decisionMaker(grid, player);
        m.setSubBoardString();
        move = DataType(m.row, m.column, m.subBoard, m.direction);
        move->subBoardString = m.subBoardString;
    } else if (engine == "timed") {
        // Written as a negation so that NaN is refused as well as zero and negative times.
        if (!(seconds > 0)) throw UsageError{"--seconds: must be greater than 0"};
        const Board board = BoardHelper::oldBoardToBitBoards(grid, static_cast<PieceColor>(player));
        FixedTimePlayer p(static_cast<PieceColor>(player), seconds);
        // The player asks for its pauses through this callback, which simply blocks the current
        // thread.
        p.Play(board, [](double pause) { std::this_thread::sleep_for(std::chrono::duration<double>(pause)); });
        move = AI::FindMove(player, grid, p.result);
    } else if (engine == "fixed") {
        AI ai(random);
        ai.DecisionMaker(player, grid, 2, DecisionContext{});
        move = ai.lastMove;
    } else {
        throw UsageError{"--engine: expected heuristic, timed or fixed, got \"" + engine + "\""};
    }
    if (!move) {
        std::fprintf(stderr, "korvish-rules: no move found (the position may already be decided)\n");
        return 1;
    }
    out << move->row << ' ' << move->column << ' ' << move->subBoard << ' ' << move->direction << ' '
        << move->subBoardString << '\n';
    return 0;
}

namespace {

// One search of the bench: the two words use the cell layout that ParseWord checks, and depth is
// passed to the player.
struct BenchPosition {
    uint64_t white;
    uint64_t black;
    PieceColor toMove;
    int depth;
};

// Openings, middle games and endings, searched by the fixed-depth player. Changing this list or
// the search changes the node count; say so with the new count.
constexpr BenchPosition kBenchPositions[] = {
    {0x0000000080000000ull, 0x0000000000000000ull, Black, 2},
    {0x8000000400000000ull, 0x0000000100000000ull, Black, 2},
    {0x0000004000000000ull, 0x1000000000000000ull, White, 2},
    {0x0800000000000000ull, 0x0000000000000000ull, Black, 2},
    {0x0001891080000000ull, 0x2814402000000000ull, White, 2},
    {0x1048000300000000ull, 0x0014D00000000000ull, White, 2},
    {0x4921000800000000ull, 0x0004030340000000ull, White, 2},
    {0x0000120090000000ull, 0x0400003800000000ull, White, 2},
    {0x2818101700000000ull, 0x0340812030000000ull, Black, 2},
    {0x2920454010000000ull, 0xC00C828880000000ull, White, 2},
    {0x102B100B10000000ull, 0x81948240A0000000ull, White, 2},
    {0x0A2C160A00000000ull, 0x4152899000000000ull, White, 2},
    {0x26829A10D0000000ull, 0x0169652120000000ull, Black, 3},
    {0x501D3808A0000000ull, 0xAE60402600000000ull, Black, 3},
    {0x3228065260000000ull, 0x88D5488010000000ull, Black, 3},
};

}  // namespace

// Searches each position with a new player and adds up the nodes. progress may be null, which
// prints nothing; when given, the time spent printing is part of the total.
BenchTotals RunBench(std::ostream* progress) {
    BenchTotals totals;
    const auto start = std::chrono::steady_clock::now();
    int index = 0;
    for (const BenchPosition& p : kBenchPositions) {
        ++index;
        FixedDepthPlayer player(p.toMove, p.depth);
        player.Play(Board(p.white, p.black, p.toMove, 0));
        totals.nodes += static_cast<uint64_t>(player.Nodes());
        ++totals.positions;
        if (progress)
            *progress << "Position: " << index << '/' << std::size(kBenchPositions) << " depth " << p.depth
                      << " nodes " << player.Nodes() << '\n';
    }
    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return totals;
}

int Bench(std::ostream& out) {
    const BenchTotals t = RunBench(&out);
    const double ms = t.seconds * 1000.0;
    out << "\n===========================\n";
    out << "Positions       : " << t.positions << '\n';
    out << "Total time (ms) : " << static_cast<uint64_t>(ms) << '\n';
    out << "Nodes searched  : " << t.nodes << '\n';
    // The test avoids dividing by a zero time. The rate is cut to a whole number, so 10 nodes in 4
    // seconds print as 2.
    out << "Nodes/second    : " << static_cast<uint64_t>(t.seconds > 0 ? t.nodes / t.seconds : 0) << '\n';
    return 0;
}

int HeuristicDemo(uint64_t seed) {
    SeededRandom random(seed);
    KorvishAI::MainClass::Main(random);
    return 0;
}

}  // namespace RulesTool
