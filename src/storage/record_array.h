// The in-memory array of one catalogue. Every access goes through a short
// inner lock, so readers that the store lets run beside an append or a
// rebuild never see storage that has moved or been freed. The inner lock is
// never held while anything else is taken: it is the innermost lock (the
// whole order is written down in catalogue/catalogue.h).
//
// Every change remembers how to undo itself with the transaction open on
// the thread, so a change whose commit fails leaves memory as it was.
//
// The records live in blocks of kBlockRecords that never move once filled:
// an add never copies the whole catalogue to grow it (a 100,000-item array
// would otherwise be copied, and held twice, on the add that outgrows it).
//
// A loaded catalogue may leave its blocks in the file (LoadLazily): each is
// read the first time any access reaches it, under the inner lock, so an
// open reads only the header and a point read pays for one block at most.
// The file must then keep those records as they were until they are read:
// only the file's writer, whose own changes always read a record before
// they replace it, loads this way. A block that cannot be read stays in the
// file and is tried again by the next access: meanwhile its records answer
// as unreadable (Fetch), scans pass over them, and no change of the store
// is written (LoadFailed).
//
// Scans (ForEach, FindFirst, Snapshot, CopyRange) take the inner lock for at
// most kScanChunk records at a time and let go of it between chunks, so a
// point read beside a scan of the whole catalogue waits for one chunk at
// most, never for the scan. A record changed while a scan runs is seen
// either as it was or as it became; a scan that must not see changes runs
// under its store's lock, which every change holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/thread_annotations.h"
#include "storage/transaction.h"

namespace mvdb {

template <typename Record, typename SlotEntry>
class Store;

// Told of every change of a record array, under the array's inner lock, so
// that what it derives from the records (the name indexes) stays current.
// It must take no lock but its own.
template <typename Record>
class RecordObserver {
public:
    // All the records of the array, read under its inner lock.
    class Records {
    public:
        virtual size_t size() const = 0;
        virtual const Record& operator[](size_t index) const = 0;

    protected:
        ~Records() = default;
    };

    virtual ~RecordObserver() = default;
    // Record `index` was stored, changed or appended.
    virtual void Changed(int32_t index, const Record& record) = 0;
    // The array now holds exactly these records.
    virtual void Reset(const Records& records) = 0;
};

template <typename Record>
class RecordArray {
public:
    // Records visited per hold of the inner lock in a scan.
    static constexpr size_t kScanChunk = 256;
    // Records per block of storage: a power of two, a multiple of the scan
    // chunk.
    static constexpr size_t kBlockRecords = 1024;

    // Reads `n` records from record `first` on into `dest`; answers how many
    // it read.
    using Loader = std::function<size_t(uint8_t* dest, size_t first, size_t n)>;

    // Set once, before the array is filled.
    void SetObserver(RecordObserver<Record>* observer) { observer_ = observer; }

    // Brings the observer up to date with the records when a load left it
    // behind; a lookup that asks the observer calls this first. The first
    // lookup after a load therefore derives from the whole array once,
    // under the inner lock, as the load would have.
    void RefreshObserver() const {
        platform::CriticalSectionGuard guard(lock_);
        if (observerStale_) ResetObserver();
    }

    int32_t Size() const {
        platform::CriticalSectionGuard guard(lock_);
        return static_cast<int32_t>(size_);
    }

    bool InRange(int32_t index) const { return index >= 0 && index < Size(); }

    enum class Fetched { kFound, kAbsent, kUnreadable };

    // Copies record `index` out: kAbsent when it does not exist, kUnreadable
    // when its block is still in the file and could not be read now.
    Fetched Fetch(int32_t index, Record* out) const {
        platform::CriticalSectionGuard guard(lock_);
        if (index < 0 || static_cast<size_t>(index) >= size_) return Fetched::kAbsent;
        const Record* record = Find(static_cast<size_t>(index));
        if (record == nullptr) return Fetched::kUnreadable;
        *out = *record;
        return Fetched::kFound;
    }

    // Copies record `index` out; false when it does not exist or cannot be read.
    bool Get(int32_t index, Record* out) const { return Fetch(index, out) == Fetched::kFound; }

