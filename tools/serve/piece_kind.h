// What a piece of additional info holds, told by its first bytes.
#pragma once

#include <string>
#include <string_view>

namespace mvdb::cli {

enum class PieceKind { kPicture, kText, kData };

// "image/png", "image/jpeg", "image/gif" or "image/webp" for a picture in
// one of those formats; empty otherwise.
std::string PictureType(std::string_view bytes);
// Pictures, then text (no NUL and no control characters but tab and line
// ends), then anything else.
PieceKind KindOf(std::string_view bytes);
const char* KindName(PieceKind kind);

}  // namespace mvdb::cli
