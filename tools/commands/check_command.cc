// `mvdb check [FILE...]`: looks for damage in the database files without
// opening the database, so it also works while the server runs.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "cli/file_checker.h"
#include "cli/progress_bar.h"
#include "cli/record_json.h"
#include "commands/commands.h"

namespace mvdb::cli {

namespace {

using nlohmann::json;

// How often a check reads the database again when a writer changed it
// meanwhile, before it gives up.
constexpr int kReadAttempts = 200;

// Parsed options: empty `files` means the three configured files, an empty `type` forces no
// catalogue, and an empty `infoDir` keeps the configured or default info folder.
struct CheckCommandOptions {
    std::vector<std::string> files;
    std::string type;
    std::string infoDir;
};

// An unreadable file outranks findings: a report with both exits 2 (kExitUnusable), findings alone
// exit 1, and a report with neither exits 0.
int ExitStatus(const CheckReport& report) {
    if (report.AnyUnreadable()) return kExitUnusable;
    return report.findings.empty() ? 0 : kExitFailure;
}

// In JSON mode one object is printed, holding an entry per file, the findings, and "sound", which
// is true only when ExitStatus would return 0. In text mode it prints each file's error, then each
// finding as "file: record N: message" (or "file: message" when it has no record), then one
// summary line.
void PrintReport(CommandContext& context, const CheckReport& report) {
    const TextCodec& codec = context.codec();
    if (context.json()) {
        json files = json::array();
        for (const CheckedFile& file : report.files) {
            files.push_back(
                {{"path", codec.NativeToUtf8(file.path)},
                 {"catalogue", file.kind ? json(TraitsOf(*file.kind).name) : json(nullptr)},
                 {"records", file.records},
                 {"error", file.error.empty() ? json(nullptr) : json(codec.NativeToUtf8(file.error))}});
        }
        json findings = json::array();
        for (const Finding& finding : report.findings) {
            findings.push_back({{"file", codec.NativeToUtf8(finding.file)},
                                {"record", finding.record ? json(*finding.record) : json(nullptr)},
                                {"message", finding.message}});
        }
        PrintJson({{"files", files}, {"findings", findings}, {"sound", ExitStatus(report) == 0}});
        return;
    }
    for (const CheckedFile& file : report.files) {
        if (!file.error.empty()) context.PrintLine(codec.NativeToUtf8(file.error));
    }
    for (const Finding& finding : report.findings) {
        context.PrintLine(codec.NativeToUtf8(finding.file) + ": " +
                          (finding.record ? "record " + std::to_string(*finding.record) + ": " : "") +
                          finding.message);
    }
    // Files with a non-empty error count as unreadable; records are summed over every file,
    // unreadable ones included.
    size_t unreadable = 0;
    uint64_t records = 0;
    for (const CheckedFile& file : report.files) {
        unreadable += !file.error.empty();
        records += file.records;
    }
    // Adds an "s" unless n is 1: counted(0, "file") gives "0 files" and counted(1, "record") gives
    // "1 record".
    auto counted = [](uint64_t n, const std::string& noun) {
        return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
    };
    std::string summary =
        "checked " + counted(report.files.size(), "file") + ", " + counted(records, "record") + ": ";
    // For example "checked 3 files, 1200 records: sound", or with two findings and one unreadable
    // file "checked 3 files, 1200 records: 2 findings, 1 not readable".
    if (report.findings.empty() && unreadable == 0) {
        summary += "sound";
    } else {
        summary += counted(report.findings.size(), "finding");
        if (unreadable > 0) summary += ", " + std::to_string(unreadable) + " not readable";
    }
    context.PrintLine(summary);
}

int RunCheck(CommandContext& context, const CheckCommandOptions& options) {
    CheckOptions check;
    if (!options.type.empty()) {
        // A name that is not a catalogue gives no kind, and the command line is refused with
        // status 2.
        check.forcedKind = CatalogueNamed(options.type);
        if (!check.forcedKind) throw ToolError("--type takes category, client or media", kExitUnusable);
    }
    // Without FILE arguments the database's location must be configured; the three files are taken
    // in the order categories, media, clients.
    if (options.files.empty()) {
        context.RequireConfiguredLocation();
        const DatabaseLocations where = context.locations();
        check.files = {where.categoryFile, where.mediaFile, where.clientFile};
        check.infoFolder = where.infoFolder;
    } else {
        check.files = options.files;
    }
    // --info-dir wins over both the configured folder and the default, whether or not files were
    // named.
    if (!options.infoDir.empty()) check.infoFolder = options.infoDir;
    check.progress = ProgressStream();
    check.progressMinBytes = kProgressMinBytes;

    CheckReport report;
    // Named files are checked as they lie on disk, with no snapshot; only the configured database
    // is read through the journal.
    if (!options.files.empty()) {
        report = CheckFiles(check, context.codec());
    } else {
        // The configured database as the journal makes it. A writer may
        // change it while it is read; a check that saw the journal change
        // under it reads again, so that one consistent state is judged and
        // a live writer's work never reads as damage.
        const DatabaseLocations where = context.locations();
        ReadSnapshot::Paths paths;
        paths.files[0] = where.categoryFile;
        paths.files[1] = where.mediaFile;
        paths.files[2] = where.clientFile;
        paths.infoFolder = where.infoFolder;
        // The files are read whole, the journal after them: one state the
        // database had, unless the writer started its journal afresh while
        // they were read (then they are read again).
        bool settled = false;
        for (int attempt = 0; attempt < kReadAttempts && !settled; ++attempt) {
            // The wait grows by one millisecond per attempt and stops growing at 20 ms: attempts 1
            // to 20 wait 1 to 20 ms (210 ms in all), and attempts 21 to 199 wait 20 ms each (3580
            // ms), so all the retries together wait about 3.8 s.
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20)));
            // No snapshot means the read did not settle on one state; the loop tries again.
            const std::unique_ptr<ReadSnapshot> snapshot = ReadSnapshot::OpenWhole(paths, 1);
            if (!snapshot) continue;
            // The check reads through the snapshot only while the unique_ptr keeps it alive; the
            // pointer is cleared again before the snapshot is destroyed at the end of the
            // iteration.
            check.snapshot = snapshot.get();
            report = CheckFiles(check, context.codec());
            check.snapshot = nullptr;
            settled = true;
        }
        // When every attempt has failed there is no report to judge, so the command ends with
        // status 2.
        if (!settled) {
            throw ToolError("the database changed while it was read, " + std::to_string(kReadAttempts) +
                                " times over; run `mvdb check` again when it is quieter",
                            kExitUnusable);
        }
    }
    PrintReport(context, report);
    return ExitStatus(report);
}

}  // namespace

Command AddCheckCommand(CLI::App& app) {
    // The options are shared with the run callback, so the values CLI11 parses into them outlive
    // this function.
    auto options = std::make_shared<CheckCommandOptions>();
    CLI::App* command = app.add_subcommand("check",
                                           "Check database files for damage without opening the database "
                                           "(default: the configured files). Exits 0 "
                                           "when sound, 1 with findings, 2 when a file cannot be read");
    command->add_option("FILE", options->files,
                        "Files to check; the categories are checked first, and media "
                        "items against the category file among them");
    command
        ->add_option("--type", options->type, "Take every file for this catalogue: category, client or media")
        ->type_name("KIND");
    command
        ->add_option(
            "--info-dir", options->infoDir,
            "The folder of the info files (default: the configured one, or Info beside the media file)")
        ->type_name("DIR");
    return {command, [options](CommandContext& context) { return RunCheck(context, *options); }};
}

}  // namespace mvdb::cli
