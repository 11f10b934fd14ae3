#include "storage/journal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>

#include "platform/platform.h"
#include "storage/write_merge.h"

namespace mvdb {

namespace {

// What a piece that can never take its place is kept as, beside its name.
constexpr char kUnplacedSuffix[] = ".unplaced";

// The space kept allocated for frames: a commit overwrites it in place, so
// its flush never has to change the file's size.
constexpr uint64_t kJournalSpace = 1 << 20;
std::atomic<uint64_t> g_spaceForTesting{0};
std::atomic<Journal::FlushHook> g_beforeFlush{nullptr};

// The longest a flush's leader waits for other threads' changes to join
// it: a few changes' bodies, so that a long one delays it little.
constexpr std::chrono::microseconds kGatherTime{200};
std::atomic<int64_t> g_gatherTimeForTesting{0};

std::chrono::microseconds GatherTime() {
    const int64_t forTesting = g_gatherTimeForTesting.load();
    return forTesting != 0 ? std::chrono::microseconds(forTesting) : kGatherTime;
}

// How many bytes of frames gather between two hints to write the main
// files' changed bytes back: an eighth of the journal's space.
uint64_t WritebackStep(uint64_t capacity) { return std::max<uint64_t>(capacity / 8, 1); }

// The writes of a replay at open land in files opened for the purpose.
class ReplayFile final : public JournalTarget {
public:
    ReplayFile(format::JournalFile id, std::unique_ptr<platform::File> file)
        : id_(id), file_(std::move(file)) {}
    format::JournalFile JournalId() const override { return id_; }
    bool ApplyWrites(const std::vector<format::FileWrite>& writes) override {
        if (!file_) return false;
        bool ok = true;
        for (const format::FileWrite& w : writes) {
            if (w.file == id_) ok = ApplyWrite(w.offset, w.bytes.data(), w.bytes.size()) && ok;
        }
        return ok;
    }
    bool ApplyWrite(uint64_t offset, const uint8_t* bytes, size_t n) override {
        return file_ && file_->WriteAt(offset, bytes, n) == static_cast<int64_t>(n);
    }
    bool SyncFile() override { return file_ && file_->Sync(); }

private:
    format::JournalFile id_;
    std::unique_ptr<platform::File> file_;
};

// The whole file into `bytes`; false when it could not be read whole (a
// journal read short would lose the frames past the break).
bool ReadWhole(platform::File& file, std::vector<uint8_t>* bytes) {
    bytes->clear();
    const int64_t size = file.Size();
    if (size < 0) return false;
    if (size == 0) return true;
    bytes->resize(static_cast<size_t>(size));
    return file.ReadAt(0, bytes->data(), bytes->size()) == size;
}

// Removes the file at `path`: true once it is not there.
bool RemoveIfPresent(const std::string& path) {
    return platform::RemoveFile(path) || !platform::PathExists(path);
}

// Makes the writes of one change, each file's in their order.
bool ApplyFileWrites(const std::vector<format::FileWrite>& writes, JournalTarget* const (&targets)[3]) {
    bool present[3] = {false, false, false};
    for (const format::FileWrite& w : writes) present[static_cast<size_t>(w.file)] = true;
    bool ok = true;
    for (size_t i = 0; i < 3; ++i) {
        if (present[i]) ok = targets[i] != nullptr && targets[i]->ApplyWrites(writes) && ok;
    }
    return ok;
}

// A piece whose rename failed. When a folder holds its name the failure
// lasts: its bytes are kept as "<name>.unplaced" (the checker reports the
// piece missing; nothing else uses that name) and the step counts as done,
// so the frame never stops later checkpoints and opens. Any other failure
// may pass: the step fails, to be tried again.
bool KeepUnplacedPiece(const std::string& temp, const std::string& target) {
    if (!platform::IsDirectory(target)) return false;
    return platform::RenameFile(temp, target + kUnplacedSuffix);
}

// Replays the frames of a journal into the files: the writes in order, and
// for each info file only its last step (an earlier temporary file that
// still exists never became the piece). Every step can be repeated.
bool Replay(const std::vector<format::JournalChange>& frames, JournalTarget* const (&targets)[3],
            const std::string& infoFolder) {
    bool ok = true;
    std::map<std::string, const format::InfoStep*> last;
    std::set<std::string> temps;
    for (const format::JournalChange& frame : frames) {
        ok = ApplyFileWrites(frame.writes, targets) && ok;
        for (const format::InfoStep& step : frame.infoSteps) {
            last[step.name] = &step;
            if (step.kind == format::InfoStep::Kind::kPut) temps.insert(step.tempName);
        }
    }
    for (const auto& [name, step] : last) {
        const std::string target = InFolder(infoFolder, name);
        if (step->kind == format::InfoStep::Kind::kRemove) {
            // A folder of the piece's name is no piece of ours to remove.
            ok = (RemoveIfPresent(target) || platform::IsDirectory(target)) && ok;
        } else {
            temps.erase(step->tempName);
            const std::string temp = InFolder(infoFolder, step->tempName);
            // A temporary file that is gone was renamed already.
            if (platform::PathExists(temp) && !platform::RenameFile(temp, target)) {
                ok = KeepUnplacedPiece(temp, target) && ok;
            }
        }
    }
    for (const std::string& temp : temps) ok = RemoveIfPresent(InFolder(infoFolder, temp)) && ok;
    return ok;
}

}  // namespace

void CollectedChange::Write(JournalTarget& target, uint64_t offset, const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    change.writes.push_back({target.JournalId(), offset, std::vector<uint8_t>(p, p + n)});
    targets[static_cast<size_t>(target.JournalId())] = &target;
}

void CollectedChange::WriteDirect(JournalTarget& target, std::function<bool(JournalTarget&)> write) {
    direct.push_back({&target, std::move(write)});
    targets[static_cast<size_t>(target.JournalId())] = &target;
}

namespace {

// The direct writes of a change, each target flushed after them.
bool WriteDirectly(const CollectedChange& collected) {
    for (const CollectedChange::DirectWrite& d : collected.direct) {
        if (!d.write(*d.target)) return false;
    }
    for (const CollectedChange::DirectWrite& d : collected.direct) {
        if (!d.target->SyncFile()) return false;
    }
    return true;
}

}  // namespace

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + platform::kPathSeparator + name;
}

