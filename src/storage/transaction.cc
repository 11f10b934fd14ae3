#include "storage/transaction.h"

#include <atomic>
#include <memory>

#include "mvdb.h"
#include "platform/platform.h"

namespace mvdb {

namespace {

thread_local Transaction* t_current = nullptr;

// Numbers the temporary info files of this process.
std::atomic<uint32_t> g_tempNumber{0};

std::atomic<Transaction::CommitHook> g_beforeCommit{nullptr};

}  // namespace

Transaction::Transaction(Journal* journal, bool undoOnFailure, bool needsJournal)
    : outer_(t_current), journal_(journal), undoOnFailure_(undoOnFailure), needsJournal_(needsJournal) {
    if (outer_ == nullptr) t_current = this;
}

Transaction::~Transaction() {
    if (outer_ != nullptr) return;
    // An outermost transaction that was never committed is abandoned whole
    // (something threw): nothing was written, so memory goes back too,
    // unless it is the first load's, whose stores are going (a store that
    // threw in its constructor is gone already, and its undo with it).
    if (!done_ && undoOnFailure_) Rollback();
    // A change submitted and never waited for (something threw after it
    // joined) is waited for here, so that a failure still undoes it.
    if (queued_) AwaitQueued();
    t_current = nullptr;
}

Transaction* Transaction::Current() { return t_current; }

void Transaction::Touch(const void* owner, int64_t key, Collector collect, bool finish) {
    if (outer_ != nullptr) return outer_->Touch(owner, key, std::move(collect), finish);
    for (const Entry& e : entries_) {
        if (e.owner == owner && e.key == key) return;
    }
    entries_.push_back({owner, key, std::move(collect), finish});
}

void Transaction::OnRollback(std::function<void()> undo) {
    if (outer_ != nullptr) return outer_->OnRollback(std::move(undo));
    if (!done_) undo_.push_back(std::move(undo));
}

bool Transaction::PutInfo(const std::string& folder, const std::string& name, const void* data, size_t n) {
    if (outer_ != nullptr) return outer_->PutInfo(folder, name, data, n);
    // A piece whose name something other than a file holds (a folder)
    // could never take its place: the change fails before it counts.
    if (platform::IsDirectory(InFolder(folder, name))) return false;
    const std::string tempName = name + "~" + std::to_string(++g_tempNumber);
    const std::string temp = InFolder(folder, tempName);
    platform::RemoveFile(temp);  // left by an earlier process
    bool ok;
    {
        std::unique_ptr<platform::File> file = platform::OpenBuffered(temp);
        ok = file != nullptr && (n == 0 || file->WriteAt(0, data, n) == static_cast<int64_t>(n)) &&
             file->Sync();
    }
    // The temporary file's name must be durable before a frame names it.
    ok = ok && platform::SyncFolder(folder);
    if (!ok) {
        platform::RemoveFile(temp);
        return false;
    }
    infoFolder_ = folder;
    infoSteps_.push_back({format::InfoStep::Kind::kPut, name, tempName});
    return true;
}

void Transaction::RemoveInfo(const std::string& folder, const std::string& name) {
    if (outer_ != nullptr) return outer_->RemoveInfo(folder, name);
    infoFolder_ = folder;
    infoSteps_.push_back({format::InfoStep::Kind::kRemove, name, {}});
}

void Transaction::Collect(CollectedChange& change) const {
    for (const Entry& e : entries_) {
        if (!e.finish) e.collect(change);
    }
    for (const Entry& e : entries_) {
        if (e.finish) e.collect(change);
    }
    change.infoFolder = infoFolder_;
    change.change.infoSteps = infoSteps_;
}

bool Transaction::HasWrites() const {
    if (outer_ != nullptr) return outer_->HasWrites();
    return !entries_.empty() || !infoSteps_.empty();
}

void Transaction::Refuse() {
    if (outer_ != nullptr) return outer_->Refuse();
    refused_ = true;
}

int32_t Transaction::Commit() {
    if (outer_ != nullptr) return 0;
    if (const int32_t submitted = Submit(); submitted != 0) return submitted;
    return AwaitQueued();
}

namespace {

// What undoes a change, should it fail at once or with its flush later: it
// owns all it needs, for it may run after the transaction is gone.
struct ChangeUndo {
    std::vector<std::function<void()>> undo;
    bool undoOnFailure = true;
    std::string folder;
    std::vector<format::InfoStep> steps;

    void Run() {
        if (undoOnFailure) {
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
        }
        undo.clear();
        // Temporary files of a failed change never become pieces. Naming one
        // may run out of memory: it stays then, for the next open to remove,
        // and the undos of the changes before this one still run.
        try {
            for (const format::InfoStep& step : steps) {
                if (step.kind == format::InfoStep::Kind::kPut)
                    platform::RemoveFile(InFolder(folder, step.tempName));
            }
        } catch (...) {
        }
    }
};

}  // namespace

int32_t Transaction::Submit() {
    if (outer_ != nullptr) return 0;
    if (done_) return submitted_;
    if (needsJournal_ && journal_ == nullptr && HasWrites()) refused_ = true;
    if (!refused_ && entries_.empty() && infoSteps_.empty()) {
        done_ = true;
        return 0;
    }
    std::shared_ptr<ChangeUndo> undo;
    bool ok = false;
    if (!refused_) {
        try {
            // Everything the undo needs is allocated before the undo moves
            // into it: running out of memory here leaves it where it was.
            auto made = std::make_shared<ChangeUndo>();
            made->undoOnFailure = undoOnFailure_;
            made->folder = infoFolder_;
            made->steps = infoSteps_;
            made->undo = std::move(undo_);
            undo = std::move(made);
            const CommitHook hook = g_beforeCommit.load();
            if (hook == nullptr || hook()) {
                if (journal_ == nullptr) {
                    ok = CommitWithoutJournal([this](CollectedChange& change) { Collect(change); });
                } else {
                    ok = journal_->Queue([this](CollectedChange& change) { Collect(change); },
                                         [undo] { undo->Run(); }, &queued_);
                }
            }
        } catch (...) {
            // Memory ran out before anything of the change was written (or
            // it joined the queue): it fails whole, below.
            ok = false;
        }
    }
    done_ = true;
    if (ok) return 0;
    // The newest change first, then any whose flush failed before it joined.
    if (undo) {
        undo->Run();
    } else {
        if (undoOnFailure_) Rollback();
        for (const format::InfoStep& step : infoSteps_) {
            if (step.kind == format::InfoStep::Kind::kPut)
                platform::RemoveFile(InFolder(infoFolder_, step.tempName));
        }
    }
    if (journal_ != nullptr) journal_->UndoFailed();
    submitted_ = MVDB_ERR_WRITE;
    return submitted_;
}

int32_t Transaction::AwaitQueued() {
    const Journal::Ticket queued = std::move(queued_);
    if (!queued || journal_->AwaitDurable(queued)) return 0;
    journal_->UndoFailed();
    return MVDB_ERR_WRITE;
}

void Transaction::Rollback() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
    undo_.clear();
}

void Transaction::SetBeforeCommitForTesting(CommitHook hook) { g_beforeCommit.store(hook); }

int32_t Transaction::Within(const std::function<void(Transaction&)>& add) {
    if (Transaction* current = Current()) {
        add(*current);
        return 0;
    }
    Transaction own(nullptr);
    add(own);
    return own.Commit();
}

}  // namespace mvdb
