// Room-service frames: arbitrary bytes split into frames at newlines, fed alternately to two
// sessions of one registry (so joins, events and the referee meet), and each frame read by the
// typed readers on both sides. Accepted frames must write back into frames that read the same, and
// a raise the plain reader takes must hold what the JSON document of the frame holds.
// After each frame the target asks as the web API's startmatch does: once the two players sit in
// a match room it binds a match number to it (FindMatchRoom, BindMatch), so the referee's record
// of whole matches is reached. Every record the registry hands out (RecordOf, and each one sent
// to the store) belongs to that match, reads back from its JSON form unchanged, only gains moves
// and once decided stays so with the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/rooms/RecordJson.h"
#include "server/rooms/Registry.h"
#include "server/rooms/RoomSession.h"
#include "shared/protocol/MatchMessages.h"
#include "shared/protocol/PlainRaise.h"
#include "shared/protocol/PushMessages.h"
#include "shared/protocol/RoomMessages.h"

namespace r = korvish::rooms;
namespace p = korvish::protocol;

namespace {

class NullPeer : public r::Peer {
public:
    void Deliver(r::Frame frame) override {
        // Everything the server sends must read back as a server frame.
        if (!p::ParseServerMessage(*frame).ok()) std::abort();
    }
};

void CheckPlainRaise(std::string_view frame) {
    auto plain = p::detail::ReadPlainRaise(frame, p::kDefaultMaxFrameBytes);
    if (!plain) return;
    auto doc = nlohmann::json::parse(frame.begin(), frame.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) std::abort();
    const auto& raise = std::get<p::Raise>(plain->op);
    const auto& content = doc["content"];
    if (raise.code != doc["code"].get<int>() || raise.content != content || raise.content.dump() != content.dump())
        std::abort();
    for (size_t i = 0; i < content.size(); ++i)
        if (raise.content[i].type() != content[i].type()) std::abort();
    bool all = doc.contains("to") && doc["to"] == "all";
    if ((raise.to == p::Receivers::All) != all) std::abort();
    if (doc.contains("id") != plain->id.has_value() || (plain->id && doc["id"].get<int64_t>() != *plain->id))
        std::abort();
}

void CheckReaders(std::string_view frame) {
    CheckPlainRaise(frame);
    auto client = p::ParseClientMessage(frame);
    if (client.ok()) {
        std::string again = p::Serialize(*client);
        auto back = p::ParseClientMessage(again, 1 << 20);
        if (!back.ok() || p::Serialize(*back) != again) std::abort();
        if (auto* raise = std::get_if<p::Raise>(&client->op)) {
            auto event = p::ParseMatchEvent(raise->code, raise->content);
            if (event.ok() && p::MatchEventContent(*event) != raise->content) std::abort();
        }
    } else if (client.error.empty() || client.error.size() > p::kMaxReasonBytes) {
        std::abort();
    }
    auto server = p::ParseServerMessage(frame);
    if (server.ok()) {
        std::string again = p::Serialize(*server);
        auto back = p::ParseServerMessage(again, 1 << 20);
        if (!back.ok() || p::Serialize(*back) != again) std::abort();
    }
    auto push = p::ParsePushClientMessage(frame);
    if (push.ok() && p::Serialize(*p::ParsePushClientMessage(p::Serialize(*push), 1 << 20)) != p::Serialize(*push))
        std::abort();
}

// The records of the one match an input may bind, in the order they come.
class RecordCheck {
public:
    void Check(const r::MatchRecord& rec) {
        if (rec.matchId != kMatchId || rec.room.empty()) std::abort();
        if (!((rec.white == 66 && rec.black == 67) || (rec.white == 67 && rec.black == 66))) std::abort();
        for (const auto& m : rec.moves)
            if ((m.userId != 66 && m.userId != 67) || m.row < 0 || m.row > 5 || m.column < 0 || m.column > 5)
                std::abort();
        if (rec.decided() != (rec.endedAtMs != 0)) std::abort();
        if (rec.decided() && rec.outcome != r::MatchOutcome::Draw && rec.winner != rec.white && rec.winner != rec.black)
            std::abort();
        // The JSON form read back, once for each new state (a move, the result, the loading reports).
        const bool changed = !last || rec.moves.size() != last->moves.size() || rec.decided() != last->decided() ||
                             rec.whiteLoading.gameSceneAtMs != last->whiteLoading.gameSceneAtMs ||
                             rec.blackLoading.gameSceneAtMs != last->blackLoading.gameSceneAtMs;
        if (changed) {
            const std::string text = r::RecordToJson(rec);
            auto back = r::RecordFromJson(text);
            if (!back || r::RecordToJson(*back) != text) std::abort();
        }
        // Two states may arrive crosswise; the one with more moves, or the decided one, is the later.
        if (last && last->decided() && (!rec.decided() || rec.outcome != last->outcome || rec.winner != last->winner) &&
            rec.moves.size() >= last->moves.size())
            std::abort();
        if (!last || rec.moves.size() >= last->moves.size() || rec.decided()) last = rec;
    }
    static constexpr int32_t kMatchId = 4242;

private:
    std::optional<r::MatchRecord> last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RecordCheck records;
    r::Registry registry({}, [&records](const r::MatchRecord& rec) { records.Check(rec); });
    bool bound = false;
    r::SessionSettings settings;
    settings.ratePerSecond = 0;
    r::RoomSession a(registry, settings, {1, 66, std::make_shared<NullPeer>()});
    r::RoomSession b(registry, settings, {2, 67, std::make_shared<NullPeer>()});
    a.Open();
    b.Open();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    int64_t now = 0;
    // Room for a whole match: nine turns of three events each, with the other side's frames between.
    for (int n = 0; !rest.empty() && n < 256; ++n) {
        size_t cut = rest.find('\n');
        std::string_view frame = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        CheckReaders(frame);
        (n % 2 == 0 ? a : b).Frame(frame, now);
        now += 1000;
        if (n % 8 == 7) registry.Expire(now);
        if (!bound) {
            auto check = registry.FindMatchRoom(66, 66, 67);
            if (check.status == r::MatchRoomCheck::Status::AlreadyStarted) std::abort();  // nothing bound it
            if (check.status == r::MatchRoomCheck::Status::Ok) {
                if (check.room.empty() || !registry.BindMatch(check.room, RecordCheck::kMatchId, "4")) std::abort();
                bound = true;
                if (registry.BindMatch(check.room, RecordCheck::kMatchId + 1, "4")) std::abort();  // once only
            }
        }
        if (bound)
            if (auto rec = registry.RecordOf(RecordCheck::kMatchId)) records.Check(*rec);
    }
    a.Closed(now);
    b.Closed(now);
    registry.Expire(now + 100000000);
    if (registry.SeatedCount() != 0) std::abort();
    return 0;
}
