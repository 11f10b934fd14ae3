// `mvdb status`: where the database is, which host and code page, and how
// many records of each kind it holds, read from its files as the journal
// makes them. It only reads: a program that holds the database goes on.
#include <iostream>

#include "cli/record_counts.h"
#include "cli/record_json.h"
#include "cli/text_table.h"
#include "commands/commands.h"
#include "format/user_record.h"

namespace mvdb::cli {

namespace {

using nlohmann::json;

// Adds one to either the deleted or the live count of the pair, so each record is counted exactly
// once.
void Count(LiveAndDeleted* counts, bool deleted) { ++(deleted ? counts->deleted : counts->live); }

// Walks each catalogue once through the view, judging deletion by each kind's own flag. Client
// records are split into users and clients by format::IsUserRecord, so the two rows never overlap.
// A FileError thrown during a walk ends the count and is handled by RunStatus.
CatalogueCounts CountRecords(const DatabaseView& view) {
    CatalogueCounts counts;
    view.ForEachCategory([&](int32_t, const CategoryInfo& info) {
        Count(&counts.categories, (info.categoryStatus & MVDB_CATEGORY_DELETED) != 0);
    });
    view.ForEachMedia([&](int32_t, const format::MediaElement& element) {
        Count(&counts.media, (element.info.mediaFlags & MVDB_MEDIA_DELETED) != 0);
    });
    view.ForEachClient([&](int32_t, const ClientInfo& info) {
        Count(format::IsUserRecord(info) ? &counts.users : &counts.clients,
              (info.clientFlags & MVDB_CLIENT_DELETED) != 0);
    });
    counts.accountUserName = view.AccountUserName();
    return counts;
}

json CountsJson(const LiveAndDeleted& counts) { return {{"live", counts.live}, {"deleted", counts.deleted}}; }

int RunStatus(CommandContext& context) {
    // Opened outside the try below, so errors from opening the view are not turned into ToolError
    // here; only the counting's FileError is.
    const std::unique_ptr<DatabaseView> view = context.ReadDatabase();
    const DatabaseLocations& where = view->locations();
    const ReadSnapshot& journal = view->snapshot();
    const TextCodec& codec = context.codec();
    CatalogueCounts counts;
    try {
        counts = CountRecords(*view);
    } catch (const FileError& error) {
        // A file that cannot be read while counting ends the command with kExitUnusable, with the
        // message converted from the native encoding to UTF-8.
        throw ToolError(codec.NativeToUtf8(error.what()), kExitUnusable);
    }

    if (context.json()) {
        // "writer" is always false and "countsFrom" always "files", because status reads the files
        // without opening the database. "journal" is null when no journal exists.
        PrintJson(
            {{"locations",
              {{"origin", codec.NativeToUtf8(where.origin)},
               {"categoryFile", codec.NativeToUtf8(where.categoryFile)},
               {"mediaFile", codec.NativeToUtf8(where.mediaFile)},
               {"clientFile", codec.NativeToUtf8(where.clientFile)},
               {"infoFolder", codec.NativeToUtf8(where.infoFolder)}}},
             {"hostName", codec.ToUtf8(where.hostName)},
             {"codePage", codec.codePage()},
             {"accountUserName", codec.ToUtf8(counts.accountUserName)},
             {"writer", false},
             {"journal", journal.journalPresent() ? json{{"path", codec.NativeToUtf8(journal.journalPath())},
                                                         {"bytes", journal.journalBytes()},
                                                         {"pendingChanges", journal.pendingChanges()}}
                                                  : json(nullptr)},
             {"countsFrom", "files"},
             {"counts",
              {{"categories", CountsJson(counts.categories)},
               {"media", CountsJson(counts.media)},
               {"clients", CountsJson(counts.clients)},
               {"users", CountsJson(counts.users)}}}});
        return 0;
    }

    TextTable places({{"what"}, {"value"}});
    places.AddRow({"from", codec.NativeToUtf8(where.origin)});
    places.AddRow({"categories", codec.NativeToUtf8(where.categoryFile)});
    places.AddRow({"media", codec.NativeToUtf8(where.mediaFile)});
    places.AddRow({"clients", codec.NativeToUtf8(where.clientFile)});
    places.AddRow({"info files",
                   where.infoFolder.empty() ? "(the current folder)" : codec.NativeToUtf8(where.infoFolder)});
    places.AddRow(
        {"host name", where.hostName.empty() ? "(none: no HostMan key)" : codec.ToUtf8(where.hostName)});
    places.AddRow({"code page", std::to_string(codec.codePage())});
    // Quoted so that an empty account name still shows, as "".
    places.AddRow({"account", "\"" + codec.ToUtf8(counts.accountUserName) + "\""});
    places.AddRow(
        {"writer", "no: read from the files as the journal makes them, without opening the database"});
    places.AddRow({"journal", journal.journalPresent()
                                  ? std::to_string(journal.journalBytes()) + " bytes, " +
                                        std::to_string(journal.pendingChanges()) +
                                        " change(s) since its last checkpoint (counted here)"
                                  : "none"});
    places.Print(std::cout, codec, false);
    // A blank line separates the locations table from the counts table.
    std::cout << '\n';

    using Align = TextTable::Align;
    // One row per kind of record, with the live and deleted counts right-aligned.
    TextTable table({{"records"}, {"live", Align::kRight}, {"deleted", Align::kRight}});
    auto row = [&](const std::string& name, const LiveAndDeleted& c) {
        table.AddRow({name, std::to_string(c.live), std::to_string(c.deleted)});
    };
    row("categories", counts.categories);
    row("media items", counts.media);
    row("clients", counts.clients);
    row("users", counts.users);
    table.Print(std::cout, codec);
    return 0;
}

}  // namespace

Command AddStatusCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "status", "Show where the database is, its host name and code page, and how many records it holds");
    // Status has no options of its own, so RunStatus is passed directly, with no shared options
    // object.
    return {command, RunStatus};
}

}  // namespace mvdb::cli
