/*
 * Converts between Windows-1252 bytes, Unicode code points and UTF-8, with one table serving both
 * directions for bytes 0x80 to 0x9F. Single characters without a byte become '?', but a file name
 * is converted whole or returned unchanged.
 */
#include "platform/win32/codepage.h"

namespace vantor::platform {

namespace {

// Indexed by byte minus 0x80; the order matters, as the position found in a reverse search gives
// the byte back.
constexpr uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

uint32_t CodePointOfWindows1252(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
    return byte;
}

// The lead byte takes the top bits and each further byte six more: 0x20AC gives E2 82 AC. The
// value is not checked for surrogates or range.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf8OfWindows1252(const char* text) {
    std::string out;
    if (!text) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        AppendUtf8(out, CodePointOfWindows1252(*p));
    return out;
}

char Windows1252OfCodePoint(uint32_t codePoint) {
    // These ranges have equal bytes and code points. U+0080 is in neither and not in the table, so
    // it ends as '?'.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<char>(codePoint);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == codePoint) return static_cast<char>(0x80 + i);
    return '?';
}

std::string Windows1252NameOfUtf8(const std::string& name) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const auto* end = p + name.size();
    while (p < end) {
        uint32_t c = *p;
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // A sequence needs more + 1 bytes, so a name that ends inside one is returned as it is, as
        // is one with an impossible lead byte.
        if (more < 0 || end - p <= more) return name;
        c &= more == 0 ? 0x7F : more == 1 ? 0x1F : more == 2 ? 0x0F : 0x07;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return name;
            c = (c << 6) | (p[i] & 0x3F);
        }
        // Overlong forms and surrogates are not UTF-8.
        static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 that two bytes must at least reach, so the name is
        // refused.
        if (c < kLeast[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return name;
        const char byte = Windows1252OfCodePoint(c);
        // '?' is both a real character and the sign of failure; only the code point tells them
        // apart.
        if (byte == '?' && c != '?') return name;
        out += byte;
        p += more + 1;
    }
    return out;
}

}  // namespace vantor::platform
