// The journal that makes every change to the catalogue files and the info
// folder all or nothing. A change is committed by appending one frame (see
// format/journal_frame.h) into space the journal keeps allocated and
// flushing once; the main files and the info folder are then brought up to
// date without a flush of their own. A checkpoint flushes the main files and
// the info folder and starts the journal afresh: when the next frame would
// not fit the allocated space, and at close, when the journal file goes.
// Opening replays the complete frames a crash left behind.
//
// Group commit. A change joins the queue of the next flush (Queue) under
// the change lock that every change's body runs under, and its caller then
// waits for that flush without the change lock (AwaitDurable): changes that
// arrive while a flush is under way go out together in the next one, as one
// write and one flush. The first waiter that finds no flush under way leads
// one for everything queued; each change is durable when the flush that
// holds it ends, and the queue's order is the journal's. A flush that fails
// fails every change it carried and every one queued behind them (each
// frame builds on the ones before it): none of them is ever acknowledged,
// no new change joins until UndoFailed has undone their memory, newest
// first, under the change lock.
//
// Locking: Queue holds the journal's lock while it copies the records of
// the change (taking the record arrays' inner locks inside it); so each
// frame carries the bytes of its own change, taken before the next change's
// body runs. A leader writes the frames of its flush without the journal's
// lock and applies them to the main files under it. Nothing is called
// under the journal's lock that takes a store lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "format/journal_frame.h"
#include "platform/platform.h"

namespace mvdb {

// Where the writes of a change land: an open catalogue file.
class JournalTarget {
public:
    virtual ~JournalTarget() = default;
    virtual format::JournalFile JournalId() const = 0;
    // Makes the writes of `writes` that land in this file (JournalId), in
    // their order, all under one hold of whatever guards the file's writes.
    // False when any of them failed; the others are made all the same.
    virtual bool ApplyWrites(const std::vector<format::FileWrite>& writes) = 0;
    // One write of `n` bytes at `offset`, under the same guard: for bytes
    // that go to the file without the journal (see WriteDirect).
    virtual bool ApplyWrite(uint64_t offset, const uint8_t* bytes, size_t n) = 0;
    virtual bool SyncFile() = 0;
    // Starts writing the file's changed bytes to the disk without waiting
    // for them (a hint: nothing is durable by it).
    virtual void StartWriteback() {}
};

// One change as collected for a commit.
struct CollectedChange {
    format::JournalChange change;
    std::string infoFolder;
    JournalTarget* targets[3] = {nullptr, nullptr, nullptr};
    // Run once the change is durable.
    std::vector<std::function<void()>> onCommitted;
    // Set before collecting when frames of earlier changes are queued or
    // being flushed: what the files will hold once they are durable is not
    // yet what the last durable change left, so no write may be left out
    // for matching it.
    bool earlierPending = false;
    // Writes that go straight into a main file, not through the frame: bytes
    // past the count the file has committed, which no reader looks at until
    // a frame of this change raises the count. They are written and flushed
    // before the frame, after a checkpoint (so that no older frame replayed
    // after a crash can write over them); a crash before the frame leaves
    // them unseen past the count. `write` answers false when it failed.
    struct DirectWrite {
        JournalTarget* target;
        std::function<bool(JournalTarget&)> write;
    };
    std::vector<DirectWrite> direct;

    void Write(JournalTarget& target, uint64_t offset, const void* bytes, size_t n);
    void WriteDirect(JournalTarget& target, std::function<bool(JournalTarget&)> write);
};

// The info folder's steps of a change, applied after it is durable.
bool ApplyInfoStep(const std::string& folder, const format::InfoStep& step);
std::string InFolder(const std::string& folder, const std::string& name);

class Journal {
public:
    struct Paths {
        std::string files[3];  // categories, media, clients
        std::string infoFolder;
    };

    // The journal's path for a media file's path: beside it.
    static std::string PathBeside(const std::string& mediaFile);

    // Opens the journal for the only writer of the files: nullptr when
    // another opener holds it or it cannot be made. Complete frames left by
    // a crash are replayed into `paths` first, and temporary info files no
    // frame completed are removed. `replayFailed` tells when the journal
    // exists for this opener but could not be read, replayed or started
    // afresh: the files may then be behind, and must not be written. An
    // open that fails leaves the journal file as it was.
    static std::unique_ptr<Journal> Open(const std::string& path, const Paths& paths, bool* replayFailed);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // A change queued for a flush; shared by the waiting caller and the
    // journal until the flush that holds it ends.
    struct Queued;
    using Ticket = std::shared_ptr<Queued>;

    // Collects a change with `collect` and queues it for the next flush.
    // The caller holds the change lock under which every change's body
    // runs, so the change builds on every change queued before it. `undo`
    // puts back the change's memory should its flush fail. False when the
    // change failed before joining (nothing of it written; the caller undoes
    // its memory, then calls UndoFailed). `*ticket` is null when nothing is
    // left to wait for (the change was made durable already).
    bool Queue(const std::function<void(CollectedChange&)>& collect, std::function<void()> undo,
               Ticket* ticket);
    // Waits, without the change lock, for the flush that holds `ticket`'s
    // change (leading one when none is under way): true once the change is
    // durable, false when it failed (the caller then calls UndoFailed).
    // A leader first lets join its flush the changes of the other threads
    // that are making one (see Writer), waiting a fraction of a millisecond
    // for them at most: a flush costs about the same for several changes as
    // for one, and a change that misses it waits for a whole flush more.
    bool AwaitDurable(const Ticket& ticket);

