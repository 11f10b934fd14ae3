// `mvdb clients` and `mvdb users`: the two kinds of record of the client
// catalogue. Users are the records named "global\<user>".
#include <functional>
#include <iostream>

#include "cli/catalogue_file.h"
#include "cli/local_time.h"
#include "cli/record_json.h"
#include "cli/text_table.h"
#include "commands/commands.h"
#include "format/user_record.h"

namespace mvdb::cli {

namespace {

using nlohmann::json;

struct ClientRecord {
    int32_t index;
    ClientInfo info;
};

// Every record of one kind, deleted ones included: the library keeps them,
// and a deleted name comes back to life when it is added again.
void ForEachRecord(const DatabaseView& view, bool users,
                   const std::function<void(int32_t, const ClientInfo&)>& visit) {
    // One pass over all client records, split by IsUserRecord, so the clients listing and the
    // users listing never hold the same record.
    view.ForEachClient([&](int32_t index, const ClientInfo& info) {
        if (format::IsUserRecord(info) == users) visit(index, info);
    });
}

// Only the deleted flag is read; any other flag bits leave a record "live".
std::string State(const ClientInfo& info) {
    return (info.clientFlags & MVDB_CLIENT_DELETED) ? "deleted" : "live";
}

// Users get five columns and clients four; the order must match the headings of the TextTable
// built in RunList.
std::vector<std::string> Row(int32_t index, const ClientInfo& info, bool users, const TextCodec& codec) {
    if (users) {
        return {std::to_string(index), codec.ToUtf8(format::UserNameOf(info)),
                std::to_string(format::UserLevelOf(info)), State(info), FormatLocalTime(info.loginTime)};
    }
    return {std::to_string(index), codec.ToUtf8(FieldText(info.clientName, sizeof info.clientName)),
            State(info), FormatLocalTime(info.loginTime)};
}

// The JSON listing is streamed by hand: the wrapper object with formatVersion and the array is
// opened first, and each record is dumped as it is visited, so the list is never held whole. An
// empty listing prints the opening followed by "\n]}".
int RunList(CommandContext& context, bool users) {
    const std::unique_ptr<DatabaseView> view = context.ReadDatabase();
    const TextCodec& codec = context.codec();
    try {
        if (context.json()) {
            std::cout << "{\"formatVersion\":" << kJsonFormatVersion << ",\"" << (users ? "users" : "clients")
                      << "\":[";
            bool first = true;
            ForEachRecord(*view, users, [&](int32_t index, const ClientInfo& info) {
                json record = ClientJson(info, codec);
                record["index"] = index;
                // A listing shows nothing about a password, not even its length.
                if (const auto user = record.find("user"); user != record.end() && user->is_object())
                    user->erase("passwordLength");
                // The first record gets "\n" and every later one ",\n", so no comma comes before
                // the first element or after the last.
                std::cout << (first ? "\n" : ",\n")
                          << record.dump(-1, ' ', false, json::error_handler_t::replace);
                first = false;
                CheckOutput();
            });
            std::cout << "\n]}\n";
            return 0;
        }
        using Align = TextTable::Align;
        TextTable table =
            users ? TextTable(
                        {{"index", Align::kRight}, {"name"}, {"level", Align::kRight}, {"state"}, {"added"}})
                  : TextTable({{"index", Align::kRight}, {"name"}, {"state"}, {"last login"}});
        // The records are walked twice, once to measure the column widths and once to print, so
        // the view is read twice.
        ForEachRecord(*view, users, [&](int32_t index, const ClientInfo& info) {
            table.Measure(Row(index, info, users, codec));
        });
        table.PrintHeadings(std::cout, codec);
        ForEachRecord(*view, users, [&](int32_t index, const ClientInfo& info) {
            table.PrintRow(std::cout, codec, Row(index, info, users, codec));
            CheckOutput();
        });
    } catch (const FileError& error) {
        throw ToolError(codec.NativeToUtf8(error.what()), kExitUnusable);
    }
    return 0;
}

}  // namespace

Command AddClientsCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand("clients", "List the registered client hosts");
    return {command, [](CommandContext& context) { return RunList(context, false); }};
}

Command AddUsersCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand("users", "List the user accounts (never their passwords)");
    return {command, [](CommandContext& context) { return RunList(context, true); }};
}

}  // namespace mvdb::cli
