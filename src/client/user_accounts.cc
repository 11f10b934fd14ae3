// User accounts: client records named "global\<user>" that carry a
// scrambled password and a user level (the layout in format/user_record.h).
#include <cstring>

#include "client/client_database.h"
#include "format/container.h"
#include "format/user_record.h"
#include "storage/account.h"
#include "storage/fixed_string.h"

namespace mvdb {

int32_t ClientDatabase::AddUser(const DBAccount* account) {
    if (account == nullptr) return MVDB_ERR_INVALID;
    ClientInfo record;
    // BuildUserRecord packs the account into a client record under the user prefix. A record that
    // cannot be built answers out of range.
    if (!format::BuildUserRecord(*account, &record)) return MVDB_ERR_OUT_OF_RANGE;
    return AddOfKind(&record, Kind::kUser);
}

int32_t ClientDatabase::DeleteUser(int32_t index) { return DeleteOfKind(index, Kind::kUser); }

int32_t ClientDatabase::ModifyUser(int32_t index, const DBAccount* account) {
    ClientInfo stored;
    // The index is checked before the account pointer, so a non-user index answers out of range
    // even with a null account.
    if (!records_.Get(index, &stored) || !format::IsUserRecord(stored)) return MVDB_ERR_OUT_OF_RANGE;
    if (account == nullptr) return MVDB_ERR_INVALID;
    ClientInfo record;
    if (!format::BuildUserRecord(*account, &record)) return MVDB_ERR_OUT_OF_RANGE;
    record.recordIndex = index;
    // The rebuilt record goes through the user path, which keeps the slot a user record.
    return ReplaceOfKind(index, &record, Kind::kUser);
}

int32_t ClientDatabase::ReadUserAccount(int32_t index, DBAccount* out) const {
    ClientInfo stored;
    if (!records_.Get(index, &stored) || !format::IsUserRecord(stored)) return MVDB_ERR_OUT_OF_RANGE;
    if (out == nullptr) return MVDB_ERR_INVALID;
    // Deleted users stay in the file but read as out of range.
    if (format::IsClientDeleted(stored)) return MVDB_ERR_OUT_OF_RANGE;
    *out = format::UserAccountOf(stored);
    return 0;
}

int32_t ClientDatabase::LoginUser(const char* userName, const char* password) const {
    // A match returns the user's level; every refusal returns 1.
    constexpr int32_t kRefused = 1;
    if (userName == nullptr || password == nullptr) return kRefused;
    const size_t nameLength = std::strlen(userName);
    if (nameLength > format::kMaxUserNameBytes) return kRefused;
    // wanted starts zeroed, so the prefix and the copied name are followed by NULs.
    char wanted[sizeof(ClientInfo::clientName)] = {};
    std::memcpy(wanted, format::kUserPrefix, format::kUserPrefixBytes);
    std::memcpy(wanted + format::kUserPrefixBytes, userName, nameLength);
    const int32_t index = FindLiveUser(wanted);
    DBAccount account;
    if (index < 0 || ReadUserAccount(index, &account) != 0) return kRefused;
    // A stored length the password field cannot hold is a damaged record.
    if (account.passwordLength < 0 || account.passwordLength > kMaxPasswordBytes) return kRefused;
    // The password is unscrambled only after the length check. The plain text is then compared
    // byte for byte, case included.
    UnscrambleAccount(&account);
    if (std::strcmp(account.password, password) != 0) return kRefused;
    return account.userLevel;
}

int32_t ClientDatabase::CollectUsers(int32_t slot) {
    // Fills the slot with the index of every live user record, in the order ForEach visits them.
    // An invalid slot number answers out of range.
    if (!ResultSlots<int32_t>::ValidSlot(slot)) return MVDB_ERR_OUT_OF_RANGE;
    return slots_.Rebuild(slot, [&](std::vector<int32_t>& entries) {
        records_.ForEach([&](int32_t i, const ClientInfo& r) {
            if (format::IsUserRecord(r) && !format::IsClientDeleted(r)) entries.push_back(i);
        });
    });
}

int32_t ClientDatabase::GetCollectedUser(int32_t position, DBAccount* out, int32_t slot) const {
    int32_t index = 0;
    // position indexes the list from the last CollectUsers. The user is read again now, so one
    // deleted since then reads as out of range.
    if (!slots_.Get(slot, position, &index)) return MVDB_ERR_OUT_OF_RANGE;
    return ReadUserAccount(index, out);
}

}  // namespace mvdb
