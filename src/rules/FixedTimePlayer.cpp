/*
 * Deepens over one list of root moves until time runs out, a win turns up or the depth limit is
 * reached. Begin fills and sorts the list and must come before Step, which scores one move per
 * call and re-sorts the list after a full pass. best_ leads the running pass, while lastCompleted_
 * is the move that Finish hands out.
 */
#include "rules/FixedTimePlayer.h"

#include <stdexcept>

#include "rules/BoardEvaluator.h"

namespace AI_Korvish {

FixedTimePlayer::FixedTimePlayer(PieceColor c, double thinkTime, const SearchClock& clock)
    : startTime(clock.NowSeconds()), thinkTimeSeconds(thinkTime), Color(c), clock_(clock) {
    // Written as a negated test so that NaN is refused too.
    if (!(thinkTime > 0)) throw std::invalid_argument("Think time must be greater than 0");
    // search_ keeps pointers to the caller's clock, which must outlive the player, and to this
    // object's own flag.
    search_.clock = &clock_;
    search_.cancelled = &cancelled_;
    search_.budgetSeconds = thinkTimeSeconds;
}

int32_t FixedTimePlayer::AlphaBeta(const Board& b, int depth, int32_t alpha, int32_t beta) {
    search_.startSeconds = startTime;
    search_.budgetSeconds = thinkTimeSeconds;
    return search_.AlphaBeta(b, depth, alpha, beta);
}

void FixedTimePlayer::Finish(const Board& move) {
    result = move;
    done_ = true;
}

void FixedTimePlayer::Begin(const Board& b) {
    if (b.CurrentPlayer != Color) throw std::logic_error("The position's player to move is not this player's colour");
    begun_ = true;
    done_ = false;
    moves_ = b.GenerateSafeBoards(true);
    if (moves_.empty()) {
        const std::vector<Board> all = b.GenerateSubBoards();
        // With no safe move the first successor is taken unsearched, or b itself when there is
        // none.
        Finish(all.empty() ? b : all.front());
        return;
    }
    BoardEvaluator::SortBoards(moves_);
    best_ = lastCompleted_ = moves_.front();
    startTime = clock_.NowSeconds();
    depth_ = 1;
    lastCompletedDepth_ = 0;
    index_ = 0;
    localAlpha_ = MINSCORE;
}

bool FixedTimePlayer::Step() {
    if (!begun_) throw std::logic_error("Step() before Begin()");
    if (done_) return true;
    Board& m = moves_[index_];
    // With localAlpha_ at 40 the reply's beta is -40; a cut-off returns -40, so v is 40 and the
    // earlier move stays best.
    int32_t v = AlphaBeta(m, depth_, MINSCORE, -localAlpha_);
    if (v == TIMEUP) {
        // The unfinished pass is dropped, because its leader has not been compared with the moves
        // still unsearched.
        Finish(lastCompleted_);
        return true;
    }
    v = v == NOMOVES ? m.Evaluation : -v;
    m.Evaluation = v;
    if (v > localAlpha_) {
        localAlpha_ = v;
        best_ = m;
        if (v == WINSCORE) {
            lastCompleted_ = m;
            Finish(lastCompleted_);
            return true;
        }
    }
    if (++index_ < moves_.size()) return false;

    // A complete pass: its best move stands, and the next pass tries the moves in the order of
    // this pass's values.
    lastCompleted_ = best_;
    lastCompletedDepth_ = depth_;
    BoardEvaluator::SortBoards(moves_);
    ++depth_;
    // The last pass has depth 35: the root move and 35 replies make 36 turns, enough to fill the
    // board.
    if (depth_ >= 36) {
        Finish(lastCompleted_);
        return true;
    }
    index_ = 0;
    localAlpha_ = MINSCORE;
    return false;
}

void FixedTimePlayer::Play(const Board& b, const std::function<void(double)>& pause) {
    Begin(b);
    while (!done_) {
        if (Step()) break;
        if (pause) pause(pauseSeconds_);
    }
}

}  // namespace AI_Korvish