    bool Set(int32_t index, const Record& record) {
        return Update(index, [&record](Record& stored) { stored = record; });
    }

    // pred(const Record&) on record `index` under the inner lock, without a
    // copy; false when the record does not exist.
    template <typename Pred>
    bool Test(int32_t index, Pred&& pred) const {
        platform::CriticalSectionGuard guard(lock_);
        if (index < 0 || static_cast<size_t>(index) >= size_) return false;
        const Record* record = Find(static_cast<size_t>(index));
        return record != nullptr && pred(*record);
    }

    // Changes record `index` in place with fn(Record&); false when absent
    // or unreadable. fn runs under the inner lock: quick, no I/O, no call
    // into the array.
    template <typename Fn>
    bool Update(int32_t index, Fn&& fn) {
        platform::CriticalSectionGuard guard(lock_);
        if (index < 0 || static_cast<size_t>(index) >= size_) return false;
        Record* record = Find(static_cast<size_t>(index));
        if (record == nullptr) return false;
        RememberRecord(index, *record);
        fn(*record);
        TellObserver(index, *record);
        return true;
    }

    // Appends a record and returns its index; -1 when the last block is
    // still in the file and cannot be read.
    int32_t Append(const Record& record) {
        platform::CriticalSectionGuard guard(lock_);
        Block* block = BlockWithRoom();
        if (block == nullptr) return -1;
        RememberSize();
        block->push_back(record);
        const auto index = static_cast<int32_t>(size_++);
        TellObserver(index, record);
        return index;
    }

    // Appends n records that fill(i, Record&) writes in place (i counts
    // from 0; the record starts uninitialised) and returns the index of the
    // first: what a bulk import stores, without a copy of the batch, an
    // undo per record, or an index update per record (the observer rebuilds
    // once at the end). The records are filled a chunk at a time under the
    // inner lock, so a point read waits for one chunk at most.
    //
    // -1 when the last block is still in the file and cannot be read: then
    // nothing was appended.
    template <typename Fill>
    int32_t AppendWith(size_t n, Fill&& fill) {
        size_t first;
        {
            platform::CriticalSectionGuard guard(lock_);
            if (BlockWithRoom() == nullptr) return -1;
            RememberSize();
            first = size_;
        }
        for (size_t done = 0; done < n;) {
            platform::CriticalSectionGuard guard(lock_);
            // Only the first block can be in the file; it was read above.
            Block& block = *BlockWithRoom();
            const size_t old = block.size();
            const size_t k = std::min({n - done, kBlockRecords - old, kScanChunk * 4});
            block.resize(old + k);
            for (size_t i = 0; i < k; ++i) fill(done + i, block[old + i]);
            size_ += k;
            done += k;
        }
        // The observer derives from the whole array at its next refresh.
        platform::CriticalSectionGuard guard(lock_);
        if (observer_) observerStale_ = true;
        return static_cast<int32_t>(first);
    }

    // Appends up to n records whose bytes fill(dest, first, k) writes
    // straight into the array, k records at a time: `first` counts the
    // records this call asked for before. fill returns how many it wrote;
    // fewer than k ends the call. Returns the number appended.
    template <typename Fill>
    size_t AppendRaw(size_t n, Fill&& fill) {
        platform::CriticalSectionGuard guard(lock_);
        RememberSize();
        size_t done = 0;
        while (done < n) {
            Block* room = BlockWithRoom();
            if (room == nullptr) break;
            Block& block = *room;
            const size_t old = block.size();
            const size_t k = std::min(n - done, kBlockRecords - old);
            block.resize(old + k);
            const size_t filled = std::min(k, fill(reinterpret_cast<uint8_t*>(block.data() + old), done, k));
            block.resize(old + filled);
            size_ += filled;
            done += filled;
            if (filled < k) break;
        }
        DropEmptyLastBlock();
        // What a load reads is indexed when it is first looked up, not here:
        // opening a large catalogue costs no more than reading it.
        if (observer_) observerStale_ = true;
        return done;
    }