bool ApplyInfoStep(const std::string& folder, const format::InfoStep& step) {
    const std::string target = InFolder(folder, step.name);
    if (step.kind == format::InfoStep::Kind::kRemove) return RemoveIfPresent(target);
    return platform::RenameFile(InFolder(folder, step.tempName), target);
}

uint64_t Journal::SpaceBytes() {
    const uint64_t forTesting = g_spaceForTesting.load();
    return forTesting != 0 ? forTesting : kJournalSpace;
}

void Journal::SetSpaceForTesting(uint64_t bytes) { g_spaceForTesting.store(bytes); }

void Journal::SetGatherTimeForTesting(std::chrono::microseconds time) {
    g_gatherTimeForTesting.store(time.count());
}

std::string Journal::PathBeside(const std::string& mediaFile) {
    return format::JournalPathBeside(mediaFile, platform::kPathSeparator == '\\');
}

std::unique_ptr<Journal> Journal::Open(const std::string& path, const Paths& paths, bool* replayFailed) {
    *replayFailed = false;
    std::unique_ptr<platform::File> file = platform::Files().OpenExclusive(path);
    if (!file) return nullptr;
    std::unique_ptr<Journal> journal(new Journal());
    journal->path_ = path;
    journal->paths_ = paths;
    journal->file_ = std::move(file);
    if (journal->Recover()) {
        journal->ready_ = true;
        return journal;
    }
    // An open that cannot finish leaves the journal as it found it: its
    // frames may be the only copy of changes the main files have not taken,
    // and nobody may write the main files until a later open replays them.
    *replayFailed = true;
    journal->closed_ = true;
    journal->file_.reset();
    // A journal found without frames holds nothing to lose: it goes, so a
    // failed open leaves no file it made.
    if (journal->foundNoFrames_) platform::RemoveFile(path);
    return nullptr;
}

