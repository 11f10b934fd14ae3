// What every command shares: the global options, the code page, where the
// database lives, and opening it through the library.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/database_view.h"
#include "cli/locations.h"
#include "cli/machine_settings.h"
#include "cli/text_codec.h"
#include "mvdb.h"

namespace mvdb::cli {

// Exit statuses: 1 when the library refused or `check` found damage, 2 for
// a wrong command line or a file that cannot be read.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUnusable = 2;

// A command that cannot do what was asked; main prints the message.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, int exitCode = kExitFailure)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// Thrown when standard output's reader has gone: main ends the command
// quietly (kExitReaderGone).
struct OutputGone {};
// Thrown when standard output cannot take more (a full disk, say): main
// leaves the message to the final check of the output, which says it once.
struct OutputFailed {};
// Called as output is written record by record: stops the command when
// standard output cannot take more (OutputGone or OutputFailed), instead of
// reading on.
void CheckOutput();

struct GlobalOptions {
    std::string dataDir;
    bool dataDirGiven = false;  // --data-dir appeared, even with an empty value
    bool create = false;        // --create: a missing database in --data-dir may be made
    bool json = false;
    bool readOnly = false;  // --readonly: refuse any command that would change the database
};

class PrivateRegistry;

// An open handle, closed when the object goes. While it is open no other
// program can open the database.
class OpenDatabase {
public:
    // `leftovers` go after the handle is closed (a copy's folder, say).
    OpenDatabase(MVDB_HANDLE handle, std::unique_ptr<PrivateRegistry> registry,
                 std::shared_ptr<void> leftovers = nullptr);
    ~OpenDatabase();
    OpenDatabase(const OpenDatabase&) = delete;
    OpenDatabase& operator=(const OpenDatabase&) = delete;

    MVDB_HANDLE get() const { return handle_; }
    // Closes the handle early but keeps the settings that point at the
    // database (--data-dir), for a command that opens it another way.
    void CloseHandle();

private:
    std::shared_ptr<void> leftovers_;  // declared first: destroyed last
    MVDB_HANDLE handle_;
    std::unique_ptr<PrivateRegistry> registry_;
};

class CommandContext {
public:
    explicit CommandContext(const GlobalOptions& options);
    ~CommandContext();

    bool json() const { return options_.json; }
    const TextCodec& codec() const { return *codec_; }
    // The registry as the library will see it, --data-dir applied.
    const MachineSettings& settings();
    DatabaseLocations locations();

    // The database's files as the journal makes them, for a command that
    // only reads: nothing is opened for writing, created, locked or
    // removed, and a program that holds the database goes on undisturbed.
    // Throws ToolError when no database is configured, when none of its
    // files exists, or when a file the library would replace is damaged.
    std::unique_ptr<DatabaseView> ReadDatabase();
    // Throws ToolError when --readonly was given: for commands that change
    // the database.
    void RefuseIfReadOnly(const std::string& command) const;
    // Throws ToolError, naming what is missing, when neither --data-dir nor
    // the registry's Folder key says where the database is: the library
    // would otherwise make one in the current folder.
    void RequireConfiguredLocation();

    // Opens the database; throws ToolError when another program has it
    // open, when the lock folder cannot be used, and when --data-dir names a
    // folder without a database (unless --create or AllowCreating()).
    std::unique_ptr<OpenDatabase> Open();
    // As Open, for a command that changes the database: first makes sure
    // the files and their folders can be written, since the library would
    // otherwise keep the change in memory only.
    std::unique_ptr<OpenDatabase> OpenForChange();
    // Tries to open; nullptr when another program has the database open.
    std::unique_ptr<OpenDatabase> TryOpen();
    // Throws the ToolError that says another program has the database open.
    [[noreturn]] static void ThrowOpenElsewhere();
    // For `init`: a --data-dir folder without a database gets a new one.
    void AllowCreating() { options_.create = true; }

    // A command-line text in the database's code page; throws ToolError
    // naming `what` when the code page cannot hold it.
    std::string DatabaseText(const std::string& argument, const std::string& what) const;
    // Prints one line of UTF-8 text on standard output.
    void PrintLine(const std::string& utf8) const;

private:
    // Throws ToolError when none of the three files exists and creating
    // was not asked for.
    void RequireDatabaseOrCreate();
    void RefuseDamagedFiles();

    GlobalOptions options_;
    std::unique_ptr<TextCodec> codec_;
    std::optional<MachineSettings> settings_;
    std::string dataFolder_;  // absolute; empty without --data-dir
};

}  // namespace mvdb::cli
