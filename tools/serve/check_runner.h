// The checker for the health page: runs what `mvdb check` runs on the
// database's files (reading them only) and keeps the last report.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/findings.h"
#include "cli/text_codec.h"
#include "serve/catalogue_reader.h"

namespace mvdb::cli {

struct CheckSummary {
    int32_t ranAt = 0;  // seconds since 1970
    size_t files = 0;
    uint64_t records = 0;
    std::vector<Finding> findings;  // file names without their folders
    std::vector<std::string> unreadable;
};

class CheckRunner {
public:
    CheckRunner(CatalogueReader& reader, const TextCodec& codec) : reader_(reader), codec_(codec) {}
    // Runs the checker unless it is running already; false then.
    bool Run();
    std::optional<CheckSummary> Last();

private:
    CatalogueReader& reader_;
    const TextCodec& codec_;
    std::mutex runMutex_;
    std::mutex lastMutex_;
    std::optional<CheckSummary> last_;
};

}  // namespace mvdb::cli