    // Makes the empty array hold n records that `load` reads a block at a
    // time, the first time an access reaches each block. `load` is called
    // under the inner lock and must take no lock of the array's; it is
    // dropped once every block is read. A block `load` cannot read whole
    // stays in the file, to be tried again by the next access.
    void LoadLazily(size_t n, Loader load) {
        platform::CriticalSectionGuard guard(lock_);
        if (size_ != 0 || n == 0) return;
        const size_t blocks = (n + kBlockRecords - 1) / kBlockRecords;
        blocks_.resize(blocks);
        unread_.assign(blocks, true);
        failed_.assign(blocks, false);
        unreadCount_ = blocks;
        loader_ = std::move(load);
        size_ = n;
        if (observer_) observerStale_ = true;
    }

    // Appends n records that the file already holds at their positions:
    // they stay in the file, as LoadLazily leaves a loaded catalogue's, and
    // `load` (which reads records by their index in the array, as
    // LoadLazily's does) brings each block in at its first access. What a
    // streaming import appends after writing the records itself: no copy
    // into memory, which may never need them. The array's last block must
    // be full (or the array empty), so that blocks keep their places in
    // the file; false (nothing appended) when it is not. The same undo and
    // rules as LoadLazily's: only the writer of the file appends this way.
    bool AppendInFile(size_t n, Loader load) {
        platform::CriticalSectionGuard guard(lock_);
        if (n == 0) return true;
        if (size_ % kBlockRecords != 0) return false;
        // Everything that may run out of memory comes first, while nothing
        // has changed; what follows stays within the room made here.
        const size_t blocks = (n + kBlockRecords - 1) / kBlockRecords;
        const size_t total = blocks_.size() + blocks;
        blocks_.reserve(total);
        unread_.reserve(total);
        failed_.reserve(total);
        RememberSize();
        if (unreadCount_ == 0) {
            unread_.assign(blocks_.size(), false);
            failed_.assign(blocks_.size(), false);
        }
        blocks_.resize(total);
        unread_.resize(total, true);
        failed_.resize(total, false);
        unreadCount_ += blocks;
        loader_ = std::move(load);
        size_ += n;
        if (observer_) observerStale_ = true;
        return true;
    }

    // The number of records to append in memory before the last block is
    // full and AppendInFile may follow.
    size_t RoomInLastBlock() const {
        platform::CriticalSectionGuard guard(lock_);
        return (kBlockRecords - size_ % kBlockRecords) % kBlockRecords;
    }

    // True while a block that could not be read is still in the file (each
    // such block is tried again first): the array then misses records the
    // file holds, and none of its changes may be written over the file.
    bool LoadFailed() const {
        platform::CriticalSectionGuard guard(lock_);
        if (failedReads_ == 0) return false;
        for (size_t b = 0; b < unread_.size() && failedReads_ != 0; ++b) {
            if (unread_[b]) LoadedBlock(b);
        }
        return failedReads_ != 0;
    }

    // Makes the array hold exactly `records`; false (nothing changed) when
    // a block of the former records could not be read from the file.
    bool Replace(std::vector<Record> records) {
        platform::CriticalSectionGuard guard(lock_);
        // The former records go into the undo whole, never half in the file.
        if (!LoadAll()) return false;
        if (Transaction::Current() != nullptr) {
            // The former blocks move into the undo: no copy of a large array.
            // The undo is registered before they move, for registering may
            // run out of memory: the records must still be here then.
            auto former = std::make_shared<std::pair<Blocks, size_t>>();
            RememberUndo([this, former] {
                platform::CriticalSectionGuard undoGuard(lock_);
                blocks_ = std::move(former->first);
                size_ = former->second;
                if (observer_) observerStale_ = true;
            });
            former->first = std::move(blocks_);
            former->second = size_;
        }
        blocks_ = Blocks();
        size_ = 0;
        for (size_t begin = 0; begin < records.size(); begin += kBlockRecords) {
            const size_t end = std::min(records.size(), begin + kBlockRecords);
            blocks_.emplace_back(records.begin() + static_cast<ptrdiff_t>(begin),
                                 records.begin() + static_cast<ptrdiff_t>(end));
        }
        size_ = records.size();
        if (observer_) observerStale_ = true;
        return true;
    }

    bool Clear() { return Replace({}); }

