// The SQLite store: one writer connection and a pool of reader connections, which WAL lets run
// beside the writer. Writes arriving together share one transaction (group commit): most of a
// commit's cost is the pages it writes, and consecutive changes write the same ones. One thread
// of the store's own runs the transactions back to back, so the writer never waits for a waiting
// caller to be woken up to lead the next one.
#include "server/store/SqliteStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "server/store/ConnectionPool.h"
#include "server/store/Migrations.h"
#include "server/store/Sqlite.h"
#include "server/store/SqlStore.h"
#include "server/store/ReadCache.h"

namespace korvish::store {

namespace {

// One write waiting for the batch that runs it, on a lock and condition of its own. The writer
// wakes only the first write of a batch; each write woken wakes the two after it in a tree
// (`next`), so waking a batch costs the writer one wake-up, not one per write.
struct Work {
    const std::function<void(TransactionStore&)>* fn;
    std::exception_ptr error{};
    std::mutex mutex{};
    std::condition_variable cv{};
    bool done = false;         // under `mutex`
    Work* next[2] = {};        // set before the write is woken; read by it alone

    // Tells the write its outcome is in. Under its lock: the write cannot return (and take its
    // lock and condition with it) before this lets go.
    void Wake() {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_one();
    }
    void Await() {
        std::unique_lock lock(mutex);
        while (!done) cv.wait(lock);
    }
};

// The most writes one transaction takes: past a few hundred, the pages they share are written
// once already, and a longer batch only makes its first writes wait.
constexpr size_t kBatchLimit = 256;

class SqliteStore final : public SqlStore {
public:
    SqliteStore(const std::string& path, int readers)
        : writer(std::make_unique<SqliteConnection>(path, true)),
          pool((Migrate(*writer), readers), [path] { return std::make_unique<SqliteConnection>(path, false); }),
          batcher([this] { RunBatches(); }) {}

    ~SqliteStore() override {
        {
            std::lock_guard lock(batchMutex);
            stopping = true;
        }
        batchReady.notify_one();
        batcher.join();
    }

    std::optional<User> GetUser(int32_t userId) override {
        NoticeOutsideWrites();
        return cache.Get(userId, [&] { return SqlStore::GetUser(userId); });
    }
    // The push channel checks these for every message it forwards; they change rarely.
    std::optional<std::string> PushId(int32_t userId) override {
        NoticeOutsideWrites();
        return pushIds.Get(userId, [&] { return SqlStore::PushId(userId); }, true);
    }
    std::optional<Friendship> FriendshipOf(int32_t a, int32_t b) override {
        NoticeOutsideWrites();
        return friendships.Get(FriendshipKey(a, b), [&] { return SqlStore::FriendshipOf(a, b); }, true);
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

    // The write queues for the store's thread and waits for its outcome.
    void WriteWith(const std::function<void(TransactionStore&)>& fn) override {
        Work w{&fn};
        {
            std::lock_guard lock(batchMutex);
            pending.push_back(&w);
            // A busy batcher finds the write when its transaction ends; only an idle one is woken.
            if (batcherIdle) batchReady.notify_one();
        }
        w.Await();
        // Once woken, the next writes may return at once and be gone: nothing of theirs is
        // touched after their Wake.
        for (Work* n : w.next)
            if (n) n->Wake();
        if (w.error) std::rethrow_exception(w.error);
    }

private:
    // The store's thread: takes everything queued so far (up to kBatchLimit) and runs it as one
    // transaction, each write in a savepoint of its own (a failure undoes that write alone), then
    // tells each write its outcome and goes on with what queued meanwhile.
    void RunBatches() {
        std::vector<Work*> batch;
        std::unique_lock lock(batchMutex);
        for (;;) {
            batcherIdle = true;
            batchReady.wait(lock, [&] { return stopping || !pending.empty(); });
            batcherIdle = false;
            if (pending.empty()) return;  // stopping, and nothing left to write
            const size_t n = std::min(pending.size(), kBatchLimit);
            batch.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            lock.unlock();
            RunBatch(batch);
            for (size_t i = 0; i < batch.size(); ++i)
                for (size_t k = 0; k < 2; ++k)
                    batch[i]->next[k] = 2 * i + 1 + k < batch.size() ? batch[2 * i + 1 + k] : nullptr;
            batch.front()->Wake();
            lock.lock();
        }
    }

    void RunBatch(const std::vector<Work*>& batch) {
        std::vector<int32_t> touched;
        std::vector<int64_t> touchedFriendships;
        std::vector<int32_t> touchedPushIds;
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
                        touchedFriendships.insert(touchedFriendships.end(), t.TouchedFriendships().begin(),
                                                  t.TouchedFriendships().end());
                        touchedPushIds.insert(touchedPushIds.end(), t.TouchedPushIds().begin(), t.TouchedPushIds().end());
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
                touchedFriendships.clear();
                touchedPushIds.clear();
                everyone = false;
            }
        }
        if (everyone) cache.ForgetAll();
        for (int32_t u : touched) cache.Forget(u);
        for (int32_t u : touchedPushIds) pushIds.Forget(u);
        for (int64_t pair : touchedFriendships) friendships.Forget(pair);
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
            pushIds.ForgetAll();
            friendships.ForgetAll();
        }
    }

    std::mutex writeMutex;
    std::unique_ptr<SqliteConnection> writer;
    ConnectionPool pool;
    ReadCache<User> cache;
    ReadCache<std::string> pushIds;
    ReadCache<Friendship> friendships;
    std::atomic<int64_t> lastVersionCheck{0};
    int64_t dataVersion = 0;

    std::mutex batchMutex;
    std::condition_variable batchReady;
    std::vector<Work*> pending;
    bool batcherIdle = false;
    bool stopping = false;
    std::thread batcher;  // last: it starts once everything it uses is made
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
