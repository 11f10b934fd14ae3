// `mvdb backup DEST` and `mvdb restore SRC`: a whole copy of the database
// taken while a server may hold it, and such a copy put in the database's
// place. The copying and the swap are the library's (backup/); this file
// presents them.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "backup/database_copy.h"
#include "backup/restore.h"
#include "cli/file_checker.h"
#include "cli/progress_bar.h"
#include "cli/record_json.h"
#include "cli/reg_text.h"
#include "commands/commands.h"
#include "format/configuration.h"
#include "platform/platform.h"
#include "storage/record_file.h"

namespace mvdb::cli {

namespace {

// The registry file a backup carries: it names the copy's files, so that
// MVDB_REGISTRY (or, on Windows, importing it) points the library there.
constexpr char kBackupRegistryName[] = "mvdb.reg";

// Holds the folder argument, which CLI11 fills in while it parses.
struct FolderOptions {
    std::string folder;
};

// Puts the three files in the same order, category then media then client, on both sides of a copy
// or a swap.
ReadSnapshot::Paths PathsOf(const DatabaseLocations& where) {
    ReadSnapshot::Paths paths;
    paths.files[0] = where.categoryFile;
    paths.files[1] = where.mediaFile;
    paths.files[2] = where.clientFile;
    paths.infoFolder = where.infoFolder;
    return paths;
}

std::string AbsoluteFolder(const std::string& folder) {
    std::string path = std::filesystem::absolute(folder).lexically_normal().string();
    // Drops one trailing separator but leaves a root of one character: a relative "backups/"
    // becomes absolute and then loses its final slash.
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// The database in `folder` as `--data-dir` would see it.
DatabaseLocations FolderLocations(CommandContext& context, const std::string& folder) {
    return ResolveLocations(DataFolderSettings(folder, context.settings()), std::nullopt);
}

// A bar for the bytes copied, on a terminal.
struct CopyBar {
    explicit CopyBar(const std::string& label) : label_(label) {}
    // The callback captures this, so the CopyBar must outlive the copy that reports through it.
    backup::CopyProgress Progress() {
        backup::CopyProgress progress;
        progress.advanced = [this](uint64_t done, uint64_t total) {
            // A new bar is made on the first report and whenever the reported total changes, so
            // the bar always measures against the current total.
            if (!bar_ || total != total_) {
                total_ = total;
                // The bar gets whether the total reaches kProgressMinBytes, along with the label
                // and the total.
                bar_ = std::make_unique<ProgressBar>(ProgressStream(), total >= kProgressMinBytes, label_,
                                                     total);
            }
            bar_->Update(done);
        };
        return progress;
    }
    // The bar is finished when the CopyBar goes out of scope, which the callers do before printing
    // results or errors.
    ~CopyBar() {
        if (bar_) bar_->Finish();
    }
    std::string label_;
    uint64_t total_ = 0;
    std::unique_ptr<ProgressBar> bar_;
};

int RunBackup(CommandContext& context, const FolderOptions& options) {
    context.RequireConfiguredLocation();
    const DatabaseLocations source = context.locations();
    std::error_code error;
    // The error_code overload does not throw, so a file that cannot be examined counts as missing
    // and stops the backup here.
    for (const std::string& file : {source.categoryFile, source.mediaFile, source.clientFile}) {
        if (!std::filesystem::exists(file, error))
            throw ToolError("there is no database file " + context.codec().NativeToUtf8(file) + " to back up",
                            kExitUnusable);
    }
    const std::string dest = AbsoluteFolder(options.folder);
    // An existing destination is accepted only as an empty folder, so a backup never mixes with
    // other files.
    if (std::filesystem::exists(dest, error)) {
        if (!std::filesystem::is_directory(dest, error))
            throw ToolError(dest + " exists and is not a folder", kExitUnusable);
        if (!std::filesystem::is_empty(dest, error))
            throw ToolError(dest + " is not empty; a backup goes into a new or empty folder", kExitUnusable);
    }
    // This also accepts an existing empty folder; any failure lands in error and is reported on
    // the next line.
    std::filesystem::create_directories(dest, error);
    if (error) throw ToolError("cannot create the folder " + dest + ": " + error.message());
    // The copy's file places come from the destination as --data-dir would read it, so the same
    // folder can later be opened or restored.
    const DatabaseLocations copy = FolderLocations(context, dest);

    backup::CopyResult result;
    {
        CopyBar bar("backing up to " + dest);
        result = backup::CopyDatabase(PathsOf(source), PathsOf(copy), bar.Progress());
    }
    if (!result.ok) throw ToolError("the backup failed: " + result.error);

    // The registry text is built from the same settings that placed the copy's files, so it names
    // them.
    const MachineSettings settings = DataFolderSettings(dest, context.settings());
    const std::string registry = (std::filesystem::path(dest) / kBackupRegistryName).string();
    {
        // Binary mode writes the line ends exactly as WriteRegText made them.
        std::ofstream out(registry, std::ios::binary);
        out << WriteRegText(settings.folder.value_or(RegistryValues{}), settings.hostMan);
        // A stream that failed to open or to write reports failure here, so a registry file that
        // is missing or partial is not passed over.
        if (!out.flush()) throw ToolError("cannot write " + registry);
    }

    // The copy judged by the same rules as `mvdb check`.
    CheckOptions check;
    check.files = {copy.categoryFile, copy.mediaFile, copy.clientFile};
    check.infoFolder = copy.infoFolder;
    const CheckReport report = CheckFiles(check, context.codec());
    // A copy is sound only with no findings and every file readable.
    const bool sound = report.findings.empty() && !report.AnyUnreadable();
    if (context.json()) {
        nlohmann::json findings = nlohmann::json::array();
        for (const Finding& finding : report.findings)
            findings.push_back(
                {{"file", context.codec().NativeToUtf8(finding.file)},
                 {"record", finding.record ? nlohmann::json(*finding.record) : nlohmann::json()},
                 {"message", finding.message}});
        PrintJson({{"folder", context.codec().NativeToUtf8(dest)},
                   {"bytes", result.bytes},
                   {"infoFiles", result.infoFiles},
                   {"attempts", result.attempts},
                   {"findings", findings},
                   {"sound", sound}});
    } else {
        for (const Finding& finding : report.findings) {
            context.PrintLine(context.codec().NativeToUtf8(finding.file) + ": " +
                              (finding.record ? "record " + std::to_string(*finding.record) + ": " : "") +
                              finding.message);
        }
        context.PrintLine("backed up " + std::to_string(result.bytes) + " bytes (" +
                          std::to_string(result.infoFiles) + " info files) to " +
                          context.codec().NativeToUtf8(dest) +
                          (sound ? "; the copy is sound" : "; the copy has findings"));
    }
    // Findings make the command fail, but the copy and its registry file stay in place.
    return sound ? 0 : kExitFailure;
}

int RunRestore(CommandContext& context, const FolderOptions& options) {
    context.RequireConfiguredLocation();
    const DatabaseLocations target = context.locations();
    const std::string sourceFolder = AbsoluteFolder(options.folder);
    std::error_code error;
    // A missing path or one that cannot be examined fails here as not a folder.
    if (!std::filesystem::is_directory(sourceFolder, error))
        throw ToolError(sourceFolder + " is not a folder", kExitUnusable);
    const DatabaseLocations source = FolderLocations(context, sourceFolder);
    // Comparing the media files catches the same database reached by another path; if either file
    // is missing, equivalent reports an error and returns false, and the restore goes on.
    if (std::filesystem::equivalent(source.mediaFile, target.mediaFile, error))
        throw ToolError(sourceFolder + " is the configured database itself", kExitUnusable);
    // The source must be sound: a restore never puts damage in place.
    CheckOptions check;
    check.files = {source.categoryFile, source.mediaFile, source.clientFile};
    check.infoFolder = source.infoFolder;
    const CheckReport report = CheckFiles(check, context.codec());
    // The check runs before anything of the target is touched, so a refused restore changes
    // nothing.
    if (!report.findings.empty() || report.AnyUnreadable()) {
        // The hint uses the folder as typed, so the suggested command is one the user can run as
        // written.
        throw ToolError("the database in " + sourceFolder + " is not sound (see `mvdb --data-dir " +
                            options.folder + " check`); nothing was changed",
                        kExitUnusable);
    }
    // A configured place that holds no database yet gets its folders.
    for (const std::string& file : {target.categoryFile, target.mediaFile, target.clientFile}) {
        // A bare file name has no parent path, so nothing is created for it.
        const std::filesystem::path folder = std::filesystem::path(file).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder, error);
    }
    backup::RestoreResult result;
    {
        CopyBar bar("restoring from " + sourceFolder);
        // The stamp of the current time goes into the names of the replaced files; keptStamp
        // returns it for the message.
        result = backup::RestoreDatabase(PathsOf(source), PathsOf(target), UtcStamp(platform::CurrentTime()),
                                         bar.Progress());
    }
    // An open database gets its own message, because the library has then swapped nothing.
    if (result.outcome == backup::RestoreResult::Outcome::kDatabaseOpen)
        throw ToolError(result.error + "; nothing was changed");
    if (result.outcome != backup::RestoreResult::Outcome::kRestored)
        throw ToolError("the restore failed: " + result.error);
    if (context.json()) {
        PrintJson({{"restoredFrom", context.codec().NativeToUtf8(sourceFolder)},
                   {"keptSuffix", ".before-restore-" + result.keptStamp}});
    } else {
        context.PrintLine("restored the database from " + context.codec().NativeToUtf8(sourceFolder) +
                          "; the files it replaced are kept beside them as <name>.before-restore-" +
                          result.keptStamp);
    }
    return 0;
}

}  // namespace

// The options live in a shared_ptr because CLI11 writes into options->folder during parsing, after
// this function returns; the lambda holds the pointer so the run reads the parsed value.
Command AddBackupCommand(CLI::App& app) {
    auto options = std::make_shared<FolderOptions>();
    CLI::App* command = app.add_subcommand("backup",
                                           "Copy the whole database (its three files, its info files and a "
                                           "registry file naming them) into a new "
                                           "folder, also while a server holds it; the copy is one state the "
                                           "database had, and is checked. Exits 0 "
                                           "when the copy is sound, 1 with findings");
    command->add_option("DEST", options->folder, "A folder that does not exist or is empty")->required();
    return {command, [options](CommandContext& context) { return RunBackup(context, *options); }};
}

// Built the same way as the backup command, with the shared options captured by the run callback.
Command AddRestoreCommand(CLI::App& app) {
    auto options = std::make_shared<FolderOptions>();
    CLI::App* command = app.add_subcommand(
        "restore",
        "Make the database in a folder (a backup, or any folder --data-dir accepts) the configured database, "
        "keeping the current files beside as <name>.before-restore-<UTC time>; refused while a program has "
        "the "
        "database open");
    command->add_option("SRC", options->folder, "The folder of the database to restore")->required();
    return {command, [options](CommandContext& context) { return RunRestore(context, *options); }};
}

}  // namespace mvdb::cli
