// A match under the rules: the turn's phases and undo steps, results, the move record and replay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPositions.h"
#include "rules/BoardMatrix.h"
#include "rules/MatchState.h"

using namespace AI_Korvish;

namespace {

// Quadrants are named by row and column, so "01" is the top right; -90 is a clockwise turn and 90
// an anticlockwise one. Nothing is checked here, since some tests need moves that are out of
// range.
MatchMove M(int row, int column, const char* quadrant, int angle) { return MatchMove{row, column, quadrant, angle}; }

// Plays the moves in order and stops the test at the first refusal.
MatchState Played(const std::vector<MatchMove>& moves) {
  MatchState s;
  for (const MatchMove& m : moves) {
    // Asking toMove() each time makes the list alternate from White. A function that returns a
    // value can't use ASSERT_EQ, so a refused move is reported here and the loop goes on to the
    // next.
    const MoveCheck c = s.Play(s.toMove(), m);
    EXPECT_EQ(c, MoveCheck::Ok) << EncodeMove(m) << ": " << MoveCheckName(c);
  }
  return s;
}

}  // namespace

TEST(MatchState, StartsEmptyWithWhiteToPlace) {
  MatchState s;
  EXPECT_EQ(s.toMove(), White);
  EXPECT_EQ(s.phase(), TurnPhase::Placing);
  EXPECT_EQ(s.Digits(), std::string(36, '0'));
  EXPECT_FALSE(s.result().decided());
  EXPECT_TRUE(s.moves().empty());
}

// A turn goes from Placing to Placed, then through a rotation to Confirm, which hands the move to
// the other side and adds the turn to the record. The undo steps go back one stage at a time.
TEST(MatchState, TurnStepsUndoAndConfirm) {
  MatchState s;
  ASSERT_EQ(s.Place(0, 0), MoveCheck::Ok);
  EXPECT_EQ(s.phase(), TurnPhase::Placed);
  EXPECT_EQ(s.ColorAt(0, 0), White);
  ASSERT_EQ(s.UndoPlacement(), MoveCheck::Ok);
  EXPECT_EQ(s.phase(), TurnPhase::Placing);
  EXPECT_EQ(s.Digits(), std::string(36, '0'));

  ASSERT_EQ(s.Place(0, 0), MoveCheck::Ok);
  ASSERT_EQ(s.Rotate("00", -90), MoveCheck::Ok);  // top-left corner goes to the top-right of "00"
  EXPECT_EQ(s.ColorAt(0, 0), Empty);
  EXPECT_EQ(s.ColorAt(0, 2), White);
  ASSERT_EQ(s.UndoRotation(), MoveCheck::Ok);
  EXPECT_EQ(s.ColorAt(0, 0), White);
  EXPECT_EQ(s.phase(), TurnPhase::Placed);
  // After an undone turn, another quadrant; the placement may still be undone instead.
  ASSERT_EQ(s.Rotate("11", 90), MoveCheck::Ok);
  ASSERT_EQ(s.openTurn(), M(0, 0, "11", 90));
  ASSERT_EQ(s.Confirm(), MoveCheck::Ok);
  EXPECT_EQ(s.toMove(), Black);
  EXPECT_EQ(s.phase(), TurnPhase::Placing);
  ASSERT_EQ(s.moves().size(), 1u);
  EXPECT_EQ(s.moves()[0], M(0, 0, "11", 90));
  EXPECT_EQ(s.ColorAt(0, 0), White);
}

