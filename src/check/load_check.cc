/*
 * Tells whether an open would replace a catalogue file by reading its header without a handle. It
 * applies the shared header rules: the magic, a whole account block, the password length of a
 * client file, and the count of a category file against the records it holds.
 */
#include "check/load_check.h"

#include "check/header_rules.h"

namespace mvdb::check {

std::optional<std::string> WhyFileWouldBeReplaced(const std::string& path, Catalogue kind) {
    std::optional<CatalogueFile> file;
    try {
        file.emplace(path);
    } catch (const FileError&) {
        // A file that cannot be opened here gives no answer rather than a reason.
        return std::nullopt;
    }
    // An empty file gives no answer before the magic is read.
    if (file->size() == 0) return std::nullopt;
    if (!file->magicIsValid()) return "it does not begin with the database magic";
    if (file->accountBytesHeld() < kAccountBytes) return "it ends inside its account block";
    const int32_t passwordLength = file->storedAccount().passwordLength;
    if (kind == Catalogue::kClient && !PasswordLengthIsSound(passwordLength)) {
        return "its account block is damaged (password length " + std::to_string(passwordLength) + ")";
    }
    if (kind == Catalogue::kCategory && file->count() &&
        CountPromisesMissingRecords(*file->count(), file->RecordsHeld(TraitsOf(kind).fileRecordSize))) {
        return "its record count (" + std::to_string(*file->count()) + ") promises records it does not hold";
    }
    return std::nullopt;
}

}  // namespace mvdb::check
