/*
 * Lists the fives of a position by testing one group of five cells on each line of a fixed table.
 * MatchLines builds the table on its first call and returns the same one afterwards; FindFives
 * reads the cells through ColorAt, which maps row and column to board coordinates.
 */
#include "rules/Fives.h"

#include <cstddef>

namespace AI_Korvish {

const std::vector<std::vector<Cell>>& MatchLines() {
    static const std::vector<std::vector<Cell>> lines = [] {
        std::vector<std::vector<Cell>> l;
        for (int i = 0; i < 6; ++i) {
            std::vector<Cell> row;
            for (int j = 0; j < 6; ++j) row.push_back({i, j});
            l.push_back(row);
        }
        for (int j = 0; j < 6; ++j) {
            std::vector<Cell> col;
            for (int i = 0; i < 6; ++i) col.push_back({i, j});
            l.push_back(col);
        }
        l.push_back({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
        l.push_back({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}});
        l.push_back({{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}});
        l.push_back({{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}});
        l.push_back({{1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}});
        l.push_back({{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 0}});
        return l;
    }();
    return lines;
}

std::vector<Five> FindFives(const Board& board) {
    std::vector<Five> found;
    auto at = [&](const Cell& c) { return ColorAt(board, c.first, c.second); };
    auto run = [&](const std::vector<Cell>& line, std::size_t from) {
        const PieceColor color = at(line[from]);
        // Five empty cells also match each other, so they must be dropped here.
        if (color == Empty) return;
        for (std::size_t k = from + 1; k < from + 5; ++k)
            if (at(line[k]) != color) return;
        Five f;
        f.color = color;
        for (std::size_t k = 0; k < 5; ++k) f.cells[k] = line[from + k];
        found.push_back(f);
    };
    for (const auto& line : MatchLines()) {
        // One test per line is enough. If cells 0 and 1 differ, cells 0-4 cannot be a five; if
        // they match, a five on cells 1-5 makes cells 0-4 one too.
        if (line.size() == 6 && at(line[0]) != at(line[1])) run(line, 1);
        else run(line, 0);
    }
    return found;
}

}  // namespace AI_Korvish
