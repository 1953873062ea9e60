#include "server/rooms/HousePlayer.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "rules/AI.h"
#include "rules/DecisionContext.h"
#include "rules/Diagnostics.h"
#include "rules/SearchClock.h"
#include "rules/heuristic/AI.h"
#include "shared/protocol/MatchMessages.h"

namespace korvish::rooms {

namespace proto = korvish::protocol;
using namespace AI_Korvish;

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Once its match is decided the house stays seated until its opponent has left (the game leaves
// from its result window), at most this long: a departure seen before the game's own screen has
// shown the result would read there as the opponent giving up.
constexpr int64_t kStayAfterResultMs = 120000;
// How often the house looks whether its match was decided while no frame arrives.
constexpr int64_t kLookEveryMs = 200;

}  // namespace

// The frames the registry hands the house: queued, never acted on inside Deliver.
class HousePlayer::Inbox : public Peer {
public:
    void Deliver(Frame frame) override {
        {
            std::lock_guard lock(mutex);
            frames.push_back(std::move(frame));
        }
        wake.notify_one();
    }
    // The frames queued by `untilMs` (steady time), or as soon as one arrives or `Stop` is called.
    std::deque<Frame> Take(int64_t untilMs, const std::atomic<bool>& stopping) {
        std::unique_lock lock(mutex);
        int64_t wait = untilMs - SteadyMs();
        if (wait > 0)
            wake.wait_for(lock, std::chrono::milliseconds(wait), [&] { return !frames.empty() || stopping.load(); });
        std::deque<Frame> out;
        out.swap(frames);
        return out;
    }
    void Stop() {
        std::lock_guard lock(mutex);
        wake.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Frame> frames;
};

namespace {

// The computer opponents' own commentary is for a game's debug log: the server keeps their errors
// (on standard error) and drops the rest, which would otherwise go to standard output per move.
void QuietOpponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        RulesDiagnostics::SetSink([](RulesDiagnostics::Channel channel, std::string_view text) {
            if (channel == RulesDiagnostics::Channel::LogError)
                std::fprintf(stderr, "error: computer opponent: %.*s\n", int(text.size()), text.data());
        });
    });
}

}  // namespace

HousePlayer::HousePlayer(Registry& registry, uint64_t conn, HouseGame game, HouseSettings settings)
    : registry(registry),
      match(std::move(game)),
      settings(settings),
      inbox(std::make_shared<Inbox>()),
      self{conn, house::kHouseUserId, inbox},
      rng(std::random_device{}()) {}

HousePlayer::~HousePlayer() {
    stopping = true;
    inbox->Stop();
    if (worker.joinable()) worker.join();
}

void HousePlayer::Start() {
    QuietOpponents();
    worker = std::thread([this] { Run(); });
}

void HousePlayer::Raise(int code, nlohmann::json content) {
    proto::Raise r;
    r.code = code;
    r.content = std::move(content);
    r.to = proto::MatchEventReceivers(code);
    registry.Raise(self, r, std::nullopt, SteadyMs());
}

void HousePlayer::Run() {
    // The disguise first, as a device sends its details on joining.
    Raise(proto::SetEnemyAvatarEvent, {match.disguise.avatarId, match.disguise.alias, house::kHouseUserId});
    int64_t leaveAtMs = -1;
    while (!stopping.load()) {
        int64_t now = SteadyMs();
        int64_t until = now + kLookEveryMs;
        if (step != Step::Idle && stepAtMs < until) until = stepAtMs;
        for (const Frame& frame : inbox->Take(until, stopping))
            if (frame) Handle(*frame);
        if (stopping.load()) break;
        now = SteadyMs();
        if (step == Step::Move && now >= stepAtMs) PlayTurn();
        else if (step == Step::Pass && now >= stepAtMs) {
            step = Step::Idle;
            Raise(proto::ChangeTurnEvent, nlohmann::json::array());
        }
        std::optional<MatchRecord> record = registry.RecordOf(match.matchId);
        if (!record) break;  // the room is gone
        if (record->decided() && leaveAtMs < 0) {
            // A move of its own that decided the match is still passed: the game confirms the
            // turn, and shows the five, on its ChangeTurn. A move not yet made is not made.
            if (step == Step::Move) step = Step::Idle;
            leaveAtMs = SteadyMs() + kStayAfterResultMs;
        }
        if (leaveAtMs >= 0 && (opponentLeft || SteadyMs() >= leaveAtMs)) break;
    }
    registry.Leave(self, std::nullopt, SteadyMs());
    done = true;
}

