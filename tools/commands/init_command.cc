// `mvdb init`: resets the whole database to what a new one holds.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/record_json.h"
#include "cli/terminal.h"
#include "commands/commands.h"

namespace mvdb::cli {

namespace {

struct InitOptions {
    bool yes = false;
};

// Asks for the word yes on standard error before a reset. When standard input is no terminal it
// throws at once instead of waiting for an answer, so scripts must pass --yes. Any other answer,
// or the end of input, throws "nothing was changed", and RunInit stops before it opens the
// database.
void Confirm(CommandContext& context) {
    if (!IsTerminal(StandardStream::kInput)) {
        throw ToolError("init deletes everything in the database; confirm with --yes", kExitUnusable);
    }
    const DatabaseLocations where = context.locations();
    std::cerr << context.codec().Utf8ToDisplay(
                     "This deletes every category, media item, client, user and info file of "
                     "the database in " +
                     context.codec().NativeToUtf8(where.categoryFile) + " and beside it.\n")
              << "Type yes to go on: " << std::flush;
    const std::optional<std::string> answer = ReadInputLine();
    if (!answer || *answer != "yes") throw ToolError("nothing was changed");
}

// True when any of the database's files is there: only then has init
// anything to delete, and asks first.
bool DatabaseExists(CommandContext& context) {
    const DatabaseLocations where = context.locations();
    std::error_code error;
    // Only these three files are tested. The error_code overload of exists returns false instead
    // of throwing, so a path that cannot be examined counts as absent.
    for (const std::string& file : {where.categoryFile, where.mediaFile, where.clientFile}) {
        if (std::filesystem::exists(std::filesystem::path(file), error)) return true;
    }
    return false;
}

int RunInit(CommandContext& context, const InitOptions& options) {
    // Called before OpenForChange so that init can make a database where none exists yet, even
    // without --create.
    context.AllowCreating();
    // Asked before anything is opened, so that a refusal leaves no file behind.
    if (!options.yes && DatabaseExists(context)) Confirm(context);
    const std::unique_ptr<OpenDatabase> database = context.OpenForChange();
    const MVDB_HANDLE db = database->get();
    if (const int32_t result = InitializeDB(db); result != MVDB_OK) {
        throw ToolError("the database could not be reset (result " + std::to_string(result) + ")");
    }
    // Read back after InitializeDB, so the message reports what the reset left behind rather than
    // what was there before.
    const int32_t categories = GetCategoryCount(db);
    const int32_t media = GetMediaCount(db);
    if (context.json()) {
        PrintJson({{"categories", categories}, {"media", media}});
    } else {
        context.PrintLine("the database is reset: " + std::to_string(categories) + " categories, " +
                          std::to_string(media) + " media items (the live inputs), no clients and no users");
    }
    return 0;
}

}  // namespace

Command AddInitCommand(CLI::App& app) {
    // Shared so that the parser fills options->yes and the run callback reads the same object
    // after this function has returned.
    auto options = std::make_shared<InitOptions>();
    CLI::App* command = app.add_subcommand(
        "init", "Reset the database to the default categories and live inputs, deleting the rest");
    command->add_flag("--yes", options->yes, "Do not ask for confirmation");
    return {command, [options](CommandContext& context) { return RunInit(context, *options); }};
}

}  // namespace mvdb::cli
