// `media --find`: "in any case" for every letter the database's code page
// can hold, not only ASCII: texts are compared as UTF-8 characters with
// their case folded (Latin, Greek, Cyrillic and full-width letters).
#pragma once

#include <string>

namespace mvdb::cli {

// The UTF-8 text with its letters folded to small letters.
std::u32string FoldCase(const std::string& utf8);

// True when `text` contains `pattern`, both as FoldCase makes them.
inline bool ContainsFolded(const std::u32string& text, const std::u32string& pattern) {
    return text.find(pattern) != std::u32string::npos;
}

}  // namespace mvdb::cli