bool Journal::Recover() {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(*file_, &bytes)) return false;
    const format::JournalContent content = format::ReadJournal(bytes.data(), bytes.size());
    salt_ = content.soundHeader ? content.salt + 1 : static_cast<uint32_t>(platform::CurrentTime());
    foundNoFrames_ = content.frames.empty();
    if (!content.frames.empty()) {
        // Replay into files of our own, flushed before the journal forgets.
        std::unique_ptr<JournalTarget> owned[3];
        JournalTarget* targets[3] = {};
        for (size_t i = 0; i < 3; ++i) {
            owned[i] = std::make_unique<ReplayFile>(static_cast<format::JournalFile>(i),
                                                    platform::OpenBuffered(paths_.files[i]));
            targets[i] = owned[i].get();
        }
        bool ok = Replay(content.frames, targets, paths_.infoFolder);
        for (const auto& target : owned) ok = target->SyncFile() && ok;
        ok = platform::SyncFolder(paths_.infoFolder) && ok;
        if (!ok) return false;
    }
    // Keep the space allocated so that commits overwrite it in place.
    const int64_t size = file_->Size();
    if (size < 0) return false;
    capacity_ = std::max<uint64_t>(static_cast<uint64_t>(size), SpaceBytes());
    // Written from one block of zeros that is never written (so it takes
    // no memory of its own): every open makes this space anew, and a
    // buffer of its size would cost each open an allocation and filling.
    static uint8_t zeros[kJournalSpace] = {};
    for (uint64_t at = static_cast<uint64_t>(size); at < capacity_;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(capacity_ - at, sizeof zeros));
        if (file_->WriteAt(at, zeros, n) != static_cast<int64_t>(n)) return false;
        at += n;
    }
    if (!Reset(salt_)) return false;
    // The journal's own name must survive a power cut before any frame in
    // it counts, and so must the main files' names.
    if (!platform::SyncFolder(platform::FolderOf(path_))) return false;
    for (const std::string& file : paths_.files) platform::SyncFolder(platform::FolderOf(file));
    // Only now are the frames of the crash redundant: temporary info files
    // that none of them completed are left from changes that never counted.
    for (const std::string& name : platform::ListFiles(paths_.infoFolder)) {
        if (format::IsTempInfoName(name)) platform::RemoveFile(InFolder(paths_.infoFolder, name));
    }
    return true;
}

Journal::~Journal() { Close(); }

bool Journal::Reset(uint32_t salt) {
    // Until a new header is durable the journal's state on disk is not
    // known: no frame may be written before a reset succeeds.
    needsReset_ = true;
    const std::vector<uint8_t> header = format::EncodeJournalHeader(salt);
    if (file_->WriteAt(0, header.data(), header.size()) != static_cast<int64_t>(header.size()) ||
        !file_->Sync()) {
        return false;
    }
    salt_ = salt;
    tail_ = format::kJournalHeaderBytes;
    writebackMark_ = tail_ + WritebackStep(capacity_);
    sequence_ = 0;
    queuedTail_ = tail_;
    queuedSequence_ = 0;
    needsReset_ = false;
    // The new header disowns every frame after it, a spoilt one included.
    spoilPending_ = false;
    return true;
}

bool Journal::ApplyInfoPaths(const InfoPaths& paths) {
    return paths.temp.empty() ? RemoveIfPresent(paths.target)
                              : platform::RenameFile(paths.temp, paths.target);
}

struct Journal::Queued {
    enum class State { kQueued, kDurable, kFailed };
    CollectedChange collected;
    std::vector<InfoPaths> infoPaths;
    // Empty for a change with nothing for the journal: it only waits for the
    // changes queued before it, on which it may have built.
    std::vector<uint8_t> frame;
    std::function<void()> undo;
    State state = State::kQueued;
};

