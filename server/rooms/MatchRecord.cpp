/*
 * Turns a match outcome into the fixed word that RecordToJson writes and that RecordFromJson
 * compares with when it reads a record back.
 */
#include "server/rooms/MatchRecord.h"

namespace korvish::rooms {

const char* MatchOutcomeName(MatchOutcome outcome) {
    switch (outcome) {
        case MatchOutcome::None: return "none";
        case MatchOutcome::FiveInARow: return "fiveInARow";
        case MatchOutcome::Draw: return "draw";
        case MatchOutcome::TimeOut: return "timeOut";
        case MatchOutcome::PlayerLeft: return "playerLeft";
    }
    return "none";
}

}  // namespace korvish::rooms
