#pragma once
// One serving process per database file: an exclusive lock on a file beside it, held for the
// process's life and released by the system however the process ends. Admin commands do not
// take it; SQLite lets them write beside the server.
#include <memory>
#include <string>

namespace korvish::store {

class DataLock {
public:
    // Locks `path` (made when missing). On refusal returns null and says why in `error`.
    static std::unique_ptr<DataLock> Acquire(const std::string& path, std::string& error);
    ~DataLock();
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

private:
    explicit DataLock(int f) : fd(f) {}
    int fd = -1;
};

}  // namespace korvish::store