bool Journal::ApplyGroup(const std::deque<Ticket>& group) {
    // The info steps first, each change's in turn, and without allocating:
    // reads find the pieces in the folder, so these must be made even when
    // memory has run out; the main files' writes only bring the files up
    // to memory.
    bool ok = true;
    for (const Ticket& queued : group) {
        for (const InfoPaths& paths : queued->infoPaths) ok = ApplyInfoPaths(paths) && ok;
    }
    // Then the writes of all the changes merged, so that a group costs each
    // file one hold of its lock and one write for each stretch of bytes
    // the group changed (the records added one after another, the count).
    std::vector<const std::vector<format::FileWrite>*> writes;
    JournalTarget* targets[3] = {nullptr, nullptr, nullptr};
    bool sameTargets = true;
    for (const Ticket& queued : group) {
        if (queued->frame.empty()) continue;
        writes.push_back(&queued->collected.change.writes);
        for (size_t i = 0; i < 3; ++i) {
            JournalTarget* target = queued->collected.targets[i];
            if (target == nullptr) continue;
            if (targets[i] != nullptr && targets[i] != target) sameTargets = false;
            targets[i] = target;
        }
    }
    if (writes.size() <= 1 || !sameTargets) {
        for (const Ticket& queued : group) {
            if (!queued->frame.empty())
                ok = ApplyFileWrites(queued->collected.change.writes, queued->collected.targets) && ok;
        }
        return ok;
    }
    return ApplyFileWrites(MergeWrites(writes), targets) && ok;
}

bool Journal::Queue(const std::function<void(CollectedChange&)>& collect, std::function<void()> undo,
                    Ticket* ticket) {
    ticket->reset();
    std::unique_lock<std::mutex> guard(lock_);
    // Memory still holds changes whose flush failed: this one built on them.
    if (closed_ || !failedGroup_.empty()) return false;
    if (needsReset_ || spoilPending_) {
        if (!Drain(guard)) return false;
        if (needsReset_ && !Checkpoint()) return false;
        if (spoilPending_) {
            if (!SpoilFailedFrame()) return false;
            spoilPending_ = false;
        }
    }
    auto queued = std::make_shared<Queued>();
    queued->undo = std::move(undo);
    CollectedChange& collected = queued->collected;
    collected.earlierPending = !queue_.empty() || flushing_;
    collect(collected);
    if (!collected.direct.empty()) {
        for (size_t i = 0; i < 3; ++i) {
            if (collected.targets[i] != nullptr) targets_[i] = collected.targets[i];
        }
        // No frame older than this change may be replayed over the direct
        // bytes: every earlier one is flushed and checkpointed first.
        if (!Drain(guard) || !Checkpoint() || !WriteDirectly(collected)) return false;
    }
    if (collected.change.empty()) {
        if (queue_.empty() && !flushing_) {
            for (const auto& committed : collected.onCommitted) committed();
            return true;
        }
        queue_.push_back(queued);
        if (gathering_.load() > 0 && queue_.size() >= writers_.load()) joined_.notify_all();
        *ticket = std::move(queued);
        return true;
    }
    if (!collected.infoFolder.empty() || !collected.change.infoSteps.empty()) {
        paths_.infoFolder = collected.infoFolder.empty() ? paths_.infoFolder : collected.infoFolder;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (collected.targets[i] != nullptr) targets_[i] = collected.targets[i];
    }

    // The paths the info steps need, made while a failure still fails the
    // change: once the frame is durable, nothing that applies it may need
    // memory to let reads find what it made.
    for (const format::InfoStep& step : collected.change.infoSteps) {
        const bool put = step.kind == format::InfoStep::Kind::kPut;
        queued->infoPaths.push_back({put ? InFolder(collected.infoFolder, step.tempName) : std::string(),
                                     InFolder(collected.infoFolder, step.name)});
    }
    queued->frame = format::EncodeFrame(salt_, queuedSequence_ + 1, collected.change);
    // Room first: a checkpoint (once every earlier frame is flushed) makes
    // the whole space free again. It starts the journal with a new salt and
    // sequence, so the frame is encoded again for them: a reader takes only
    // frames that follow the header.
    if (queuedTail_ + queued->frame.size() > capacity_ && queuedSequence_ > 0) {
        if (!Drain(guard) || !Checkpoint()) return false;
        queued->frame = format::EncodeFrame(salt_, queuedSequence_ + 1, collected.change);
    }
    // Queued first: should that run out of memory, no later frame may take
    // a sequence number this one never used.
    queue_.push_back(queued);
    if (gathering_.load() > 0 && queue_.size() >= writers_.load()) joined_.notify_all();
    queuedTail_ += queue_.back()->frame.size();
    ++queuedSequence_;
    *ticket = std::move(queued);
    return true;
}

