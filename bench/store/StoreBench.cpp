// store_bench [--matches N] [--threads T] [--postgres URL]: starts N matches between pairs of
// players, then T threads settle every match, each match reported twice (the second report must
// change nothing), on SQLite in a temporary folder and, when a PostgreSQL address is given (or
// KORVISH_TEST_POSTGRES is set), on a fresh database there. Prints settlements per second and
// checks that every match paid once and the ledger balances. Bounded by N; stops by itself.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <libpq-fe.h>
#include <string>
#include <thread>
#include <vector>

#include "server/store/Economy.h"
#include "server/store/Store.h"

using namespace korvish::store;
namespace fs = std::filesystem;

namespace {

// Measures how fast a store settles matches and then checks the money, on SQLite and, when an
// address is given, on PostgreSQL. Measure sets up the city, players and matches on one thread,
// lets several threads report each match twice, and compares the prizes and coin totals with what
// they should be. Run sends one statement over a libpq connection of its own, to create the
// database before its store opens and drop it after the store has closed. The exit status is 0
// only when each measured store passes.
bool Run(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(c, sql.c_str());
        // This status belongs to commands that return no rows; a SELECT would count as failed
        // here.
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) std::fprintf(stderr, "store_bench: %s", PQresultErrorMessage(r));
        PQclear(r);
    } else {
        std::fprintf(stderr, "store_bench: %s", PQerrorMessage(c));
    }
    PQfinish(c);
    return ok;
}

bool Measure(const char* name, Store& store, const Catalogue& catalogue, int matches, int threads) {
    store.SetCity({"4", "R", 0, 10});
    // Matches pair neighbours in a ring: with 4 threads there are 8 players, and match 7 pairs
    // player 7 with player 0. Two players is the minimum, so nobody meets themselves. Neighbouring
    // matches share a player but go to different threads, so settlements compete for the same
    // accounts.
    const int players = 2 * threads;
    std::vector<int32_t> ids;
    for (int i = 0; i < players; ++i) ids.push_back(store.InitUser("bench-" + std::to_string(i), {}, 1000).userId);
    // Sized before the threads start; they only read it.
    std::vector<Match> made(static_cast<size_t>(matches));
    for (int i = 0; i < matches; ++i) {
        int32_t a = ids[static_cast<size_t>(i % players)], b = ids[static_cast<size_t>((i + 1) % players)];
        if (!store.StartMatch(a, b, "4", 1000, made[static_cast<size_t>(i)]).ok()) return false;
    }
    std::atomic<int> refused{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (size_t i = static_cast<size_t>(t); i < made.size(); i += static_cast<size_t>(threads)) {
                    // Round two is the repeated report; another thread's stride order mixes them.
                    const Match& m = made[round == 0 ? i : made.size() - 1 - i];
                    Match out;
                    // The repeated report must also come back as ok; a refusal in either round
                    // fails the run.
                    if (!store.FinishMatch(m.matchId, m.userId1, m.userId1, catalogue, 1001, 1000, out).ok()) ++refused;
                }
        });
    for (auto& th : pool) th.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t paid = 0;
    for (int32_t id : ids) {
        for (const auto& e : store.Ledger(id))
            if (e.reason == "prize") paid += e.amount;
    }
    auto [coins, ledger] = store.CoinTotals();
    // The city prize is 10, so 2000 matches must add up to 20000. A match paid twice raises the
    // sum and an unpaid one lowers it.
    bool once = paid == int64_t{10} * matches;
    std::printf("%-10s %6d matches %2d threads: %8.0f reports/s (%d reports in %.2f s), paid once: %s, audit: %s%s\n",
                name, matches, threads, 2.0 * matches / seconds, 2 * matches, seconds, once ? "yes" : "NO",
                coins == ledger ? "balanced" : "MISMATCH", refused ? " (some reports refused)" : "");
    return once && coins == ledger && refused == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int matches = 2000, threads = 4;
    const char* env = std::getenv("KORVISH_TEST_POSTGRES");
    std::string postgres = env ? env : "";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::printf("store_bench [--matches N] [--threads T] [--postgres postgresql://USER@HOST:PORT/DB]\n");
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "store_bench: %s needs a value\n", arg.c_str());
            return 2;
        }
        std::string value = argv[++i];
        // Zero, negative and non-numeric values all become 1.
        if (arg == "--matches") matches = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--threads") threads = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--postgres") postgres = value;
        else {
            std::fprintf(stderr, "store_bench: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    Catalogue catalogue = Catalogue::FromFile(KORVISH_CATALOGUE);
    bool ok = true;
    // The process id keeps simultaneous runs in separate folders.
    fs::path dir = fs::temp_directory_path() / ("korvish-store-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The enclosing block closes the store before its folder is deleted.
        auto store = OpenStore("sqlite:" + (dir / "k.db").string(), threads + 1);
        ok = Measure("sqlite", *store, catalogue, matches, threads) && ok;
    }
    fs::remove_all(dir);
    if (postgres.empty()) {
        std::printf("postgresql: not measured (give --postgres or set KORVISH_TEST_POSTGRES)\n");
    } else {
        std::string db = "korvish_bench_" + std::to_string(::getpid());
        if (!Run(postgres, "CREATE DATABASE " + db)) return 1;
        {
            // Everything after the last slash of the address is replaced by the new database name,
            // so the store opens the fresh database and not the one given.
            auto store = OpenStore(postgres.substr(0, postgres.rfind('/') + 1) + db, threads + 1);
            // Measure stands before && so that it runs even when SQLite has already failed.
            ok = Measure("postgresql", *store, catalogue, matches, threads) && ok;
        }
        // FORCE ends sessions still connected to the database. A failed drop prints its error but
        // leaves the exit status alone.
        Run(postgres, "DROP DATABASE " + db + " WITH (FORCE)");
    }
    return ok ? 0 : 1;
}
