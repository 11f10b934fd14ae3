/*
 * Checks one JSON line with a recursive Scanner that copies nothing: strings and numbers become
 * views into the line. Only the top-level object's members are collected. Nested arrays and
 * objects are checked but kept as raw spans, which Elements and Members scan again on demand with
 * fresh scanners. Text decodes escapes later, relying on Parse having checked them, and
 * WholeNumber turns an integral number into a sign and a magnitude. The Scanner keeps its first
 * error together with a byte position counted from 1.
 */
#include "cli/json_line.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mvdb::cli {

namespace {

// Deeper nesting than this is refused rather than followed: the scanner
// recurses once a level, and a line of brackets must not exhaust the stack.
constexpr int kMaxDepth = 256;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the well-formed UTF-8 sequence at p (p < end, *p >= 0x80), or 0.
size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
    // The lead byte fixes the length, and some leads narrow the second byte's range. For 0xE0 the
    // range starts at 0xA0 and for 0xF0 at 0x90, which refuses overlong forms. Leads 0x80 to 0xC1
    // and above 0xF4 are refused outright.
    const unsigned char lead = p[0];
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The remaining length is checked before any byte past p[0] is read: a lead 0xE2 with one byte
    // left returns 0.
    if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The four hex digits at p as a number, or -1.
long Hex4(const char* p) {
    // Reads exactly four bytes, so callers check that four remain; "00e9" gives 233, and any
    // non-hex byte gives -1.
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexValue(p[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

void AppendUtf8(std::string* out, uint32_t c) {
    // Picks 1 to 4 bytes by the code point's size: U+00E9 gives C3 A9, and U+1F600 gives F0 9F 98
    // 80.
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Checks JSON text and cuts it into values. Each Scan function starts at a
// value's first byte (whitespace skipped) and leaves p_ after it.
class Scanner {
public:
    explicit Scanner(std::string_view text) : begin_(text.data()), p_(text.data()), end_(p_ + text.size()) {}

    // Only the call from Parse passes a members vector. Nested values receive nullptr, so their
    // contents are checked and skipped. A string returns early because ScanString sets raw to the
    // bytes between the quotes. Every other type's raw spans from start to p_, brackets included.
    bool ScanValue(JsonValue* out, std::vector<JsonMember>* members, int depth) {
        SkipSpace();
        if (p_ == end_) return Fail("a value is missing");
        const char* start = p_;
        switch (*p_) {
            case '"':
                out->type = JsonValue::Type::kString;
                return ScanString(&out->raw, &out->escaped);
            case '{':
                out->type = JsonValue::Type::kObject;
                if (!ScanObject(members, depth + 1)) return false;
                break;
            case '[':
                out->type = JsonValue::Type::kArray;
                if (!ScanArray(nullptr, depth + 1)) return false;
                break;
            case 't':
                out->type = JsonValue::Type::kTrue;
                if (!Literal("true")) return false;
                break;
            case 'f':
                out->type = JsonValue::Type::kFalse;
                if (!Literal("false")) return false;
                break;
            case 'n':
                out->type = JsonValue::Type::kNull;
                if (!Literal("null")) return false;
                break;
            default:
                out->type = JsonValue::Type::kNumber;
                // Any other first byte is tried as a number, so a stray letter or '+' fails there
                // with "not a value".
                if (!ScanNumber(&out->integral)) return false;
                break;
        }
        out->raw = std::string_view(start, static_cast<size_t>(p_ - start));
        return true;
    }

    // An object's members into `members` when it is given.
    bool ScanObject(std::vector<JsonMember>* members, int depth) {
        // Checked before the bracket is consumed; the top-level value opens depth 1, so the 257th
        // nested bracket is refused.
        if (depth > kMaxDepth) return Fail("nested too deeply");
        ++p_;  // '{'
        SkipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        JsonMember member;
        for (;;) {
            SkipSpace();
            if (p_ == end_ || *p_ != '"') return Fail("a member's name is missing");
            if (!ScanString(&member.key, &member.keyEscaped)) return false;
            SkipSpace();
            if (p_ == end_ || *p_ != ':') return Fail("':' is missing");
            ++p_;
            if (!ScanValue(&member.value, nullptr, depth)) return false;
            // Duplicate names are all kept, in their order.
            if (members != nullptr) members->push_back(member);
            SkipSpace();
            if (p_ == end_) return Fail("the object is not closed");
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return Fail("',' or '}' is missing");
            ++p_;
        }
    }

    bool ScanArray(std::vector<JsonValue>* elements, int depth) {
        if (depth > kMaxDepth) return Fail("nested too deeply");
        ++p_;  // '['
        SkipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        JsonValue element;
        for (;;) {
            // Elements are kept only when Elements rescans a raw array. A trailing comma, as in
            // [1,], fails in ScanValue as "not a value".
            if (!ScanValue(&element, nullptr, depth)) return false;
            if (elements != nullptr) elements->push_back(element);
            SkipSpace();
            if (p_ == end_) return Fail("the array is not closed");
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return Fail("',' or ']' is missing");
            ++p_;
        }
    }

    void SkipSpace() {
        while (p_ != end_ && IsSpace(*p_)) ++p_;
    }
    bool AtEnd() const { return p_ == end_; }
    bool Fail(const char* why) {
        // Only the first failure is kept, so a caller that fails afterwards cannot hide the
        // precise cause. An empty line reports "at byte 1".
        if (error_.empty()) error_ = "at byte " + std::to_string(p_ - begin_ + 1) + ": " + why;
        return false;
    }
    const std::string& error() const { return error_; }

private:
    bool Literal(const char* word) {
        const size_t n = std::strlen(word);
        // A word cut short at the end of the line, such as "tru", fails the length check before
        // memcmp could read past the end.
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return Fail("not a value");
        p_ += n;
        return true;
    }

    bool ScanNumber(bool* integral) {
        const char* start = p_;
        *integral = true;
        if (*p_ == '-') ++p_;
        if (p_ == end_ || !IsDigit(*p_)) return Fail("not a value");
        // A leading zero ends the integer part. In "012" the scan stops after "0", and the caller
        // then fails on the stray digits.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        if (p_ != end_ && *p_ == '.') {
            *integral = false;
            ++p_;
            if (p_ == end_ || !IsDigit(*p_)) return Fail("a digit is missing after '.'");
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            *integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !IsDigit(*p_)) return Fail("a digit is missing in the exponent");
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        // A number past what a double holds is refused, as parsers that
        // read numbers into doubles refuse it: only such numbers (a
        // fraction, an exponent, or more digits than 64 bits hold) are read.
        if (!*integral || p_ - start > 20) {
            // Only numbers with a fraction, an exponent, or more than 20 bytes of text are
            // converted. strtod yields infinity when the value overflows a double, e.g. for 1e400,
            // and such a number is refused.
            const std::string digits(start, p_);
            if (!std::isfinite(std::strtod(digits.c_str(), nullptr))) return Fail("a number too large");
        }
        return true;
    }

    // A string at p_ (its opening quote): `raw` gets its bytes between the quotes.
    bool ScanString(std::string_view* raw, bool* escaped) {
        ++p_;
        const char* start = p_;
        *escaped = false;
        for (;;) {
            // Plain ASCII runs are the common case: take them a byte at a time without further checks.
            while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\' &&
                   static_cast<unsigned char>(*p_) < 0x80)
                ++p_;
            if (p_ == end_) return Fail("the text is not closed");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                *raw = std::string_view(start, static_cast<size_t>(p_ - start));
                ++p_;
                return true;
            }
            // Raw bytes below 0x20, tabs and newlines included, must appear escaped in JSON text.
            if (c < 0x20) return Fail("a control character in a text");
            if (c == '\\') {
                *escaped = true;
                if (!ScanEscape()) return false;
                continue;
            }
            // A byte from 0x80 up must start a complete UTF-8 sequence, which is then skipped
            // whole.
            const size_t length = Utf8Length(reinterpret_cast<const unsigned char*>(p_),
                                             reinterpret_cast<const unsigned char*>(end_));
            if (length == 0) return Fail("a text is not UTF-8");
            p_ += length;
        }
    }

    bool ScanEscape() {
        ++p_;  // '\'
        if (p_ == end_) return Fail("the text is not closed");
        switch (*p_) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                ++p_;
                return true;
            case 'u':
                break;
            default:
                return Fail("an unknown escape");
        }
        ++p_;
        // Fewer than four bytes left counts as missing digits, so Hex4 never reads past end_.
        const long unit = end_ - p_ >= 4 ? Hex4(p_) : -1;
        if (unit < 0) return Fail("\\u needs four hexadecimal digits");
        p_ += 4;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail("a lone low surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? Hex4(p_ + 2) : -1;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a high surrogate without its low one");
            p_ += 6;
        }
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string error_;
};

}  // namespace

