// The PostgreSQL store: a pool of connections, each operation one serialisable transaction.
// Several nodes write at once, so nothing is cached in memory; a transaction that conflicts with
// another (two reports of one match, one key sent to two nodes) runs again and then sees what the
// other committed. Coins never go below 0 (a CHECK and the checks before every debit), every
// coin change writes its ledger row in the same transaction, and a match is settled only while
// its row, locked for the settlement, is still open.
#include "server/store/PostgresStore.h"

#include <chrono>
#include <random>
#include <thread>

#include "server/store/ConnectionPool.h"
#include "server/store/Migrations.h"
#include "server/store/Postgres.h"
#include "server/store/SqlStore.h"

namespace korvish::store {

namespace {

constexpr int kAttempts = 30;

class PostgresStore final : public SqlStore {
public:
    PostgresStore(const std::string& url, int connections)
        : pool(connections, [url] { return std::make_unique<PostgresConnection>(url); }) {
        auto lease = pool.Borrow();
        Migrate(*lease);
    }

protected:
    void ReadWith(const std::function<void(TransactionStore&)>& fn, bool snapshot) override {
        auto lease = pool.Borrow();
        Heal(lease);
        TransactionStore t(*lease);
        if (snapshot) {
            InReadSnapshot(*lease, [&] {
                fn(t);
                return true;
            });
        } else {
            fn(t);
        }
    }

    void WriteWith(const std::function<void(TransactionStore&)>& fn) override {
        auto lease = pool.Borrow();
        Heal(lease);
        thread_local std::mt19937 rng{std::random_device{}()};
        for (int attempt = 1;; ++attempt) {
            try {
                WriteTransaction tx(*lease);
                TransactionStore t(*lease);
                fn(t);
                tx.Commit();
                return;
            } catch (const DbError& e) {
                if (!e.retryable || attempt == kAttempts) throw;
            }
            // Conflicting transactions back off a little, at random, so they stop meeting.
            int ceiling = std::min(50, 1 << std::min(attempt, 6));
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, ceiling)(rng)));
        }
    }

private:
    // A connection the database server dropped is made again before it is used.
    static void Heal(ConnectionPool::Lease& lease) {
        if (static_cast<PostgresConnection&>(*lease).Broken()) lease.Renew();
    }

    ConnectionPool pool;
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections) {
    return std::make_unique<PostgresStore>(url, connections);
}

}  // namespace korvish::store
