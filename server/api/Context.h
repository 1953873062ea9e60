#pragma once
// What every handler gets: the parsed query, the acting device and its player, and shared
// services. Helpers turn bad input into refusals with a reason.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/api/Api.h"
#include "server/api/Envelope.h"
#include "server/auth/UpgradeTickets.h"
#include "server/rooms/MatchAuthority.h"
#include "server/http/Query.h"
#include "server/store/Store.h"
#include "server/util/PeriodAllowance.h"

namespace korvish::api {

using rooms::MatchRoom;
using rooms::MatchVerdict;

struct Services {
    store::Store& store;
    const store::Catalogue& catalogue;
    const Settings settings;
    rooms::MatchAuthority* matches = nullptr;  // the room service: every match is played in one of its rooms
    auth::UpgradeTickets* tickets = nullptr;   // what the WebSocket upgrades take in place of the header
    util::PeriodAllowance analytics{settings.analyticsEventsPerDay, settings.analyticsBytesPerDay};  // per device, day
    util::PeriodAllowance registrations{settings.registrationsPerAddressPerHour};                     // per address, hour
    util::PeriodAllowance referrals{settings.referralsPerReferrerPerDay};                             // per referrer, day
};

struct Context {
    Services& services;
    const http::Request& request;
    http::Query query;
    std::string device;               // normalised credential (lower-case hex); never logged
    std::string deviceHash;
    std::optional<int32_t> deviceUser; // the player this device owns, if any
    int64_t now = 0;
    store::Store* unit = nullptr;      // the open unit of work of a request that changes state
    // The request's Idempotency-Key, under which the unit keeps its answer.
    std::optional<store::ReplayKey> replayKey;
    // Run once the unit of work has committed, in order: what must not happen for a change that
    // is rolled back (seating the house in a room). One that answers replaces the request's
    // answer (the change could not be completed and was undone). Dropped when nothing is committed.
    std::vector<std::function<std::optional<Reply>()>> afterCommit;
    // finishmatch: the room's verdict, read before the unit of work when it was decided already
    // (a decided record never changes), so that the one writer does not wait on that read.
    std::optional<rooms::MatchVerdict> decidedVerdict;
    // startmatch against the house: the player's turn of starts, taken on the request's own
    // thread before the unit of work and held until its follow-ups ran. Taken inside the unit it
    // would be taken on the store's writer, which a second start of the same turn in the same
    // commit would then wait on for good.
    std::shared_ptr<std::unique_lock<std::mutex>> houseTurn;

    store::Store& store() { return unit ? *unit : services.store; }

    // Reads a required int32 query value; on failure sets `refusal`.
    std::optional<int32_t> Int(const char* key, std::optional<Reply>& refusal) const;
    const std::string* Text(const char* key, std::optional<Reply>& refusal) const;
    // Refuses unless this device owns `userId`.
    std::optional<Reply> RequireOwner(int32_t userId) const;
};

Reply FromResult(const store::Result& result);

// One function per path.
Reply Init(Context& c);
Reply Profile(Context& c);
Reply Cities(Context& c);
Reply StartMatch(Context& c);
Reply FinishMatch(Context& c);
// Before finishmatch's unit of work: what it may read outside it (ReadAheadFinishMatch).
void ReadAheadFinishMatch(Context& c);
// Before startmatch's unit of work: the player's turn of starts against the house.
void ReadAheadStartMatch(Context& c);
Reply EditAlias(Context& c);
Reply Leaderboard(Context& c);
Reply BuyDesign(Context& c);
Reply UpdateAvatar(Context& c);
Reply Friends(Context& c);
Reply FriendRequest(Context& c);
Reply RespondFriendship(Context& c);
Reply GetPushId(Context& c);
Reply SetPushId(Context& c);
Reply SetPlayerStatus(Context& c);
Reply SetIntroducedBy(Context& c);
Reply DailyReward(Context& c);
Reply Configs(Context& c);
Reply Campaigns(Context& c);
Reply Analytics(Context& c);
Reply MatchRecordPath(Context& c);
Reply RefundMatch(Context& c);
Reply UpgradeTicket(Context& c);

}  // namespace korvish::api
