// `mvdb salvage FILE... --out DIR`: a new, sound database from damaged
// files. The library's salvage finds and judges the records; this command
// presents its report, then checks the new database as `check` would.
#include <iostream>

#include "cli/file_checker.h"
#include "cli/record_json.h"
#include "commands/commands.h"
#include "salvage/salvage.h"

namespace mvdb::cli {

namespace {

using nlohmann::json;

// Filled by the parser: the files in the order given, the output folder, and the info folder,
// which stays empty when --info-dir is not given.
struct SalvageCommandOptions {
    std::vector<std::string> files;
    std::string out;
    std::string infoDir;
};

// Adds an s unless n is 1: Counted(1, "info file") gives "1 info file", and Counted(0, "category
// record") gives "0 category records".
std::string Counted(uint64_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Every note becomes an object with the same four keys, so consumers see a fixed shape. An empty
// file, or an absent position or offset, is written as null. Paths and messages are converted from
// the native encoding to UTF-8. The offset appears only here; the text form leaves it out.
json NotesJson(const TextCodec& codec, const std::vector<salvage::SalvageNote>& notes) {
    json list = json::array();
    for (const salvage::SalvageNote& note : notes) {
        list.push_back({{"file", note.file.empty() ? json(nullptr) : json(codec.NativeToUtf8(note.file))},
                        {"record", note.position ? json(*note.position) : json(nullptr)},
                        {"offset", note.offset ? json(*note.offset) : json(nullptr)},
                        {"message", codec.NativeToUtf8(note.message)}});
    }
    return list;
}

void PrintNotes(const CommandContext& context, const std::string& heading,
                const std::vector<salvage::SalvageNote>& notes) {
    // A heading with nothing under it is skipped, so the text report shows only the sections that
    // have notes.
    if (notes.empty()) return;
    context.PrintLine(heading);
    for (const salvage::SalvageNote& note : notes) {
        std::string line = "  ";
        if (!note.file.empty()) line += context.codec().NativeToUtf8(note.file) + ": ";
        if (note.position) line += "record " + std::to_string(*note.position) + ": ";
        line += context.codec().NativeToUtf8(note.message);
        context.PrintLine(line);
    }
}

// In JSON mode it builds one document and returns. Otherwise it prints one line per input file,
// the three note sections, the check findings, and a closing summary line. In both modes the
// database counts as sound only when the check has no findings and no unreadable file.
void PrintReport(const CommandContext& context, const std::string& out, const salvage::SalvageReport& report,
                 const CheckReport& check) {
    const TextCodec& codec = context.codec();
    uint64_t leftOut = 0;
    // The total over all input files appears only in the text summary. For example, files leaving
    // out 3 and 4 records give "7 records left out". The JSON carries each file's own figure
    // instead.
    for (const salvage::SalvagedFile& file : report.files) leftOut += file.leftOut;
    if (context.json()) {
        json files = json::array();
        for (const salvage::SalvagedFile& file : report.files) {
            files.push_back({{"path", codec.NativeToUtf8(file.path)},
                             {"catalogue", TraitsOf(file.kind).name},
                             {"bytes", file.bytes},
                             {"magicSound", file.magicSound},
                             {"headerCount", file.headerCount ? json(*file.headerCount) : json(nullptr)},
                             {"kept", file.kept},
                             {"displaced", file.displaced},
                             {"leftOut", file.leftOut}});
        }
        json findings = json::array();
        for (const Finding& finding : check.findings) {
            findings.push_back({{"file", codec.NativeToUtf8(finding.file)},
                                {"record", finding.record ? json(*finding.record) : json(nullptr)},
                                {"message", finding.message}});
        }
        // The "sound" key uses the same test as RunSalvage's exit status, so a reader of the JSON
        // can tell a zero exit from kExitFailure without the status.
        PrintJson({{"out", codec.NativeToUtf8(out)},
                   {"files", files},
                   {"fileNotes", NotesJson(codec, report.fileNotes)},
                   {"leftOut", NotesJson(codec, report.leftOut)},
                   {"repairs", NotesJson(codec, report.repairs)},
                   {"written",
                    {{"categories", report.categories},
                     {"media", report.media},
                     {"clients", report.clients},
                     {"infoFiles", report.infoFiles}}},
                   {"findings", findings},
                   {"sound", check.findings.empty() && !check.AnyUnreadable()}});
        return;
    }
    for (const salvage::SalvagedFile& file : report.files) {
        std::string line = std::string(TraitsOf(file.kind).name) + " file " + codec.NativeToUtf8(file.path) +
                           ": " + Counted(file.kept, "record") + " kept";
        // The parenthesis appears only for displaced records. For example, 5 kept, 2 displaced and
        // 1 left out prints "5 records kept (2 found away from their place), 1 left out".
        if (file.displaced > 0)
            line += " (" + std::to_string(file.displaced) + " found away from their place)";
        line += ", " + std::to_string(file.leftOut) + " left out";
        context.PrintLine(line);
    }
    PrintNotes(context, "about the files:", report.fileNotes);
    PrintNotes(context, "left out:", report.leftOut);
    PrintNotes(context, "repaired:", report.repairs);
    for (const Finding& finding : check.findings) {
        context.PrintLine("check: " + codec.NativeToUtf8(finding.file) + ": " +
                          (finding.record ? "record " + std::to_string(*finding.record) + ": " : "") +
                          finding.message);
    }
    context.PrintLine(
        "wrote " + codec.NativeToUtf8(out) + ": " + Counted(report.categories, "category record") + ", " +
        Counted(report.media, "media record") + ", " + Counted(report.clients, "client record") + ", " +
        Counted(report.infoFiles, "info file") + "; " + Counted(leftOut, "record") + " left out; " +
        (check.findings.empty() && !check.AnyUnreadable() ? "check finds it sound" : "check has findings"));
}

// The library reads the named files, writes the new database and fills the report. Unusable input
// maps to kExitUnusable, and a failure to write the output maps to kExitFailure. Any other status
// goes on to the check of what was written.
int RunSalvage(CommandContext& context, const SalvageCommandOptions& options) {
    salvage::SalvageOptions salvageOptions;
    salvageOptions.files = options.files;
    salvageOptions.outFolder = options.out;
    salvageOptions.infoFolder = options.infoDir;
    salvage::SalvageReport report;
    const salvage::SalvageResult result = salvage::Salvage(salvageOptions, &report);
    if (result.status == salvage::SalvageStatus::kUnusable)
        throw ToolError(context.codec().NativeToUtf8(result.error), kExitUnusable);
    if (result.status == salvage::SalvageStatus::kOutFailed)
        throw ToolError(context.codec().NativeToUtf8(result.error), kExitFailure);

    // The new database, checked as `check` checks named files.
    CheckOptions check;
    // The check uses the paths the report names for the written files, not options.out, and checks
    // them the way `check` checks named files.
    check.files = {report.categoryFile, report.mediaFile, report.clientFile};
    check.infoFolder = report.infoFolder;
    const CheckReport checked = CheckFiles(check, context.codec());
    PrintReport(context, options.out, report, checked);
    // The report is printed before the status is chosen, so the user sees it even when the command
    // fails. The status is 0 only when the check has no findings and every file could be read.
    return checked.findings.empty() && !checked.AnyUnreadable() ? 0 : kExitFailure;
}

}  // namespace

Command AddSalvageCommand(CLI::App& app) {
    auto options = std::make_shared<SalvageCommandOptions>();
    CLI::App* command = app.add_subcommand(
        "salvage",
        "Make a new, sound database in DIR from damaged files (a .damaged-<time> copy or any category, media "
        "or client file): every record that passes the checks, the tree repaired, the info files that match, "
        "and a report of each record left out. The files given are only read");
    // Every positional word lands in this vector and is handed to the library unchanged.
    command->add_option("FILE", options->files, "The files to salvage, at most one of each catalogue")
        ->required();
    command->add_option("--out", options->out, "A new or empty folder for the new database")
        ->type_name("DIR")
        ->required();
    command
        ->add_option("--info-dir", options->infoDir,
                     "The folder of the media file's info files (default: Info beside the media file)")
        ->type_name("DIR");
    return {command, [options](CommandContext& context) { return RunSalvage(context, *options); }};
}

}  // namespace mvdb::cli
