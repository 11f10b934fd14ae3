#include "cli/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>
#include <type_traits>

namespace mvdb::cli {

namespace {

// How many bytes from the start are ASCII, tested a word at a time: most
// texts of a catalogue are ASCII all through.
size_t AsciiPrefix(std::string_view text) {
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080u) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// True when the text is UTF-8 that nlohmann's decoder takes whole: no
// overlong forms, no surrogates, nothing past U+10FFFF, nothing cut off.
// Such text it prints unchanged but for escapes.
bool IsStrictUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const size_t ascii = AsciiPrefix(std::string_view(reinterpret_cast<const char*>(p), end - p));
        p += ascii;
        if (p == end) return true;
        const unsigned char lead = *p;
        size_t length;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (size_t i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        p += length;
    }
    return true;
}

// The escape of each byte below 0x80 that needs one, as nlohmann writes
// it; 0 for a byte that stands for itself.
struct EscapeTable {
    char shortForm[128] = {};  // 'n' for "\n"; 'u' for "\u00xx"
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c) shortForm[c] = 'u';
        shortForm['\b'] = 'b';
        shortForm['\t'] = 't';
        shortForm['\n'] = 'n';
        shortForm['\f'] = 'f';
        shortForm['\r'] = 'r';
        shortForm['"'] = '"';
        shortForm['\\'] = '\\';
    }
};
constexpr EscapeTable kEscapes;

// The fields of a record (record_fields.h) written as they come, with the
// caller's extra keys put in among them where their order says.
class FieldWriter {
public:
    FieldWriter(JsonWriter& out, const TextCodec& codec, std::span<const ExtraField> extra)
        : out_(out), codec_(codec), extra_(extra) {}

    template <size_t N, typename T>
    void Number(const char (&key)[N], T value) {
        static_assert(std::is_integral_v<T>);
        Key(key);
        if constexpr (std::is_signed_v<T>) {
            out_.Number(static_cast<int64_t>(value));
        } else {
            out_.Number(static_cast<uint64_t>(value));
        }
    }
    template <size_t N>
    void Bool(const char (&key)[N], bool value) {
        Key(key);
        out_.Bool(value);
    }
    template <size_t N>
    void Null(const char (&key)[N]) {
        Key(key);
        out_.Null();
    }
    template <size_t N>
    void Text(const char (&key)[N], std::string_view bytes) {
        Key(key);
        out_.CodePageString(bytes, codec_);
    }
    template <size_t N>
    void Pair(const char (&key)[N], const uint32_t (&words)[2]) {
        Key(key);
        out_.Raw('[');
        out_.Number(uint64_t{words[0]});
        out_.Raw(',');
        out_.Number(uint64_t{words[1]});
        out_.Raw(']');
    }
    template <size_t N>
    void Names(const char (&key)[N], const FlagNames& names) {
        Key(key);
        out_.Raw('[');
        bool first = true;
        for (std::string_view name : names) {
            if (!first) out_.Raw(',');
            out_.String(name);
            first = false;
        }
        out_.Raw(']');
    }
    template <size_t N, typename Visit>
    void Object(const char (&key)[N], const Visit& visit) {
        Key(key);
        out_.Raw('{');
        FieldWriter inner(out_, codec_, {});
        visit(inner);
        inner.Finish();
        out_.Raw('}');
    }

    // Writes the extra keys that sort after every field.
    void Finish() {
        while (next_ < extra_.size()) WriteExtra(extra_[next_++]);
    }

private:
    // The keys are the tool's own names: nothing in them needs escaping.
    template <size_t N>
    void Key(const char (&key)[N]) {
        const std::string_view name(key, N - 1);
        while (next_ < extra_.size() && Before(extra_[next_].key, name)) WriteExtra(extra_[next_++]);
        out_.Key(name, first_);
        first_ = false;
    }