void HousePlayer::Handle(const std::string& frame) {
    proto::Parsed<proto::ServerMessage> in = proto::ParseServerMessage(frame);
    if (!in.ok()) return;
    const proto::ServerOp& op = in->op;
    if (const auto* joined = std::get_if<proto::Joined>(&op)) myActor = joined->actor;
    if (std::holds_alternative<proto::PlayerLeft>(op)) opponentLeft = true;
    if (const auto* event = std::get_if<proto::Event>(&op)) OnEvent(event->code, event->content, event->actor);
    if (const auto* refused = std::get_if<proto::Refused>(&op))
        std::fprintf(stderr, "error: house in room %s: event %d refused: %s\n", match.room.c_str(), refused->code,
                     refused->reason.c_str());
}

void HousePlayer::OnEvent(int code, const nlohmann::json& content, int actor) {
    if (actor == myActor || !proto::IsMatchEventCode(code)) return;
    proto::Parsed<proto::MatchEvent> event = proto::ParseMatchEvent(code, content);
    if (!event.ok()) return;
    switch (code) {
        case proto::LoadedLoadingSceneEvent:
            if (!sentLoading) Raise(proto::LoadedLoadingSceneEvent, nlohmann::json::array());
            sentLoading = true;
            break;
        case proto::LoadedGameSceneEvent:
            if (!sentGame) Raise(proto::LoadedGameSceneEvent, nlohmann::json::array());
            sentGame = true;
            break;
        case proto::PlaceAndRotateEvent: {
            // The referee relayed it, so it is legal on the room's board, which this one follows.
            const auto& move = std::get<proto::PlaceAndRotate>(*event);
            state.Play(White, MatchMove{move.row, move.column, move.quadrant, move.angle});
            break;
        }
        case proto::ChangeTurnEvent:
            if (state.isOver() || state.toMove() != Black || step != Step::Idle) break;
            // The house's clock runs from now, as the game's computer starts its clock at once;
            // then it waits 3 s and 3-10 s more, as a disguised match's computer does.
            Raise(proto::StartEnemyTimerEvent, nlohmann::json::array());
            step = Step::Move;
            stepAtMs = SteadyMs() + Paced(3000 + 1000 * std::uniform_int_distribution<int64_t>(3, 10)(rng));
            break;
        default:
            break;
    }
}

void HousePlayer::PlayTurn() {
    step = Step::Idle;
    std::optional<MatchMove> move = ChooseMove();
    if (stopping.load()) return;  // the service is going down
    if (!move) {
        // With no move the house's clock runs on and the referee ends the match on time.
        std::fprintf(stderr, "error: house in room %s found no playable move\n", match.room.c_str());
        return;
    }
    if (state.Play(Black, *move) != MoveCheck::Ok) {
        std::fprintf(stderr, "error: house in room %s chose a move its board refuses\n", match.room.c_str());
        return;
    }
    Raise(proto::PlaceAndRotateEvent, {move->row, move->column, move->quadrant, move->angle});
    // Not shortened: the game shows the marble and the quarter's turn in these 2 s, and a turn
    // passed before its screen has turned the quarter is taken before the rotation.
    step = Step::Pass;
    stepAtMs = SteadyMs() + 2000;
}

std::optional<MatchMove> HousePlayer::ChooseMove() {
    DecisionContext ctx;
    ctx.mode = FakeOnline;
    ctx.city = match.city;
    ctx.difficulty = 1;  // a disguised match's strength follows its city, not a chosen difficulty
    ctx.matchCount = match.matchCount;
    const BoardHelper::Grid grid = state.Grid();
    SeededRandom random(rng());
    MatchMove move{-1, -1, "", 0};
    try {
        if (ChooseOpponent(ctx) == OpponentKind::Heuristic) {
            KorvishAI::AI heuristic(random);
            const KorvishAI::DataType m = heuristic.decisionMaker(grid, 2);
            const char* quadrant = QuadrantName(m.subBoard - 1);
            move = MatchMove{m.row, m.column, quadrant ? quadrant : "", m.direction == 0 ? 90 : -90};
        } else {
            SearchOptions options;
            options.useWorker = false;  // this thread is the house's own
            AI search(random, DefaultClock(), options);
            search.BeginDecision(2, grid, 1, ctx);
            while (!search.StepDecision())
                if (stopping.load()) return std::nullopt;
            if (!search.lastMove) return std::nullopt;
            const DataType& m = *search.lastMove;
            move = MatchMove{m.row, m.column, m.subBoardString, m.direction == 0 ? 90 : -90};
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: house in room %s: the computer failed: %s\n", match.room.c_str(), e.what());
        return std::nullopt;
    }
    if (!IsWellFormed(move) || grid[size_t(move.row)][size_t(move.column)] != 0) return std::nullopt;
    return move;
}

}  // namespace korvish::rooms