    // Calls fn(index, const Record&) for each record in order, a chunk at a
    // time under the inner lock; fn must be quick, do no I/O and not call
    // back into the array.
    template <typename Fn>
    void ForEach(Fn&& fn) const {
        FindFirst([&fn](int32_t i, const Record& r) {
            fn(i, r);
            return false;
        });
    }

    // The index of the first record from `from` on for which pred holds, or
    // -1. pred(const Record&) or pred(index, const Record&), under the same
    // rules as ForEach.
    template <typename Pred>
    int32_t FindFirst(Pred&& pred, int32_t from = 0) const {
        size_t i = from < 0 ? 0 : static_cast<size_t>(from);
        for (;;) {
            platform::CriticalSectionGuard guard(lock_);
            // A chunk never crosses a block.
            const size_t end = std::min({size_, i + kScanChunk, (i | (kBlockRecords - 1)) + 1});
            if (i >= end) return -1;
            const Block* block = LoadedBlock(i / kBlockRecords);
            if (block == nullptr) {  // unreadable now: passed over
                i = (i | (kBlockRecords - 1)) + 1;
                continue;
            }
            for (; i < end; ++i) {
                if (Holds(pred, i, (*block)[i % kBlockRecords])) return static_cast<int32_t>(i);
            }
        }
    }

    // Appends to `out`, in order, part(record) for every record for which
    // pred holds (pred as for FindFirst, under the same rules; part returns
    // a reference into the record): what a result slot keeps of each. The
    // copies go straight into `out`, whose storage a refilled slot reuses,
    // so a fill costs little more than one pass of memcpy over what it keeps.
    template <typename Pred, typename Part, typename Entry>
    void AppendWhere(Pred&& pred, Part&& part, std::vector<Entry>* out) const {
        for (size_t i = 0;;) {
            platform::CriticalSectionGuard guard(lock_);
            const size_t end = std::min({size_, i + kScanChunk, (i | (kBlockRecords - 1)) + 1});
            if (i >= end) return;
            const Block* block = LoadedBlock(i / kBlockRecords);
            if (block == nullptr) {  // unreadable now: passed over
                i = (i | (kBlockRecords - 1)) + 1;
                continue;
            }
            const Record* records = block->data() - (i - i % kBlockRecords);
            for (; i < end; ++i) {
                if (Holds(pred, i, records[i])) out->push_back(part(records[i]));
            }
        }
    }

    // Copies up to `max` records from index `from` on into `out` (replacing
    // its content) under one hold of the inner lock; returns how many. The
    // copy ends early at a block that cannot be read.
    size_t CopyRange(int32_t from, size_t max, std::vector<Record>* out) const {
        platform::CriticalSectionGuard guard(lock_);
        const size_t begin = from < 0 ? 0 : static_cast<size_t>(from);
        const size_t end = begin >= size_ ? begin : std::min(size_, begin + max);
        out->clear();
        out->reserve(end - begin);
        for (size_t i = begin; i < end;) {
            const Block* block = LoadedBlock(i / kBlockRecords);
            if (block == nullptr) break;
            const size_t offset = i % kBlockRecords;
            const size_t n = std::min(end - i, block->size() - offset);
            out->insert(out->end(), block->begin() + static_cast<ptrdiff_t>(offset),
                        block->begin() + static_cast<ptrdiff_t>(offset + n));
            i += n;
        }
        return out->size();
    }

    // A copy of the whole array, taken a chunk at a time; false when a block
    // could not be read (`all` then holds the records before it).
    bool Snapshot(std::vector<Record>* all) const {
        all->clear();
        std::vector<Record> chunk;
        while (CopyRange(static_cast<int32_t>(all->size()), kScanChunk * 4, &chunk) > 0) {
            all->insert(all->end(), chunk.begin(), chunk.end());
        }
        return static_cast<int32_t>(all->size()) >= Size();
    }

private:
    // Leaves new records uninitialised: a load writes them straight from
    // the file, so zeroing them first would only cost a pass over memory.
    template <typename T>
    struct DefaultInitAllocator : std::allocator<T> {
        template <typename U>
        struct rebind {
            using other = DefaultInitAllocator<U>;
        };
        template <typename U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <typename U, typename... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };

