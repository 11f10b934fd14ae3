// The object behind an MVDB_HANDLE: the duplication mutex that admits one
// open database at a time, the shared account, and the three stores.
#pragma once

#include <memory>
#include <string>

#include "catalogue/catalogue.h"
#include "category/category_database.h"
#include "client/client_database.h"
#include "media/media_database.h"
#include "mvdb.h"
#include "platform/platform.h"
#include "storage/database_marker.h"
#include "storage/journal.h"
#include "storage/shared_account.h"
#include "storage/transaction.h"

struct MvdbDatabase_ {};

namespace mvdb {

class DatabaseHandle : public MvdbDatabase_ {
public:
    // Builds a handle and its stores; nullptr when another handle is open
    // or the handle cannot be built.
    static std::unique_ptr<DatabaseHandle> Open();
    virtual ~DatabaseHandle();

    SharedAccount& account() { return *account_; }
    CategoryDatabase& categories() { return *categories_; }
    MediaDatabase& media() { return *media_; }
    ClientDatabase& clients() { return *clients_; }
    // The rules that span stores; every change of categories or media.
    Catalogue& catalogue() { return *catalogue_; }
    const platform::CodePage& codePage() const { return *codePage_; }

    // Sets the shared account and writes it into the three headers (only
    // the headers) as one change: 0 or MVDB_ERR_WRITE, the account then
    // unchanged.
    int32_t SetAccount(const DBAccount& account);

    // The journal every change of this handle commits through; nullptr when
    // this opener does not write the files.
    Journal* journal() { return journal_.get(); }

    // Runs `body(*this)` as one change: under the change lock, in one
    // transaction that joins the journal's queue before the lock goes. So
    // no change comes between another's body and its place in the journal:
    // none publishes, undoes or overwrites another's records. The flush
    // that makes it durable is waited for without the lock, so changes from
    // several threads share one. `body`'s result once the change is durable,
    // or MVDB_ERR_WRITE when it did not become durable (memory is then as it
    // was, and so for every change queued behind it). A body that throws
    // leaves memory as it was; the exception goes on.
    //
    // With `dropWhenRefused`, a negative result drops the change whole
    // instead of committing what the body did before it refused.
    template <typename Body>
    int32_t Change(Body&& body, bool dropWhenRefused = false) MVDB_EXCLUDES(changeLock_) {
        int32_t result = 0;
        // Counted from before the lock to the answer: a flush about to
        // start lets this change join it rather than wait for the next.
        const Journal::Writer writer(journal_.get());
        Journal::Ticket queued;
        {
            platform::CriticalSectionGuard one(changeLock_);
            // No body builds on changes whose flush failed.
            if (journal_) journal_->UndoFailed();
            Transaction change(journal_.get(), true, true);
            result = body(*this);
            // The transaction's destructor undoes an uncommitted change.
            if (dropWhenRefused && result < 0) return result;
            if (const int32_t submitted = change.Submit(); submitted != 0) return submitted;
            queued = change.TakeQueued();
        }
        if (queued && !journal_->AwaitDurable(queued)) {
            platform::CriticalSectionGuard one(changeLock_);
            journal_->UndoFailed();
            return MVDB_ERR_WRITE;
        }
        return result;
    }

private:
    DatabaseHandle() = default;
    // Opens the journal and replays what a crash left in it; false when
    // frames could not be replayed (the handle must not open then).
    bool OpenJournal();
    // Files the items of categories that are gone (the category file was
    // started afresh) into the Root or their nearest live ancestor, before
    // any new category can take their ids.
    void RefileItemsOfLostCategories();

    // The first lock of the order (catalogue/catalogue.h): every change of
    // the handle holds it from its first check until it joins the journal's
    // queue, and again to undo changes whose flush failed.
    platform::CriticalSection changeLock_;
    std::unique_ptr<platform::NamedMarker> duplicationMutex_;
    std::unique_ptr<platform::CodePage> codePage_;
    std::unique_ptr<SharedAccount> account_;
    std::unique_ptr<Journal> journal_;
    std::unique_ptr<MediaDatabase> media_;
    std::unique_ptr<ClientDatabase> clients_;
    std::unique_ptr<CategoryDatabase> categories_;
    std::unique_ptr<Catalogue> catalogue_;
    std::string serverHostName_;
};

// The open handles of this process, so that a value that names none (NULL,
// MVDB_INVALID_HANDLE from a failed open, a handle already closed) is told
// apart before anything is read through it.
void RegisterOpenHandle(DatabaseHandle* handle);
// Forgets a handle; true when it was open (and is now closed to callers).
bool UnregisterOpenHandle(DatabaseHandle* handle);

// The open handle behind a caller's value; nullptr for any value that names
// no open handle of this process.
DatabaseHandle* FromHandle(MVDB_HANDLE handle);

}  // namespace mvdb
