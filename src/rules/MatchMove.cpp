/*
 * Converts confirmed turns to and from their text tokens and maps a quadrant turn to its rotation
 * number. Encoding passes each move through IsWellFormed, which relies on RotationOf for the
 * quadrant and angle, and signals refusal with empty text. Decoding splits the text at the
 * separator, hands each token to DecodeMove and stops at the first bad one, returning an error and
 * no moves.
 */
#include "rules/MatchMove.h"

#include <array>

namespace AI_Korvish {

int RotationOf(std::string_view quadrant, int angle) {
    const int q = QuadrantIndex(quadrant);
    // Valid results are 0-7, so IsWellFormed can test for >= 0; "10" with angle 90 gives 2 * 2 + 1
    // = 5.
    if (q < 0 || (angle != -90 && angle != 90)) return -1;
    // Quadrants 0-3 are upper left, upper right, lower left, lower right; within each the
    // clockwise turn comes first (see Rotation).
    return 2 * q + (angle == 90 ? 1 : 0);
}

bool IsWellFormed(const MatchMove& move) {
    return move.row >= 0 && move.row < 6 && move.column >= 0 && move.column < 6 &&
           RotationOf(move.quadrant, move.angle) >= 0;
}

std::string EncodeMove(const MatchMove& move) {
    if (!IsWellFormed(move)) return {};
    std::string t;
    t += char('0' + move.row);
    t += char('0' + move.column);
    t += move.quadrant;
    t += move.angle == -90 ? 'c' : 'a';
    return t;
}

std::optional<MatchMove> DecodeMove(std::string_view token) {
    // The exact length keeps the fixed indexes and substr calls below in range.
    if (token.size() != 5) return std::nullopt;
    auto digit = [](char c) { return c >= '0' && c <= '5' ? c - '0' : -1; };
    MatchMove m;
    m.row = digit(token[0]);
    m.column = digit(token[1]);
    if (m.row < 0 || m.column < 0) return std::nullopt;
    if (QuadrantIndex(token.substr(2, 2)) < 0) return std::nullopt;
    m.quadrant = std::string(token.substr(2, 2));
    if (token[4] == 'c') m.angle = -90;
    else if (token[4] == 'a') m.angle = 90;
    else return std::nullopt;
    return m;
}

std::string EncodeMoves(const std::vector<MatchMove>& moves) {
    if (moves.size() > kMaxMatchMoves) return {};
    std::string text;
    for (const MatchMove& m : moves) {
        std::string t = EncodeMove(m);
        if (t.empty()) return {};
        if (!text.empty()) text += kMoveSeparator;
        text += t;
    }
    return text;
}

MoveListParse DecodeMoves(std::string_view text) {
    MoveListParse out;
    if (text.empty()) return out;
    size_t start = 0;
    size_t index = 1;
    for (;;) {
        const size_t end = text.find(kMoveSeparator, start);
        // After a trailing separator, start equals the text's size: "2301c-" gives an empty second
        // token, refused as move 2.
        const std::string_view token = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        // Tested before decoding, so a 37th token gets this error even when it is malformed.
        if (index > kMaxMatchMoves) {
            out.moves.clear();
            out.error = "more than " + std::to_string(kMaxMatchMoves) + " moves";
            return out;
        }
        std::optional<MatchMove> m = DecodeMove(token);
        if (!m) {
            out.moves.clear();
            // The token itself is not echoed: the text comes from outside and may go to a log.
            out.error = "move " + std::to_string(index) +
                        " is not five characters of row, column, quadrant and 'c' or 'a'";
            return out;
        }
        out.moves.push_back(*m);
        if (end == std::string_view::npos) break;
        start = end + 1;
        ++index;
    }
    return out;
}

}  // namespace AI_Korvish
