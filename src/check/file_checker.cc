/*
 * Runs `check` over the given files in three passes. First each file is opened, through the
 * snapshot for the first three paths when there is one, and its catalogue is told. A file that
 * cannot be opened, or whose catalogue cannot be told although its magic is valid, gets an error
 * and no further checks. Next, each opened file's header is checked, then the categories, then the
 * media and clients; the media are checked against the first category table. All findings go into
 * one list, which is then sorted stably by where each file stands in the given list.
 */
#include "check/file_checker.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "check/check_steps.h"
#include "format/configuration.h"

namespace mvdb::check {

namespace {

struct OpenedFile {
    // The row of report.files that belongs to this file.
    size_t reportIndex;
    std::unique_ptr<CatalogueFile> file;
    std::optional<Catalogue> kind;
    bool recordsReadable = false;
};

// Where the library's default locations put the info files: the folder
// of that name beside the media file.
std::optional<std::string> InfoFolderBeside(const std::string& mediaFile) {
    const std::filesystem::path info =
        std::filesystem::path(mediaFile).parent_path() / format::kInfoFolderName;
    std::error_code error;
    if (std::filesystem::is_directory(info, error)) return info.string();
    return std::nullopt;
}

}  // namespace

bool CheckReport::AnyUnreadable() const {
    for (const CheckedFile& file : files) {
        if (!file.error.empty()) return true;
    }
    return false;
}

CheckReport CheckFiles(const CheckOptions& options) {
    CheckReport report;
    FindingList findings;
    std::vector<OpenedFile> opened;
    for (size_t i = 0; i < options.files.size(); ++i) {
        const std::string& path = options.files[i];
        report.files.push_back({path, std::nullopt, 0, {}});
        try {
            // With a snapshot, the first three paths are taken by order as journal files 0, 1 and
            // 2.
            auto file = options.snapshot != nullptr && i < 3
                            ? std::make_unique<CatalogueFile>(
                                  path, options.snapshot->OpenFile(static_cast<format::JournalFile>(i)))
                            : std::make_unique<CatalogueFile>(path);
            const std::optional<Catalogue> kind = file->Tell(options.forcedKind);
            report.files.back().kind = kind;
            // A file with no catalogue and no valid magic still goes on, so that the header check
            // reports the magic; its records are never read.
            if (!kind && file->magicIsValid()) {
                report.files.back().error =
                    "cannot tell which catalogue " + path + " holds; name it with --type";
                continue;
            }
            opened.push_back({report.files.size() - 1, std::move(file), kind});
        } catch (const FileError& error) {
            report.files.back().error = error.what();
        }
    }

    // The header first: records behind a damaged one are not what the
    // library would read.
    for (OpenedFile& entry : opened) {
        // When the kind is unknown, the header is checked with the category format's record size.
        const CatalogueTraits& traits = TraitsOf(entry.kind.value_or(Catalogue::kCategory));
        const CheckStep step{*entry.file,       traits,           findings,
                             options.fieldText, options.progress, options.progressMinBytes};
        // Records are read only behind a sound header whose catalogue is known.
        entry.recordsReadable = CheckContainer(step) && entry.kind.has_value();
        if (entry.recordsReadable)
            report.files[entry.reportIndex].records = RecordsToRead(*entry.file, traits.fileRecordSize);
    }

    auto stepFor = [&](OpenedFile& entry) {
        return CheckStep{*entry.file,       TraitsOf(*entry.kind), findings,
                         options.fieldText, options.progress,      options.progressMinBytes};
    };
    // The categories before the media, which are checked against them.
    std::optional<CategoryTable> categories;
    // Each category file is checked, but only the first table is kept for the media check.
    for (OpenedFile& entry : opened) {
        if (!entry.recordsReadable || entry.kind != Catalogue::kCategory) continue;
        CategoryTable table = CheckCategories(stepFor(entry));
        if (!categories) categories = std::move(table);
    }
    for (OpenedFile& entry : opened) {
        if (!entry.recordsReadable) continue;
        if (entry.kind == Catalogue::kMedia) {
            const std::optional<std::string> infoFolder =
                options.infoFolder ? options.infoFolder : InfoFolderBeside(entry.file->path());
            CheckMedia(stepFor(entry), categories ? &*categories : nullptr, infoFolder, options.snapshot);
        } else if (entry.kind == Catalogue::kClient) {
            CheckClients(stepFor(entry));
        }
    }
    // Grouped by file, in the order the files were given.
    report.findings = findings.Collect();
    // The index of the finding's file in the given list; a file not in the list sorts last.
    // Because the sort is stable, each file's findings keep the order they were reported in.
    auto fileOrder = [&](const Finding& finding) {
        return std::find(options.files.begin(), options.files.end(), finding.file) - options.files.begin();
    };
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [&](const Finding& a, const Finding& b) { return fileOrder(a) < fileOrder(b); });
    return report;
}

}  // namespace mvdb::check
