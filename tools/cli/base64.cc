/*
 * Encodes bytes as base64 with the usual alphabet and '=' padding, and decodes it strictly.
 * Decoding wants a length that is a multiple of four, accepts '=' only as padding in the last
 * group, and rejects leftover bits after the last byte.
 */
#include "cli/base64.h"

namespace mvdb::cli {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for anything outside the alphabet, '=' included, so stray padding fails the decode.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void AppendBase64(const uint8_t* data, size_t n, std::string* out) {
    // Every 3 bytes, rounded up, become 4 characters: n = 4 reserves 8 more.
    out->reserve(out->size() + (n + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
        out->push_back(kAlphabet[v >> 18]);
        out->push_back(kAlphabet[(v >> 12) & 63]);
        out->push_back(kAlphabet[(v >> 6) & 63]);
        out->push_back(kAlphabet[v & 63]);
    }
    // One or two bytes remain: one byte 0x4D gives v = 0x4D0000 and "TQ==".
    if (i < n) {
        const bool two = i + 1 < n;
        const uint32_t v = uint32_t{data[i]} << 16 | (two ? uint32_t{data[i + 1]} << 8 : 0);
        out->push_back(kAlphabet[v >> 18]);
        out->push_back(kAlphabet[(v >> 12) & 63]);
        out->push_back(two ? kAlphabet[(v >> 6) & 63] : '=');
        out->push_back('=');
    }
}

// Used only to reserve space: it checks the length and trailing '=' but not the characters, and
// gives 0 for a bad length. "TQ==" gives 3 - 2 = 1.
size_t Base64DecodedSize(std::string_view text) {
    if (text.size() % 4 != 0) return 0;
    size_t size = text.size() / 4 * 3;
    if (!text.empty() && text.back() == '=') --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
    return size;
}

// Empty text returns true with `out` empty.
bool DecodeBase64(std::string_view text, std::string* out) {
    out->clear();
    if (text.size() % 4 != 0) return false;
    out->reserve(Base64DecodedSize(text));
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted only in the last group, and "a===" still fails because its second
        // character is '='.
        const size_t padding = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] == '=' ? 2 : 1;
        int s[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < 4 - padding; ++k) {
            s[k] = Sextet(text[i + k]);
            if (s[k] < 0) return false;
        }
        const uint32_t v = static_cast<uint32_t>(s[0] << 18 | s[1] << 12 | s[2] << 6 | s[3]);
        out->push_back(static_cast<char>(v >> 16));
        if (padding == 2) {
            // Two '=' leave 12 bits, of which one byte is used; "TR==" fails here because its last
            // 4 bits are not zero.
            if ((v & 0xFFFF) != 0) return false;  // bits past the last byte
            break;
        }
        out->push_back(static_cast<char>((v >> 8) & 0xFF));
        if (padding == 1) {
            if ((v & 0xFF) != 0) return false;
            break;
        }
        out->push_back(static_cast<char>(v & 0xFF));
    }
    return true;
}

}  // namespace mvdb::cli
