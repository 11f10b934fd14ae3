// `check` as the tool runs it: the library's checker (check/file_checker.h)
// with the record texts in UTF-8 and progress bars on a terminal.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "check/file_checker.h"
#include "cli/catalogue_file.h"
#include "cli/findings.h"
#include "cli/text_codec.h"
#include "storage/read_snapshot.h"

namespace mvdb::cli {

using check::CheckedFile;
using check::CheckReport;

struct CheckOptions {
    std::vector<std::string> files;
    // Every file is taken for this catalogue instead of telling it.
    std::optional<Catalogue> forcedKind;
    // Where the info files of the media items lie; nullopt: the folder
    // "Info" beside the media file when there is one, else not checked.
    std::optional<std::string> infoFolder;
    // The configured database read as the journal makes it (see
    // check::CheckOptions); nullptr: the files as they are.
    const ReadSnapshot* snapshot = nullptr;
    // Where progress bars go (nullptr: none), and from which file size on.
    std::ostream* progress = nullptr;
    uint64_t progressMinBytes = 0;
};

CheckReport CheckFiles(const CheckOptions& options, const TextCodec& codec);

}  // namespace mvdb::cli
