/*
 * Holds an flock on an open descriptor for the object's life and keeps the owner's process id in
 * the file, so a refused process can name the holder.
 */
#include "server/store/DataLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvish::store {

std::unique_ptr<DataLock> DataLock::Acquire(const std::string& path, std::string& error) {
    // Opened without O_TRUNC, which would wipe the holder's id before the lock is tried.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, as pread and close may overwrite errno.
        int why = errno;
        char held[32] = {};
        ssize_t n = ::pread(fd, held, sizeof held - 1, 0);
        std::string pid = n > 0 ? std::string(held, static_cast<size_t>(n)) : "";
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        ::close(fd);
        if (why == EWOULDBLOCK)
            error = "another korvish-server" + (pid.empty() ? std::string() : " (process " + pid + ")") +
                    " is already serving this database (lock " + path +
                    "); stop it first, or run admin commands beside it";
        else
            error = "cannot lock " + path + ": " + std::strerror(why);
        return nullptr;
    }
    std::string self = std::to_string(::getpid()) + "\n";
    // Emptied first, or 99 written over 12345 would leave stray digits. Failure is ignored: the
    // lock counts, not the text.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, self.data(), self.size(), 0);
    return std::unique_ptr<DataLock>(new DataLock(fd));
}

DataLock::~DataLock() {
    if (fd >= 0) ::close(fd);
}

}  // namespace korvish::store
