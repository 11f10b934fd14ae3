// The in-place line reader of `import` accepts exactly the lines a full
// JSON parser accepts, and reads their values the same.
#include "cli/json_line.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "cli/base64.h"

namespace mvdb::cli {
namespace {

using nlohmann::json;

// Every line here must parse in both tests. Only the object lines are compared key by key in the
// second test; the array and plain-string lines are checked for acceptance alone.
const char* const kLines[] = {
    R"({"kind":"media","title":"Night \"Film\"","location":"\\\\store\\a.ts","n":-12,"f":1.5e3,"p":[0,4294967295]})",
    R"( { "a" : [ { "b" : null } , true , false ] , "c" : "\u00e9\ud83d\ude00\/\b\f\n\r\t" } )",
    R"({"text":"caf)"
    "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"
    R"(","empty":"","zero":-0,"big":18446744073709551615,"neg":-9223372036854775808})",
    R"([1,2,{"x":{}}])",
    R"("just a text")",
};

// Whether the line reader and nlohmann agree that `text` is JSON.
void ExpectSameVerdict(JsonLineReader& reader, const std::string& text) {
    // One reader is reused for every input, so anything the previous Parse leaves behind would
    // show up here as a disagreement with nlohmann.
    const bool mine = reader.Parse(text);
    // json::accept returns a bool and does not throw. The reader's error() is printed only when
    // the verdicts differ, to show why it refused.
    EXPECT_EQ(mine, json::accept(text)) << text << "\n" << reader.error();
}

TEST(JsonLineTest, AcceptsWhatAFullParserAcceptsAndNothingElse) {
    JsonLineReader reader;
    // These cover trailing commas, leading zeros, cut-off numbers and literals, trailing text, bad
    // escapes, lone surrogates, a raw tab, an open string, malformed UTF-8, a non-string key and a
    // missing comma. Even here the test demands agreement with json::accept, not rejection as
    // such.
    const char* const bad[] = {
        "",
        "{",
        "{\"a\":}",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "[1,]",
        "01",
        "1.",
        ".5",
        "+1",
        "1e",
        "-",
        "tru",
        "nul",
        "{\"a\":1}x",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\t\"",
        "\"a",
        "\"\xC0\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xE6\x97\"",
        "{1:2}",
        "[1 2]",
    };
    for (const char* text : kLines) ExpectSameVerdict(reader, text);
    for (const char* text : bad) ExpectSameVerdict(reader, text);
    // Every line, cut short and with one byte changed, many times over.
    std::mt19937 random(27);
    // The alphabet mixes JSON punctuation, number and literal characters, and high bytes, so
    // mutations hit both the syntax and the UTF-8 checks.
    const std::string alphabet = "{}[],:\"\\ -.eE0123456789truefalsnl\xC3\xA9\x80\xFF";
    for (const char* line : kLines) {
        const std::string text = line;
        // Each prefix is tried, from the empty string at cut 0 to one byte short of the line.
        for (size_t cut = 0; cut < text.size(); ++cut) ExpectSameVerdict(reader, text.substr(0, cut));
        for (int round = 0; round < 2000; ++round) {
            std::string changed = text;
            // Only one byte changes, so the result stays close to valid JSON, where parsers are
            // most likely to disagree.
            changed[random() % changed.size()] = alphabet[random() % alphabet.size()];
            ExpectSameVerdict(reader, changed);
        }
    }
}

TEST(JsonLineTest, ReadsMembersTextsAndNumbersAsAFullParserDoes) {
    JsonLineReader reader;
    for (const char* line : kLines) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(reader.Parse(line));
        const json parsed = json::parse(line);
        // Find answers only for object members, so there is nothing further to compare for an
        // array or a bare string.
        if (!parsed.is_object()) continue;
        std::string text;
        for (const auto& [key, value] : parsed.items()) {
            const JsonValue* mine = reader.Find(key);
            ASSERT_NE(mine, nullptr) << key;
            if (value.is_string()) {
                EXPECT_EQ(JsonLineReader::Text(*mine, &text), value.get<std::string>());
            }
            bool negative = false;
            uint64_t magnitude = 0;
            // WholeNumber must hold exactly where nlohmann stores an integer. The value 1.5e3 has
            // an exponent, so nlohmann stores a float and WholeNumber must say false.
            const bool whole = JsonLineReader::WholeNumber(*mine, &negative, &magnitude);
            EXPECT_EQ(whole, value.is_number_integer()) << key;
            // nlohmann stores non-negative integers as unsigned, so here the magnitude must equal
            // the value itself, up to 18446744073709551615.
            if (value.is_number_unsigned()) {
                EXPECT_EQ(magnitude, value.get<uint64_t>());
            }
            if (whole && negative) {
                // Negating through uint64_t avoids signed overflow. For -12 the cast gives
                // 2^64-12, and 0 minus that wraps to 12. For the int64 minimum the cast gives
                // 2^63, and the subtraction gives back 2^63.
                EXPECT_EQ(magnitude, uint64_t{0} - static_cast<uint64_t>(value.get<int64_t>())) << key;
            }
            if (value.is_array()) {
                std::vector<JsonValue> elements;
                ASSERT_TRUE(JsonLineReader::Elements(*mine, &elements));
                EXPECT_EQ(elements.size(), value.size());
            }
        }
    }
    // A number past 64 bits is no whole number; the last of two keys counts.
    ASSERT_TRUE(reader.Parse(R"({"n":18446744073709551616,"k":1,"k":2,"m":-9223372036854775809})"));
    bool negative = false;
    uint64_t magnitude = 0;
    // This is 2^64, one past the largest uint64_t.
    EXPECT_FALSE(JsonLineReader::WholeNumber(*reader.Find("n"), &negative, &magnitude));
    // This is one below the int64 minimum, so its magnitude does not fit the signed range.
    EXPECT_FALSE(JsonLineReader::WholeNumber(*reader.Find("m"), &negative, &magnitude));
    // raw holds the value's source text; with the key k given twice, Find returns the later value.
    EXPECT_EQ(reader.Find("k")->raw, "2");
    // Nesting is bounded, never a crash.
    EXPECT_FALSE(reader.Parse(std::string(100000, '[')));
}

TEST(JsonLineTest, Base64RoundTripsAndRefusesWhatIsNotBase64) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    // Sizes 0 to 4 cover remainders of 0, 1 and 2 modulo 3, and so each padding case. 255 divides
    // by 3 and 256 leaves 1, across all byte values.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
        std::string text, back;
        AppendBase64(reinterpret_cast<const uint8_t*>(bytes.data()), n, &text);
        // The decoded size is worked out from the text alone and must match the byte count before
        // decoding.
        EXPECT_EQ(Base64DecodedSize(text), n);
        ASSERT_TRUE(DecodeBase64(text, &back));
        EXPECT_EQ(back, bytes.substr(0, n));
    }
    std::string out;
    EXPECT_TRUE(DecodeBase64("aGVsbG8=", &out));
    EXPECT_EQ(out, "hello");
    for (const char* bad : {"aGVsbG8", "aGV*bG8=", "a===", "aGVsbG9=", "aG=sbG8=", "=AAA"})
        EXPECT_FALSE(DecodeBase64(bad, &out)) << bad;
}

}  // namespace
}  // namespace mvdb::cli
