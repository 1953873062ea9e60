#pragma once
// The JSON form of a match record, as stored and as `matchrecord` answers it:
//   {"MatchId":12,"Room":"Room42","CityId":"4","White":66,"Black":67,"StartedAt":ms,
//    "Moves":[{"UserId":66,"Row":2,"Column":3,"Quadrant":"01","Angle":-90,"At":ms},…],
//    "Result":"fiveInARow"|"draw"|"timeOut"|"playerLeft"|"none","Winner":66|-1,"EndedAt":ms,
//    "Loading":{"White":{"LoadingScene":ms,"GameScene":ms},"Black":{…}}}
// (a loading stage not reported is 0; a record without "Loading" reads as none reported).
// Times are the server's, in milliseconds since 1970.
#include <optional>
#include <string>

#include "server/rooms/MatchRecord.h"

namespace korvish::rooms {

std::string RecordToJson(const MatchRecord& record);
std::optional<MatchRecord> RecordFromJson(const std::string& text);

}  // namespace korvish::rooms