TEST(MatchState, RefusedStepsChangeNothing) {
  // op picks the step to try, and only the arguments that step uses matter. Rows about a bad
  // quadrant or angle place a marble first, so the phase is right and the argument alone causes
  // the refusal. In "occupied hole" White's confirmed turn rotates "10", which leaves its marble
  // on (0,5) for Black to run into.
  struct Case {
    const char* name;
    std::vector<MatchMove> before;  // confirmed turns first
    bool placeFirst;                // then a placement at (2, 2)
    int op;                         // 0 place(row, column), 1 rotate, 2 undo placement, 3 undo rotation, 4 confirm
    int row, column;
    const char* quadrant;
    int angle;
    MoveCheck expected;
  };
  const std::vector<Case> cases = {
      {"rotate before placing", {}, false, 1, 0, 0, "00", -90, MoveCheck::WrongPhase},
      {"confirm before turning", {}, true, 4, 0, 0, "", 0, MoveCheck::WrongPhase},
      {"second placement", {}, true, 0, 3, 3, "", 0, MoveCheck::WrongPhase},
      {"undo a placement never made", {}, false, 2, 0, 0, "", 0, MoveCheck::WrongPhase},
      {"undo a turn never made", {}, true, 3, 0, 0, "", 0, MoveCheck::WrongPhase},
      {"row off the board", {}, false, 0, 6, 0, "", 0, MoveCheck::OffBoard},
      {"column off the board", {}, false, 0, 0, -1, "", 0, MoveCheck::OffBoard},
      {"occupied hole", {M(0, 5, "10", 90)}, false, 0, 0, 5, "", 0, MoveCheck::Occupied},
      {"unknown quadrant", {}, true, 1, 0, 0, "12", -90, MoveCheck::BadQuadrant},
      {"angle 180", {}, true, 1, 0, 0, "00", 180, MoveCheck::BadAngle},
      {"angle 0", {}, true, 1, 0, 0, "01", 0, MoveCheck::BadAngle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchState s = Played(c.before);
    if (c.placeFirst) {
      ASSERT_EQ(s.Place(2, 2), MoveCheck::Ok);
    }
    const std::string digits = s.Digits();
    const TurnPhase phase = s.phase();
    // No case expects Ok, so an op the switch doesn't handle would fail the test.
    MoveCheck got = MoveCheck::Ok;
    switch (c.op) {
      case 0: got = s.Place(c.row, c.column); break;
      case 1: got = s.Rotate(c.quadrant, c.angle); break;
      case 2: got = s.UndoPlacement(); break;
      case 3: got = s.UndoRotation(); break;
      case 4: got = s.Confirm(); break;
    }
    EXPECT_EQ(got, c.expected) << MoveCheckName(got);
    EXPECT_EQ(s.Digits(), digits);
    EXPECT_EQ(s.phase(), phase);
    EXPECT_EQ(s.moves().size(), c.before.size());
  }
}

// The quadrant names and angles turn the board as the grid form of the rules turns it
// (BoardMatrix: quadrant 1-4 for "00".."11", direction 1 clockwise, 0 anticlockwise).
TEST(MatchState, TurnsAgreeWithTheGridRules) {
  // In this picture the clockwise and anticlockwise turns give different results for all four
  // quadrants, so a swapped direction can't pass unnoticed. (1,2) is free, as the placement needs.
  const std::vector<std::string> rows = {"W.B.BW", ".W..B.", "B..W..", "..WB.W", "W.B..B", ".BW.W."};
  for (int q = 0; q < 4; ++q) {
    for (int angle : {-90, 90}) {
      SCOPED_TRACE(std::string(QuadrantName(q)) + " " + std::to_string(angle));
      const BoardHelper::Grid g = RulesTest::GridOf(rows);
      MatchState s = MatchState::StartingFrom(BoardHelper::oldBoardToBitBoards(g, White), White);
      ASSERT_EQ(s.Place(1, 2), MoveCheck::Ok);
      ASSERT_EQ(s.Rotate(QuadrantName(q), angle), MoveCheck::Ok);
      BoardMatrix matrix(g);
      // This board counts White as 1, and its quadrants run from 1 where q runs from 0.
      matrix.putMarble(1, 1, 2);
      matrix.rotate(q + 1, angle == -90 ? 1 : 0);
      EXPECT_EQ(s.Grid(), matrix.board);
    }
  }
}

TEST(MatchState, FiveMadeInPlay) {
  // White builds row 0 while Black plays in rows 4-5; every turn is of quadrant "11", which
  // leaves row 0 alone, until the last, which breaks the five again.
  std::vector<MatchMove> moves = {M(0, 0, "11", 90), M(5, 0, "11", 90), M(0, 1, "11", 90), M(5, 1, "11", 90),
                                  M(0, 2, "11", 90), M(5, 2, "11", 90), M(0, 3, "11", 90), M(4, 0, "11", 90)};
  // Eight moves give White (0,0) to (0,3). Once (0,4) is filled, a clockwise turn of "01" takes
  // (0,3) to (0,5) and (0,4) to (1,5), so the five is gone before the result is judged.
  MatchState broken = Played(moves);
  ASSERT_EQ(broken.Play(White, M(0, 4, "01", -90)), MoveCheck::Ok);
  EXPECT_FALSE(broken.result().decided()) << broken.board().ToString();
  EXPECT_EQ(broken.toMove(), Black);

  moves.push_back(M(0, 4, "11", 90));
  MatchState s = Played(moves);
  EXPECT_EQ(s.result().end, MatchEnd::FiveInARow);
  EXPECT_EQ(s.result().winner, White);
  ASSERT_EQ(s.result().fives.size(), 1u);
  EXPECT_EQ(s.result().fives[0].cells.front(), Cell(0, 0));
  EXPECT_EQ(s.result().fives[0].cells.back(), Cell(0, 4));
  EXPECT_EQ(s.phase(), TurnPhase::Over);
  EXPECT_EQ(s.moves(), moves);
  // Nothing moves after the result.
  EXPECT_EQ(s.Place(3, 3), MoveCheck::MatchOver);
  // The side passed is the one to move, so the refusal comes from the finished match and not from
  // a wrong side.
  EXPECT_EQ(s.Play(s.toMove(), M(3, 3, "00", 90)), MoveCheck::MatchOver);
  EXPECT_EQ(s.TimeOut(Black), MoveCheck::MatchOver);
  EXPECT_EQ(s.result().end, MatchEnd::FiveInARow);
}

// Positions one White turn from the end.
TEST(MatchState, TheLastTurnDecides) {
  // The result is judged on the board after the turn, whoever moved. In the first case the turn
  // adds (0,3) and (0,4) to Black's three, and Black wins on White's move. In the second it also
  // brings White's (0,4) to (1,3), which joins the placed (1,4) to finish row 1, and fives in both
  // colours make a draw. A five made with the last free hole is a win, not a full-board draw.
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    MatchMove turn;
    MatchEnd end;
    PieceColor winner;
    std::vector<PieceColor> fiveColors;
  };
  // Turning "01" anticlockwise brings (0,5) to (0,3) and (1,5) to (0,4), and (0,4) to (1,3).
  const std::vector<Case> cases = {
      {"the mover's turn completes the other colour's five",
       {"BBB..B", ".....B", "......", "......", "WW....", "W....."}, M(5, 5, "01", 90), MatchEnd::FiveInARow,
       Black, {Black}},
      {"both colours at once: a draw, the first five Black's",
       {"BBB.WB", "WWW..B", "......", "......", "......", "......"}, M(1, 4, "01", 90), MatchEnd::Draw, Empty,
       {Black, White}},
      {"last hole filled without a five",
       {"WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB", "WWBBWW", "BBWWB."}, M(5, 5, "11", 90), MatchEnd::Draw, Empty, {}},
      {"last hole filled with a five wins",
       {"WWWW.B", "BBWWBB", "WWBBWW", "BBWWBB", "WWBBWW", "BBWWBB"}, M(0, 4, "11", 90), MatchEnd::FiveInARow,
       White, {White}},
      {"no five and holes left: play goes on",
       {"WWW...", "BB....", "......", "......", "......", "......"}, M(0, 3, "10", -90), MatchEnd::None, Empty, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The marble counts needn't match real play: the first case has five Black and three White
    // with White to move.
    MatchState s = MatchState::StartingFrom(RulesTest::BoardOf(c.rows, White), White);
    ASSERT_EQ(s.Play(White, c.turn), MoveCheck::Ok);
    EXPECT_EQ(s.result().end, c.end) << MatchEndName(s.result().end) << s.board().ToString();
    EXPECT_EQ(s.result().winner, c.winner);
    std::vector<PieceColor> colors;
    for (const Five& f : s.result().fives) colors.push_back(f.color);
    EXPECT_EQ(colors, c.fiveColors);
  }
}

TEST(MatchState, TimeOutAndLeavingEndTheMatchForTheOtherSide) {
  struct Case {
    bool leave;
    PieceColor side;
    PieceColor winner;
  };
  // Black is to move after one turn, yet White can time out too: the side named loses whether or
  // not it is its turn.
  for (const Case& c : {Case{false, White, Black}, Case{false, Black, White}, Case{true, Black, White}}) {
    MatchState s = Played({M(2, 2, "00", 90)});
    ASSERT_EQ(s.Place(3, 3), MoveCheck::Ok);  // an open turn is dropped from the record
    const MoveCheck got = c.leave ? s.PlayerLeft(c.side) : s.TimeOut(c.side);
    ASSERT_EQ(got, MoveCheck::Ok);
    EXPECT_EQ(s.result().end, c.leave ? MatchEnd::PlayerLeft : MatchEnd::TimeOut);
    EXPECT_EQ(s.result().winner, c.winner);
    EXPECT_TRUE(s.result().fives.empty());
    EXPECT_EQ(s.moves().size(), 1u);
    EXPECT_EQ(s.PlayerLeft(c.winner), MoveCheck::MatchOver);
  }
  MatchState s;
  // Empty and Both are colour values but not players, so they are refused and the match stays
  // open.
  EXPECT_EQ(s.TimeOut(Empty), MoveCheck::WrongSide);
  EXPECT_EQ(s.PlayerLeft(Both), MoveCheck::WrongSide);
  EXPECT_FALSE(s.isOver());
}

TEST(MatchState, PlayIsAllOrNothing) {
  MatchState s = Played({M(2, 2, "00", 90)});
  ASSERT_EQ(s.Place(4, 4), MoveCheck::Ok);
  const std::string digits = s.Digits();
  // Each refused call has just one thing wrong, so the checks are shown one by one. They come
  // before any change: Black's open placement on (4,4) survives them all.
  EXPECT_EQ(s.Play(White, M(0, 0, "00", 90)), MoveCheck::WrongSide);
  EXPECT_EQ(s.Play(Black, M(0, 0, "22", 90)), MoveCheck::BadQuadrant);
  EXPECT_EQ(s.Play(Black, M(0, 0, "00", 45)), MoveCheck::BadAngle);
  EXPECT_EQ(s.Play(Black, M(6, 0, "00", 90)), MoveCheck::OffBoard);
  EXPECT_EQ(s.Digits(), digits);
  EXPECT_EQ(s.phase(), TurnPhase::Placed);
  // A whole move replaces the open turn of the same side.
  ASSERT_EQ(s.Play(Black, M(4, 5, "11", -90)), MoveCheck::Ok);
  // (4,4) is the centre of "11" and doesn't move in a turn, so finding it empty proves the open
  // placement was dropped and not just carried elsewhere.
  EXPECT_EQ(s.ColorAt(4, 4), Empty);
  EXPECT_EQ(s.moves().back(), M(4, 5, "11", -90));
  EXPECT_EQ(s.toMove(), White);
}

TEST(MatchState, ReplayReproducesTheMatchAndNamesTheFirstBadMove) {
  const std::vector<MatchMove> moves = {M(0, 0, "11", 90), M(5, 0, "11", 90), M(0, 1, "11", 90), M(5, 1, "11", 90),
                                        M(0, 2, "11", 90), M(5, 2, "11", 90), M(0, 3, "11", 90), M(4, 0, "11", 90),
                                        M(0, 4, "11", 90)};
  const MatchState played = Played(moves);
  MatchState::ReplayResult r = MatchState::Replay(DecodeMoves(EncodeMoves(played.moves())).moves);
  ASSERT_TRUE(r.ok());
  // With no failure, failedAt is the number of moves, the same value that the refusal past the end
  // gives below; check tells the two apart.
  EXPECT_EQ(r.failedAt, moves.size());
  EXPECT_EQ(r.state.Digits(), played.Digits());
  EXPECT_EQ(r.state.result().winner, White);

  std::vector<MatchMove> occupied = {M(0, 0, "11", 90), M(0, 0, "11", 90)};
  r = MatchState::Replay(occupied);
  EXPECT_EQ(r.check, MoveCheck::Occupied);
  EXPECT_EQ(r.failedAt, 1u);
  EXPECT_EQ(r.state.moves().size(), 1u);

  std::vector<MatchMove> pastTheEnd = moves;
  pastTheEnd.push_back(M(3, 3, "00", 90));
  r = MatchState::Replay(pastTheEnd);
  EXPECT_EQ(r.check, MoveCheck::MatchOver);
  EXPECT_EQ(r.failedAt, moves.size());
}

TEST(MoveText, EncodesAndDecodesEveryMove) {
  EXPECT_EQ(EncodeMoves({}), "");
  // A move is five characters: row, column, quadrant name, and c for -90 or a for 90. A dash joins
  // moves.
  EXPECT_EQ(EncodeMoves({M(2, 3, "01", -90), M(5, 5, "11", 90)}), "2301c-5511a");
  std::vector<MatchMove> all;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) all.push_back(M(r, c, QuadrantName((r + c) % 4), (r * c) % 2 ? 90 : -90));
  ASSERT_EQ(all.size(), kMaxMatchMoves);
  const std::string text = EncodeMoves(all);
  // 36 moves of five characters and 35 dashes: 180 + 35 = 215.
  EXPECT_EQ(text.size(), 36u * 6 - 1);
  MoveListParse p = DecodeMoves(text);
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.moves, all);
  // Nothing to encode from a move out of range or from too many moves.
  EXPECT_EQ(EncodeMove(M(6, 0, "00", 90)), "");
  EXPECT_EQ(EncodeMoves({M(0, 0, "00", 0)}), "");
  all.push_back(M(0, 0, "00", 90));
  EXPECT_EQ(EncodeMoves(all), "");
}

