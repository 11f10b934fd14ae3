// Named mutexes as lock files, and the locks of one database file.
//
// A named mutex is a lock file in $MVDB_LOCK_DIR, else in one folder of the
// machine that every user and environment shares, so that a second open
// anywhere on the machine finds the first. A lock belongs to an open file
// description, so two opens in one process see each other as two processes
// would, and a process that dies releases what it held.
//
// A marker (a mutex held for its existence) holds a write lock on
// "<name>.mutex" taken without waiting (an open-file-description lock, so
// the test and the taking are one step); whoever finds it held learns that
// the mutex exists. A NamedLock holds flock(2) on "<name>.lock" while owned.
//
// A database file's writer role and file-access lock are byte-range locks on
// the file itself: whatever folder or environment an opener uses, it meets
// them on the same file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "format/configuration.h"
#include "platform/platform.h"

namespace mvdb::platform {

namespace {

// The bytes of a database file that stand for its writer role and its
// file-access lock. Locks are advisory: nobody's reads or writes wait.
constexpr uint64_t kWriterRoleByte = 0;
constexpr uint64_t kFileAccessByte = 1;

// Every user who may use the database must be able to take its locks,
// whoever came first: a lock folder this library creates is sticky and
// writable by all, like /tmp itself (users share it and none can remove
// another's lock files), and the folders above it that it creates can be
// passed by all. Lock files are opened to every user, whatever the umask.
std::string LockFolder() { return format::LockFolder(std::getenv(format::kLockFolderVariable)); }

// Creates the lock folder and any missing folder above it.
void MakeLockFolder(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string above = path.substr(0, slash);
        if (::mkdir(above.c_str(), 0755) == 0) ::chmod(above.c_str(), 0755);
    }
    if (::mkdir(path.c_str(), 01777) == 0) ::chmod(path.c_str(), 01777);
}

// Lock files live in one folder; a name may hold any character but '/'.
std::string LockFilePath(const std::string& name, const char* suffix) {
    const std::string folder = LockFolder();
    MakeLockFolder(folder);
    std::string file;
    for (char c : name) file += (c == '/' || c == '\\') ? '_' : c;
    return folder + "/" + file + suffix;
}

// Opens (creating) a lock file, never through a symbolic link. A file this
// user owns is opened to every user, so that nobody is locked out by
// whoever created it.
int OpenLockFile(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666)
            ::fchmod(fd, 0666);
    }
    return fd;
}

int Flock(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

class PosixMarker final : public NamedMarker {
public:
    ~PosixMarker() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // The lock file's descriptor, closed with the marker.
    int fd_ = -1;
};

class PosixNamedLock final : public NamedLock {
public:
    explicit PosixNamedLock(std::string path) : path_(std::move(path)) {}
    ~PosixNamedLock() override {
        if (fd_ >= 0) ::close(fd_);
    }

    // Each acquisition opens its own description of the lock file, so two
    // threads of one process exclude each other like two processes.
    void Acquire() override {
        fd_ = OpenLockFile(path_);
        if (fd_ >= 0) Flock(fd_, LOCK_EX);
    }

    void Release() override {
        if (fd_ >= 0) {
            Flock(fd_, LOCK_UN);
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The writer role: the range stays locked until the file closes, which is
// when its store gives the role up.
class FileWriterRole final : public NamedMarker {};

class FileAccessLock final : public NamedLock {
public:
    explicit FileAccessLock(File& file) : file_(file) {}
    ~FileAccessLock() override { Release(); }

    void Acquire() override {
        file_.LockRange(kFileAccessByte, 1);
        ++held_;
    }

    void Release() override {
        if (held_ == 0) return;
        --held_;
        file_.UnlockRange(kFileAccessByte, 1);
    }

private:
    File& file_;
    int held_ = 0;
};

}  // namespace

MarkerResult CreateMarker(const std::string& name, std::unique_ptr<NamedMarker>* handle) {
    handle->reset();
    // The marker is made before the file is opened: should anything fail
    // later (memory), the descriptor and the lock on it go with it, and no
    // lock is left that nobody owns, which would refuse every later open.
    auto marker = std::make_unique<PosixMarker>();
    const int fd = marker->fd_ = OpenLockFile(LockFilePath(name, ".mutex"));
    if (fd < 0) return MarkerResult::kFailed;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &whole);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        // Nobody holds it: it comes into existence with this handle.
        *handle = std::move(marker);
        return MarkerResult::kCreated;
    }
    return errno == EAGAIN || errno == EACCES ? MarkerResult::kExisted : MarkerResult::kFailed;
}

MarkerResult ClaimWriterRole(File& file, const std::string& name, std::unique_ptr<NamedMarker>* handle) {
    (void)name;
    handle->reset();
    // A range that cannot be locked leaves this opener a reader, as when
    // another opener holds the role.
    if (!file.TryLockRange(kWriterRoleByte, 1)) return MarkerResult::kExisted;
    *handle = std::make_unique<FileWriterRole>();
    return MarkerResult::kCreated;
}

std::unique_ptr<NamedLock> OpenFileAccessLock(File& file, const std::string& name) {
    (void)name;
    return std::make_unique<FileAccessLock>(file);
}

std::unique_ptr<NamedLock> OpenNamedLock(const std::string& name) {
    return std::make_unique<PosixNamedLock>(LockFilePath(name, ".lock"));
}

struct CriticalSection::Impl {
    std::recursive_mutex mutex;
};

CriticalSection::CriticalSection() : impl_(std::make_unique<Impl>()) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::Enter() { impl_->mutex.lock(); }
void CriticalSection::Leave() { impl_->mutex.unlock(); }

}  // namespace mvdb::platform