bool Journal::AwaitDurable(const Ticket& ticket) {
    std::unique_lock<std::mutex> guard(lock_);
    bool gathered = false;
    while (ticket->state == Queued::State::kQueued) {
        // A change still queued is in queue_ or in the flush under way.
        if (flushing_) {
            flushEnded_.wait(guard);
        } else if (!gathered && queue_.size() < writers_.load()) {
            // Each thread making a change has one in the queue, or soon will
            // (or leaves): until then this flush would go without it.
            gathered = true;
            gathering_.fetch_add(1);
            joined_.wait_for(guard, GatherTime(), [&] {
                return flushing_ || ticket->state != Queued::State::kQueued ||
                       queue_.size() >= writers_.load();
            });
            gathering_.fetch_sub(1);
        } else {
            FlushQueued(guard);
        }
    }
    return ticket->state == Queued::State::kDurable;
}

Journal::Writer::Writer(Journal* journal) : journal_(journal) {
    if (journal_ != nullptr) journal_->writers_.fetch_add(1);
}

Journal::Writer::~Writer() {
    if (journal_ == nullptr) return;
    journal_->writers_.fetch_sub(1);
    // A leader that counted this thread waits for it no longer. Told under
    // the lock, so that a leader between its count and its wait hears it.
    if (journal_->gathering_.load() > 0) {
        std::lock_guard<std::mutex> guard(journal_->lock_);
        journal_->joined_.notify_all();
    }
}

bool Journal::Drain(std::unique_lock<std::mutex>& guard) {
    while (!queue_.empty() || flushing_) {
        if (flushing_) {
            flushEnded_.wait(guard);
        } else {
            FlushQueued(guard);
        }
    }
    return failedGroup_.empty();
}

void Journal::FlushQueued(std::unique_lock<std::mutex>& guard) {
    // Taken whole, without allocating: a leader that ran out of memory here
    // would leave the queue's callers waiting.
    inFlight_.swap(queue_);
    const std::deque<Ticket>& group = inFlight_;
    flushing_ = true;
    const uint64_t at = tail_;
    bool written = true;
    try {
        std::vector<uint8_t> bytes;
        bytes.reserve(static_cast<size_t>(queuedTail_ - tail_));
        for (const Ticket& queued : group)
            bytes.insert(bytes.end(), queued->frame.begin(), queued->frame.end());
        if (!bytes.empty()) {
            // The group's one write and one flush, while more changes join
            // the queue for the next.
            guard.unlock();
            try {
                if (const FlushHook hook = g_beforeFlush.load()) hook(group.size());
                written = file_->AppendDurably(at, bytes.data(), bytes.size()) ==
                          static_cast<int64_t>(bytes.size());
            } catch (...) {
                written = false;
            }
            guard.lock();
            if (written) tail_ = at + bytes.size();
        }
    } catch (...) {
        // No memory to gather the group: nothing of it was written.
        written = false;
    }
    if (written) {
        if (tail_ > capacity_) capacity_ = tail_;
        for (const Ticket& queued : group) {
            if (!queued->frame.empty()) ++sequence_;
            for (const auto& committed : queued->collected.onCommitted) committed();
        }
        // The changes are durable now; should the main files refuse them
        // (or memory run out applying them), the journal keeps them until
        // they take them. A step that failed once (a rename the disk
        // refused) is tried again at once, so that reads find what the
        // change made.
        try {
            if (!ApplyGroup(group) && !ReplayOwnFrames()) behind_ = true;
        } catch (...) {
            behind_ = true;
        }
        for (const Ticket& queued : group) queued->state = Queued::State::kDurable;
        // The checkpoint that empties the journal flushes the main files
        // while every change waits for it. Their changed bytes are sent to
        // the disk a part at a time as frames gather, while the disk has
        // little else to do, so that flush finds little left to write.
        if (tail_ >= writebackMark_) {
            for (JournalTarget* target : targets_) {
                if (target != nullptr) target->StartWriteback();
            }
            writebackMark_ = tail_ + WritebackStep(capacity_);
        }
    } else {
        // The frames may or may not be on the disk: the first one's magic is
        // spoilt so that a later open takes none of the changes their callers
        // saw fail (a reader stops at the first frame it cannot take). Until
        // that is durable no other frame is written. Every change queued
        // behind the group built on it, and fails with it.
        spoilPending_ = !SpoilFailedFrame();
        // Only the first frame is spoilt: the group's later frames may be in
        // the file too, and a next frame as long as the first would let a
        // reader go on into them. The journal starts afresh under a new
        // salt before any frame is written again, which disowns them all.
        needsReset_ = true;
        failedGroup_.swap(inFlight_);
        failedBehind_.swap(queue_);
        for (const Ticket& queued : failedGroup_) queued->state = Queued::State::kFailed;
        for (const Ticket& queued : failedBehind_) queued->state = Queued::State::kFailed;
        queuedTail_ = tail_;
        queuedSequence_ = sequence_;
    }
    inFlight_.clear();
    flushing_ = false;
    flushEnded_.notify_all();
    if (gathering_.load() > 0) joined_.notify_all();
}