TEST(MoveText, DecodingIsStrict) {
  // The second value names the move blamed, counted from 1. A stray dash leaves an empty move:
  // "2301c-" fails at move 2, "-2301c" at move 1. The last entry passes its length, as a plain
  // literal would stop at the zero byte.
  const std::vector<std::pair<std::string, const char*>> bad = {
      {"-", "move 1"},          {"2301c-", "move 2"},       {"-2301c", "move 1"},      {"2301c--5511a", "move 2"},
      {"2301c 5511a", "move 1"}, {" 2301c", "move 1"},      {"2301C", "move 1"},       {"2301x", "move 1"},
      {"6301c", "move 1"},      {"2601c", "move 1"},        {"2302c", "move 1"},       {"2320c", "move 1"},
      {"2301", "move 1"},       {"2301cc", "move 1"},       {"2301c,5511a", "move 1"}, {std::string("23\0" "1c", 5), "move 1"},
  };
  for (const auto& [text, where] : bad) {
    MoveListParse p = DecodeMoves(text);
    EXPECT_FALSE(p.ok()) << text;
    // Good moves read before the bad one are dropped too, as in "2301c--5511a".
    EXPECT_TRUE(p.moves.empty()) << text;
    EXPECT_NE(p.error.find(where), std::string::npos) << text << ": " << p.error;
  }
  std::string tooMany;
  // All 37 moves name the same hole, yet the error is about the count: the decoder looks at the
  // text, not at whether the moves can be played.
  for (int i = 0; i < 37; ++i) tooMany += (i ? "-" : "") + std::string("0000c");
  MoveListParse p = DecodeMoves(tooMany);
  EXPECT_FALSE(p.ok());
  EXPECT_NE(p.error.find("more than 36"), std::string::npos) << p.error;
  // Empty text is a valid list of no moves, matching what EncodeMoves gives for one.
  EXPECT_TRUE(DecodeMoves("").ok());
}
