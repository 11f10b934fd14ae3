// Conversions with iconv, which knows both code pages as CP932 and CP1252.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/text_codec.h"
#include "format/code_page.h"

namespace mvdb::cli {

namespace {

// This sequence is appended in place of each byte that cannot be converted.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at text[0], or 0.
size_t Utf8SequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    if (lead < 0x80) return 1;
    // Lead bytes 0xC0, 0xC1 and above 0xF4, and stray continuation bytes 0x80 to 0xBF, leave
    // length at 0. For example, E3 81 82 has a lead in E0 to EF, giving 3; both following bytes
    // match 10xxxxxx, so 3 is returned.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    // A sequence cut short by the end of the text also gives 0.
    if (length == 0 || text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t length = Utf8SequenceLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

// For example, 932 gives "CP932".
std::string CodePageName(int codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

struct TextCodec::Converters {
    // (iconv_t)-1 is what iconv_open returns on failure, and here it means "no converter"; the
    // destructor closes only converters that opened.
    iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
    iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);
    ~Converters() {
        if (toUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf8);
        if (fromUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf8);
    }
};

// If iconv does not know the code page, a converter stays at -1. AppendUtf8 then replaces each
// non-ASCII byte, and FromUtf8 returns nullopt for non-ASCII text.
TextCodec::TextCodec(int codePage) : codePage_(codePage), converters_(std::make_unique<Converters>()) {
    converters_->toUtf8 = iconv_open("UTF-8", CodePageName(codePage).c_str());
    converters_->fromUtf8 = iconv_open(CodePageName(codePage).c_str(), "UTF-8");
}

TextCodec::~TextCodec() = default;

void TextCodec::AppendUtf8(std::string_view bytes, std::string* out) const {
    if (IsAscii(bytes)) {
        out->append(bytes);
        return;
    }
    if (converters_->toUtf8 == reinterpret_cast<iconv_t>(-1)) {
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80) {
                *out += c;
            } else {
                *out += kReplacement;
            }
        }
        return;
    }
    // The conversion state is reset so nothing carries over from an earlier call on this shared
    // converter.
    iconv(converters_->toUtf8, nullptr, nullptr, nullptr, nullptr);
    // iconv takes its input through a pointer to non-const but only reads it.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        // Three bytes of UTF-8 for each byte of either code page is enough;
        // a shortfall (E2BIG) only goes round again.
        const size_t start = out->size();
        // For example, with 10 bytes left the string grows by 3 * 10 + 4 = 34 bytes of room.
        out->resize(start + 3 * inLeft + 4);
        char* outPtr = out->data() + start;
        size_t outLeft = out->size() - start;
        const size_t result = iconv(converters_->toUtf8, &in, &inLeft, &outPtr, &outLeft);
        // The string is trimmed to what iconv actually wrote, so it ends at the converted text
        // even when the loop goes round again.
        out->resize(static_cast<size_t>(outPtr - out->data()));
        // E2BIG has already advanced `in` and `inLeft` past what was converted, so the loop just
        // continues. Any other failure replaces exactly one input byte, skips it and resets the
        // state before going on.
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte that the code page does not define, or a lead byte at the end.
            *out += kReplacement;
            ++in;
            --inLeft;
            iconv(converters_->toUtf8, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

std::optional<std::string> TextCodec::FromUtf8(std::string_view text) const {
    // ASCII comes back unchanged even when no converter could be opened.
    if (IsAscii(text)) return std::string(text);
    if (!IsUtf8(text) || converters_->fromUtf8 == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    iconv(converters_->fromUtf8, nullptr, nullptr, nullptr, nullptr);
    // A copy gives iconv the writable pointer it takes.
    std::string input(text);
    char* in = input.data();
    size_t inLeft = input.size();
    std::string out;
    char buffer[256];
    // The 256-byte buffer is emptied into `out` on each pass, so E2BIG only means the buffer
    // filled.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(converters_->fromUtf8, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        // A character the code page cannot represent makes the whole result nullopt rather than
        // being replaced.
        if (result == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
    }
    return out;
}

// Both of these return their input unchanged.
std::string TextCodec::NativeToUtf8(std::string_view native) const { return std::string(native); }

std::string TextCodec::Utf8ToDisplay(std::string_view text) const { return std::string(text); }

// The configured code page is read through getenv, looked up by the names the format code asks
// for.
int DatabaseCodePage() {
    return format::ConfiguredCodePage([](const char* name) { return std::getenv(name); });
}

}  // namespace mvdb::cli
