// The streaming JSON writer of the media listing and export against
// nlohmann's compact dump, which the tool printed those outputs with
// before and still prints everything else with: the two must agree byte
// for byte on every text, number and record.
#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "cli/record_json.h"
#include "format/user_record.h"

namespace mvdb::cli {
namespace {

using nlohmann::json;

std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string Written(std::string_view utf8) {
    JsonWriter out;
    out.String(utf8);
    return std::string(out.text());
}

TEST(JsonWriter, EscapesTextsAsNlohmannDoes) {
    std::vector<std::string> texts = {
        "",
        "plain text",
        "\"quoted\" and back\\slash / solidus",
        std::string("nul \0 inside", 12),
        "\x7F delete stands for itself",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC \xEF\xBF\xBF \xF4\x8F\xBF\xBF",  // 2, 3 and 4 bytes,
                                                                                    // U+10FFFF
        // Not UTF-8: nlohmann puts U+FFFD for the bad bytes, taking some again.
        "\x80",
        "\xFF",
        "a\xC3",
        "\xC3(",
        "\xC0\x80",
        "\xE0\x80\x80",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xE2\x82",
        "\xE2\x82x\xE2\x82\xAC",
        "\xF0\x9F\x8E",
        "tail \xF0\x9F",
        "\x81\x40 Shift-JIS bytes \x83\x89",
        "caf\xE9 code page 1252 bytes",
    };
    // Every control character alone, and each escaped byte at each place
    // of a word, where the writer tests eight bytes at a time.
    for (int c = 0; c < 0x20; ++c) texts.push_back(std::string(1, static_cast<char>(c)));
    for (const char special : {'"', '\\', '\n', '\x1F', '\x01', '\xC3'}) {
        for (size_t at = 0; at < 17; ++at) {
            std::string text(17, 'x');
            text[at] = special;
            texts.push_back(text);
        }
    }
    for (const std::string& text : texts)
        EXPECT_EQ(Written(text), Dump(text)) << json(text).dump(-1, ' ', true);

    // Every text of one and two bytes, and random texts with many
    // special and high bytes.
    for (int a = 0; a < 256; ++a) {
        const std::string one(1, static_cast<char>(a));
        ASSERT_EQ(Written(one), Dump(one)) << a;
        for (int b = 0; b < 256; ++b) {
            const std::string text = {static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(Written(text), Dump(text)) << a << ' ' << b;
        }
    }
    std::mt19937 random(1);
    const std::string alphabet =
        std::string("ab\"\\\n\x01\x7F", 7) + "\x80\xBF\xC3\xA9\xE2\x82\xAC\xED\xF0\x9F\xFF";
    for (int n = 0; n < 20000; ++n) {
        std::string text(random() % 40, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        ASSERT_EQ(Written(text), Dump(text)) << json(text).dump(-1, ' ', true);
    }
}

TEST(JsonWriter, WritesNumbersAsNlohmannDoes) {
    for (const int64_t value : {int64_t{0}, int64_t{9}, int64_t{10}, int64_t{-1}, int64_t{-9}, int64_t{-10},
                                int64_t{123456789}, int64_t{std::numeric_limits<int32_t>::min()},
                                std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
        JsonWriter out;
        out.Number(value);
        EXPECT_EQ(out.text(), Dump(value));
    }
    for (const uint64_t value : {uint64_t{0}, uint64_t{7}, uint64_t{99}, uint64_t{100}, uint64_t{4294967295u},
                                 uint64_t{10000000000000000000u}, std::numeric_limits<uint64_t>::max()}) {
        JsonWriter out;
        out.Number(value);
        EXPECT_EQ(out.text(), Dump(value));
    }
}

// The record as nlohmann prints it: the object of record_json.h with the
// extra keys set on it, as the tool built its lines before.
json WithExtra(json object, std::span<const ExtraField> extra) {
    for (const ExtraField& field : extra) {
        const std::string key(field.key);
        switch (field.kind) {
            case ExtraField::Kind::kNumber:
                object[key] = field.number;
                break;
            case ExtraField::Kind::kText:
                object[key] = std::string(field.text);
                break;
            case ExtraField::Kind::kJson:
                object[key] = json::parse(field.text);
                break;
        }
    }
    return object;
}

template <size_t N>
void Fill(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

// Texts of both code pages that stress the writer: escapes, bytes that do
// not decode, and text that fills a field with no NUL after it.
std::vector<std::string> HostileTexts(int codePage) {
    std::vector<std::string> texts = {
        "",
        "Night Film",
        "tab\tnew line\nquote\" backslash\\ bell\x07 escape\x1B delete\x7F",
        std::string(600, 'x'),     // longer than any field: fills it without a NUL
        std::string(600, '\x1F'),  // the longest escaped form, field long
        std::string(600, '"'),
    };
    if (codePage == 1252) {
        texts.insert(texts.end(),
                     {"caf\xE9 \x80 \x9F", "\x81\x8D\x8F\x90\x9D undefined", std::string(600, '\xE9')});
    } else {
        texts.insert(texts.end(), {
                                      "\x83\x89\x83\x43\x83\x75 live",  // katakana
                                      "\xB1\xB2\xB3 half width", "lead byte at the end \x83",
                                      "\x81\x0A bad trail byte", "\x80\xA0\xFD\xFE\xFF",
                                      std::string(600, '\x83'),  // a lead byte cut off at the field's end
                                  });
    }
    return texts;
}

class RecordWriterTest : public ::testing::TestWithParam<int> {
protected:
    const TextCodec codec_{GetParam()};
    const std::vector<std::string> texts_ = HostileTexts(GetParam());
};

TEST_P(RecordWriterTest, MediaItemsMatchTheirNlohmannObjects) {
    const std::string pieces = R"([{"data":"aGVsbG8=","number":0,"size":5,"type":7}])";
    const std::vector<std::vector<ExtraField>> extras = {
        {},
        {ExtraField::Number("index", std::numeric_limits<int32_t>::max())},
        {ExtraField::Number("formatVersion", 1), ExtraField::Text("kind", "media")},
        {ExtraField::Number("formatVersion", 1), ExtraField::Json("info", pieces),
         ExtraField::Text("kind", "media")},
    };
    for (size_t n = 0; n < texts_.size(); ++n) {
        MediaInfo info{};
        Fill(info.title, texts_[n]);
        Fill(info.location, texts_[(n + 1) % texts_.size()]);
        Fill(info.keyName, texts_[(n + 2) % texts_.size()]);
        Fill(info.hostName, texts_[(n + 3) % texts_.size()]);
        // Extremes of every kind of number, and the deleted flag both ways.
        const bool high = n % 2 == 0;
        info.recordSize = high ? UINT32_MAX : 960;
        info.updateTime = high ? INT32_MIN : INT32_MAX;
        info.mediaFlags = high ? UINT32_MAX : 0;
        info.categoryId = high ? -1 : 0;
        info.rangeProperty = high ? UINT32_MAX : 10;
        info.property64A[0] = info.property64B[1] = UINT32_MAX;
        info.mediaType = 0x300;
        info.recordIndex = high ? INT32_MIN : 9;
        info.fileTimeA = {UINT32_MAX, UINT32_MAX};
        info.fileTimeB = {0, 1};
        info.channel = high ? INT32_MIN : -1;
        info.inputKind = high ? 1 : 0;
        for (const std::vector<ExtraField>& extra : extras) {
            JsonWriter out;
            WriteMediaJson(out, info, codec_, extra);
            ASSERT_EQ(out.text(), Dump(WithExtra(MediaJson(info, codec_), extra)))
                << "text " << n << ", " << extra.size() << " extra keys";
        }
    }
}

TEST_P(RecordWriterTest, CategoriesMatchTheirNlohmannObjects) {
    const std::vector<ExtraField> extra = {ExtraField::Number("formatVersion", 1),
                                           ExtraField::Text("kind", "category")};
    // No flags, the known ones, and bits no name is known for.
    for (const uint32_t flags :
         {0u, MVDB_CATEGORY_SYSTEM | MVDB_CATEGORY_LIVE_VIDEO, UINT32_MAX, 0x80000000u}) {
        for (size_t n = 0; n < texts_.size(); ++n) {
            CategoryInfo info{};
            Fill(info.categoryName, texts_[n]);
            info.recordSize = 592;
            info.categoryId = n % 2 ? INT32_MAX : 0;
            info.categoryStatus = n % 2 ? MVDB_CATEGORY_DELETED : UINT32_MAX;
            info.parentId = n % 2 ? INT32_MIN : -1;
            info.accessFlags = flags;
            for (const std::span<const ExtraField> keys : {std::span<const ExtraField>(), std::span(extra)}) {
                JsonWriter out;
                WriteCategoryJson(out, info, codec_, keys);
                ASSERT_EQ(out.text(), Dump(WithExtra(CategoryJson(info, codec_), keys)))
                    << "text " << n << ", flags " << flags;
            }
        }
    }
}

TEST_P(RecordWriterTest, ClientsAndUsersMatchTheirNlohmannObjects) {
    for (size_t n = 0; n < texts_.size(); ++n) {
        for (const bool user : {false, true}) {
            ClientInfo info{};
            Fill(info.clientName, (user ? format::kUserPrefix : "") + texts_[n]);
            info.recordSize = 212;
            info.loginTime = n % 2 ? INT32_MIN : INT32_MAX;
            info.clientFlags = n % 2 ? MVDB_CLIENT_DELETED : -1;
            info.recordIndex = static_cast<int32_t>(n);
            // A user's password length and level are read from here.
            std::memset(info.clientData3, n % 2 ? 0xFF : 0x7F, sizeof info.clientData3);
            ASSERT_EQ(format::IsUserRecord(info), user);
            const std::string data(2 * (8 + 4 + 4 + 116), 'f');
            const std::vector<ExtraField> extra = {ExtraField::Text("clientData", data),
                                                   ExtraField::Number("formatVersion", 1),
                                                   ExtraField::Text("kind", user ? "user" : "client")};
            for (const std::span<const ExtraField> keys : {std::span<const ExtraField>(), std::span(extra)}) {
                JsonWriter out;
                WriteClientJson(out, info, codec_, keys);
                ASSERT_EQ(out.text(), Dump(WithExtra(ClientJson(info, codec_), keys)))
                    << "text " << n << (user ? ", user" : ", client");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, RecordWriterTest, ::testing::Values(1252, 932));

TEST(JsonWriter, HandsItsTextOnInPiecesOnceLargeEnough) {
    JsonWriter writer;
    std::ostringstream out;
    writer.Raw("[1");
    EXPECT_FALSE(WriteOut(writer, out, 3));  // not yet three bytes
    EXPECT_EQ(out.str(), "");
    writer.Raw(",2");
    EXPECT_TRUE(WriteOut(writer, out, 3));
    EXPECT_EQ(writer.size(), 0u);
    writer.Raw(']');
    EXPECT_TRUE(WriteOut(writer, out, 0));  // the rest, however little
    EXPECT_FALSE(WriteOut(writer, out, 0));
    EXPECT_EQ(out.str(), "[1,2]");
}

TEST(TextCodec, AppendsAfterWhatTheStringHolds) {
    for (const int codePage : {1252, 932}) {
        const TextCodec codec(codePage);
        for (const std::string& text : HostileTexts(codePage)) {
            std::string out = "kept ";
            codec.AppendUtf8(text, &out);
            EXPECT_EQ(out, "kept " + codec.ToUtf8(text));
        }
    }
#if !defined(_WIN32)
    // Bytes that do not decode become U+FFFD, one for each. (On Windows the
    // system's own conversion decides, as for every program there.)
    EXPECT_EQ(TextCodec(1252).ToUtf8("a\x81z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(TextCodec(932).ToUtf8("end \x83"), "end \xEF\xBF\xBD");
#endif
}

}  // namespace
}  // namespace mvdb::cli
