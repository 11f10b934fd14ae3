/*
 * Sorts a piece's bytes into picture, text or data. A known image signature at the start wins.
 * After that, any control byte other than tab, CR or LF, or a DEL byte, makes it data, and the
 * rest is text.
 */
#include "serve/piece_kind.h"

namespace mvdb::cli {

std::string PictureType(std::string_view bytes) {
    auto starts = [&](std::string_view prefix, size_t at = 0) {
        return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
    return "";
}

PieceKind KindOf(std::string_view bytes) {
    if (!PictureType(bytes).empty()) return PieceKind::kPicture;
    // Empty bytes match no signature and hold nothing to reject, so they count as text.
    for (unsigned char c : bytes) {
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return PieceKind::kData;
        if (c == 0x7F) return PieceKind::kData;
    }
    return PieceKind::kText;
}

const char* KindName(PieceKind kind) {
    switch (kind) {
        case PieceKind::kPicture:
            return "picture";
        case PieceKind::kText:
            return "text";
        case PieceKind::kData:
            return "data";
    }
    return "data";
}

}  // namespace mvdb::cli
