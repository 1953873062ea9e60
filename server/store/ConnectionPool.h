#pragma once
// A fixed set of connections lent out one at a time; a borrower waits while all are out.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/store/Sql.h"

namespace korvish::store {

class ConnectionPool {
public:
    using Factory = std::function<std::unique_ptr<SqlConnection>()>;

    ConnectionPool(int size, Factory make) : factory(std::move(make)) {
        for (int i = 0; i < std::max(size, 1); ++i) idle.push_back(factory());
    }

    class Lease {
    public:
        Lease(ConnectionPool& p, std::unique_ptr<SqlConnection> c) : pool(p), conn(std::move(c)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool.Return(std::move(conn)); }
        SqlConnection& operator*() { return *conn; }
        SqlConnection* operator->() { return conn.get(); }
        // Replaces a connection that broke (e.g. the server restarted) with a new one.
        void Renew() { conn = pool.factory(); }

    private:
        ConnectionPool& pool;
        std::unique_ptr<SqlConnection> conn;
    };

    Lease Borrow() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return !idle.empty(); });
        auto conn = std::move(idle.back());
        idle.pop_back();
        return Lease(*this, std::move(conn));
    }

private:
    void Return(std::unique_ptr<SqlConnection> conn) {
        std::lock_guard lock(mutex);
        idle.push_back(std::move(conn));
        cv.notify_one();
    }

    Factory factory;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::unique_ptr<SqlConnection>> idle;
};

}  // namespace korvish::store
