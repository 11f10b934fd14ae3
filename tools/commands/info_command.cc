// `mvdb info ITEM`: the pieces of additional info of one media item; with
// a number and --out, one piece written to a file.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "addinfo/info_files.h"
#include "cli/record_json.h"
#include "cli/text_table.h"
#include "commands/commands.h"
#include "commands/result_messages.h"

namespace mvdb::cli {

namespace {

using nlohmann::json;

// Holds what the command line parsed: an unset number means list every piece, and an empty out
// means --out was not given, while "-" means standard output.
struct InfoOptions {
    int32_t item = 0;
    std::optional<int32_t> number;
    std::string out;
};

// Info numbers run from 0 to 7.
constexpr int32_t kPieces = 8;

// One listed piece. For inline text the number and type are both 0. fileMissing is true when the
// descriptor gives a size but no checked file backs it.
struct Piece {
    int32_t number;
    int32_t type;
    int32_t size;
    bool fileMissing;
};

// The length of an inline text: up to its NUL or the end of the field.
int32_t InlineLength(const format::InfoArea& area) {
    // strnlen stops at the field's size, so a field filled to the end with no NUL counts as its
    // full length.
    return static_cast<int32_t>(strnlen(area.inlineText, sizeof area.inlineText));
}

// The pieces as the library's GetAddInfoType reports them, with the info
// files as the journal makes them.
std::vector<Piece> ListPieces(const DatabaseView& view, int32_t item, const format::InfoArea& area) {
    std::vector<Piece> pieces;
    // Inline mode gives at most one piece, number 0. Empty inline text gives an empty list.
    if (area.infoMode == format::kInfoModeInlineText) {
        if (InlineLength(area) > 0) pieces.push_back({0, 0, InlineLength(area), false});
        return pieces;
    }
    // Any mode other than inline text or files is refused with the info-mode message.
    if (area.infoMode != format::kInfoModeFiles)
        Refuse("item " + std::to_string(item) + ": " + ResultText(MVDB_ERR_INFO_MODE));
    for (int32_t number = 0; number < kPieces; ++number) {
        const format::InfoDescriptor& descriptor = area.files.descriptors[number];
        // A descriptor with size zero or below has no piece, so it is left out of the list.
        if (descriptor.infoSize <= 0) continue;
        const std::optional<std::string> path =
            view.snapshot().InfoFilePath(format::InfoFileName(item, number));
        // A missing path counts as not found, which lists the piece as missing instead of dropping
        // it.
        const int32_t result = path ? CheckInfoFile(*path, descriptor.infoSize) : MVDB_ERR_NOT_FOUND;
        // Only MVDB_OK and MVDB_ERR_NOT_FOUND add a row. Any other result from CheckInfoFile drops
        // the piece from the list without a message.
        if (result == MVDB_OK) pieces.push_back({number, descriptor.infoType, descriptor.infoSize, false});
        if (result == MVDB_ERR_NOT_FOUND)
            pieces.push_back({number, descriptor.infoType, descriptor.infoSize, true});
    }
    return pieces;
}

int ShowPieces(CommandContext& context, const DatabaseView& view, int32_t item,
               const format::InfoArea& area) {
    const std::vector<Piece> pieces = ListPieces(view, item, area);
    // In JSON mode an item without pieces prints an empty "pieces" array rather than a sentence.
    if (context.json()) {
        json list = json::array();
        for (const Piece& piece : pieces) {
            list.push_back({{"number", piece.number},
                            {"type", piece.type},
                            {"size", piece.size},
                            {"fileMissing", piece.fileMissing}});
        }
        PrintJson({{"index", item}, {"pieces", list}});
        return 0;
    }
    using Align = TextTable::Align;
    TextTable table({{"number", Align::kRight}, {"type", Align::kRight}, {"bytes", Align::kRight}, {"file"}});
    for (const Piece& piece : pieces) {
        table.AddRow({std::to_string(piece.number), std::to_string(piece.type), std::to_string(piece.size),
                      piece.fileMissing ? "missing" : "present"});
    }
    // The table is empty exactly when ListPieces found nothing, for example inline text of length
    // 0.
    if (table.empty()) {
        std::cout << "item " << item << " has no additional info\n";
    } else {
        table.Print(std::cout, context.codec());
    }
    return 0;
}

// Turns a result code into a message that names the item and info number. Codes without their own
// wording fall back to ResultText.
std::string PieceFailure(int32_t item, int32_t number, int32_t result) {
    const std::string piece = "item " + std::to_string(item) + " info " + std::to_string(number);
    switch (result) {
        case MVDB_ERR_OUT_OF_RANGE:
            return piece + ": no such info number (0 to 7, and 0 alone for an item without info files)";
        case MVDB_ERR_NOT_FOUND:
            return piece + ": there is no such info, or its file is missing";
        case MVDB_ERR_SHORT_READ:
            return piece + ": the info file is shorter than the item records";
        default:
            return piece + ": " + ResultText(result);
    }
}

// Loads the piece's bytes into buffer, with size and type taken from the area, then writes them to
// out or to standard output. Type stays 0 for inline text.
int SavePiece(CommandContext& context, const DatabaseView& view, int32_t item, int32_t number,
              const format::InfoArea& area, const std::string& out) {
    std::vector<char> buffer;
    int32_t size = 0;
    int32_t type = 0;
    if (area.infoMode == format::kInfoModeInlineText) {
        // Inline text has only info 0, so any other number is out of range.
        if (number != 0) Refuse(PieceFailure(item, number, MVDB_ERR_OUT_OF_RANGE));
        size = InlineLength(area);
        if (size == 0) Refuse(PieceFailure(item, number, MVDB_ERR_NOT_FOUND));
        buffer.assign(area.inlineText, area.inlineText + size);
    } else if (area.infoMode == format::kInfoModeFiles) {
        // The range check comes before the descriptor array is indexed, so a number such as 8 or
        // -1 never reads past descriptors.
        if (number < 0 || number >= kPieces) Refuse(PieceFailure(item, number, MVDB_ERR_OUT_OF_RANGE));
        size = area.files.descriptors[number].infoSize;
        type = area.files.descriptors[number].infoType;
        const std::optional<std::string> path =
            view.snapshot().InfoFilePath(format::InfoFileName(item, number));
        // Zero size or no file path both mean there is nothing to read.
        if (size == 0 || !path) Refuse(PieceFailure(item, number, MVDB_ERR_NOT_FOUND));
        // A negative size is refused here, before resize, where casting it to size_t would ask for
        // a huge buffer.
        if (size < 0) Refuse(PieceFailure(item, number, MVDB_ERR_SHORT_READ));
        buffer.resize(static_cast<size_t>(size));
        // ReadInfoFile fills exactly size bytes of buffer; any result other than MVDB_OK becomes
        // the matching PieceFailure message.
        const int32_t result = ReadInfoFile(*path, size, buffer.data());
        if (result != MVDB_OK) Refuse(PieceFailure(item, number, result));
    } else {
        Refuse(PieceFailure(item, number, MVDB_ERR_INFO_MODE));
    }
    if (out == "-") {
#if defined(_WIN32)
        // The bytes as they are, without line ends turned into CR LF.
        std::cout.flush();
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        // Nothing else is printed on this path, so standard output carries only the piece's bytes.
        std::cout.write(buffer.data(), size);
        return 0;
    }
    // Truncation keeps no tail of a longer earlier file after the new bytes.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    // A failed open also fails this write, so both cases give the same message.
    if (!file.write(buffer.data(), size)) Refuse("cannot write " + context.codec().NativeToUtf8(out));
    file.close();
    if (context.json()) {
        PrintJson({{"index", item},
                   {"number", number},
                   {"type", type},
                   {"size", size},
                   {"file", context.codec().NativeToUtf8(out)}});
    } else {
        context.PrintLine("wrote info " + std::to_string(number) + " of item " + std::to_string(item) +
                          " (type " + std::to_string(type) + ", " + std::to_string(size) + " bytes) to " +
                          context.codec().NativeToUtf8(out));
    }
    return 0;
}

int RunInfo(CommandContext& context, const InfoOptions& options) {
    // This check runs before the database is read, so a missing --out fails without opening it.
    if (options.number && options.out.empty()) {
        throw ToolError("give --out FILE (or --out - for standard output) to save info " +
                            std::to_string(*options.number),
                        kExitUnusable);
    }
    const std::unique_ptr<DatabaseView> view = context.ReadDatabase();
    const std::optional<format::MediaElement> element = view->MediaAt(options.item);
    const std::string name = "media item " + std::to_string(options.item);
    if (!element) Refuse(name + " does not exist");
    // A deleted item is refused even though MediaAt still returns its element.
    if (element->info.mediaFlags & MVDB_MEDIA_DELETED) Refuse(name + " is deleted");
    // With no number given, --out is ignored and the pieces are listed.
    if (!options.number) return ShowPieces(context, *view, options.item, element->infoArea);
    return SavePiece(context, *view, options.item, *options.number, element->infoArea, options.out);
}

}  // namespace

Command AddInfoCommand(CLI::App& app) {
    // The options live in a shared_ptr because CLI11 writes into its fields at parse time and the
    // returned lambda reads them later, after this function has returned.
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command =
        app.add_subcommand("info", "List the additional info of a media item, or save one piece");
    command->add_option("ITEM", options->item, "The media item's index")->required();
    // Binding to an optional leaves number unset when N is not on the command line, which selects
    // listing in RunInfo.
    command->add_option("N", options->number, "The info number to save (0 to 7)");
    command->add_option("--out", options->out, "Where to write info N; - for standard output")
        ->type_name("FILE");
    return {command, [options](CommandContext& context) { return RunInfo(context, *options); }};
}

}  // namespace mvdb::cli