bool JsonLineReader::Parse(std::string_view line) {
    // Everything is reset first, so a failed line leaves nothing from the line before it. clear
    // keeps the vector's capacity for the next line.
    error_.clear();
    members_.clear();
    value_ = JsonValue{};
    Scanner scanner(line);
    if (!scanner.ScanValue(&value_, &members_, 0)) {
        error_ = scanner.error();
        // Members gathered before the failure are dropped, so a failed parse never exposes part of
        // an object.
        members_.clear();
        return false;
    }
    scanner.SkipSpace();
    // Whitespace after the value is allowed, but anything else fails: "{} x" reports at byte 4.
    if (!scanner.AtEnd()) {
        scanner.Fail("more follows the value");
        error_ = scanner.error();
        members_.clear();
        return false;
    }
    return true;
}

const JsonValue* JsonLineReader::Find(std::string_view key) const {
    std::string decoded;
    // Searching from the last member returns the final occurrence of a duplicated name. decoded is
    // scratch space, compared before the next Text call overwrites it.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (!it->keyEscaped) {
            if (it->key == key) return &it->value;
            continue;
        }
        JsonValue name{JsonValue::Type::kString, it->key, true, false};
        if (Text(name, &decoded) == key) return &it->value;
    }
    return nullptr;
}

bool JsonLineReader::Elements(const JsonValue& value, std::vector<JsonValue>* out) {
    out->clear();
    if (value.type != JsonValue::Type::kArray) return false;
    // raw holds the whole array with its brackets, so a fresh Scanner starts at '[' and ScanArray
    // steps over it; depth starts again at 0 for the rescan.
    Scanner scanner(value.raw);
    return scanner.ScanArray(out, 0);
}

