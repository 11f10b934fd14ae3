/*
 * Gives every command the same context: the global options, machine settings read once, the
 * database locations derived from them, and the ways to reach the database. Commands that only
 * read call ReadDatabase, which checks the location, that the files exist and that none is
 * damaged, then builds a DatabaseView without opening the library. Commands that change the
 * database call OpenForChange, which adds the damage and write-access checks before Open and
 * TryOpen call the library. On POSIX a --data-dir folder is made absolute, and a PrivateRegistry
 * built from the settings lives in the OpenDatabase for as long as the handle does. CheckOutput
 * turns a failed standard output into one of two exception types.
 */
#include "commands/command_context.h"

#include <filesystem>
#include <iostream>
#include <utility>

#include "cli/load_check.h"
#include "cli/lock_folder.h"
#include "cli/terminal.h"
#include "cli/write_access.h"
#include "format/configuration.h"
#include "format/info_area.h"

#if !defined(_WIN32)
#include <stdlib.h>

#include "cli/private_registry.h"
#endif

namespace mvdb::cli {

namespace {

// The library keeps paths in buffers of 260 bytes; a longer one would send
// it to its fallback folder instead of the one asked for.
constexpr size_t kLongestPath = format::kPathBufferBytes - 1;

}  // namespace

// Does nothing while cout is good; once it has failed, whether the reader is gone decides between
// the quiet OutputGone and OutputFailed.
void CheckOutput() {
    if (std::cout.good()) return;
    if (OutputReaderGone()) throw OutputGone{};
    throw OutputFailed{};
}

#if defined(_WIN32)
// Only the POSIX build writes registry files.
class PrivateRegistry {};
#endif

OpenDatabase::OpenDatabase(MVDB_HANDLE handle, std::unique_ptr<PrivateRegistry> registry,
                           std::shared_ptr<void> leftovers)
    : leftovers_(std::move(leftovers)), handle_(handle), registry_(std::move(registry)) {}

// The handle is closed in the destructor body, before any member goes, so the registry and then
// the leftovers outlive the open handle.
OpenDatabase::~OpenDatabase() { CloseHandle(); }

// Can be called more than once: after the first call handle_ holds MVDB_INVALID_HANDLE, so a
// second call and the destructor do nothing.
void OpenDatabase::CloseHandle() {
    if (handle_ != MVDB_INVALID_HANDLE) CloseMVDB(handle_);
    handle_ = MVDB_INVALID_HANDLE;
}

CommandContext::CommandContext(const GlobalOptions& options)
    : options_(options), codec_(std::make_unique<TextCodec>(DatabaseCodePage())) {
    // Without --data-dir, dataFolder_ stays empty, and every later method takes the registry's
    // locations.
    if (options_.dataDir.empty()) return;
#if defined(_WIN32)
    std::cerr << "mvdb: --data-dir is not used on Windows, where the tool never writes the registry; the "
                 "registry gives the locations\n";
#else
    // For example "data/" given in /home/x becomes "/home/x/data/" and then loses its trailing
    // '/'; the size check keeps the root "/" as it is.
    dataFolder_ = std::filesystem::absolute(options_.dataDir).lexically_normal().string();
    if (dataFolder_.size() > 1 && dataFolder_.back() == '/') dataFolder_.pop_back();
    // The category file's full path is measured against kLongestPath, one byte less than the
    // library's path buffer, which keeps room for the terminating zero.
    const std::string longest = dataFolder_ + "/" + format::kCategoryFormat.fileName;
    if (longest.size() > kLongestPath) {
        throw ToolError("the folder path " + dataFolder_ +
                            " is too long for the database (its files' paths must fit " +
                            std::to_string(kLongestPath) + " bytes)",
                        kExitUnusable);
    }
#endif
}

CommandContext::~CommandContext() = default;

// Read on first use and cached; with --data-dir the registry's values are replaced by the ones for
// that folder, so every caller sees the same settings.
const MachineSettings& CommandContext::settings() {
    if (!settings_) {
        settings_ = ReadMachineSettings();
        if (!dataFolder_.empty()) settings_ = DataFolderSettings(dataFolder_, *settings_);
    }
    return *settings_;
}

// Worked out again on each call, from the cached settings and the executable's path.
DatabaseLocations CommandContext::locations() { return ResolveLocations(settings(), ExecutablePath()); }

std::unique_ptr<DatabaseView> CommandContext::ReadDatabase() {
    RequireConfiguredLocation();
    const DatabaseLocations where = locations();
    // One existing file is enough; an error from exists counts as the file not existing.
    bool any = false;
    for (const std::string& file : {where.categoryFile, where.mediaFile, where.clientFile}) {
        std::error_code error;
        any = any || std::filesystem::exists(file, error);
    }
    // --create asks for a new database where there is none: the library
    // makes it, and then it is read like any other.
    if (!any && options_.create) Open();
    // Throws here, since none of the files exists; with --create the files were made just above,
    // and RequireDatabaseOrCreate returns.
    if (!any) RequireDatabaseOrCreate();
    RefuseDamagedFiles();
    return std::make_unique<DatabaseView>(where);
}

void CommandContext::RefuseIfReadOnly(const std::string& command) const {
    if (options_.readOnly)
        throw ToolError("`" + command + "` changes the database, and --readonly was given", kExitUnusable);
}

// An empty --data-dir is refused first. With a data folder, only a path that exists and is not a
// folder is refused: a missing folder passes, since TryOpen can make it. Otherwise the registry's
// Folder value must be set.
void CommandContext::RequireConfiguredLocation() {
    if (options_.dataDirGiven && options_.dataDir.empty())
        throw ToolError("--data-dir was given an empty folder name", kExitUnusable);
    if (!dataFolder_.empty()) {
        std::error_code error;
        if (std::filesystem::exists(dataFolder_, error) &&
            !std::filesystem::is_directory(dataFolder_, error)) {
            throw ToolError("--data-dir " + options_.dataDir + ": " + dataFolder_ + " is not a folder",
                            kExitUnusable);
        }
        return;
    }
    if (settings().folder) return;
#if defined(_WIN32)
    // The tool never writes the registry: the server's setup does.
    throw ToolError("no database is configured: the registry has no key HKEY_LOCAL_MACHINE\\" +
                        std::string(kFolderKeyPath) + "; its values " +
                        format::kCategoryFormat.registryValue + ", " + format::kMediaFormat.registryValue +
                        ", " + format::kClientFormat.registryValue + " and " + format::kInfoFolderValue +
                        " name the files and the info folder (then `mvdb init` makes a new database there)",
                    kExitUnusable);
#else
    throw ToolError("no database is configured: " + settings().source +
                        ", so there is no Folder key; give --data-dir DIR (and `mvdb --data-dir DIR init` to "
                        "make a new database there)",
                    kExitUnusable);
#endif
}

std::unique_ptr<OpenDatabase> CommandContext::TryOpen() {
    RequireConfiguredLocation();
    // Runs before the folder is made below, so without --create a --data-dir folder that does not
    // exist is refused rather than created.
    RequireDatabaseOrCreate();
    std::unique_ptr<PrivateRegistry> registry;
#if !defined(_WIN32)
    // POSIX only: the folder and its parents are made before the PrivateRegistry is built from
    // settings() that point into it.
    if (!dataFolder_.empty()) {
        std::error_code error;
        std::filesystem::create_directories(dataFolder_, error);
        if (error) throw ToolError("cannot create the folder " + dataFolder_ + ": " + error.message());
        try {
            registry = std::make_unique<PrivateRegistry>(settings());
        } catch (const std::runtime_error& failure) {
            throw ToolError(failure.what());
        }
    }
#endif
    const MVDB_HANDLE handle = OpenMVDB();
    // Both the invalid value and a null handle count as a refusal.
    if (handle == MVDB_INVALID_HANDLE || handle == nullptr) {
        // Refused: another program, or a lock folder this user cannot use.
        if (const std::optional<std::string> problem = LockFolderProblem()) throw ToolError(*problem);
        return nullptr;
    }
    return std::make_unique<OpenDatabase>(handle, std::move(registry));
}

// Passes as soon as any one of the three files exists, or when creating was asked for.
void CommandContext::RequireDatabaseOrCreate() {
    if (options_.create) return;
    const DatabaseLocations where = locations();
    for (const std::string& file : {where.categoryFile, where.mediaFile, where.clientFile}) {
        std::error_code error;
        if (std::filesystem::exists(file, error)) return;
    }
    if (dataFolder_.empty()) {
        throw ToolError("there is no database at " + codec_->NativeToUtf8(where.categoryFile) + ", " +
                            codec_->NativeToUtf8(where.mediaFile) + " and " +
                            codec_->NativeToUtf8(where.clientFile) + " (from " +
                            codec_->NativeToUtf8(where.origin) + "); add --create to make one there",
                        kExitUnusable);
    }
    // Three cases are told apart for --data-dir: the folder exists but holds no database, the path
    // is something other than a folder, or nothing is there.
    std::error_code error;
    const bool folderExists = std::filesystem::is_directory(dataFolder_, error);
    const bool somethingElse = !folderExists && std::filesystem::exists(dataFolder_, error);
    throw ToolError((folderExists    ? "there is no database in " + dataFolder_
                     : somethingElse ? dataFolder_ + " is not a folder"
                                     : "the folder " + dataFolder_ + " does not exist") +
                        "; to make a new database there, run `mvdb --data-dir " + options_.dataDir +
                        " init` or add --create",
                    kExitUnusable);
}

std::unique_ptr<OpenDatabase> CommandContext::OpenForChange() {
    // A change would open the database, and the open would replace a damaged
    // file: changes are refused like reads.
    RefuseDamagedFiles();
    const DatabaseLocations where = locations();
    // When the files cannot be written, TryOpen tells whether another program holds them. If it
    // succeeds, its temporary OpenDatabase closes the handle at once and the write-access problem
    // is reported.
    if (const std::optional<std::string> problem =
            WriteAccessProblem({where.categoryFile, where.mediaFile, where.clientFile}, {where.infoFolder})) {
        // Where another program holds the files (on Windows it keeps others
        // from opening them for update), that is the reason to give.
        if (TryOpen() == nullptr) ThrowOpenElsewhere();
        throw ToolError(*problem + "; nothing was changed");
    }
    return Open();
}

std::unique_ptr<OpenDatabase> CommandContext::Open() {
    std::unique_ptr<OpenDatabase> database = TryOpen();
    if (!database) ThrowOpenElsewhere();
    return database;
}

void CommandContext::ThrowOpenElsewhere() {
    throw ToolError(
        "the database is open in another program (only one program at a time may open it); close that "
        "program, or use `mvdb dump` and `mvdb check`, which only read the files");
}

void CommandContext::RefuseDamagedFiles() {
    const DatabaseLocations where = locations();
    const std::pair<const std::string*, Catalogue> files[] = {{&where.categoryFile, Catalogue::kCategory},
                                                              {&where.mediaFile, Catalogue::kMedia},
                                                              {&where.clientFile, Catalogue::kClient}};
    // Files are tried in the order category, media, client, and the first one the library would
    // replace stops the command with status 2.
    for (const auto& [path, kind] : files) {
        if (const std::optional<std::string> why = WhyFileWouldBeReplaced(*path, kind)) {
            const std::string file = codec_->NativeToUtf8(*path);
            throw ToolError("the " + std::string(TraitsOf(kind).name) + " file " + file +
                                " cannot be loaded: " + *why + ". Opening the database would keep it as " +
                                file +
                                ".damaged-<UTC date and time> and put a fresh file in its place, so this "
                                "command does not open it; run `mvdb check` to see what is wrong",
                            kExitUnusable);
        }
    }
}

std::string CommandContext::DatabaseText(const std::string& argument, const std::string& what) const {
    // The argument goes from the native encoding to UTF-8 and then to the database's code page; an
    // empty result means some character has no place in that code page.
    const std::optional<std::string> text = codec_->FromUtf8(codec_->NativeToUtf8(argument));
    if (!text) {
        throw ToolError("the " + what + " \"" + codec_->NativeToUtf8(argument) +
                            "\" cannot be written in code page " + std::to_string(codec_->codePage()),
                        kExitUnusable);
    }
    return *text;
}

void CommandContext::PrintLine(const std::string& utf8) const {
    // The text stays UTF-8 until it is printed and is converted for the display only here.
    std::cout << codec_->Utf8ToDisplay(utf8) << '\n';
}

}  // namespace mvdb::cli
