// The one definition of a sound database: looks for damage in database
// files without opening a handle or taking a lock, reading the files as they
// are on the disk or as a read snapshot shows them. `mvdb check`, backup and
// the tests all judge by it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/catalogue_file.h"
#include "check/findings.h"
#include "storage/read_snapshot.h"

namespace mvdb::check {

// A text field of a record (its bytes up to the first NUL, in the
// database's code page) as the findings show it; the caller decides the
// encoding. Empty: the bytes as they are.
using FieldText = std::function<std::string(std::string_view)>;

// How far the reading of one large file has come: a tool draws it as a bar.
class CheckProgress {
public:
    virtual ~CheckProgress() = default;
    virtual void Begin(const std::string& label, uint64_t total) = 0;
    virtual void Advance(uint64_t done) = 0;
    virtual void End() = 0;
};

struct CheckOptions {
    std::vector<std::string> files;
    // Every file is taken for this catalogue instead of telling it.
    std::optional<Catalogue> forcedKind;
    // Where the info files of the media items lie; nullopt: the folder
    // "Info" beside the media file when there is one, else not checked.
    std::optional<std::string> infoFolder;
    // The configured database read as the journal makes it: the files are
    // those of its paths (files[i] is the snapshot's file i), the info
    // files those the journal makes. nullptr: the files as they are.
    const ReadSnapshot* snapshot = nullptr;
    // Where progress goes (nullptr: nowhere), and from which file size on.
    CheckProgress* progress = nullptr;
    uint64_t progressMinBytes = 0;
    FieldText fieldText;
};

struct CheckedFile {
    std::string path;
    std::optional<Catalogue> kind;
    uint64_t records = 0;  // records checked
    std::string error;     // why the file could not be read; empty when it was
};

struct CheckReport {
    std::vector<CheckedFile> files;
    std::vector<Finding> findings;
    bool AnyUnreadable() const;
};

// Checks the files one by one, then what the files say about each other:
// the categories the media items name, the info files of the items.
CheckReport CheckFiles(const CheckOptions& options);

}  // namespace mvdb::check