bool JsonLineReader::Members(const JsonValue& value, std::vector<JsonMember>* out) {
    out->clear();
    if (value.type != JsonValue::Type::kObject) return false;
    Scanner scanner(value.raw);
    return scanner.ScanObject(out, 0);
}

std::string_view JsonLineReader::Text(const JsonValue& value, std::string* out) {
    // Without escapes, raw itself is returned as a view into the line, and out stays untouched.
    if (!value.escaped) return value.raw;
    // The line was checked when it was read: every escape is whole.
    out->clear();
    const char* p = value.raw.data();
    const char* end = p + value.raw.size();
    while (p != end) {
        if (*p != '\\') {
            out->push_back(*p++);
            continue;
        }
        ++p;
        const char c = *p++;
        switch (c) {
            case 'b':
                out->push_back('\b');
                break;
            case 'f':
                out->push_back('\f');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'u': {
                uint32_t unit = static_cast<uint32_t>(Hex4(p));
                p += 4;
                // A surrogate pair combines into one code point: D83D and DE00 give 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600, and the six bytes of the low escape are skipped.
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const auto low = static_cast<uint32_t>(Hex4(p + 2));
                    p += 6;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, unit);
                break;
            }
            default:  // '"', '\\', '/'
                out->push_back(c);
                break;
        }
    }
    return *out;
}

bool JsonLineReader::WholeNumber(const JsonValue& value, bool* negative, uint64_t* magnitude) {
    if (value.type != JsonValue::Type::kNumber || !value.integral) return false;
    const char* p = value.raw.data();
    const char* end = p + value.raw.size();
    *negative = *p == '-';
    if (*negative) ++p;
    uint64_t n = 0;
    for (; p != end; ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        // Returns false before multiplying when n * 10 + digit would pass UINT64_MAX, so
        // 18446744073709551616 is refused.
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    // Below -2^63 a number no longer fits a signed 64-bit word.
    if (*negative && n > (uint64_t{1} << 63)) return false;
    *magnitude = n;
    return true;
}

}  // namespace mvdb::cli
