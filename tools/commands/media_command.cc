// `mvdb media`: a table of the media items, narrowed by category, by the
// time of the last change, or by a text in the title, location or key.
// Read from the files as the journal makes them, record by record: the
// table reads them twice (widths, then rows), JSON once.
#include <iostream>

#include "cli/json_writer.h"
#include "cli/local_time.h"
#include "cli/record_fields.h"
#include "cli/record_json.h"
#include "cli/text_fold.h"
#include "cli/text_table.h"
#include "commands/commands.h"
#include "commands/result_messages.h"

namespace mvdb::cli {

namespace {

struct MediaOptions {
    std::optional<int32_t> category;
    std::string changedSince;
    std::string find;
};

// Which live items the options let through.
class MediaFilter {
public:
    MediaFilter(const MediaOptions& options, std::optional<int32_t> since, const TextCodec& codec)
        : options_(options), since_(since), codec_(codec) {
        if (!options.find.empty()) pattern_ = FoldCase(codec.NativeToUtf8(options.find));
    }

    bool Passes(const MediaInfo& info) const {
        if (info.mediaFlags & MVDB_MEDIA_DELETED) return false;
        if (options_.category && info.categoryId != *options_.category) return false;
        if (since_ && info.updateTime < *since_) return false;
        if (options_.find.empty()) return true;
        // The title, the location or the key name, in any case.
        for (const auto& [field, size] :
             {std::pair{info.title, sizeof info.title}, std::pair{info.location, sizeof info.location},
              std::pair{info.keyName, sizeof info.keyName}}) {
            if (ContainsFolded(FoldCase(codec_.ToUtf8(FieldText(field, size))), pattern_)) return true;
        }
        return false;
    }

private:
    const MediaOptions& options_;
    std::optional<int32_t> since_;
    const TextCodec& codec_;
    std::u32string pattern_;
};

// The cells of an item's row, written over those of the last row so that
// a long table allocates little per row.
void Row(int32_t index, const MediaInfo& info, const TextCodec& codec, std::vector<std::string>* cells) {
    cells->resize(7);
    std::vector<std::string>& row = *cells;
    row[0] = std::to_string(index);
    row[1].clear();
    codec.AppendUtf8(FieldView(info.title), &row[1]);
    row[2].clear();
    codec.AppendUtf8(FieldView(info.location), &row[2]);
    row[3] = std::to_string(info.categoryId);
    row[4] = Hex(info.mediaType);
    row[5] = Hex(info.mediaFlags);
    row[6] = FormatLocalTime(info.updateTime);
}

int RunMedia(CommandContext& context, const MediaOptions& options) {
    std::optional<int32_t> since;
    if (!options.changedSince.empty()) {
        since = ParseTime(options.changedSince);
        if (!since) {
            throw ToolError("--changed-since: \"" + options.changedSince +
                                "\" is not a time (give seconds since 1970, or a local date and time such as "
                                "\"2024-05-01 18:30\")",
                            kExitUnusable);
        }
    }
    // The text must be one the database can hold; it is matched as UTF-8.
    if (!options.find.empty()) context.DatabaseText(options.find, "search text");

    const std::unique_ptr<DatabaseView> view = context.ReadDatabase();
    if (options.category) {
        const std::optional<CategoryInfo> category = view->CategoryAt(*options.category);
        const std::string name = "category " + std::to_string(*options.category);
        if (!category) Refuse(name + " does not exist");
        if (category->categoryStatus & MVDB_CATEGORY_DELETED) Refuse(name + " is deleted");
    }
    const TextCodec& codec = context.codec();
    const MediaFilter filter(options, since, codec);
    try {
        if (context.json()) {
            // Written as it comes, in large pieces: the listing may hold
            // millions of items.
            JsonWriter out;
            out.Raw("{\"formatVersion\":");
            out.Number(int64_t{kJsonFormatVersion});
            out.Raw(",\"items\":[");
            bool first = true;
            try {
                view->ForEachMedia([&](int32_t index, const format::MediaElement& element) {
                    if (!filter.Passes(element.info)) return;
                    out.Raw(first ? "\n" : ",\n");
                    first = false;
                    const ExtraField extra[] = {ExtraField::Number("index", index)};
                    WriteMediaJson(out, element.info, codec, extra);
                    if (WriteOut(out, std::cout)) CheckOutput();
                });
            } catch (const FileError&) {
                // The items read before the failure are shown, as they come.
                WriteOut(out, std::cout, 0);
                throw;
            }
            out.Raw("\n]}\n");
            WriteOut(out, std::cout, 0);
            return 0;
        }
        using Align = TextTable::Align;
        TextTable table({{"index", Align::kRight},
                         {"title"},
                         {"location"},
                         {"category", Align::kRight},
                         {"type", Align::kRight},
                         {"flags", Align::kRight},
                         {"updated"}});
        std::vector<std::string> cells;
        view->ForEachMedia([&](int32_t index, const format::MediaElement& element) {
            if (!filter.Passes(element.info)) return;
            Row(index, element.info, codec, &cells);
            table.Measure(cells);
        });
        table.PrintHeadings(std::cout, codec);
        view->ForEachMedia([&](int32_t index, const format::MediaElement& element) {
            if (!filter.Passes(element.info)) return;
            Row(index, element.info, codec, &cells);
            table.PrintRow(std::cout, codec, cells);
            CheckOutput();
        });
    } catch (const FileError& error) {
        throw ToolError(codec.NativeToUtf8(error.what()), kExitUnusable);
    }
    return 0;
}

}  // namespace

Command AddMediaCommand(CLI::App& app) {
    auto options = std::make_shared<MediaOptions>();
    CLI::App* command = app.add_subcommand("media", "List the media items");
    command->add_option("--category", options->category, "Only the items filed in this category")
        ->type_name("ID");
    command
        ->add_option("--changed-since", options->changedSince,
                     "Only the items changed at or after TIME: seconds since 1970, or a local \"YYYY-MM-DD[ "
                     "HH:MM[:SS]]\"")
        ->type_name("TIME");
    command
        ->add_option("--find", options->find,
                     "Only the items whose title, location or key contains TEXT, in any case")
        ->type_name("TEXT");
    return {command, [options](CommandContext& context) { return RunMedia(context, *options); }};
}

}  // namespace mvdb::cli
