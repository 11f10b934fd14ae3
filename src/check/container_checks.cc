// The container that all three files share: magic, account block, count.
#include <cstdio>
#include <cstring>

#include "check/check_steps.h"
#include "check/header_rules.h"

namespace mvdb::check {

// strnlen stops at the field's size, so a field with no NUL uses all its bytes. fieldText converts
// the bytes when it is set; otherwise they are used raw.
std::string QuotedField(const FieldText& fieldText, const char* field, size_t size) {
    // Appended piece by piece: GCC 12 misreads "x" + string + "x" (-Wrestrict).
    const std::string_view bytes(field, strnlen(field, size));
    std::string quoted = "\"";
    quoted += fieldText ? fieldText(bytes) : std::string(bytes);
    quoted += '"';
    return quoted;
}

void ForEachRecord(const CheckStep& step, const std::function<void(uint64_t, const char*)>& visit) {
    const uint32_t recordSize = step.traits.fileRecordSize;
    // A bar is shown only when a progress sink is set and the file is at least progressMinBytes
    // long; its total is the same record count that VisitRecords reads.
    CheckProgress* progress =
        step.progress != nullptr && step.file.size() >= step.progressMinBytes ? step.progress : nullptr;
    if (progress) progress->Begin("checking " + step.file.path(), RecordsToRead(step.file, recordSize));
    uint64_t visited = 0;
    const bool whole = VisitRecords(
        step.file, recordSize,
        [&](uint64_t position, const char* bytes) {
            visit(position, bytes);
            // One past the last position visited, so a failed block is reported at the first
            // record not visited. A failure in the second block of 512 gives record 512.
            visited = position + 1;
        },
        [&](uint64_t done) {
            if (progress) progress->Advance(done);
        });
    if (progress) progress->End();
    if (!whole) step.Report(visited, "unreadable records", "the records from here on cannot be read");
}

// Uppercase digits; 16 bytes holds "0x", all eight digits of a 32-bit value and the NUL.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Only a bad magic, a cut account block or a missing count return false. A name without a NUL, an
// unsound password length and a bad count are reported, but the records can still be read. A
// negative count then reads no records, and an oversized one reads only the whole records present.
bool CheckContainer(const CheckStep& step) {
    const CatalogueFile& file = step.file;
    if (!file.magicIsValid()) {
        step.Report(
            std::nullopt, "wrong magic",
            file.size() < kMagicBytes
                ? "the file is too short (" + std::to_string(file.size()) + " bytes) to hold the magic"
                : "the file does not start with the magic \"" + std::string(kFileMagic) +
                      "\"; the library would start this catalogue afresh");
        return false;
    }
    if (file.accountBytesHeld() < kAccountBytes) {
        step.Report(std::nullopt, "cut account block",
                    "the account block is cut short: " + std::to_string(file.accountBytesHeld()) + " of " +
                        std::to_string(kAccountBytes) + " bytes");
        return false;
    }
    const DBAccount& account = file.storedAccount();
    if (strnlen(account.userName, sizeof account.userName) == sizeof account.userName) {
        step.Report(std::nullopt, "account user name", "the account's user name has no terminating NUL");
    }
    if (!PasswordLengthIsSound(account.passwordLength)) {
        step.Report(
            std::nullopt, "account password length",
            "the account's password length " + std::to_string(account.passwordLength) +
                " lies outside 0 to " + std::to_string(kLongestStoredPassword) +
                (step.traits.kind == Catalogue::kClient ? "; the library would empty this file" : ""));
    }
    if (!file.count()) {
        step.Report(std::nullopt, "missing count", "the file ends before the record count");
        return false;
    }
    const int32_t count = *file.count();
    // Measured in this catalogue's record size: a count of 100 over 98 whole records is reported,
    // and RecordsToRead still reads only the 98.
    const uint64_t held = file.RecordsHeld(step.traits.fileRecordSize);
    if (count < 0) {
        step.Report(std::nullopt, "negative count",
                    "the record count is negative (" + std::to_string(count) + ")");
    } else if (static_cast<uint64_t>(count) > held) {
        step.Report(std::nullopt, "count beyond the file",
                    "the count says " + std::to_string(count) + " records, but the file holds only " +
                        std::to_string(held) + " whole records of " +
                        std::to_string(step.traits.fileRecordSize) + " bytes");
    }
    return true;
}

}  // namespace mvdb::check
