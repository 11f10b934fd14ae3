// Media items brought in by a bulk import: many at once, under one hold of
// the store lock, written with large writes and counted once.
#include <algorithm>
#include <cstring>

#include "addinfo/info_files.h"
#include "media/live_channels.h"
#include "media/media_database.h"
#include "storage/fixed_string.h"

namespace mvdb {

namespace {

// Elements a streaming append stages before it writes them: about 5 MB,
// so the file takes few large writes.
constexpr size_t kStreamBatch = 4096;

}  // namespace

MediaElement MediaDatabase::ElementToAdd(const MediaInfo& info, int32_t index, int32_t now) const {
    MediaElement element{};
    element.info = info;
    PrepareToAdd(&element, index, now);
    return element;
}

void MediaDatabase::PrepareToAdd(MediaElement* element, int32_t index, int32_t now) const {
    std::memset(&element->infoArea, 0, sizeof element->infoArea);
    MediaInfo& info = element->info;
    info.recordSize = sizeof(MediaInfo);
    if (info.hostName[0] == '\0') CopyToField(info.hostName, hostName());
    info.mediaFlags = 0;
    info.updateTime = now;
    info.recordIndex = index;
    BuildLiveLocation(&info);
}

int32_t MediaDatabase::AppendImported(const std::vector<MediaInfo>& items, const std::vector<size_t>& picked,
                                      int32_t now) {
    platform::CriticalSectionGuard guard(storeLock_);
    const int32_t first = records_.Size();
    try {
        const int32_t appended = records_.AppendWith(picked.size(), [&](size_t i, MediaElement& element) {
            element = ElementToAdd(items[picked[i]], first + static_cast<int32_t>(i), now);
        });
        if (appended < 0) return RefuseChange();
    } catch (const std::bad_alloc&) {
        return MVDB_ERR_NO_RECORD;
    }
    // New items are live: the lowest deleted slot stays where it was.
    if (const int32_t rc = WriteRange(first, static_cast<int32_t>(picked.size())); rc < 0) return rc;
    return first;
}

int32_t MediaDatabase::AppendStreamed(Journal* journal, const StreamFill& fill) {
    platform::CriticalSectionGuard guard(storeLock_);
    if (!file_.IsWriter()) {
        RefuseWithoutWriter(policy_.writeWithoutWriterResult);
        return MVDB_ERR_WRITE;
    }
    if (records_.LoadFailed()) {
        RefuseChange();
        return MVDB_ERR_WRITE;
    }
    const int32_t first = records_.Size();
    // Nothing but this change writes the media file while the store lock
    // is held, and no reader looks past the committed count: the items may
    // go to the file as they come. First the journal is emptied, so that
    // no older frame replayed over them (after a failed apply) can change
    // them; an empty direct write is a checkpoint and a flush.
    bool direct = false;
    if (journal != nullptr) {
        if (committedCount_ == kUnknownCount) committedCount_ = file_.StoredCount();
        if (committedCount_ >= 0 && first >= committedCount_) {
            // A change of direct writes alone waits for every queued one,
            // then checkpoints: nothing is left to wait for.
            Journal::Ticket ticket;
            direct = journal->Queue(
                         [this](CollectedChange& out) {
                             out.WriteDirect(file_, [](JournalTarget&) { return true; });
                         },
                         {}, &ticket) &&
                     (ticket == nullptr || journal->AwaitDurable(ticket));
            if (!direct) {
                journal->UndoFailed();
                RefuseChange();
                return MVDB_ERR_WRITE;
            }
        }
    }
    int32_t appended = 0;
    try {
        // The one buffer of the stream: items are read into it and written
        // from it. Written straight to the file, they stay there, as a
        // loaded catalogue's records do, until something reads them (the
        // array reads them back a block at a time); only the items that fill
        // the array's last block are copied into memory. Otherwise each
        // batch is copied into the array.
        std::vector<MediaElement> staging(kStreamBatch);
        const auto readBack = [this](uint8_t* dest, size_t from, size_t n) {
            return file_.ReadRecords(from, n, dest);
        };
        size_t inMemory = direct ? records_.RoomInLastBlock() : 0;
        for (;;) {
            const size_t room = inMemory > 0 ? inMemory : staging.size();
            size_t filled = 0;
            const int32_t rc = fill(staging.data(), room, first + appended, &filled);
            if (rc < 0) return rc;
            if (filled > 0) {
                const MediaElement* batch = staging.data();
                const uint64_t offset =
                    kRecordsOffset + static_cast<uint64_t>(first + appended) * sizeof(MediaElement);
                if (direct && !file_.ApplyWrite(offset, reinterpret_cast<const uint8_t*>(batch),
                                                filled * sizeof(MediaElement))) {
                    RefuseChange();
                    return MVDB_ERR_WRITE;
                }
                // The disk starts on them while the next batch is read, so
                // the one flush at the commit waits for little more than
                // the last batch.
                if (direct) file_.StartWriteback(offset, filled * sizeof(MediaElement));
                const bool kept = direct && inMemory == 0
                                      ? records_.AppendInFile(filled, readBack)
                                      : records_.AppendWith(filled, [batch](size_t i, MediaElement& e) {
                                            e = batch[i];
                                        }) >= 0;
                if (!kept) {
                    RefuseChange();
                    return MVDB_ERR_WRITE;
                }
                inMemory -= std::min(inMemory, filled);
                appended += static_cast<int32_t>(filled);
            }
            if (rc == kStreamEnd) break;
        }
    } catch (const std::bad_alloc&) {
        return MVDB_ERR_NO_RECORD;
    }
    if (appended == 0) return first;
    if (!direct) {
        if (const int32_t rc = WriteRange(first, appended); rc < 0) return rc;
        return first;
    }
    // The items are in the file: the commit flushes it (an empty direct
    // write), then its frame raises the count.
    const int32_t rc = Transaction::Within([this, first](Transaction& change) {
        change.Touch(this, kRangeKeyBase - first, [this](CollectedChange& out) {
            out.WriteDirect(file_, [](JournalTarget&) { return true; });
        });
        TouchCount(change);
    });
    return rc < 0 ? rc : first;
}

bool MediaDatabase::PutImportedPiece(MediaElement* element, int32_t index, int32_t number, int32_t type,
                                     const void* data, size_t size) {
    Transaction* change = Transaction::Current();
    if (change == nullptr || !ValidInfoNumber(number) || size > static_cast<size_t>(INT32_MAX)) return false;
    if (!PutInfoFile(*change, infoFolder_, index, number, data, static_cast<int32_t>(size))) return false;
    SwitchToFileMode(element->infoArea);
    element->infoArea.files.descriptors[number].infoSize = static_cast<int32_t>(size);
    element->infoArea.files.descriptors[number].infoType = type;
    return true;
}

int32_t MediaDatabase::SweepForImport() {
    platform::CriticalSectionGuard guard(storeLock_);
    return SweepInfoFolder();
}

int32_t MediaDatabase::ReplaceAllImported(std::vector<MediaElement> elements, bool sweep) {
    platform::CriticalSectionGuard guard(storeLock_);
    // The former items' info files would otherwise belong to the new items
    // in their slots.
    if (sweep) SweepInfoFolder();
    try {
        if (!records_.Replace(std::move(elements))) return RefuseChange();
    } catch (const std::bad_alloc&) {
        return MVDB_ERR_NO_RECORD;
    }
    noDeletedBelow_ = 0;
    return SaveAll();
}

}  // namespace mvdb
