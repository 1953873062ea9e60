// The PostgreSQL store: a pool of connections, each operation one transaction. Several nodes
// write at once, so nothing is cached in memory. What an operation decides on it reads with a row
// lock (the players' coins, the match being settled, a friendship, the last daily reward's
// player), so a second transaction on the same rows waits for the first and then sees its result:
// a match is settled once even when two nodes receive its report together. Where two
// transactions may insert the same key (a device registering twice, one Idempotency-Key sent to
// two nodes) the unique key makes the later one fail; it then runs again and finds the first
// one's row. Coins never go below 0 (a CHECK and the checks before every debit), and every coin
// change writes its ledger row in the same transaction.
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
        for (bool first = true;; first = false) {
            try {
                TransactionStore t(*lease);
                if (snapshot) {
                    InReadSnapshot(*lease, [&] {
                        fn(t);
                        return true;
                    });
                } else {
                    fn(t);
                }
                return;
            } catch (const DbError&) {
                // The connection broke while it lay in the pool (the server restarted): a read
                // changes nothing, so it is read once more on a new connection.
                if (!first || !static_cast<PostgresConnection&>(*lease).Broken()) throw;
                lease.Renew();
            }
        }
    }

    void WriteWith(const std::function<void(TransactionStore&)>& fn) override {
        auto lease = pool.Borrow();
        Heal(lease);
        thread_local std::mt19937 rng{std::random_device{}()};
        bool renewed = false;
        for (int attempt = 1;; ++attempt) {
            bool begun = false;
            try {
                WriteTransaction tx(*lease);
                begun = true;
                TransactionStore t(*lease);
                fn(t);
                tx.Commit();
                return;
            } catch (const DbError& e) {
                // BEGIN failing on a connection that broke while it lay in the pool (the server
                // restarted): nothing was sent that could have been applied, so once more on a
                // new connection. A failure after BEGIN is never sent again this way.
                if (!begun && !renewed && static_cast<PostgresConnection&>(*lease).Broken()) {
                    lease.Renew();
                    renewed = true;
                    continue;
                }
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
