#include "cli/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>
#include <type_traits>

namespace mvdb::cli {

namespace {

// True when the text is UTF-8 that nlohmann's decoder takes whole: no
// overlong forms, no surrogates, nothing past U+10FFFF, nothing cut off.
// Such text it prints unchanged but for escapes.
bool IsStrictUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        p += AsciiPrefix(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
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

// The pieces below write at `p`, where the caller has made room, and
// return the end of what they wrote. They and the field writer's own
// steps are inlined by force: a record is two dozen of them, and left to
// itself the compiler called each one, which took a quarter of the time.

// Room enough for any number.
constexpr size_t kNumberBytes = 24;

[[gnu::always_inline]] inline char* PutNumber(char* p, uint64_t value) {
    // Most numbers of a record are single digits, most often 0.
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    return std::to_chars(p, p + kNumberBytes, value).ptr;
}

[[gnu::always_inline]] inline char* PutNumber(char* p, int64_t value) {
    if (value >= 0) return PutNumber(p, static_cast<uint64_t>(value));
    *p = '-';
    // The magnitude of the lowest value too fits an unsigned word.
    return PutNumber(p + 1, 0 - static_cast<uint64_t>(value));
}

// Room enough for a key of `length` bytes, its quotes, colon and comma.
constexpr size_t KeyBytes(size_t length) { return length + 4; }

[[gnu::always_inline]] inline char* PutKey(char* p, std::string_view key, bool first) {
    *p = ',';
    p += first ? 0 : 1;
    *p++ = '"';
    std::memcpy(p, key.data(), key.size());
    p += key.size();
    p[0] = '"';
    p[1] = ':';
    return p + 2;
}

// Room enough for `length` bytes of text, escaped and quoted.
constexpr size_t EscapedBytes(size_t length) { return 6 * length + 2; }

// Valid UTF-8, quoted, with nlohmann's escapes.
char* PutEscaped(char* p, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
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
    return p;
}

// The fields of a record (record_fields.h) written as they come, with the
// caller's extra keys put in among them where their order says. It writes
// through its own pointer into the room the writer gives it, and hands the
// text back to the writer when it has done (Finish) or has to call it.
class FieldWriter {
public:
    FieldWriter(JsonWriter& out, const TextCodec& codec, std::span<const ExtraField> extra)
        : out_(out), codec_(codec), extra_(extra) {
        Resume();
    }

    template <size_t N, typename T>
    [[gnu::always_inline]] void Number(const char (&key)[N], T value) {
        static_assert(std::is_integral_v<T>);
        Key(key, kNumberBytes);
        if constexpr (std::is_signed_v<T>) {
            p_ = PutNumber(p_, static_cast<int64_t>(value));
        } else {
            p_ = PutNumber(p_, static_cast<uint64_t>(value));
        }
    }
    template <size_t N>
    [[gnu::always_inline]] void Bool(const char (&key)[N], bool value) {
        Key(key, 5);
        const std::string_view text = value ? "true" : "false";
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }
    template <size_t N>
    void Null(const char (&key)[N]) {
        Key(key, 4);
        std::memcpy(p_, "null", 4);
        p_ += 4;
    }
    template <size_t N>
    [[gnu::always_inline]] void Text(const char (&key)[N], std::string_view bytes) {
        // ASCII is the same in every code page and valid UTF-8.
        if (IsAscii(bytes)) {
            Key(key, EscapedBytes(bytes.size()));
            p_ = PutEscaped(p_, bytes);
            return;
        }
        Key(key, 0);
        out_.Commit(p_);
        out_.CodePageString(bytes, codec_);
        Resume();
    }
    template <size_t N>
    [[gnu::always_inline]] void Pair(const char (&key)[N], const uint32_t (&words)[2]) {
        Key(key, 2 * kNumberBytes + 3);
        *p_++ = '[';
        p_ = PutNumber(p_, uint64_t{words[0]});
        *p_++ = ',';
        p_ = PutNumber(p_, uint64_t{words[1]});
        *p_++ = ']';
    }
    template <size_t N>
    void Names(const char (&key)[N], const FlagNames& names) {
        Key(key, 1);
        *p_++ = '[';
        bool first = true;
        for (std::string_view name : names) {
            Room(EscapedBytes(name.size()) + 1);
            if (!first) *p_++ = ',';
            p_ = PutEscaped(p_, name);
            first = false;
        }
        Room(1);
        *p_++ = ']';
    }
    template <size_t N, typename Visit>
    void Object(const char (&key)[N], const Visit& visit) {
        Key(key, 1);
        *p_++ = '{';
        out_.Commit(p_);
        FieldWriter inner(out_, codec_, {});
        visit(inner);
        inner.Finish();
        Resume();
        Room(1);
        *p_++ = '}';
    }

    // Writes the extra keys that sort after every field and hands the text
    // to the writer.
    void Finish() {
        while (next_ < extra_.size()) WriteExtra(extra_[next_++]);
        out_.Commit(p_);
    }

private:
    // Takes the writer's free room, which `n` more bytes must fit.
    void Resume(size_t n = 0) {
        const std::span<char> room = out_.Reserve(std::max(n, kRecordBytes));
        p_ = room.data();
        end_ = room.data() + room.size();
    }

    [[gnu::always_inline]] void Room(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) {
            out_.Commit(p_);
            Resume(n);
        }
    }

    // The keys are the tool's own names: nothing in them needs escaping.
    // Makes room for the key and `valueBytes` after it.
    template <size_t N>
    [[gnu::always_inline]] void Key(const char (&key)[N], size_t valueBytes) {
        const std::string_view name(key, N - 1);
        while (next_ < extra_.size() && Before(extra_[next_].key, name)) WriteExtra(extra_[next_++]);
        Room(KeyBytes(N - 1) + valueBytes);
        p_ = PutKey(p_, name, first_);
        first_ = false;
    }

    // The byte order of std::string, which orders nlohmann's keys; most
    // keys differ in their first letter.
    static bool Before(std::string_view a, std::string_view b) {
        if (a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a < b;
    }

    void WriteExtra(const ExtraField& field) {
        out_.Commit(p_);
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
        Resume();
    }

    // Room taken at a time: a whole record of plain fields fits.
    static constexpr size_t kRecordBytes = 16 << 10;

    JsonWriter& out_;
    const TextCodec& codec_;
    std::span<const ExtraField> extra_;
    size_t next_ = 0;
    bool first_ = true;
    char* p_ = nullptr;
    char* end_ = nullptr;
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
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void JsonWriter::Raw(std::string_view text) {
    char* p = Reserve(text.size()).data();
    std::memcpy(p, text.data(), text.size());
    Commit(p + text.size());
}

void JsonWriter::Key(std::string_view key, bool first) {
    Commit(PutKey(Reserve(KeyBytes(key.size())).data(), key, first));
}

void JsonWriter::Number(int64_t value) { Commit(PutNumber(Reserve(kNumberBytes).data(), value)); }

void JsonWriter::Number(uint64_t value) { Commit(PutNumber(Reserve(kNumberBytes).data(), value)); }

void JsonWriter::String(std::string_view utf8) {
    if (!IsStrictUtf8(utf8)) {
        // nlohmann's own handling of bad bytes, which is intricate (it
        // decides byte by byte which to take again after a bad sequence);
        // no text the tool converts from a code page comes here.
        Raw(nlohmann::json(std::string(utf8)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    Commit(PutEscaped(Reserve(EscapedBytes(utf8.size())).data(), utf8));
}

void JsonWriter::CodePageString(std::string_view bytes, const TextCodec& codec) {
    if (IsAscii(bytes)) {
        Commit(PutEscaped(Reserve(EscapedBytes(bytes.size())).data(), bytes));
        return;
    }
    converted_.clear();
    codec.AppendUtf8(bytes, &converted_);
    String(converted_);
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
