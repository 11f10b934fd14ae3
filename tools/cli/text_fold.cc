/*
 * Folds UTF-8 text into a string of code points with capital letters turned into small ones, so
 * that texts can be matched in any case. FoldCase decodes one character at a time and sends each
 * through FoldOne, keeping one char32_t per character. FoldOne maps a capital by a fixed offset
 * for its block, or by moving between neighbouring even and odd code points.
 */
#include "cli/text_fold.h"

namespace mvdb::cli {

namespace {

char32_t FoldOne(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;
    // Latin Extended-A: capitals at even code points, then at odd ones.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    // This block's capitals lie 0x50 below their small letters, unlike the block above, which is
    // 0x20 below.
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    return c;
}

}  // namespace

std::u32string FoldCase(const std::string& utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The lead byte keeps only its value bits: a three-byte lead gets 0x3F >> 2 = 0x0F, a
        // two-byte lead 0x1F, a four-byte lead 0x07.
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        size_t k = 1;
        for (; k < length && i + k < utf8.size(); ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            // A byte without the 10xxxxxx continuation pattern stops decoding early, so k stays
            // short of length.
            if ((next & 0xC0) != 0x80) break;
            c = c << 6 | (next & 0x3F);
        }
        // A broken sequence stands for itself, byte by byte.
        if (k != length) c = lead, k = 1;
        out.push_back(FoldOne(c));
        i += k;
    }
    return out;
}

}  // namespace mvdb::cli
