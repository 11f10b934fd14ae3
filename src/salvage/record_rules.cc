#include "salvage/record_rules.h"

#include <cstddef>
#include <cstring>
#include <sstream>

namespace mvdb::salvage {

namespace {

using format::Catalogue;

std::string Hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

template <size_t N>
bool Terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// Every mediaFlags bit the library and its callers give a meaning.
constexpr uint32_t kKnownMediaFlags =
    MVDB_MEDIA_DELETED | MVDB_MEDIA_NOT_NORMAL | MVDB_MEDIA_CATEGORY_NEUTRAL;

std::string CategoryFault(const CategoryInfo& info) {
    if (info.recordSize != sizeof(CategoryInfo))
        return "its size field says " + std::to_string(info.recordSize);
    if (info.categoryId < 0) return "its id " + std::to_string(info.categoryId) + " is negative";
    if (info.categoryStatus != 0 && info.categoryStatus != MVDB_CATEGORY_DELETED)
        return "its status " + Hex(info.categoryStatus) + " is neither 0 (live) nor 0x4 (deleted)";
    if (!Terminated(info.categoryName)) return "its name has no terminating NUL";
    return {};
}

std::string MediaFault(const uint8_t* element) {
    MediaInfo info;
    std::memcpy(&info, element, sizeof info);
    if (info.recordSize != sizeof(MediaInfo)) return "its size field says " + std::to_string(info.recordSize);
    if (info.recordIndex < 0) return "its index " + std::to_string(info.recordIndex) + " is negative";
    if (const uint32_t unknown = info.mediaFlags & ~kKnownMediaFlags; unknown != 0)
        return "its flags " + Hex(info.mediaFlags) + " have bits no writer sets";
    const format::InfoArea area = format::InfoAreaOf(reinterpret_cast<const char*>(element));
    if (area.infoMode != format::kInfoModeInlineText && area.infoMode != format::kInfoModeFiles)
        return "its info area's mode " + std::to_string(area.infoMode) + " is neither 0 nor 1";
    return {};
}

std::string ClientFault(const ClientInfo& info) {
    if (info.recordSize != static_cast<int32_t>(sizeof(ClientInfo)))
        return "its size field says " + std::to_string(info.recordSize);
    if (info.recordIndex < 0) return "its index " + std::to_string(info.recordIndex) + " is negative";
    if (info.clientFlags != 0 && info.clientFlags != MVDB_CLIENT_DELETED)
        return "its flags " + Hex(static_cast<uint32_t>(info.clientFlags)) +
               " are neither 0 (live) nor 4 (deleted)";
    if (!Terminated(info.clientName)) return "its name has no terminating NUL";
    return {};
}

}  // namespace

size_t OwnIndexOffset(Catalogue kind) {
    switch (kind) {
        case Catalogue::kCategory:
            return offsetof(CategoryInfo, categoryId);
        case Catalogue::kClient:
            return offsetof(ClientInfo, recordIndex);
        case Catalogue::kMedia:
            break;
    }
    return offsetof(MediaInfo, recordIndex);
}

int32_t OwnIndexOf(Catalogue kind, const uint8_t* record) {
    int32_t index = 0;
    std::memcpy(&index, record + OwnIndexOffset(kind), sizeof index);
    return index;
}

std::string RecordFault(Catalogue kind, const uint8_t* record) {
    switch (kind) {
        case Catalogue::kCategory: {
            CategoryInfo info;
            std::memcpy(&info, record, sizeof info);
            return CategoryFault(info);
        }
        case Catalogue::kClient: {
            ClientInfo info;
            std::memcpy(&info, record, sizeof info);
            return ClientFault(info);
        }
        case Catalogue::kMedia:
            break;
    }
    return MediaFault(record);
}

bool IsDeletedRecord(Catalogue kind, const uint8_t* record) {
    switch (kind) {
        case Catalogue::kCategory: {
            uint32_t status = 0;
            std::memcpy(&status, record + offsetof(CategoryInfo, categoryStatus), sizeof status);
            return (status & MVDB_CATEGORY_DELETED) != 0;
        }
        case Catalogue::kClient: {
            int32_t flags = 0;
            std::memcpy(&flags, record + offsetof(ClientInfo, clientFlags), sizeof flags);
            return (flags & MVDB_CLIENT_DELETED) != 0;
        }
        case Catalogue::kMedia:
            break;
    }
    uint32_t flags = 0;
    std::memcpy(&flags, record + offsetof(MediaInfo, mediaFlags), sizeof flags);
    return (flags & MVDB_MEDIA_DELETED) != 0;
}

}  // namespace mvdb::salvage
