// Bytes as base64 text (RFC 4648, with padding) and back: how an export
// carries the bytes of additional info in a JSON line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mvdb::cli {

// Appends the base64 form of the `n` bytes at `data` to `out`.
void AppendBase64(const uint8_t* data, size_t n, std::string* out);

// Decodes `text` into `out` (replacing its content). False when `text` is
// not base64: a character outside the alphabet, a length that is not a
// multiple of four, padding anywhere but at the end, or bits left over.
bool DecodeBase64(std::string_view text, std::string* out);

// The number of bytes `text` decodes to, when it is base64 of a sound
// length; what a reader checks before it makes room for them.
size_t Base64DecodedSize(std::string_view text);

}  // namespace mvdb::cli
