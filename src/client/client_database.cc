/*
 * Opens the client catalogue. The constructor resolves the path, claims the writer role, opens the
 * file (creating its folder chain when needed), and loads the records. Load hands LoadRecords a
 * check that tests only the stored password length. On a wrong magic or a damaged account block,
 * it keeps the damaged file aside and rewrites the file under the lock.
 */
#include "client/client_database.h"

#include "check/header_rules.h"
#include "storage/folder_chain.h"
#include "storage/storage_paths.h"

namespace mvdb {

namespace {

constexpr FileTraits kClientFile{format::kClientFormat.fileName, format::kClientFormat.fileRecordSize,
                                 "Marovale Client Database", "Marovale FileAccess Client"};
// Only the writer of a file ever writes it, whole rewrites included.
constexpr StorePolicy kClientPolicy{MVDB_ERR_INVALID, MVDB_ERR_INVALID};

// The client file's block is only checked, never adopted: a length the
// password field cannot have marks it damaged.
bool ClientAccountIsSound(const DBAccount& block) {
    return check::PasswordLengthIsSound(block.passwordLength);
}

}  // namespace

ClientDatabase::ClientDatabase(SharedAccount& account, const platform::CodePage& codePage)
    : Store(account, kClientFile, kClientPolicy), codePage_(codePage), nameIndex_(codePage) {
    // Set before the load, so the name index sees every record as it is read or changed.
    records_.SetObserver(&nameIndex_);
    ResolveCataloguePath(format::kClientFormat, &path_);
    ClaimWriterAndOpen([this] { CreateFolderChain(path_, 0, codePage_); });
    Load();
    FinishLoading();
}

int32_t ClientDatabase::Load() {
    DBAccount ownBlock{};
    int32_t count = 0;
    int32_t read = 0;
    switch (LoadRecords(&ownBlock, &count, &read, ClientAccountIsSound)) {
        case HeaderState::kNotOpen:
            return -1;
        case HeaderState::kUnreadable:
            return MVDB_ERR_SHORT_READ;
        case HeaderState::kWrongMagic:
            KeepDamagedFileAside();
            LockAndSaveAll();
            // A wrong magic returns 0 after the rewrite, while a damaged account block reports
            // MVDB_ERR_BAD_ACCOUNT.
            return 0;
        case HeaderState::kDamagedAccount:
            KeepDamagedFileAside();
            LockAndSaveAll();
            return MVDB_ERR_BAD_ACCOUNT;
        case HeaderState::kSound:
            break;
    }
    return 0;
}

void ClientDatabase::Clear() {
    platform::CriticalSectionGuard guard(storeLock_);
    // A refused clear leaves the file alone; a successful one rewrites it whole while the store
    // lock is held.
    if (!records_.Clear()) {
        RefuseChange();
        return;
    }
    SaveAll();
}

}  // namespace mvdb
