/*
 * Passes file operations through to the forwarded layer, logs each change that succeeds, and can
 * refuse a change before it runs. Every change first asks Begin, which counts changes while a
 * fault is armed and decides whether this one fails. Only when the change goes ahead and succeeds
 * does Record append it. Begin and Record share one mutex. The open calls check beforehand whether
 * the path exists, so a create is gated and logged only for new files. Writes and syncs on the
 * returned file go through the same owner.
 */
#include "crash/recording_files.h"

namespace mvdb::test {

namespace {

// Reads pass straight through and are neither counted nor recorded.
class RecordingFile final : public platform::File {
public:
    RecordingFile(RecordingFiles& owner, std::string path, std::unique_ptr<platform::File> inner)
        : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}

    int64_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
        return inner_->ReadAt(offset, buffer, n);
    }

    int64_t WriteAt(uint64_t offset, const void* data, size_t n) override {
        FileOp op{FileOp::Kind::kWrite, path_, {}, offset, std::string(static_cast<const char*>(data), n)};
        const int64_t size = inner_->Size();
        // The write needs space when it ends past the current size, or when the size cannot be
        // read; e.g. size 100, offset 90, n 20 gives 110 > 100.
        if (!owner_.Begin(op, size < 0 || offset + n > static_cast<uint64_t>(size))) return -1;
        const int64_t written = inner_->WriteAt(offset, data, n);
        // A short or failed write is returned to the caller but left out of the log.
        if (written == static_cast<int64_t>(n)) owner_.Record(std::move(op));
        return written;
    }

    int64_t Size() override { return inner_->Size(); }

    bool Sync() override {
        FileOp op{FileOp::Kind::kSync, path_, {}, 0, {}};
        // Recorded, not done: the disk model says what a flush kept.
        if (!owner_.Begin(op, false)) return false;
        owner_.Record(std::move(op));
        return true;
    }

private:
    RecordingFiles& owner_;
    std::string path_;
    std::unique_ptr<platform::File> inner_;
};

}  // namespace

std::unique_ptr<platform::File> RecordingFiles::Wrap(const std::string& path,
                                                     std::unique_ptr<platform::File> file, bool existed) {
    if (!file) return nullptr;
    // Begin was already asked by the caller; the create is logged only once the inner open
    // succeeded.
    if (!existed) Record({FileOp::Kind::kCreate, path, {}, 0, {}});
    return std::make_unique<RecordingFile>(*this, path, std::move(file));
}

std::unique_ptr<platform::File> RecordingFiles::OpenAlways(const std::string& path) {
    const bool existed = platform::SystemFiles().PathExists(path);
    // Existence is checked before opening, since the open itself makes the file.
    if (!existed && !Begin({FileOp::Kind::kCreate, path, {}, 0, {}}, true)) return nullptr;
    return Wrap(path, ForwardingFiles::OpenAlways(path), existed);
}

std::unique_ptr<platform::File> RecordingFiles::OpenBuffered(const std::string& path) {
    const bool existed = platform::SystemFiles().PathExists(path);
    if (!existed && !Begin({FileOp::Kind::kCreate, path, {}, 0, {}}, true)) return nullptr;
    return Wrap(path, ForwardingFiles::OpenBuffered(path), existed);
}

std::unique_ptr<platform::File> RecordingFiles::OpenExclusive(const std::string& path) {
    const bool existed = platform::SystemFiles().PathExists(path);
    if (!existed && !Begin({FileOp::Kind::kCreate, path, {}, 0, {}}, true)) return nullptr;
    return Wrap(path, ForwardingFiles::OpenExclusive(path), existed);
}

bool RecordingFiles::RemoveFile(const std::string& path) {
    FileOp op{FileOp::Kind::kRemove, path, {}, 0, {}};
    // Removing a missing path answers false without using up a fault number.
    if (!platform::SystemFiles().PathExists(path)) return false;
    if (!Begin(op, false)) return false;
    const bool ok = ForwardingFiles::RemoveFile(path);
    if (ok) Record(std::move(op));
    return ok;
}

bool RecordingFiles::RenameFile(const std::string& from, const std::string& to) {
    FileOp op{FileOp::Kind::kRename, from, to, 0, {}};
    if (!Begin(op, false)) return false;
    const bool ok = ForwardingFiles::RenameFile(from, to);
    if (ok) Record(std::move(op));
    return ok;
}

bool RecordingFiles::SyncFolder(const std::string& folder) {
    FileOp op{FileOp::Kind::kSyncFolder, folder, {}, 0, {}};
    if (!Begin(op, false)) return false;
    // Like a file sync, this is only recorded, not done.
    Record(std::move(op));
    return true;
}

std::vector<FileOp> RecordingFiles::Ops() {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy, so callers can go through it while other threads keep recording.
    return ops_;
}

size_t RecordingFiles::OpCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return ops_.size();
}

void RecordingFiles::InjectFault(Fault fault, size_t at) {
    std::lock_guard<std::mutex> guard(lock_);
    fault_ = fault;
    // Restarting the count makes `at` relative to this call.
    counted_ = 0;
    failAt_ = at;
}

void RecordingFiles::ClearFault() {
    std::lock_guard<std::mutex> guard(lock_);
    // Count and target stay as they are; the next InjectFault resets them.
    fault_ = Fault::kNone;
}

bool RecordingFiles::Begin(const FileOp& op, bool grows) {
    std::lock_guard<std::mutex> guard(lock_);
    if (fault_ == Fault::kNone) return true;
    const size_t number = counted_++;
    // Exactly one change fails: with at = 2, the third change counted is refused and later ones
    // pass.
    if (fault_ == Fault::kIoError) return number != failAt_;
    // A full disk refuses what needs space, and only that.
    const bool needsSpace = grows || op.kind == FileOp::Kind::kCreate;
    // Changes before failAt_ pass; from then on only creates and growing writes fail, while syncs,
    // renames, removes and in-place writes still go through.
    return number < failAt_ || !needsSpace;
}

void RecordingFiles::Record(FileOp op) {
    std::lock_guard<std::mutex> guard(lock_);
    ops_.push_back(std::move(op));
}

}  // namespace mvdb::test