void Journal::UndoFailed() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (failedGroup_.empty()) return;
    }
    // Newest first, each undo putting back what its change found. Outside
    // the journal's lock, for an undo may take a store lock. Nothing else
    // touches the failed changes meanwhile: while they wait, no change joins
    // and no flush runs, and the caller holds the change lock.
    for (const std::deque<Ticket>* failed : {&failedBehind_, &failedGroup_}) {
        for (auto it = failed->rbegin(); it != failed->rend(); ++it) {
            if ((*it)->undo) (*it)->undo();
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    failedBehind_.clear();
    failedGroup_.clear();
}

void Journal::SetBeforeFlushForTesting(FlushHook hook) { g_beforeFlush.store(hook); }

bool Journal::Settle() {
    std::unique_lock<std::mutex> guard(lock_);
    return Drain(guard);
}

size_t Journal::WaitingForTesting() {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size() + inFlight_.size();
}

bool Journal::SpoilFailedFrame() {
    const uint32_t zero = 0;
    return file_->WriteAt(tail_, &zero, sizeof zero) == static_cast<int64_t>(sizeof zero) && file_->Sync();
}

bool Journal::ReplayOwnFrames() {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(*file_, &bytes)) return false;
    const format::JournalContent content = format::ReadJournal(bytes.data(), bytes.size());
    return Replay(content.frames, targets_, paths_.infoFolder);
}

bool Journal::Checkpoint() {
    if (sequence_ == 0 && !needsReset_) return true;
    if (behind_) {
        if (!ReplayOwnFrames()) return false;
        behind_ = false;
    }
    for (JournalTarget* target : targets_) {
        if (target != nullptr && !target->SyncFile()) return false;
    }
    if (!platform::SyncFolder(paths_.infoFolder)) return false;
    for (const std::string& file : paths_.files) {
        if (!platform::SyncFolder(platform::FolderOf(file))) return false;
    }
    return Reset(salt_ + 1);
}

void Journal::Close() {
    std::unique_lock<std::mutex> guard(lock_);
    if (closed_) return;
    // Changes still queued go out first (their callers wait for them).
    Drain(guard);
    closed_ = true;
    // The file goes only once a checkpoint made its frames redundant. Close
    // runs from destructors: a checkpoint that runs out of memory keeps the
    // journal for the next open, and nothing escapes.
    bool clean = false;
    try {
        clean = ready_ && Checkpoint();
        file_.reset();
        if (clean) platform::RemoveFile(path_);
    } catch (...) {
        file_.reset();
    }
}

bool CommitWithoutJournal(const std::function<void(CollectedChange&)>& collect) {
    CollectedChange collected;
    collect(collected);
    if (!WriteDirectly(collected)) return false;
    if (collected.change.empty()) {
        for (const auto& committed : collected.onCommitted) committed();
        return true;
    }
    bool ok = ApplyFileWrites(collected.change.writes, collected.targets);
    for (JournalTarget* target : collected.targets) {
        if (ok && target != nullptr) ok = target->SyncFile();
    }
    for (const format::InfoStep& step : collected.change.infoSteps)
        ok = ok && ApplyInfoStep(collected.infoFolder, step);
    if (ok && !collected.change.infoSteps.empty()) ok = platform::SyncFolder(collected.infoFolder);
    if (ok) {
        for (const auto& committed : collected.onCommitted) committed();
    }
    return ok;
}

}  // namespace mvdb
