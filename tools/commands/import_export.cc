// `mvdb export` and `mvdb import`: the catalogue as JSON Lines, one record
// an object a line, and back. Import brings a whole file in as one change
// (tools/bulk/), so a bad line or a failed write leaves the database as it
// was.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "addinfo/info_files.h"
#include "bulk/bulk_transfer.h"
#include "cli/base64.h"
#include "cli/json_line.h"
#include "cli/json_writer.h"
#include "cli/progress_bar.h"
#include "cli/record_json.h"
#include "cli/text_codec.h"
#include "commands/commands.h"
#include "commands/result_messages.h"
#include "format/user_record.h"

namespace mvdb::cli {

namespace {

// An empty `output` or "-" sends the lines to standard output.
struct ExportOptions {
    std::string output;
    bool withInfo = false;
};

// An `input` of "-" reads standard input; `replace` selects ImportMode::kReplace instead of
// kAppend.
struct ImportOptions {
    std::string input;
    bool replace = false;
};

// The bytes of a record that no named key shows, as hexadecimal: users keep
// their scrambled password there.
template <size_t N>
std::string HexBytes(const uint8_t (&bytes)[N]) {
    // Each byte gives two lowercase digits, high nibble first, so 0x4f becomes "4f" and the text
    // is always 2N characters long.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

template <size_t N>
bool ReadHexBytes(const std::string& text, uint8_t (&bytes)[N]) {
    // The length must be exactly 2N, and digits may be upper or lower case ("4F" and "4f" both
    // give 0x4f). On a bad digit it returns false with the earlier bytes already written.
    if (text.size() != 2 * N) return false;
    for (size_t i = 0; i < N; ++i) {
        unsigned value = 0;
        for (size_t k = 0; k < 2; ++k) {
            const char c = text[2 * i + k];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// The bytes of a client record that no named key shows, as one
// hexadecimal text.
std::string ClientData(const ClientInfo& record) {
    // The four fields are joined in this order; ClientFromLine splits the text back with the same
    // order and sizes, so the two must agree.
    return HexBytes(record.clientData0) + HexBytes(record.clientData1) + HexBytes(record.clientData2) +
           HexBytes(record.clientData3);
}

// The pieces of additional info of item `index` as an export line carries
// them: number, type, size and the bytes in base64, written as a JSON list
// to `out` (keys in the order nlohmann prints them, as for every other
// object of the line); false (and nothing written) when the item has none.
// An inline text is piece 0 of type 0, as GetAddInfo hands it out.
bool WriteInfoPieces(const DatabaseView& view, int32_t index, const format::InfoArea& area, JsonWriter& out) {
    // `any` decides whether a piece opens with "[{" or ",{", and whether a closing ']' is written
    // at all. Within a piece the keys go in alphabetical order (data, number, size, type), the
    // order nlohmann prints.
    bool any = false;
    std::string text;
    const auto piece = [&](int32_t number, int32_t type, const uint8_t* data, size_t size) {
        out.Raw(any ? ",{" : "[{");
        any = true;
        text.clear();
        AppendBase64(data, size, &text);
        out.Raw("\"data\":");
        out.String(text);
        out.Raw(",\"number\":");
        out.Number(int64_t{number});
        out.Raw(",\"size\":");
        out.Number(uint64_t{size});
        out.Raw(",\"type\":");
        out.Number(int64_t{type});
        out.Raw('}');
    };
    const std::string item = "item " + std::to_string(index);
    // An inline text runs to its first zero byte or to the end of the field; an empty text gives
    // no piece.
    if (area.infoMode == format::kInfoModeInlineText) {
        const size_t length = strnlen(area.inlineText, sizeof area.inlineText);
        if (length > 0) piece(0, 0, reinterpret_cast<const uint8_t*>(area.inlineText), length);
    } else if (area.infoMode != format::kInfoModeFiles) {
        throw ToolError(item + ": its info area is in neither mode (" + std::to_string(area.infoMode) +
                        "), so its info cannot be exported");
    } else {
        std::vector<char> bytes;
        // Every descriptor whose size is not zero is read from its own info file; a size of zero
        // is skipped, and a negative size stops the export.
        for (int32_t number = 0; number < format::kInfoPieces; ++number) {
            const format::InfoDescriptor& descriptor = area.files.descriptors[number];
            if (descriptor.infoSize == 0) continue;
            const std::string name = item + " info " + std::to_string(number);
            if (descriptor.infoSize < 0)
                throw ToolError(name + ": its recorded size " + std::to_string(descriptor.infoSize) +
                                " is negative");
            const std::optional<std::string> path =
                view.snapshot().InfoFilePath(format::InfoFileName(index, number));
            // One buffer is reused for every piece and resized to the size the item records.
            bytes.resize(static_cast<size_t>(descriptor.infoSize));
            // An info file that cannot be located counts as missing; any result from ReadInfoFile
            // other than MVDB_OK or MVDB_ERR_NOT_FOUND is reported as a short file.
            const int32_t rc =
                path ? ReadInfoFile(*path, descriptor.infoSize, bytes.data()) : MVDB_ERR_NOT_FOUND;
            if (rc == MVDB_ERR_NOT_FOUND) throw ToolError(name + ": its info file is missing");
            if (rc != MVDB_OK) throw ToolError(name + ": its info file is shorter than the item records");
            piece(number, descriptor.infoType, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
    if (any) out.Raw(']');
    return any;
}

int RunExport(CommandContext& context, const ExportOptions& options) {
    // Read like every listing: from the files as the journal makes them,
    // record by record, so a program may hold the database meanwhile.
    const std::unique_ptr<DatabaseView> view = context.ReadDatabase();
    const bool toFile = !options.output.empty() && options.output != "-";
    std::ofstream file;
    if (toFile) {
        file.open(options.output, std::ios::binary | std::ios::trunc);
        if (!file) {
            throw ToolError("cannot write " + options.output + ": " + std::strerror(errno), kExitUnusable);
        }
    }
    std::ostream& out = toFile ? static_cast<std::ostream&>(file) : std::cout;
    // For standard output CheckOutput throws when the reader has gone or the write failed; for a
    // file, a failed stream is a ToolError with status 1.
    auto written = [&] {
        if (!toFile) return CheckOutput();
        if (!out) throw ToolError("cannot write the export to " + options.output);
    };
    // The lines gather in `lines` and go out in large pieces.
    JsonWriter lines, pieces;
    const auto endLine = [&] {
        lines.Raw('\n');
        // written() checks the stream only when WriteOut reports that it has written something.
        if (WriteOut(lines, out)) written();
    };
    const TextCodec& codec = context.codec();
    const ExtraField version = ExtraField::Number("formatVersion", kJsonFormatVersion);
    size_t categories = 0, media = 0, clients = 0;
    try {
        // Categories come first, then media, then clients and users; each call's extra fields are
        // listed in the alphabetical order of their keys.
        view->ForEachCategory([&](int32_t, const CategoryInfo& c) {
            const ExtraField extra[] = {version, ExtraField::Text("kind", "category")};
            WriteCategoryJson(lines, c, codec, extra);
            ++categories;
            endLine();
        });
        view->ForEachMedia([&](int32_t index, const format::MediaElement& m) {
            const ExtraField kind = ExtraField::Text("kind", "media");
            // The pieces are cleared for each item; only with --with-info and at least one piece
            // does the line get "info", between formatVersion and kind.
            pieces.Clear();
            if (options.withInfo && WriteInfoPieces(*view, index, m.infoArea, pieces)) {
                const ExtraField extra[] = {version, ExtraField::Json("info", pieces.text()), kind};
                WriteMediaJson(lines, m.info, codec, extra);
            } else {
                const ExtraField extra[] = {version, kind};
                WriteMediaJson(lines, m.info, codec, extra);
            }
            ++media;
            endLine();
        });
        view->ForEachClient([&](int32_t, const ClientInfo& c) {
            // clientData carries the bytes no named key shows (a user's scrambled password among
            // them), so that import can rebuild the record whole.
            const std::string data = ClientData(c);
            const ExtraField extra[] = {
                ExtraField::Text("clientData", data), version,
                ExtraField::Text("kind", format::IsUserRecord(c) ? "user" : "client")};
            WriteClientJson(lines, c, codec, extra);
            ++clients;
            endLine();
        });
    } catch (const FileError& error) {
        // The lines before the failure are written, as they come.
        WriteOut(lines, out, 0);
        throw ToolError(codec.NativeToUtf8(error.what()), kExitUnusable);
    } catch (const ToolError&) {
        // A ToolError from WriteInfoPieces writes the gathered lines the same way and is raised
        // again unchanged.
        WriteOut(lines, out, 0);
        throw;
    }
    // The last gathered lines go out, the stream is flushed, and only then is it checked.
    WriteOut(lines, out, 0);
    out.flush();
    written();
    // The summary is printed only when the data went to a file, so it never mixes with lines
    // written to standard output.
    if (toFile) {
        file.close();
        // close writes what the stream still buffers, so the stream is checked once more after it.
        if (!file) throw ToolError("cannot write the export to " + options.output);
        const std::string summary = std::to_string(categories) + " categories, " + std::to_string(media) +
                                    " media items, " + std::to_string(clients) + " clients and users";
        if (context.json()) {
            PrintJson({{"exported", {{"categories", categories}, {"media", media}, {"clients", clients}}}});
        } else {
            context.PrintLine("exported " + summary + " to " + options.output);
        }
    }
    return 0;
}

// A line that cannot be taken; the message says why.
class BadLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest piece of additional info a line may carry.
constexpr size_t kMaxPieceBytes = size_t{256} << 20;

// Reads the typed values of one line's object, in place.
class LineReader {
public:
    // Holds references only: the parsed object, the context and the scratch string must outlive
    // the reader.
    LineReader(const JsonLineReader& object, const CommandContext& context, std::string* scratch)
        : object_(object), context_(context), scratch_(*scratch) {}

    template <typename T>
    T Number(const char* key) const {
        const JsonValue* value = object_.Find(key);
        // A missing or null key gives the type's zero.
        if (value == nullptr || value->type == JsonValue::Type::kNull) return T{};
        return NumberOf<T>(*value, key);
    }

    // WholeNumber gives a sign and a magnitude. An unsigned type takes only -0. For int32_t the
    // magnitude may be up to 2147483648, so -2147483648 is taken and -2147483649 is out of range.
    template <typename T>
    static T NumberOf(const JsonValue& value, const char* key) {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!JsonLineReader::WholeNumber(value, &negative, &magnitude))
            throw BadLine(std::string("\"") + key + "\" is not a whole number");
        if (negative) {
            if constexpr (std::is_unsigned_v<T>) {
                if (magnitude != 0) throw BadLine(std::string("\"") + key + "\" is out of range");
                return T{};
            } else {
                if (magnitude > static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1)
                    throw BadLine(std::string("\"") + key + "\" is out of range");
                // The value is built as -(m - 1) - 1 so that a magnitude of 2^63 for int64_t never
                // overflows int64_t on the way.
                return static_cast<T>(-static_cast<int64_t>(magnitude - 1) - 1);
            }
        }
        // A value that is not negative must be at most the type's maximum: 4294967295 fits
        // uint32_t, 4294967296 does not.
        if (magnitude > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            throw BadLine(std::string("\"") + key + "\" is out of range");
        return static_cast<T>(magnitude);
    }

    // A missing or null key leaves `out` as it is. Otherwise it must be a list of exactly two
    // whole numbers, each between 0 and UINT32_MAX, where -0 also counts as 0.
    void Pair(const char* key, uint32_t (&out)[2]) const {
        const JsonValue* value = object_.Find(key);
        if (value == nullptr || value->type == JsonValue::Type::kNull) return;
        const std::string problem = std::string("\"") + key + "\" is not a pair of 32-bit words";
        if (!JsonLineReader::Elements(*value, &elements_) || elements_.size() != 2) throw BadLine(problem);
        for (size_t i = 0; i < 2; ++i) {
            bool negative = false;
            uint64_t magnitude = 0;
            if (!JsonLineReader::WholeNumber(elements_[i], &negative, &magnitude) ||
                (negative && magnitude != 0) || magnitude > UINT32_MAX)
                throw BadLine(problem);
            out[i] = static_cast<uint32_t>(magnitude);
        }
    }

    // The 64-bit number is split into two halves: 0x0000000100000002 gives lowDateTime 2 and
    // highDateTime 1. A missing key gives 0 in both.
    void FileTime(const char* key, MVDB_FILETIME* out) const {
        const uint64_t value = Number<uint64_t>(key);
        out->lowDateTime = static_cast<uint32_t>(value);
        out->highDateTime = static_cast<uint32_t>(value >> 32);
    }

    // The field must already be zeroed, since memcpy writes no terminator; requiring the size to
    // be below N keeps at least one zero byte, so a 64-byte field takes at most 63 bytes.
    template <size_t N>
    void Text(const char* key, char (&field)[N], bool required = false) const {
        const JsonValue* value = object_.Find(key);
        if (value == nullptr || value->type == JsonValue::Type::kNull) {
            if (required) throw BadLine(std::string("\"") + key + "\" is missing");
            return;
        }
        if (value->type != JsonValue::Type::kString)
            throw BadLine(std::string("\"") + key + "\" is not a text");
        const std::string_view utf8 = JsonLineReader::Text(*value, &scratch_);
        // ASCII is the same in every code page: no conversion, no copy.
        std::string converted;
        std::string_view text = utf8;
        // Only text that is not ASCII goes through DatabaseText; its ToolError becomes a BadLine,
        // so the message gets the file name and line number.
        if (!IsAscii(utf8)) {
            try {
                converted = context_.DatabaseText(std::string(utf8), key);
            } catch (const ToolError& error) {
                throw BadLine(error.what());
            }
            text = converted;
        }
        if (text.size() >= N)
            throw BadLine(std::string("\"") + key + "\" is longer than " + std::to_string(N - 1) + " bytes");
        std::memcpy(field, text.data(), text.size());
    }

    // A missing or null key is false; only JSON true and false are taken, not 0 or 1.
    bool Flag(const char* key) const {
        const JsonValue* value = object_.Find(key);
        if (value == nullptr || value->type == JsonValue::Type::kNull) return false;
        if (value->type != JsonValue::Type::kTrue && value->type != JsonValue::Type::kFalse)
            throw BadLine(std::string("\"") + key + "\" is not true or false");
        return value->type == JsonValue::Type::kTrue;
    }

    const JsonValue* Find(const char* key) const { return object_.Find(key); }

private:
    const JsonLineReader& object_;
    const CommandContext& context_;
    std::string& scratch_;
    // Mutable so that the const Pair can reuse the vector of elements from call to call.
    mutable std::vector<JsonValue> elements_;
};

void CategoryFromLine(const LineReader& in, CategoryInfo* out) {
    CategoryInfo& c = *out;
    // The record is reset first, so keys that are absent stay zero and the text fields keep their
    // terminating zero.
    c = CategoryInfo{};
    c.recordSize = sizeof c;
    c.categoryId = in.Number<int32_t>("categoryId");
    in.Text("name", c.categoryName, true);
    c.categoryStatus = in.Number<uint32_t>("status");
    // "deleted": true adds the flag to whatever "status" gave; false leaves "status" as it is.
    if (in.Flag("deleted")) c.categoryStatus |= MVDB_CATEGORY_DELETED;
    c.parentId = in.Number<int32_t>("parentId");
    c.accessFlags = in.Number<uint32_t>("accessFlags");
}

void MediaFromLine(const LineReader& in, MediaInfo* out) {
    MediaInfo& m = *out;
    // Reset to zero, so absent keys and the end of every text field are zero; "location" is the
    // only key that must be there.
    m = MediaInfo{};
    in.Text("title", m.title);
    in.Text("location", m.location, true);
    in.Text("keyName", m.keyName);
    in.Text("hostName", m.hostName);
    m.updateTime = in.Number<int32_t>("updateTime");
    m.mediaFlags = in.Number<uint32_t>("mediaFlags");
    if (in.Flag("deleted")) m.mediaFlags |= MVDB_MEDIA_DELETED;
    m.categoryId = in.Number<int32_t>("categoryId");
    m.rangeProperty = in.Number<uint32_t>("rangeProperty");
    in.Pair("property64A", m.property64A);
    m.propertyPairA = in.Number<uint32_t>("propertyPairA");
    m.propertyPairB = in.Number<uint32_t>("propertyPairB");
    m.mediaType = in.Number<uint32_t>("mediaType");
    m.propertyA = in.Number<uint32_t>("propertyA");
    m.propertyB = in.Number<uint32_t>("propertyB");
    in.FileTime("fileTimeA", &m.fileTimeA);
    in.FileTime("fileTimeB", &m.fileTimeB);
    in.Pair("property64B", m.property64B);
    m.channel = in.Number<int32_t>("channel");
    m.cable = in.Number<uint32_t>("cable");
    m.inputKind = in.Number<uint32_t>("inputKind");
}

void ClientFromLine(const LineReader& in, bool user, std::string* scratch, ClientInfo* out) {
    ClientInfo& c = *out;
    c = ClientInfo{};
    c.recordSize = sizeof c;
    in.Text("name", c.clientName, true);
    // The name is read first so that it can be checked against the kind: a "user" line needs a
    // name IsUserRecord accepts, and a "client" line needs one it rejects.
    if (format::IsUserRecord(c) != user)
        throw BadLine(user ? "a user's name starts with \"global\\\""
                           : "a client's name may not start with \"global\\\"");
    c.loginTime = in.Number<int32_t>("loginTime");
    c.clientFlags = in.Number<int32_t>("clientFlags");
    if (in.Flag("deleted")) c.clientFlags |= MVDB_CLIENT_DELETED;
    const JsonValue* data = in.Find("clientData");
    // clientData is optional; when present it must be a text holding exactly the four fields'
    // total size in hex, and it is split back in field order.
    if (data != nullptr && data->type != JsonValue::Type::kNull) {
        uint8_t
            bytes[sizeof c.clientData0 + sizeof c.clientData1 + sizeof c.clientData2 + sizeof c.clientData3];
        if (data->type != JsonValue::Type::kString ||
            !ReadHexBytes(std::string(JsonLineReader::Text(*data, scratch)), bytes))
            throw BadLine("\"clientData\" is not " + std::to_string(sizeof bytes) + " bytes in hexadecimal");
        const uint8_t* p = bytes;
        for (auto [field, size] :
             {std::pair{c.clientData0, sizeof c.clientData0}, std::pair{c.clientData1, sizeof c.clientData1},
              std::pair{c.clientData2, sizeof c.clientData2},
              std::pair{c.clientData3, sizeof c.clientData3}}) {
            std::memcpy(field, p, size);
            p += size;
        }
    }
}

// The pieces of additional info a media line carries under "info": each
// {"number", "type", "size", "data" (base64)}. Their bytes go into
// `buffers`, reused from line to line.
void PiecesFromLine(const LineReader& in, std::vector<std::string>* buffers,
                    std::vector<ImportPiece>* pieces) {
    const JsonValue* info = in.Find("info");
    // A missing or null "info" gives no pieces; a list may hold at most kInfoPieces of them.
    if (info == nullptr || info->type == JsonValue::Type::kNull) return;
    std::vector<JsonValue> list;
    if (!JsonLineReader::Elements(*info, &list)) throw BadLine("\"info\" is not a list of pieces");
    if (list.size() > static_cast<size_t>(format::kInfoPieces))
        throw BadLine("\"info\" holds more than " + std::to_string(format::kInfoPieces) + " pieces");
    // The buffers grow and never shrink, and piece i always uses buffer i, so the pointers a piece
    // holds stay valid until the next line's pieces are read.
    if (buffers->size() < list.size()) buffers->resize(list.size());
    std::vector<JsonMember> members;
    std::string scratch;
    // Marks the numbers already taken, so a number given twice is refused.
    bool seen[format::kInfoPieces] = {};
    for (size_t i = 0; i < list.size(); ++i) {
        if (!JsonLineReader::Members(list[i], &members))
            throw BadLine("a piece of \"info\" is not an object");
        const JsonValue* number = nullptr;
        const JsonValue* type = nullptr;
        const JsonValue* size = nullptr;
        const JsonValue* data = nullptr;
        // Keys other than the four are ignored; for a repeated key, the last one counts.
        for (const JsonMember& m : members) {
            if (m.key == "number") number = &m.value;
            if (m.key == "type") type = &m.value;
            if (m.key == "size") size = &m.value;
            if (m.key == "data") data = &m.value;
        }
        if (number == nullptr) throw BadLine("a piece of \"info\" has no \"number\"");
        ImportPiece piece;
        piece.number = LineReader::NumberOf<int32_t>(*number, "number");
        if (piece.number < 0 || piece.number >= format::kInfoPieces)
            throw BadLine("info number " + std::to_string(piece.number) + " is not 0 to 7");
        if (seen[piece.number]) throw BadLine("info " + std::to_string(piece.number) + " comes twice");
        seen[piece.number] = true;
        const std::string name = "info " + std::to_string(piece.number);
        // Without "type", the piece's type is its number.
        piece.type = type != nullptr ? LineReader::NumberOf<int32_t>(*type, "type") : piece.number;
        if (data == nullptr || data->type != JsonValue::Type::kString)
            throw BadLine(name + " has no \"data\" text");
        const std::string_view text = JsonLineReader::Text(*data, &scratch);
        // The decoded size is checked before decoding, so an oversized piece is refused without
        // its bytes ever being held.
        if (Base64DecodedSize(text) > kMaxPieceBytes)
            throw BadLine(name + " is larger than " + std::to_string(kMaxPieceBytes >> 20) + " MB");
        std::string& bytes = (*buffers)[i];
        if (!DecodeBase64(text, &bytes)) throw BadLine(name + ": \"data\" is not base64");
        // "size" is optional; when present it must equal the decoded length.
        if (size != nullptr && LineReader::NumberOf<uint64_t>(*size, "size") != bytes.size())
            throw BadLine(name + ": \"size\" is not the length of its data (" + std::to_string(bytes.size()) +
                          " bytes)");
        piece.data = reinterpret_cast<const uint8_t*>(bytes.data());
        piece.size = bytes.size();
        pieces->push_back(piece);
    }
}

// The lines of the file as records, read while the catalogue stores them:
// large reads, each line parsed in place, a media item written straight
// into the storage the catalogue writes to the file from.
class LineSource final : public ImportSource {
public:
    // The buffer starts at kReadBytes and doubles only for a line longer than it.
    LineSource(std::istream& in, const CommandContext& context, const std::string& name, ProgressBar& bar)
        : in_(in), context_(context), name_(name), bar_(bar), buffer_(kReadBytes) {}

    Kind Next(CategoryInfo* category, MediaInfo* media, ClientInfo* client,
              std::vector<ImportPiece>* pieces) override {
        pieces->clear();
        std::string_view text;
        // Blank lines (only spaces and tabs, after a final '\r' is dropped) are counted but
        // skipped. A line that fails gives kFailed, with an error_ naming the file and the line
        // number.
        while (NextLine(&text)) {
            ++number_;
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
            try {
                return Parse(text, category, media, client, pieces);
            } catch (const BadLine& error) {
                error_ = name_ + " line " + std::to_string(number_) + ": " + error.what();
            } catch (const std::bad_alloc&) {
                error_ = name_ + " line " + std::to_string(number_) + ": not enough memory to read it";
            }
            return Kind::kFailed;
        }
        // At the end of the input, a stream that went bad is a failure rather than kEnd.
        if (in_.bad()) {
            error_ = "cannot read " + name_;
            return Kind::kFailed;
        }
        return Kind::kEnd;
    }

    // Why the source failed.
    const std::string& error() const { return error_; }
    // The line of each record, by kind, to name one the catalogue refuses.
    std::vector<size_t> categoryLines, mediaLines, clientLines;

private:
    // 4 << 20 is 4,194,304 bytes: 4 MB.
    static constexpr size_t kReadBytes = 4 << 20;

    Kind Parse(std::string_view text, CategoryInfo* category, MediaInfo* media, ClientInfo* client,
               std::vector<ImportPiece>* pieces) {
        // One parser is reused for every line; formatVersion may be absent, but when present it
        // must equal kJsonFormatVersion.
        if (!object_.Parse(text)) throw BadLine("not JSON (" + object_.error() + ")");
        if (object_.value().type != JsonValue::Type::kObject) throw BadLine("not a JSON object");
        const JsonValue* version = object_.Find("formatVersion");
        if (version != nullptr) {
            bool negative = false;
            uint64_t value = 0;
            if (!JsonLineReader::WholeNumber(*version, &negative, &value) || negative ||
                value != static_cast<uint64_t>(kJsonFormatVersion))
                throw BadLine("formatVersion " + std::string(version->raw) + " is not " +
                              std::to_string(kJsonFormatVersion));
        }
        const JsonValue* kindValue = object_.Find("kind");
        if (kindValue == nullptr || kindValue->type != JsonValue::Type::kString)
            throw BadLine("\"kind\" is missing");
        // The kind's text goes into kindText_, a scratch string apart from the one the field
        // readers use, while `kind` is still being compared.
        const std::string_view kind = JsonLineReader::Text(*kindValue, &kindText_);
        const LineReader in(object_, context_, &scratch_);
        if (kind == "media") {
            MediaFromLine(in, media);
            PiecesFromLine(in, &pieceBytes_, pieces);
            // A line number is recorded only once its line has parsed, in one list per kind, so
            // entry i of mediaLines is the line of the i-th media record; RunImport uses this to
            // turn a refusal's item into a line.
            mediaLines.push_back(number_);
            return Kind::kMedia;
        }
        if (kind == "category") {
            CategoryFromLine(in, category);
            categoryLines.push_back(number_);
            return Kind::kCategory;
        }
        if (kind == "client" || kind == "user") {
            ClientFromLine(in, kind == "user", &scratch_, client);
            clientLines.push_back(number_);
            return Kind::kClient;
        }
        throw BadLine("unknown kind \"" + std::string(kind) + "\"");
    }

    // The next line of the input, without its '\n'; false at the end.
    bool NextLine(std::string_view* line) {
        // The bytes from start_ to end_ are read from the input but not yet handed out.
        for (;;) {
            const char* begin = buffer_.data() + start_;
            const void* found = std::memchr(begin, '\n', end_ - start_);
            if (found != nullptr) {
                const auto* newline = static_cast<const char*>(found);
                *line = std::string_view(begin, static_cast<size_t>(newline - begin));
                start_ += line->size() + 1;
                done_ += line->size() + 1;
                bar_.Update(done_);
                return true;
            }
            // For an input "a\nb", the first call gives "a", the second gives "b" from this
            // branch, and the third returns false.
            if (eof_) {
                if (start_ == end_) return false;
                // A last line without its '\n'.
                *line = std::string_view(begin, end_ - start_);
                done_ += line->size();
                start_ = end_;
                return true;
            }
            // Keep the part line at the front, and make room for a longer one.
            std::memmove(buffer_.data(), begin, end_ - start_);
            end_ -= start_;
            start_ = 0;
            if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
            const auto got = static_cast<size_t>(in_.gcount());
            end_ += got;
            // eof_ becomes true once a read brings nothing or leaves the stream failed, which also
            // happens for a last read that is short but brings data.
            if (got == 0 || !in_) eof_ = !in_ || got == 0;
        }
    }

    std::istream& in_;
    const CommandContext& context_;
    const std::string& name_;
    ProgressBar& bar_;
    std::vector<char> buffer_;
    size_t start_ = 0, end_ = 0;
    bool eof_ = false;
    uint64_t done_ = 0;
    size_t number_ = 0;
    JsonLineReader object_;
    std::string scratch_, kindText_;
    std::vector<std::string> pieceBytes_;
    std::string error_;
};

int RunImport(CommandContext& context, const ImportOptions& options) {
    // Refused before the input file is even opened.
    context.RefuseIfReadOnly("import");
    // "-" reads standard input, as `dump -` does.
    const bool fromInput = options.input == "-";
    std::ifstream opened;
    uint64_t total = 0;
    if (!fromInput) {
        std::error_code error;
        if (std::filesystem::is_directory(options.input, error))
            throw ToolError("cannot read " + options.input + ": it is a folder", kExitUnusable);
        opened.open(options.input, std::ios::binary);
        if (!opened)
            throw ToolError("cannot read " + options.input + ": " + std::strerror(errno), kExitUnusable);
        // The size is measured only for the progress bar; standard input has no total, and the bar
        // shows only for files of at least kProgressMinBytes.
        opened.seekg(0, std::ios::end);
        total = static_cast<uint64_t>(std::max<std::streamoff>(0, opened.tellg()));
        opened.seekg(0);
    }
    std::istream& file = fromInput ? std::cin : static_cast<std::istream&>(opened);
    ProgressBar bar(ProgressStream(), !fromInput && total >= kProgressMinBytes, "importing " + options.input,
                    total);

    // The file is read while the records are stored: a line that cannot be
    // read ends the change with nothing stored.
    std::unique_ptr<OpenDatabase> database = context.OpenForChange();
    // OpenForChange has checked for damage and for write access; the handle is closed at once,
    // keeping the settings that point at the database, so bulk::Import can reach it another way.
    database->CloseHandle();
    LineSource source(file, context, options.input, bar);
    ImportRefusal refusal;
    std::string error;
    const int32_t result =
        bulk::Import(source, options.replace ? ImportMode::kReplace : ImportMode::kAppend, &refusal, &error);
    bar.Finish();
    // The outcomes are taken in order: the source failed, a record was refused (named by its
    // line), an error text, then the library's result.
    if (refusal.kind == ImportRefusal::Kind::kSource)
        throw ToolError(source.error() + "; nothing was imported", kExitUnusable);
    if (refusal.kind != ImportRefusal::Kind::kNone) {
        const std::vector<size_t>& lines = refusal.kind == ImportRefusal::Kind::kCategory
                                               ? source.categoryLines
                                           : refusal.kind == ImportRefusal::Kind::kMedia ? source.mediaLines
                                                                                         : source.clientLines;
        const size_t line = refusal.item < lines.size() ? lines[refusal.item] : 0;
        throw ToolError(options.input + " line " + std::to_string(line) + ": " + refusal.reason +
                        "; nothing was imported");
    }
    if (!error.empty()) throw ToolError(error + "; nothing was imported");
    if (result != 0) Refuse("the import was not stored: " + ResultText(result) + "; nothing was imported");
    // The counts are the lines read, per kind: category lines, media items, and clients and users
    // together.
    const size_t categories = source.categoryLines.size(), media = source.mediaLines.size(),
                 clients = source.clientLines.size();
    if (context.json()) {
        PrintJson({{"imported", {{"categories", categories}, {"media", media}, {"clients", clients}}},
                   {"replaced", options.replace}});
    } else {
        context.PrintLine(std::string(options.replace ? "replaced the catalogue with " : "imported ") +
                          std::to_string(categories) + " category lines, " + std::to_string(media) +
                          " media items and " + std::to_string(clients) + " clients and users from " +
                          options.input);
    }
    return 0;
}

}  // namespace

Command AddExportCommand(CLI::App& app) {
    // As for check, the options are shared with the run callback so that they outlive this
    // function.
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand(
        "export", "Write the whole catalogue as JSON Lines: categories, media items, clients and users");
    command
        ->add_option("--out,-o", options->output,
                     "Write to FILE instead of standard output (- : standard output)")
        ->type_name("FILE");
    command->add_flag("--with-info", options->withInfo,
                      "Carry each media item's additional info (number, type, bytes in base64) in its line");
    return {command, [options](CommandContext& context) { return RunExport(context, *options); }};
}

Command AddImportCommand(CLI::App& app) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App* command = app.add_subcommand(
        "import", "Bring a JSON Lines file (as `export` writes it) into the database as one change");
    // The file is required; "-" reads standard input, and a folder is refused in RunImport.
    command->add_option("FILE", options->input, "The file to read; - reads standard input")->required();
    command->add_flag(
        "--replace", options->replace,
        "Replace the whole catalogue by the file's records instead of appending its media items, "
        "clients and users");
    return {command, [options](CommandContext& context) { return RunImport(context, *options); }};
}

}  // namespace mvdb::cli