    // Counts its thread as making a change for as long as it lives: made
    // before the change lock is taken, gone when the change is answered.
    class Writer {
    public:
        explicit Writer(Journal* journal);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

    private:
        Journal* journal_;
    };
    // Undoes the memory of every change whose flush failed, or that was
    // queued behind one that did, newest first; then changes may join
    // again. The caller holds the change lock. Does nothing when no change
    // failed.
    void UndoFailed();
    // Waits until every queued change is durable and applied to the main
    // files and the info folder (leading flushes as needed); the caller
    // holds the change lock, so that no change joins meanwhile. False when
    // a flush failed.
    bool Settle();

    // For tests only: `hook` runs on a flush's leader, without the journal's
    // lock, before the group of `changes` changes is written. Set it while
    // no change runs; nullptr removes it.
    using FlushHook = void (*)(size_t changes);
    static void SetBeforeFlushForTesting(FlushHook hook);
    // For tests: how many changes wait for a flush, in the queue or in the
    // flush under way.
    size_t WaitingForTesting();
    // For tests: how many threads are making a change (Writer).
    size_t WritersForTesting() const { return writers_.load(); }
    // For tests: the longest a leader waits for other threads' changes;
    // zero restores the default.
    static void SetGatherTimeForTesting(std::chrono::microseconds time);

    // Flushes the main files and the info folder and empties the journal;
    // under the journal's lock, with nothing queued or in flight.
    bool Checkpoint();
    // A checkpoint, then the journal file goes. When the main files could
    // not be brought up to date the journal stays for the next open.
    void Close();

    const std::string& path() const { return path_; }

    // The space a journal keeps allocated for its frames. Tests make it
    // small so that a short workload starts the journal afresh many times.
    static uint64_t SpaceBytes();
    static void SetSpaceForTesting(uint64_t bytes);  // 0: the default

private:
    Journal() = default;
    // Replays what a crash left and starts the journal afresh.
    bool Recover();
    // Writes a header with `salt` and starts the frames after it.
    bool Reset(uint32_t salt);
    bool ReplayOwnFrames();
    // Zeroes the magic of the frame at the tail, durably; false when that failed.
    bool SpoilFailedFrame();
    // Where an info step of a change renames from (a put) and what it names.
    struct InfoPaths {
        std::string temp;  // empty for a removal
        std::string target;
    };
    static bool ApplyInfoPaths(const InfoPaths& paths);
    // Applies the durable changes of a flush's group to the main files and
    // the info folder, in their order: false when anything failed.
    bool ApplyGroup(const std::deque<Ticket>& group);
    // Flushes everything queued as one group, as its leader: the lock is let
    // go while the frames are written and flushed.
    void FlushQueued(std::unique_lock<std::mutex>& guard);
    // Waits until nothing is queued or in flight, leading flushes as needed:
    // false when a flush failed (failedGroup_ then holds its changes).
    bool Drain(std::unique_lock<std::mutex>& guard);

    std::mutex lock_;
    std::condition_variable flushEnded_;
    // Changes waiting for the next flush, in the journal's order.
    std::deque<Ticket> queue_;
    // Threads making a change (Writer), and leaders waiting for their
    // changes to join the queue (woken by joined_, under lock_).
    std::atomic<size_t> writers_{0};
    std::atomic<int> gathering_{0};
    std::condition_variable joined_;
    // Set while a leader writes and flushes the group in inFlight_, which it
    // alone touches meanwhile. Kept as members so that moving a group
    // allocates nothing.
    bool flushing_ = false;
    std::deque<Ticket> inFlight_;
    // Changes whose flush failed and those queued behind them, each in the
    // journal's order, until UndoFailed undoes their memory. Moved here
    // whole, without allocating: a failure must not fail to be recorded.
    std::deque<Ticket> failedGroup_;
    std::deque<Ticket> failedBehind_;
    // Where the next queued frame goes, and its sequence number less one:
    // past every frame queued or in flight.
    uint64_t queuedTail_ = format::kJournalHeaderBytes;
    uint32_t queuedSequence_ = 0;
    std::string path_;
    Paths paths_;
    std::unique_ptr<platform::File> file_;
    uint32_t salt_ = 0;
    uint32_t sequence_ = 0;
    uint64_t tail_ = format::kJournalHeaderBytes;
    uint64_t capacity_ = 0;
    // Where the frames must reach before the main files' changed bytes are
    // next sent on their way (see FlushQueued).
    uint64_t writebackMark_ = 0;
    // Set when a durable change could not be applied to the main files: the
    // journal then keeps its frames until they are.
    bool behind_ = false;
    // Set while a new header may not be durable: a reset must succeed
    // before any frame is written.
    bool needsReset_ = false;
    // Set when a frame's write failed and so did spoiling it.
    bool spoilPending_ = false;
    bool closed_ = false;
    // Set once the open finished: the frames found then are in the main
    // files, and a checkpoint may remove the journal at close.
    bool ready_ = false;
    // Set when the open read the journal and found no frame in it.
    bool foundNoFrames_ = false;
    JournalTarget* targets_[3] = {nullptr, nullptr, nullptr};
};

// Commits a change without a journal: the writes go straight to the files,
// each touched file is flushed, then the info steps follow. Used by a store
// that writes without holding the journal.
bool CommitWithoutJournal(const std::function<void(CollectedChange&)>& collect);

}  // namespace mvdb