    // Every block but the last holds exactly kBlockRecords records.
    using Block = std::vector<Record, DefaultInitAllocator<Record>>;
    using Blocks = std::vector<Block>;

    // The whole array for an observer, under the inner lock.
    class View final : public RecordObserver<Record>::Records {
    public:
        explicit View(const RecordArray& array) : array_(array) {}
        // Made and used only under the array's inner lock.
        size_t size() const override MVDB_NO_THREAD_SAFETY_ANALYSIS { return array_.size_; }
        // A record that cannot be read now shows as zeros; the observer is
        // then rebuilt again at its next refresh (ResetObserver).
        const Record& operator[](size_t index) const override MVDB_NO_THREAD_SAFETY_ANALYSIS {
            static const Record kUnreadable{};
            const Record* record = array_.Find(index);
            return record != nullptr ? *record : kUnreadable;
        }

    private:
        const RecordArray& array_;
    };
    View AllRecords() const { return View(*this); }

    // The observer rebuilds from all the records; it is current again,
    // unless a block could not be read for it.
    void ResetObserver() const MVDB_REQUIRES(lock_) {
        if (observer_) observer_->Reset(AllRecords());
        observerStale_ = observer_ != nullptr && failedReads_ != 0;
    }
    // Tells the observer of a stored record. When that fails (memory), the
    // observer is rebuilt whole by the next refresh instead.
    void TellObserver(int32_t index, const Record& record) const MVDB_REQUIRES(lock_) {
        if (!observer_ || observerStale_) return;
        try {
            observer_->Changed(index, record);
        } catch (...) {
            observerStale_ = true;
        }
    }

    // Record `index` (in range), or nullptr when its block cannot be read now.
    Record* Find(size_t index) const MVDB_REQUIRES(lock_) {
        Block* block = LoadedBlock(index / kBlockRecords);
        return block != nullptr ? &(*block)[index % kBlockRecords] : nullptr;
    }

    // Block `b`, read from the file first when it is still there; nullptr
    // when that read failed (the next access tries again).
    Block* LoadedBlock(size_t b) const MVDB_REQUIRES(lock_) {
        if (unreadCount_ != 0 && unread_[b] && !ReadBlock(b)) return nullptr;
        return &blocks_[b];
    }
    bool ReadBlock(size_t b) const MVDB_REQUIRES(lock_) {
        Block& block = blocks_[b];
        const size_t first = b * kBlockRecords;
        const size_t n = std::min(kBlockRecords, size_ - first);
        // Room for a whole block, as BlockWithRoom gives: appends into the
        // last one never move it.
        if (b > 0) block.reserve(kBlockRecords);
        block.resize(n);
        const size_t got = std::min(n, loader_(reinterpret_cast<uint8_t*>(block.data()), first, n));
        if (got < n) {
            // Nothing of a block read short counts: it stays in the file.
            if (!failed_[b]) ++failedReads_;
            failed_[b] = true;
            Block().swap(block);
            return false;
        }
        if (failed_[b]) --failedReads_;
        failed_[b] = false;
        unread_[b] = false;
        if (--unreadCount_ == 0) ForgetLoader();
        return true;
    }
    // Reads every block still in the file; false when one could not be read.
    bool LoadAll() const MVDB_REQUIRES(lock_) {
        bool ok = true;
        for (size_t b = 0; unreadCount_ != 0 && b < blocks_.size(); ++b) ok = LoadedBlock(b) != nullptr && ok;
        return ok;
    }
    void ForgetLoader() const MVDB_REQUIRES(lock_) {
        unread_.clear();
        failed_.clear();
        failedReads_ = 0;
        unreadCount_ = 0;
        loader_ = nullptr;
    }

