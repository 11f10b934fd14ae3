/*
 * Finds the lock folder the library uses, from the environment variable it reads, creates it if it
 * is missing, and tests it in two steps. First a probe file is made with O_EXCL and removed at
 * once, which proves this process can create files there. Then each existing ".mutex" or ".lock"
 * file is opened for reading and writing to find one this user may not use. The first problem
 * found comes back as a message, and nullopt means none was found.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/lock_folder.h"
#include "format/configuration.h"

namespace mvdb::cli {

std::optional<std::string> LockFolderProblem() {
    // The folder the library uses.
    const std::string folder = format::LockFolder(std::getenv(format::kLockFolderVariable));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return "the lock folder " + folder + " cannot be created: " + error.message();
    // The process id in the name keeps two tools that check at once from colliding, and O_EXCL
    // makes a leftover file of the same name fail rather than be reused.
    const std::string probe = folder + "/.mvdb-probe-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return "no lock file can be made in the lock folder " + folder + ": " + std::strerror(errno);
    }
    ::close(fd);
    ::unlink(probe.c_str());
    // A lock file another user made without opening it to all (an older
    // version did) keeps this user out; that is not another program.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const bool lockFile = name.ends_with(".mutex") || name.ends_with(".lock");
        if (!lockFile) continue;
        // O_NOFOLLOW makes a symbolic link fail to open instead of being followed; that failure's
        // errno is neither EACCES nor EPERM, so it is passed over below.
        const int lock = ::open(entry.path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (lock >= 0) {
            ::close(lock);
            continue;
        }
        // Only permission errors are reported; any other failure, such as a file removed since it
        // was listed, moves on to the next entry.
        if (errno == EACCES || errno == EPERM) {
            return "the lock file " + entry.path().string() +
                   " cannot be used by this user: " + std::strerror(errno) +
                   " (another user made it; make it writable by every user, or remove it " +
                   "while no program has the database open)";
        }
    }
    // A folder that cannot be listed leaves `error` set and the loop empty, so that case also ends
    // here with no problem.
    return std::nullopt;
}

}  // namespace mvdb::cli
