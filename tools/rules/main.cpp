// korvish-rules: successors, perft, move, bench and the heuristic demo on the command line.
// Output is stable text, one item per line; bad arguments print an error and exit with status 2.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "Commands.h"
#include "rules/Diagnostics.h"

namespace {

// Sends the library's diagnostics to stderr, so that stdout carries just the move line for a
// script to read.
void DiagnosticsToStderr() {
    RulesDiagnostics::SetSink([](RulesDiagnostics::Channel, std::string_view text) {
        // Written by length because a string_view need not end in a zero byte.
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    });
}

}  // namespace

// Declares the subcommands, parses the arguments, then runs the chosen one. The parser stores
// values straight into the local variables below, so they have to outlive app.parse.
int main(int argc, char** argv) {
    CLI::App app{"korvish-rules: the rules library on the command line"};
    app.require_subcommand(1);

    std::string white = "0x0", black = "0x0", toMove = "white";
    bool safe = false, safeCheckmates = false;
    auto* successors = app.add_subcommand("successors", "list the successors of a position in generation order");
    successors->add_option("--white", white, "White's bitboard (hexadecimal)")->required();
    successors->add_option("--black", black, "Black's bitboard (hexadecimal)")->required();
    successors->add_option("--to-move", toMove, "white or black")->required();
    auto* safeFlag = successors->add_flag("--safe", safe, "drop moves after which the opponent can win at once");
    // Excludes --safe because it already includes it: the call below turns safe generation on for
    // either flag.
    successors->add_flag("--safe-checkmates", safeCheckmates, "also drop moves that allow an open four")
        ->excludes(safeFlag);

    int depth = 0;
    // Kept apart from the variables of successors because these options may be left out; perft
    // then starts from an empty board with White to move.
    std::string pWhite = "0x0", pBlack = "0x0", pToMove = "white";
    auto* perft = app.add_subcommand("perft", "count the positions reached after N generations");
    // The range guards Perft, which needs a depth of at least 0 and allocates a buffer for each
    // level; 36 is the number of cells.
    perft->add_option("--depth", depth, "number of generations")->required()->check(CLI::Range(0, 36));
    perft->add_option("--white", pWhite, "White's bitboard (hexadecimal)");
    perft->add_option("--black", pBlack, "Black's bitboard (hexadecimal)");
    perft->add_option("--to-move", pToMove, "white or black");

    std::string grid, engine;
    int player = 0;
    double seconds = 0.55;
    // A fixed default, so repeated runs without --seed start the random choices from the same
    // point.
    uint64_t seed = 1;
    auto* move = app.add_subcommand("move", "choose a move for a 6x6 grid");
    move->add_option("--grid", grid, "36 digits, row by row from the top: 0 empty, 1 White, 2 Black")->required();
    // Move casts this number to a piece colour, so other values are stopped here.
    move->add_option("--player", player, "1 White or 2 Black")->required()->check(CLI::IsMember({1, 2}));
    move->add_option("--engine", engine, "heuristic, timed or fixed")->required();
    move->add_option("--seconds", seconds, "thinking time of the timed engine");
    move->add_option("--seed", seed, "seed of the random choices");

    app.add_subcommand("bench", "search a fixed list of positions and report nodes per second");

    uint64_t demoSeed = 1;
    auto* demo = app.add_subcommand("heuristic-demo", "run the heuristic opponent on its fixed demonstration grid");
    demo->add_option("--seed", demoSeed, "seed of the random choices");

    try {
        // Help is raised as an exception too, and its type derives from ParseError, so it has to
        // be caught first. Otherwise asking for help would end with status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "korvish-rules: " << e.what() << "\n";
        return 2;
    }

    try {
        // A subcommand tests true when it was given on the command line. The text values are
        // checked only now, and a UsageError ends with status 2 just like a parse error.
        if (*successors) {
            return RulesTool::Successors(std::cout, RulesTool::ParsePosition(white, black, toMove), safe || safeCheckmates,
                                         safeCheckmates);
        }
        if (*perft) {
            std::cout << RulesTool::Perft(RulesTool::ParsePosition(pWhite, pBlack, pToMove), depth) << "\n";
            return 0;
        }
        if (*move) {
            // Installed before the engine runs, so that its first message already goes to stderr.
            DiagnosticsToStderr();
            return RulesTool::Move(std::cout, RulesTool::ParseGrid(grid), player, engine, seconds, seed);
        }
        // No pointer to bench was kept, as it has no options, so it is looked up by name.
        if (app.got_subcommand("bench")) return RulesTool::Bench(std::cout);
        if (*demo) return RulesTool::HeuristicDemo(demoSeed);
    } catch (const RulesTool::UsageError& e) {
        std::cerr << "korvish-rules: " << e.message << "\n";
        return 2;
    }
    return 2;
}
