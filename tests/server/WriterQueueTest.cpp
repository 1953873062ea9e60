// Black-box: while the database's write lock is held elsewhere and changes queue behind it, the
// health probe and reads are still answered.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/ServerProcess.h"

using namespace korvish::test;

TEST(WriterQueue, HealthAndReadsAreAnsweredWhileChangesWaitForTheWriter) {
    ServerProcess server;
    std::string device = NewDevice();
    auto init = server.Api("init?UDID=" + device, device);
    ASSERT_EQ(init.code(), 200) << init.body;
    std::string id = std::to_string(init.data()["UserInfo"]["UserId"].get<int>());

    // Another connection to the same file takes the write lock: every change now waits.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((server.dataDir + "/korvish.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<bool> released{false};
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    // Releases the lock once the reads are answered, or after a long while should they never be.
    std::thread holder([&] {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return answered; });
        released = true;
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });

    // More waiting changes than the server has connection threads (4).
    std::vector<std::thread> writers;
    std::atomic<int> finished{0};
    for (int i = 0; i < 12; ++i)
        writers.emplace_back([&, i] {
            server.Api("setplayerstatus?UserId=" + id + "&Status=" + std::to_string(1 + i % 3), device);
            ++finished;
        });
    // Until changes wait on every connection thread: the server has read at least four of them
    // and answered none (those it has not read wait in their sockets behind these).
    bool waiting = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !waiting && std::chrono::steady_clock::now() < until;) {
        waiting = finished == 0 && server.ConnectionsReadThrough() >= 4;
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(waiting) << "the changes did not reach the server: " << finished << " answered, "
                         << server.ConnectionsReadThrough() << " read";

    int health = 0, profile = 0;
    bool healthBeforeRelease = false, profileBeforeRelease = false;
    for (int i = 0; i < 4; ++i) {
        health = server.Get("/healthz", {}).status;
        healthBeforeRelease = !released;
        profile = server.Api("profile?UserId=" + id, device).code();
        profileBeforeRelease = !released;
    }
    {
        std::lock_guard lock(m);
        answered = true;
    }
    cv.notify_all();
    holder.join();
    for (auto& t : writers) t.join();
    sqlite3_close(db);
    EXPECT_EQ(health, 200);
    EXPECT_TRUE(healthBeforeRelease) << "/healthz waited for the writer";
    EXPECT_EQ(profile, 200);
    EXPECT_TRUE(profileBeforeRelease) << "profile waited for the writer";
    // The queued changes went through once the lock was free.
    EXPECT_EQ(server.Api("setplayerstatus?UserId=" + id + "&Status=2", device).code(), 200);
}
