/*
 * Measures UTF-8 text for the tool's output: how much of it is ASCII, and how many terminal
 * columns it takes. AsciiPrefix scans eight bytes per step and falls back to single bytes. IsAscii
 * and DisplayWidth build on it. DisplayWidth decodes each character just far enough to ask IsWide
 * whether it takes two columns.
 */
#include "cli/text_codec.h"

#include <cstdint>
#include <cstring>

namespace mvdb::cli {

namespace {

// Blocks of characters that terminals draw two columns wide.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

// Returns a fresh string through AppendUtf8, so both give the same conversion.
std::string TextCodec::ToUtf8(std::string_view bytes) const {
    std::string out;
    AppendUtf8(bytes, &out);
    return out;
}

size_t AsciiPrefix(std::string_view text) {
    // A word at a time: listings and the JSON writer test every text they print.
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        // Any byte of 0x80 or more has its top bit set, so one masked word tells whether any of
        // eight bytes is non-ASCII; the byte loop below then finds which one.
        if (word & 0x8080808080808080u) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

bool IsAscii(std::string_view text) { return AsciiPrefix(text) == text.size(); }

size_t DisplayWidth(std::string_view utf8) {
    // Each ASCII character takes one column.
    if (IsAscii(utf8)) return utf8.size();
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t length = 1;
        char32_t c = lead;
        if (lead >= 0xF0) {
            length = 4;
            c = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            c = lead & 0x1F;
        }
        // Each following byte adds its low six bits: E3 81 82 gives lead 3, then (3 << 6) | 1 =
        // 0xC1, then (0xC1 << 6) | 2 = 0x3042, which IsWide counts as two columns.
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        width += IsWide(c) ? 2 : 1;
        // The step is the lead byte's length even when the text ends sooner, which ends the loop.
        i += length;
    }
    return width;
}

}  // namespace mvdb::cli