    // The byte order of std::string, which orders nlohmann's keys; most
    // keys differ in their first letter.
    static bool Before(std::string_view a, std::string_view b) {
        if (a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a < b;
    }

    void WriteExtra(const ExtraField& field) {
        out_.Key(field.key, first_);
        first_ = false;
        switch (field.kind) {
            case ExtraField::Kind::kNumber:
                out_.Number(field.number);
                break;
            case ExtraField::Kind::kText:
                out_.String(field.text);
                break;
            case ExtraField::Kind::kJson:
                out_.Raw(field.text);
                break;
        }
    }

    JsonWriter& out_;
    const TextCodec& codec_;
    std::span<const ExtraField> extra_;
    size_t next_ = 0;
    bool first_ = true;
};

template <typename Record, typename Visit>
void WriteRecord(JsonWriter& out, const Record& info, const TextCodec& codec,
                 std::span<const ExtraField> extra, Visit visit) {
    out.Raw('{');
    FieldWriter fields(out, codec, extra);
    visit(info, fields);
    fields.Finish();
    out.Raw('}');
}

}  // namespace

void JsonWriter::Grow(size_t n) {
    const size_t capacity = std::max({capacity_ * 2, size_ + n, size_t{64} << 10});
    auto data = std::make_unique<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

char* JsonWriter::Digits(char* at, uint64_t value) { return std::to_chars(at, at + 20, value).ptr; }

void JsonWriter::String(std::string_view utf8) {
    if (!IsStrictUtf8(utf8)) {
        // nlohmann's own handling of bad bytes, which is intricate (it
        // decides byte by byte which to take again after a bad sequence);
        // no text the tool converts from a code page comes here.
        Raw(nlohmann::json(std::string(utf8)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    Escaped(utf8);
}

void JsonWriter::CodePageString(std::string_view bytes, const TextCodec& codec) {
    // ASCII is the same in every code page and needs no check for UTF-8.
    if (AsciiPrefix(bytes) == bytes.size()) return Escaped(bytes);
    converted_.clear();
    codec.AppendUtf8(bytes, &converted_);
    String(converted_);
}

void JsonWriter::Escaped(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    // At most six bytes for each byte of the text, and the quotes.
    char* p = Room(utf8.size() * 6 + 2);
    *p++ = '"';
    const char* in = utf8.data();
    const char* const end = in + utf8.size();
    while (in < end) {
        // Eight bytes at a time while none is below 0x20, a quote or a
        // backslash (bytes from 0x80 up are part of valid UTF-8 here).
        if (end - in >= 8) {
            uint64_t word;
            std::memcpy(&word, in, sizeof word);
            const uint64_t quote = word ^ (kOnes * '"');
            const uint64_t backslash = word ^ (kOnes * '\\');
            const uint64_t flagged =
                ((word - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes)) & ~word & kHighs;
            if (flagged == 0) {
                std::memcpy(p, in, 8);
                p += 8;
                in += 8;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(*in++);
        const char escape = byte < 0x80 ? kEscapes.shortForm[byte] : 0;
        if (escape == 0) {
            *p++ = static_cast<char>(byte);
        } else if (escape != 'u') {
            *p++ = '\\';
            *p++ = escape;
        } else {
            std::memcpy(p, "\\u00", 4);
            p[4] = kHex[byte >> 4];
            p[5] = kHex[byte & 15];
            p += 6;
        }
    }
    *p++ = '"';
    size_ = static_cast<size_t>(p - data_.get());
}

void WriteCategoryJson(JsonWriter& out, const CategoryInfo& info, const TextCodec& codec,
                       std::span<const ExtraField> extra) {
    WriteRecord(out, info, codec, extra,
                [](const CategoryInfo& record, FieldWriter& fields) { VisitCategoryFields(record, fields); });
}

void WriteClientJson(JsonWriter& out, const ClientInfo& info, const TextCodec& codec,
                     std::span<const ExtraField> extra) {
    WriteRecord(out, info, codec, extra,
                [](const ClientInfo& record, FieldWriter& fields) { VisitClientFields(record, fields); });
}

void WriteMediaJson(JsonWriter& out, const MediaInfo& info, const TextCodec& codec,
                    std::span<const ExtraField> extra) {
    WriteRecord(out, info, codec, extra,
                [](const MediaInfo& record, FieldWriter& fields) { VisitMediaFields(record, fields); });
}

bool WriteOut(JsonWriter& writer, std::ostream& out, size_t threshold) {
    if (writer.size() < threshold || writer.size() == 0) return false;
    out.write(writer.text().data(), static_cast<std::streamsize>(writer.size()));
    writer.Clear();
    return true;
}

}  // namespace mvdb::cli
