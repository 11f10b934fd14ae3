// One JSON value a line (JSON Lines), read in place: what `import` reads
// 100,000 lines at a time with. The members of a line's object are views
// into the line, kept in storage the reader reuses, so a line costs no
// allocation once the reader has met one as large, and nothing is built
// that the import does not ask for. Every line is checked whole as JSON
// (strings as UTF-8, escapes, numbers), as a full parser would check it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mvdb::cli {

// A value of a parsed line: its type and its bytes in the line.
struct JsonValue {
    enum class Type : uint8_t { kNull, kFalse, kTrue, kString, kNumber, kArray, kObject };
    Type type = Type::kNull;
    // A string's bytes between its quotes, escapes as written; any other
    // value's bytes whole (an array or object with its brackets).
    std::string_view raw;
    // A string that holds backslash escapes (its text needs decoding).
    bool escaped = false;
    // A number written without a fraction or an exponent.
    bool integral = false;
};

struct JsonMember {
    std::string_view key;  // as written; decoded only when it holds escapes
    bool keyEscaped = false;
    JsonValue value;
};

class JsonLineReader {
public:
    // Reads `line` as one JSON value. False, with error() saying where and
    // why, when it is not exactly one JSON value (whitespace around it aside).
    bool Parse(std::string_view line);
    const std::string& error() const { return error_; }

    // The value, and an object's members in their order.
    const JsonValue& value() const { return value_; }
    const std::vector<JsonMember>& members() const { return members_; }
    // The value of the last member named `key` (as a parser that keeps the
    // last of duplicate keys does), or nullptr.
    const JsonValue* Find(std::string_view key) const;

    // The elements of an array value of a parsed line, or the members of
    // an object value, into `out` (its storage reused). False when `value`
    // is not of that type.
    static bool Elements(const JsonValue& value, std::vector<JsonValue>* out);
    static bool Members(const JsonValue& value, std::vector<JsonMember>* out);

    // A string value's text, escapes decoded, as UTF-8 into `out` (its
    // storage reused): `raw` itself when it holds no escape.
    static std::string_view Text(const JsonValue& value, std::string* out);

    // A whole number's value: false when `value` is not a number written
    // without fraction and exponent, or lies outside the 64-bit range
    // (-2^63 to 2^64 - 1).
    static bool WholeNumber(const JsonValue& value, bool* negative, uint64_t* magnitude);

private:
    std::string error_;
    JsonValue value_;
    std::vector<JsonMember> members_;
};

}  // namespace mvdb::cli
