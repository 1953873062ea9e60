#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "rules/Board.h"
#include "rules/BoardHelper.h"

namespace RulesTool {

// A bad command-line value: main prints the message and exits with status 2.
struct UsageError {
    std::string message;
};

uint64_t ParseWord(const std::string& text, const std::string& what);
AI_Korvish::PieceColor ParseToMove(const std::string& text);
AI_Korvish::Board ParsePosition(const std::string& white, const std::string& black, const std::string& toMove);
AI_Korvish::BoardHelper::Grid ParseGrid(const std::string& digits);
std::string Hex(uint64_t word);

int Successors(std::ostream& out, const AI_Korvish::Board& board, bool safe, bool checkmates);
uint64_t Perft(const AI_Korvish::Board& board, int depth);
int Move(std::ostream& out, const AI_Korvish::BoardHelper::Grid& grid, int player, const std::string& engine,
         double seconds, uint64_t seed);
int Bench(std::ostream& out);
int HeuristicDemo(uint64_t seed);

struct BenchTotals {
    int positions = 0;
    uint64_t nodes = 0;
    double seconds = 0.0;
};
// The fixed bench search; also used by the benchmarks.
BenchTotals RunBench(std::ostream* progress);

}  // namespace RulesTool
