// JSON written straight into one reusable buffer, for outputs of a record
// per line or item that may run to millions of records: no object is built
// for a record, and the caller hands the buffer on in large pieces.
//
// The text is the same, byte for byte, as nlohmann's compact dump with
// invalid UTF-8 replaced (dump(-1, ' ', false, error_handler_t::replace)):
// keys in the order nlohmann sorts them, the same escapes, decimal numbers.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/record_fields.h"
#include "cli/text_codec.h"

namespace mvdb::cli {

class JsonWriter {
public:
    JsonWriter() = default;
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Characters that are already JSON (punctuation, a key of the tool's own).
    void Raw(std::string_view text);
    void Raw(char c) { Raw(std::string_view(&c, 1)); }
    // `"key":`, after a comma unless it is the object's first. The key is
    // written as it is: it must need no escape.
    void Key(std::string_view key, bool first);
    // A UTF-8 text, quoted and escaped.
    void String(std::string_view utf8);
    // Bytes in the database's code page, as a UTF-8 text.
    void CodePageString(std::string_view bytes, const TextCodec& codec);
    void Number(int64_t value);
    void Number(uint64_t value);
    void Bool(bool value) { Raw(value ? std::string_view("true") : std::string_view("false")); }
    void Null() { Raw("null"); }

    // For a writer of many small pieces, which keeps its place in a
    // register: all the free room, at least n bytes, to write at the front
    // of; Commit(end) then takes what was written up to `end`.
    std::span<char> Reserve(size_t n) {
        if (capacity_ - size_ < n) Grow(n);
        return std::span<char>(data_.get() + size_, capacity_ - size_);
    }
    void Commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }

    std::string_view text() const { return std::string_view(data_.get(), size_); }
    size_t size() const { return size_; }
    void Clear() { size_ = 0; }

private:
    void Grow(size_t n);

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    std::string converted_;  // kept from text to text
};

// How much text a writer gathers before its caller hands it on: large
// writes, and little memory however many records come.
inline constexpr size_t kJsonChunkBytes = size_t{1} << 20;

// Writes the writer's text to `out` and empties the writer, when it holds
// at least `threshold` bytes; true when it did.
bool WriteOut(JsonWriter& writer, std::ostream& out, size_t threshold = kJsonChunkBytes);

// A key the caller adds to a record's own fields, such as "index" or
// "kind", with a number, a UTF-8 text or JSON written beforehand.
struct ExtraField {
    enum class Kind { kNumber, kText, kJson };
    std::string_view key;
    Kind kind = Kind::kNumber;
    int64_t number = 0;
    std::string_view text;

    static ExtraField Number(std::string_view key, int64_t value) { return {key, Kind::kNumber, value, {}}; }
    static ExtraField Text(std::string_view key, std::string_view utf8) {
        return {key, Kind::kText, 0, utf8};
    }
    static ExtraField Json(std::string_view key, std::string_view json) {
        return {key, Kind::kJson, 0, json};
    }
};

// Each writes one record as an object, its texts converted from the code
// page, with `extra` among its own fields. `extra` is sorted by key in byte
// order and names no key of the record's own.
void WriteCategoryJson(JsonWriter& out, const CategoryInfo& info, const TextCodec& codec,
                       std::span<const ExtraField> extra = {});
void WriteClientJson(JsonWriter& out, const ClientInfo& info, const TextCodec& codec,
                     std::span<const ExtraField> extra = {});
void WriteMediaJson(JsonWriter& out, const MediaInfo& info, const TextCodec& codec,
                    std::span<const ExtraField> extra = {});

}  // namespace mvdb::cli
