/*
 * Builds nlohmann objects for records by walking the field lists of record_fields.h with a
 * JsonFields visitor. The visitor assigns each field into a json object and converts code-page
 * texts to UTF-8. RecordJson gives every record kind the same path: an empty object, a visitor
 * bound to it, and one visit. FlagNames names the set access bits from a fixed array and an inline
 * buffer, and PrintJson pretty-prints a value with formatVersion added to objects.
 */
#include "cli/record_json.h"

#include <cstring>
#include <iostream>

#include "cli/record_fields.h"

namespace mvdb::cli {

namespace {

using nlohmann::json;

// Builds an object from a record's fields (record_fields.h).
class JsonFields {
public:
    // Holds a reference to the caller's object, which must outlive the visitor.
    JsonFields(json* object, const TextCodec& codec) : object_(*object), codec_(codec) {}

    template <typename T>
    void Number(const char* key, T value) {
        // operator[] adds the key or overwrites it, and nlohmann keeps keys sorted, so the order
        // of calls does not change the printed object here.
        object_[key] = value;
    }
    void Bool(const char* key, bool value) { object_[key] = value; }
    void Null(const char* key) { object_[key] = nullptr; }
    void Text(const char* key, std::string_view bytes) { object_[key] = codec_.ToUtf8(bytes); }
    void Pair(const char* key, const uint32_t (&words)[2]) {
        object_[key] = json::array({words[0], words[1]});
    }
    void Names(const char* key, const FlagNames& names) {
        json list = json::array();
        for (std::string_view name : names) list.push_back(name);
        object_[key] = std::move(list);
    }
    template <typename Visit>
    void Object(const char* key, const Visit& visit) {
        // Inner fields, such as a client's "user", go into a separate object through their own
        // visitor; the object is then moved in whole.
        json inner = json::object();
        JsonFields fields(&inner, codec_);
        visit(fields);
        object_[key] = std::move(inner);
    }

private:
    json& object_;
    const TextCodec& codec_;
};

template <typename Record, typename Visit>
json RecordJson(const Record& info, const TextCodec& codec, Visit visit) {
    json object = json::object();
    JsonFields fields(&object, codec);
    visit(info, fields);
    return object;
}

}  // namespace

// The text runs to the first NUL or to `size` bytes, so an unterminated field is cut at its end.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string Hex(uint32_t value) {
    char text[16];
    // For example, 255 gives "0xFF"; 16 bytes hold the longest text, "0xFFFFFFFF".
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

FlagNames::FlagNames(uint32_t accessFlags) {
    static constexpr std::pair<uint32_t, std::string_view> kNames[] = {
        {MVDB_CATEGORY_SYSTEM, "system"},
        {MVDB_CATEGORY_REPLACE_IS_MOVE, "replace-is-move"},
        {MVDB_CATEGORY_NO_MEDIA_REMOVAL, "no-removal"},
        {MVDB_CATEGORY_NO_MEDIA_ADDITION, "no-addition"},
        {MVDB_CATEGORY_LIVE_VIDEO, "live-video"},
    };
    // Five known names plus one "unknown" entry fit the six slots.
    static_assert(std::size(kNames) < sizeof names_ / sizeof names_[0]);
    // Every known bit is cleared whether or not it is set, so only unnamed bits remain. The
    // longest result, with 8 hex digits, is 18 characters, which fits the 24-byte buffer.
    uint32_t unknown = accessFlags;
    for (const auto& [bit, name] : kNames) {
        if (accessFlags & bit) names_[count_++] = name;
        unknown &= ~bit;
    }
    if (unknown != 0) {
        const int length = std::snprintf(unknown_, sizeof unknown_, "unknown 0x%X", unknown);
        names_[count_++] = std::string_view(unknown_, static_cast<size_t>(length));
    }
}

json CategoryFlagNames(uint32_t accessFlags) {
    json names = json::array();
    for (std::string_view name : FlagNames(accessFlags)) names.push_back(name);
    return names;
}

json CategoryJson(const CategoryInfo& info, const TextCodec& codec) {
    return RecordJson(info, codec, [](const CategoryInfo& record, JsonFields& fields) {
        VisitCategoryFields(record, fields);
    });
}

json ClientJson(const ClientInfo& info, const TextCodec& codec) {
    return RecordJson(
        info, codec, [](const ClientInfo& record, JsonFields& fields) { VisitClientFields(record, fields); });
}

json MediaJson(const MediaInfo& info, const TextCodec& codec) {
    return RecordJson(info, codec,
                      [](const MediaInfo& record, JsonFields& fields) { VisitMediaFields(record, fields); });
}

json InfoAreaJson(const format::InfoArea& area, const TextCodec& codec) {
    // "mode" is always present. Inline mode adds "text" and file mode adds "pieces"; any other
    // mode gives "mode" alone.
    json out = {{"mode", area.infoMode}};
    if (area.infoMode == format::kInfoModeInlineText) {
        out["text"] = codec.ToUtf8(FieldText(area.inlineText, format::kInlineTextBytes));
    } else if (area.infoMode == format::kInfoModeFiles) {
        json pieces = json::array();
        for (int n = 0; n < format::kInfoPieces; ++n) {
            const format::InfoDescriptor& descriptor = area.files.descriptors[n];
            // Descriptors of size 0 are skipped, but "number" keeps the index n, so the numbering
            // shows the gaps.
            if (descriptor.infoSize == 0) continue;
            pieces.push_back({{"number", n}, {"type", descriptor.infoType}, {"size", descriptor.infoSize}});
        }
        out["pieces"] = pieces;
    }
    return out;
}

void PrintJson(const json& value) {
    // The value is copied so the caller's stays unchanged, and a non-object is printed without
    // formatVersion. dump indents by 2 and replaces invalid UTF-8 instead of throwing.
    json versioned = value;
    if (versioned.is_object()) versioned["formatVersion"] = kJsonFormatVersion;
    std::cout << versioned.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

}  // namespace mvdb::cli
