// The one list of each record's JSON fields. Both ways of making JSON walk
// it: the nlohmann objects of record_json.h (serve, dump, the small
// listings) and the streaming writer of json_writer.h (media listing,
// export), so the two cannot come to disagree on a record's shape.
//
// The fields come in the byte order of their keys. nlohmann keeps an
// object's keys sorted that way and prints them so; listing them in that
// order lets the streaming writer print each one as it comes. A field out
// of order makes the two disagree, which the writer's tests catch.
//
// A visitor has, for each kind of value:
//   Number(key, integer)
//   Bool(key, bool)
//   Null(key)
//   Text(key, bytes)         bytes in the database's code page
//   Pair(key, words)         two 32-bit words, as a list of two numbers
//   Names(key, FlagNames)    a list of ASCII texts
//   Object(key, visit)       visit(visitor) gives the inner object's fields
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "format/user_record.h"
#include "mvdb.h"

namespace mvdb::cli {

// The text of a fixed-size field: up to the first NUL or the field's end.
template <size_t N>
std::string_view FieldView(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

inline uint64_t FileTimeValue(const MVDB_FILETIME& time) {
    return static_cast<uint64_t>(time.highDateTime) << 32 | time.lowDateTime;
}

// The names of the access flag bits that are set, e.g. ["system",
// "no-addition"], without allocating: bits no writer of this system sets
// are shown as one "unknown 0x..." name, not dropped.
class FlagNames {
public:
    explicit FlagNames(uint32_t accessFlags);
    // A copy would point into the original's text.
    FlagNames(const FlagNames&) = delete;
    FlagNames& operator=(const FlagNames&) = delete;

    const std::string_view* begin() const { return names_; }
    const std::string_view* end() const { return names_ + count_; }

private:
    std::string_view names_[6];
    size_t count_ = 0;
    char unknown_[24];
};

template <typename Visitor>
void VisitCategoryFields(const CategoryInfo& info, Visitor& out) {
    out.Number("accessFlags", info.accessFlags);
    out.Number("categoryId", info.categoryId);
    out.Bool("deleted", (info.categoryStatus & MVDB_CATEGORY_DELETED) != 0);
    out.Names("flagNames", FlagNames(info.accessFlags));
    out.Text("name", FieldView(info.categoryName));
    out.Number("parentId", info.parentId);
    out.Number("recordSize", info.recordSize);
    out.Number("status", info.categoryStatus);
}

// Users (format::IsUserRecord) carry a "user" object with the name behind
// the prefix, the password length and the level; clients carry null there.
// Passwords never appear.
template <typename Visitor>
void VisitClientFields(const ClientInfo& info, Visitor& out) {
    out.Number("clientFlags", info.clientFlags);
    out.Bool("deleted", (info.clientFlags & MVDB_CLIENT_DELETED) != 0);
    out.Number("loginTime", info.loginTime);
    out.Text("name", FieldView(info.clientName));
    out.Number("recordIndex", info.recordIndex);
    out.Number("recordSize", info.recordSize);
    if (!format::IsUserRecord(info)) {
        out.Null("user");
        return;
    }
    out.Object("user", [&info](Visitor& user) {
        user.Number("level", format::UserLevelOf(info));
        user.Text("name", format::UserNameOf(info));
        user.Number("passwordLength", format::UserPasswordLengthOf(info));
    });
}

template <typename Visitor>
void VisitMediaFields(const MediaInfo& info, Visitor& out) {
    out.Number("cable", info.cable);
    out.Number("categoryId", info.categoryId);
    out.Number("channel", info.channel);
    out.Bool("deleted", (info.mediaFlags & MVDB_MEDIA_DELETED) != 0);
    out.Number("fileTimeA", FileTimeValue(info.fileTimeA));
    out.Number("fileTimeB", FileTimeValue(info.fileTimeB));
    out.Text("hostName", FieldView(info.hostName));
    out.Number("inputKind", info.inputKind);
    out.Text("keyName", FieldView(info.keyName));
    out.Text("location", FieldView(info.location));
    out.Number("mediaFlags", info.mediaFlags);
    out.Number("mediaType", info.mediaType);
    out.Pair("property64A", info.property64A);
    out.Pair("property64B", info.property64B);
    out.Number("propertyA", info.propertyA);
    out.Number("propertyB", info.propertyB);
    out.Number("propertyPairA", info.propertyPairA);
    out.Number("propertyPairB", info.propertyPairB);
    out.Number("rangeProperty", info.rangeProperty);
    out.Number("recordIndex", info.recordIndex);
    out.Number("recordSize", info.recordSize);
    out.Text("title", FieldView(info.title));
    out.Number("updateTime", info.updateTime);
}

}  // namespace mvdb::cli
