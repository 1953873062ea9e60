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

// The frames the registry hands the house: queued, never acted on inside Deliver; each makes the
// house due on its pool.
class HousePlayer::Inbox : public Peer {
public:
    void Deliver(Frame frame) override {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex);
            frames.push_back(std::move(frame));
            wake = onFrame;
        }
        if (wake) wake();
    }
    std::deque<Frame> TakeAll() {
        std::lock_guard lock(mutex);
        std::deque<Frame> out;
        out.swap(frames);
        return out;
    }
    void WakeWith(std::function<void()> wake) {
        std::lock_guard lock(mutex);
        onFrame = std::move(wake);
    }

private:
    std::mutex mutex;
    std::deque<Frame> frames;
    std::function<void()> onFrame;
};

// The search in progress and what it reads: the AI keeps references to its random source.
struct HousePlayer::Search {
    explicit Search(uint64_t seed) : random(seed), ai(random, DefaultClock(), Options()) {}
    static SearchOptions Options() {
        SearchOptions options;
        options.useWorker = false;  // stepped on the pool's threads, one root move at a time
        options.pauseSeconds = 0;   // the pool's other houses are the pause
        return options;
    }
    SeededRandom random;
    AI ai;
    BoardHelper::Grid grid{};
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

HousePlayer::~HousePlayer() = default;

void HousePlayer::Start(HousePool& pool) {
    QuietOpponents();
    // The disguise first, as a device sends its details on joining: raised here, before the
    // start of the match is answered, so the player's device has it by then.
    Raise(proto::SetEnemyAvatarEvent, {match.disguise.avatarId, match.disguise.alias, house::kHouseUserId});
    inbox->WakeWith(pool.Add(shared_from_this()));
}

void HousePlayer::Raise(int code, nlohmann::json content) {
    proto::Raise r;
    r.code = code;
    r.content = std::move(content);
    r.to = proto::MatchEventReceivers(code);
    registry.Raise(self, r, std::nullopt, SteadyMs());
}

void HousePlayer::LeaveRoom() {
    if (done.load()) return;
    search.reset();
    inbox->WakeWith(nullptr);
    registry.Leave(self, std::nullopt, SteadyMs());
    done = true;
}

void HousePlayer::Close() { LeaveRoom(); }

std::optional<int64_t> HousePlayer::Step(int64_t) {
    if (done.load()) return std::nullopt;
    for (const Frame& frame : inbox->TakeAll())
        if (frame) Handle(*frame);
    std::optional<MatchRecord> record = registry.RecordOf(match.matchId);
    if (!record) {
        LeaveRoom();  // the room is gone
        return std::nullopt;
    }
    if (record->decided() && leaveAtMs < 0) {
        // A move of its own that decided the match is still passed: the game confirms the turn,
        // and shows the five, on its ChangeTurn. A move not yet made (or still searched) is not made.
        if (phase == Phase::Move) phase = Phase::Idle;
        search.reset();
        leaveAtMs = SteadyMs() + kStayAfterResultMs;
    }
    int64_t now = SteadyMs();
    if (search) {
        // Due again at once: the other houses due meanwhile are stepped first.
        if (!StepSearch()) return now;
    } else if (phase == Phase::Move && now >= stepAtMs) {
        BeginMove();
        if (search) return SteadyMs();
    } else if (phase == Phase::Pass && now >= stepAtMs) {
        phase = Phase::Idle;
        Raise(proto::ChangeTurnEvent, nlohmann::json::array());
    }
    now = SteadyMs();
    if (leaveAtMs >= 0 && (opponentLeft || now >= leaveAtMs)) {
        LeaveRoom();
        return std::nullopt;
    }
    int64_t next = now + kLookEveryMs;
    if (phase != Phase::Idle && stepAtMs < next) next = stepAtMs;
    return next;
}

bool HousePlayer::MatchDecided() const {
    std::optional<MatchRecord> record = registry.RecordOf(match.matchId);
    return !record || record->decided();
}

void HousePlayer::Handle(const std::string& frame) {
    proto::Parsed<proto::ServerMessage> in = proto::ParseServerMessage(frame);
    if (!in.ok()) return;
    const proto::ServerOp& op = in->op;
    if (const auto* joined = std::get_if<proto::Joined>(&op)) myActor = joined->actor;
    if (std::holds_alternative<proto::PlayerLeft>(op)) opponentLeft = true;
    if (const auto* event = std::get_if<proto::Event>(&op)) OnEvent(event->code, event->content, event->actor);
    // An event refused because its player left (or the clock ran out) just before is no fault.
    if (const auto* refused = std::get_if<proto::Refused>(&op); refused && !MatchDecided())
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
        case proto::ChangeTurnEvent: {
            if (state.isOver() || state.toMove() != Black || phase != Phase::Idle || search) break;
            // A turn passed just before its player left (or the clock ran out) is not taken up.
            if (MatchDecided()) break;
            // The house's clock runs from now, as the game's computer starts its clock at once;
            // then it waits 3 s and 3-10 s more, as a disguised match's computer does.
            Raise(proto::StartEnemyTimerEvent, nlohmann::json::array());
            phase = Phase::Move;
            stepAtMs = SteadyMs() + Paced(3000 + 1000 * std::uniform_int_distribution<int64_t>(3, 10)(rng));
            break;
        }
        default:
            break;
    }
}

void HousePlayer::BeginMove() {
    phase = Phase::Idle;
    DecisionContext ctx;
    ctx.mode = FakeOnline;
    ctx.city = match.city;
    ctx.difficulty = 1;  // a disguised match's strength follows its city, not a chosen difficulty
    ctx.matchCount = match.matchCount;
    const BoardHelper::Grid grid = state.Grid();
    try {
        if (ChooseOpponent(ctx) == OpponentKind::Heuristic) {
            SeededRandom random(rng());
            KorvishAI::AI heuristic(random);
            const KorvishAI::DataType m = heuristic.decisionMaker(grid, 2);
            const char* quadrant = QuadrantName(m.subBoard - 1);
            return PlayMove(MatchMove{m.row, m.column, quadrant ? quadrant : "", m.direction == 0 ? 90 : -90});
        }
        search = std::make_unique<Search>(rng());
        search->grid = grid;
        search->ai.BeginDecision(2, grid, 1, ctx);
    } catch (const std::exception& e) {
        search.reset();
        std::fprintf(stderr, "error: house in room %s: the computer failed: %s\n", match.room.c_str(), e.what());
        PlayMove(std::nullopt);
    }
}

bool HousePlayer::StepSearch() {
    std::optional<MatchMove> move;
    try {
        if (!search->ai.StepDecision()) return false;
        if (search->ai.lastMove) {
            const DataType& m = *search->ai.lastMove;
            move = MatchMove{m.row, m.column, m.subBoardString, m.direction == 0 ? 90 : -90};
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: house in room %s: the computer failed: %s\n", match.room.c_str(), e.what());
    }
    search.reset();
    PlayMove(move);
    return true;
}

void HousePlayer::PlayMove(std::optional<MatchMove> move) {
    const BoardHelper::Grid grid = state.Grid();
    if (move && (!IsWellFormed(*move) || grid[size_t(move->row)][size_t(move->column)] != 0)) move.reset();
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
    phase = Phase::Pass;
    stepAtMs = SteadyMs() + 2000;
}

}  // namespace korvish::rooms
