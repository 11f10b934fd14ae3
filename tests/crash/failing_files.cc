/*
 * Wraps the real file system so that one planned kind of operation fails. Each file it opens
 * becomes a FailingFile, which asks Allow before a read or write and forwards only if allowed.
 * Sync is only asked about: a passing flush is reported as done but never made. Creations,
 * renames, removals and folder syncs ask Allow at the layer itself. Allow counts only the
 * operations that match while armed, all under one lock, and remembers whether any failed.
 */
#include "crash/failing_files.h"

namespace mvdb::test {

namespace {

class FailingFile final : public platform::File {
public:
    FailingFile(FailingFiles& owner, std::string path, std::unique_ptr<platform::File> inner)
        : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}

    int64_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
        if (!owner_.Allow(OpKind::kRead, path_)) return -1;
        return inner_->ReadAt(offset, buffer, n);
    }
    int64_t WriteAt(uint64_t offset, const void* data, size_t n) override {
        // A negative size counts as growing, as does a write past the end: with size 100, offset
        // 90 and n 20, the write ends at 110, above 100. Under diskFull only such writes fail.
        const int64_t size = inner_->Size();
        if (!owner_.Allow(OpKind::kWrite, path_, size < 0 || offset + n > static_cast<uint64_t>(size)))
            return -1;
        return inner_->WriteAt(offset, data, n);
    }
    int64_t Size() override { return inner_->Size(); }
    // Counted and possibly failed, but the inner file's flush is never called, whatever Allow
    // answers.
    bool Sync() override { return owner_.Allow(OpKind::kSync, path_); }

private:
    FailingFiles& owner_;
    std::string path_;
    std::unique_ptr<platform::File> inner_;
};

}  // namespace

const char* OpKindName(OpKind kind) {
    switch (kind) {
        case OpKind::kRead:
            return "read";
        case OpKind::kWrite:
            return "write";
        case OpKind::kSync:
            return "sync";
        case OpKind::kRename:
            return "rename";
        case OpKind::kRemove:
            return "remove";
        case OpKind::kCreate:
            return "create";
    }
    return "?";
}

bool FailingFiles::Allow(OpKind kind, const std::string& path, bool grows) {
    std::lock_guard<std::mutex> guard(lock_);
    // Other kinds, and paths without pathPart below, return before seen_ is raised, so `at`
    // numbers only the matching operations.
    if (!armed_ || kind != plan_.kind) return true;
    if (!plan_.pathPart.empty() && path.find(plan_.pathPart) == std::string::npos) return true;
    const size_t number = seen_++;
    // With at 2, the third matching operation fails; with onwards it and every later one do.
    const bool due = plan_.onwards ? number >= plan_.at : number == plan_.at;
    // A full disk refuses only what needs more space.
    const bool fails = due && (!plan_.diskFull || grows || kind == OpKind::kCreate);
    if (fails) failed_ = true;
    return !fails;
}

void FailingFiles::Arm(bool armed) {
    std::lock_guard<std::mutex> guard(lock_);
    armed_ = armed;
}

bool FailingFiles::Failed() {
    std::lock_guard<std::mutex> guard(lock_);
    return failed_;
}

size_t FailingFiles::Seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
}

std::unique_ptr<platform::File> FailingFiles::Wrap(const std::string& path,
                                                   std::unique_ptr<platform::File> file) {
    // A failed open stays null and is not wrapped.
    if (!file) return nullptr;
    return std::make_unique<FailingFile>(*this, path, std::move(file));
}

std::unique_ptr<platform::File> FailingFiles::Open(
    const std::string& path,
    std::unique_ptr<platform::File> (platform::FileSystem::*open)(const std::string&)) {
    // A creation is counted only when the path does not exist yet; reopening an existing file asks
    // nothing.
    if (!platform::SystemFiles().PathExists(path) && !Allow(OpKind::kCreate, path, true)) return nullptr;
    return Wrap(path, (platform::SystemFiles().*open)(path));
}

std::unique_ptr<platform::File> FailingFiles::OpenAlways(const std::string& path) {
    return Open(path, &platform::FileSystem::OpenBuffered);
}
std::unique_ptr<platform::File> FailingFiles::OpenBuffered(const std::string& path) {
    return Open(path, &platform::FileSystem::OpenBuffered);
}
std::unique_ptr<platform::File> FailingFiles::OpenExclusive(const std::string& path) {
    return Open(path, &platform::FileSystem::OpenExclusive);
}
std::unique_ptr<platform::File> FailingFiles::CreateNewFile(const std::string& path) {
    if (!Allow(OpKind::kCreate, path, true)) return nullptr;
    return Wrap(path, platform::SystemFiles().CreateNewFile(path));
}
std::unique_ptr<platform::File> FailingFiles::OpenExistingForRead(const std::string& path) {
    // Opening for read asks no creation; reads through the wrapper are still counted.
    return Wrap(path, platform::SystemFiles().OpenExistingForRead(path));
}

bool FailingFiles::RemoveFile(const std::string& path) {
    if (!Allow(OpKind::kRemove, path)) return false;
    return ForwardingFiles::RemoveFile(path);
}

bool FailingFiles::RenameFile(const std::string& from, const std::string& to) {
    // Matched against the source path only, so pathPart must occur in `from`.
    if (!Allow(OpKind::kRename, from)) return false;
    return ForwardingFiles::RenameFile(from, to);
}

// Like a file's Sync, the folder is never really flushed.
bool FailingFiles::SyncFolder(const std::string& folder) { return Allow(OpKind::kSync, folder); }

}  // namespace mvdb::test
