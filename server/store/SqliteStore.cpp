// The SQLite store: one writer connection and a pool of reader connections, which WAL lets run
// beside the writer. Writes arriving together share one transaction (group commit): most of a
// commit's cost is the pages it writes, and consecutive changes write the same ones.
#include "server/store/SqliteStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "server/store/ConnectionPool.h"
#include "server/store/Migrations.h"
#include "server/store/Sqlite.h"
#include "server/store/SqlStore.h"
#include "server/store/UserCache.h"

namespace korvish::store {

namespace {

// One write waiting for the batch that runs it. Each waits on its own condition, so finishing a
// batch wakes only the writes it ran and the next leader.
struct Work {
    const std::function<void(TransactionStore&)>* fn;
    std::exception_ptr error{};
    bool done = false;
    bool lead = false;
    std::condition_variable cv{};
};

class SqliteStore final : public SqlStore {
public:
    SqliteStore(const std::string& path, int readers)
        : writer(std::make_unique<SqliteConnection>(path, true)),
          pool((Migrate(*writer), readers), [path] { return std::make_unique<SqliteConnection>(path, false); }) {}

    std::optional<User> GetUser(int32_t userId) override {
        NoticeOutsideWrites();
        return cache.Get(userId, [&] { return SqlStore::GetUser(userId); });
    }

protected:
    void ReadWith(const std::function<void(TransactionStore&)>& fn, bool snapshot) override {
        auto lease = pool.Borrow();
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

    // Whoever finds no batch running leads: it runs everything queued so far, each write in a
    // savepoint of one transaction (a failure undoes that write alone), then hands the lead to
    // the first write that queued meanwhile. The others wait for their outcome.
    void WriteWith(const std::function<void(TransactionStore&)>& fn) override {
        Work w{&fn};
        std::unique_lock lock(batchMutex);
        pending.push_back(&w);
        if (!batchRunning) {
            batchRunning = true;
            w.lead = true;
        }
        while (!w.done && !w.lead) w.cv.wait(lock);
        if (!w.done) {
            size_t n = std::min<size_t>(pending.size(), 256);
            std::vector<Work*> batch(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            lock.unlock();
            RunBatch(batch);
            lock.lock();
            for (Work* b : batch) {
                b->done = true;
                if (b != &w) b->cv.notify_one();
            }
            if (pending.empty()) {
                batchRunning = false;
            } else {
                pending.front()->lead = true;
                pending.front()->cv.notify_one();
            }
        }
        lock.unlock();
        if (w.error) std::rethrow_exception(w.error);
    }

private:
    void RunBatch(const std::vector<Work*>& batch) {
        std::vector<int32_t> touched;
        bool everyone = false;
        {
            std::lock_guard lock(writeMutex);
            try {
                WriteTransaction tx(*writer);
                // A write alone needs no savepoint: its failure rolls the transaction back.
                const bool alone = batch.size() == 1;
                bool failed = false;
                for (Work* w : batch) {
                    if (!alone) writer->Prepare("SAVEPOINT work").Run();
                    TransactionStore t(*writer);
                    try {
                        (*w->fn)(t);
                        if (!alone) writer->Prepare("RELEASE work").Run();
                        touched.insert(touched.end(), t.Touched().begin(), t.Touched().end());
                        everyone = everyone || t.TouchedEveryone();
                    } catch (...) {
                        w->error = std::current_exception();
                        failed = alone;
                        if (!alone) {
                            writer->Prepare("ROLLBACK TO work").Run();
                            writer->Prepare("RELEASE work").Run();
                        }
                    }
                }
                if (failed) return;  // rolled back as `tx` goes
                tx.Commit();
            } catch (...) {
                for (Work* w : batch) w->error = std::current_exception();
                touched.clear();
                everyone = false;
            }
        }
        if (everyone) cache.ForgetAll();
        for (int32_t u : touched) cache.Forget(u);
    }

    // Writes from other processes (admin commands) are noticed through the database's data
    // version within a second.
    void NoticeOutsideWrites() {
        int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
        int64_t last = lastVersionCheck.load(std::memory_order_relaxed);
        if (now - last < 1000 || !lastVersionCheck.compare_exchange_strong(last, now)) return;
        std::unique_lock lock(writeMutex, std::try_to_lock);
        if (!lock) return;
        auto st = writer->Prepare("PRAGMA data_version");
        int64_t version = st.Step() ? st.Int(0) : 0;
        if (version != dataVersion) {
            dataVersion = version;
            cache.ForgetAll();
        }
    }

    std::mutex writeMutex;
    std::unique_ptr<SqliteConnection> writer;
    ConnectionPool pool;
    UserCache cache;
    std::atomic<int64_t> lastVersionCheck{0};
    int64_t dataVersion = 0;

    std::mutex batchMutex;
    std::vector<Work*> pending;
    bool batchRunning = false;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, int readers) {
    // Memory statistics take a process-wide lock on every allocation; nothing here reads them.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    return std::make_unique<SqliteStore>(path, readers);
}

}  // namespace korvish::store
