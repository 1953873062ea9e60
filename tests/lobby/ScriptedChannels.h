#pragma once
// What the online menu tests script around the client: the city list the web back end answers,
// and the room and push channels the client opens, each remembered so a test can drive it.
#include <memory>

#include "ScriptedPush.h"
#include "ScriptedRoomTransport.h"
#include "backend/rooms/RoomConnection.h"
#include "lobby/FriendsManager.h"

namespace menu_test {

// The four cities, Rasht the cheapest, as the web back end lists them.
inline constexpr const char* kCitiesReply =
    R"({"code":200,"data":[{"CityId":"1","Name":"Shiraz","EntryFee":100,"Prize":180},)"
    R"({"CityId":"2","Name":"Hormoz","EntryFee":250,"Prize":450},{"CityId":"3","Name":"Esfehan","EntryFee":500,"Prize":900},)"
    R"({"CityId":"4","Name":"Rasht","EntryFee":50,"Prize":90}]})";

// Room and push channels that are scripted; `rooms` and `push` name the latest made. Both
// pointers must outlive the test (fixture members).
inline void InstallScriptedChannels(ScriptedRoomTransport*& rooms, ScriptedPush*& push,
                                    backend::rooms::RoomConnection::TransportSource& roomTransports,
                                    lobby::FriendsManager::TransportSource& pushTransports) {
  roomTransports = [&rooms] {
    auto t = std::make_unique<ScriptedRoomTransport>();
    rooms = t.get();
    return std::unique_ptr<backend::rooms::RoomTransport>(std::move(t));
  };
  pushTransports = [&push] {
    auto t = std::make_unique<ScriptedPush>();
    push = t.get();
    return std::unique_ptr<backend::rooms::RoomTransport>(std::move(t));
  };
}

}  // namespace menu_test
