/*
 * Turns what a caller can see of an open database into one text, and what the file checker finds
 * in a closed one into another, so tests can compare states by string equality. Digest writes the
 * account, then each category, media record with its pieces, client and user, one line per record
 * and each with the return code of the call that read it.
 */
#include "crash/database_state.h"

#include <functional>
#include <sstream>

#include "check/file_checker.h"

namespace mvdb::test {

std::string Bytes(size_t n, char seed) {
    std::string bytes(n, '\0');
    // Byte i is seed plus 7·i, wrapping within char: seed 'a' (97) gives 97, 104, 111, and so on.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

std::string Digest(MVDB_HANDLE db) {
    std::ostringstream out;
    DBAccount account{};
    out << "account " << GetDBAccount(db, &account) << account.userName << "/" << account.password << "\n";
    const int32_t categories = GetCategoryCount(db);
    out << "categories " << categories << "\n";
    for (int32_t p = 0; p < categories; ++p) {
        CategoryInfo c{};
        const int32_t rc = GetCategoryInfo(db, p, &c);
        // The return code is written even when the read fails, so an unreadable record never
        // digests like a readable one.
        out << p << ":" << rc;
        if (rc == 0)
            out << ":" << c.categoryId << ":" << c.categoryName << ":" << c.parentId << ":" << c.accessFlags;
        out << "\n";
    }
    const int32_t media = GetMediaCount(db);
    out << "media " << media << "\n";
    for (int32_t i = 0; i < media; ++i) {
        MediaInfo m{};
        const int32_t rc = GetMediaInfo(db, i, &m);
        out << i << ":" << rc;
        if (rc != 0) {
            out << "\n";
            continue;
        }
        // Zeroed so that two states with the same content digest alike whatever time each change
        // ran.
        m.updateTime = 0;
        out << ":" << m.title << ":" << m.location << ":" << m.categoryId << ":" << m.mediaFlags << ":"
            << m.propertyA << ":" << CheckAddInfo(db, i);
        for (int32_t n = 0; n < 8; ++n) {
            int32_t size = 0;
            int32_t type = 0;
            const int32_t typeRc = GetAddInfoType(db, i, n, &size, &type);
            // Only piece slots 0 to 7 are looked at; missing or empty pieces add nothing.
            if (typeRc != 0 || size <= 0) continue;
            // The hash covers the whole buffer, the extra zero byte included.
            std::string bytes(static_cast<size_t>(size) + 1, '\0');
            const int32_t got = GetAddInfo(db, i, n, bytes.data());
            out << " piece" << n << "(" << size << "," << type << "," << got << ","
                << std::hash<std::string>()(bytes) << ")";
        }
        out << "\n";
    }
    const int32_t clients = GetClientCount(db);
    out << "clients " << clients << "\n";
    for (int32_t i = 0; i < clients; ++i) {
        ClientInfo c{};
        const int32_t rc = GetClientInfo(db, i, &c);
        out << i << ":" << rc;
        if (rc == 0) out << ":" << c.clientName << ":" << c.clientFlags;
        out << "\n";
    }
    // The result of CheckUser with 0 is taken as the number of users to list.
    const int32_t users = CheckUser(db, 0);
    out << "users " << users << "\n";
    for (int32_t i = 0; i < users; ++i) {
        DBAccount u{};
        out << GetCheckedUser(db, i, &u, 0) << ":" << u.userName << ":" << u.userLevel << "\n";
    }
    return out.str();
}

std::string CheckFindings(const std::vector<std::string>& files, const std::string& infoFolder) {
    check::CheckOptions options;
    options.files = files;
    options.infoFolder = infoFolder;
    const check::CheckReport report = check::CheckFiles(options);
    std::string findings;
    // Findings and each file's error both become lines; an empty result means the check found
    // nothing.
    for (const check::Finding& f : report.findings) findings += f.file + ": " + f.message + "\n";
    for (const check::CheckedFile& f : report.files) {
        if (!f.error.empty()) findings += f.path + ": " + f.error + "\n";
    }
    return findings;
}

}  // namespace mvdb::test