    // The last block, or a new one when it is full; nullptr when the last
    // block is still in the file and cannot be read. A block after the
    // first is allocated whole at once, so it never moves while it fills;
    // the first grows with its records, so a small catalogue stays small.
    Block* BlockWithRoom() MVDB_REQUIRES(lock_) {
        if (!blocks_.empty()) {
            Block* last = LoadedBlock(blocks_.size() - 1);
            if (last == nullptr) return nullptr;
            if (last->size() < kBlockRecords) return last;
        }
        blocks_.emplace_back();
        if (unreadCount_ != 0) {
            unread_.push_back(false);
            failed_.push_back(false);
        }
        if (blocks_.size() > 1) blocks_.back().reserve(kBlockRecords);
        return &blocks_.back();
    }
    void DropEmptyLastBlock() MVDB_REQUIRES(lock_) {
        if (!blocks_.empty() && blocks_.back().empty()) {
            blocks_.pop_back();
            if (unreadCount_ != 0) {
                unread_.pop_back();
                failed_.pop_back();
            }
        }
    }
    // Keeps the first `n` records. Only records appended since the load are
    // ever cut, so the blocks that go were read; the one that becomes last
    // is read before it shrinks.
    void Truncate(size_t n) MVDB_REQUIRES(lock_) {
        if (n >= size_) return;
        const size_t blocks = (n + kBlockRecords - 1) / kBlockRecords;
        // A block that stays whole may stay in the file; the one cut is
        // always read (an append read it).
        const bool lastStaysInFile =
            blocks > 0 && unreadCount_ != 0 && unread_[blocks - 1] && n % kBlockRecords == 0;
        if (unreadCount_ != 0) {
            for (size_t b = blocks; b < unread_.size(); ++b) {
                unreadCount_ -= unread_[b] ? 1 : 0;
                failedReads_ -= failed_[b] ? 1 : 0;
            }
            unread_.resize(blocks);
            failed_.resize(blocks);
            if (unreadCount_ == 0) ForgetLoader();
        }
        blocks_.resize(blocks);
        if (!blocks_.empty() && !lastStaysInFile)
            blocks_.back().resize(n - (blocks_.size() - 1) * kBlockRecords);
        size_ = n;
    }

    // Called under the inner lock before a change. An undo allocates
    // nothing but what telling the observer needs, and that may fail: the
    // observer is then rebuilt at its next refresh.
    void RememberRecord(int32_t index, const Record& former) MVDB_REQUIRES(lock_) {
        if (Transaction::Current() == nullptr) return;
        RememberUndo([this, index, former] {
            platform::CriticalSectionGuard guard(lock_);
            if (static_cast<size_t>(index) >= size_) return;
            // A record that was changed was read: its block is in memory.
            Record* record = Find(static_cast<size_t>(index));
            if (record == nullptr) return;
            *record = former;
            TellObserver(index, former);
        });
    }
    void RememberSize() MVDB_REQUIRES(lock_) {
        if (Transaction::Current() == nullptr) return;
        const size_t former = size_;
        RememberUndo([this, former] {
            platform::CriticalSectionGuard guard(lock_);
            if (size_ <= former) return;
            Truncate(former);
            if (observer_) observerStale_ = true;
        });
    }

    template <typename Pred>
    static bool Holds(Pred& pred, size_t i, const Record& record) {
        if constexpr (std::is_invocable_v<Pred&, int32_t, const Record&>) {
            return pred(static_cast<int32_t>(i), record);
        } else {
            return pred(record);
        }
    }

    // The store's lock is taken before this one, never after.
    template <typename, typename>
    friend class Store;
    mutable platform::CriticalSection lock_;
    // Mutable because a read may bring a block in from the file: the
    // records the array holds do not change by it.
    mutable Blocks blocks_ MVDB_GUARDED_BY(lock_);
    size_t size_ MVDB_GUARDED_BY(lock_) = 0;
    // Which blocks are still only in the file, how many, and what reads
    // them; all empty once every block is read.
    mutable std::vector<bool> unread_ MVDB_GUARDED_BY(lock_);
    mutable size_t unreadCount_ MVDB_GUARDED_BY(lock_) = 0;
    mutable Loader loader_ MVDB_GUARDED_BY(lock_);
    // Which unread blocks failed their last read, and how many.
    mutable std::vector<bool> failed_ MVDB_GUARDED_BY(lock_);
    mutable size_t failedReads_ MVDB_GUARDED_BY(lock_) = 0;
    RecordObserver<Record>* observer_ = nullptr;
    // Set when the records changed without the observer being told: it is
    // rebuilt whole by the next RefreshObserver or reset.
    mutable bool observerStale_ MVDB_GUARDED_BY(lock_) = false;
};

}  // namespace mvdb
