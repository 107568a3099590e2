/*
 * Converts UTF-16 file bytes of either byte order to and from UTF-8 by hand, and checks UTF-8 for
 * well-formedness. One shared decoder refuses overlong forms, surrogates and values past U+10FFFF.
 * Bad input becomes U+FFFD unless a strict caller asks for nothing instead.
 */
#include "base/unicode_text.h"

namespace qv {
namespace {

constexpr unsigned kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // The rest of the basic plane takes three bytes: U+4E2D gives E4 B8 AD.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUnit(std::string& out, unsigned unit, bool bigEndian) {
    char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
}

// The code point at `at`, and how many bytes it takes; nothing when the bytes there are not UTF-8.
std::optional<unsigned> NextUtf8(std::string_view s, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned b = byte(at);
    // The high bits of the lead byte give the length; a stray continuation byte, or any byte from
    // F8 up, gives 0.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || at + len > s.size()) return std::nullopt;
    unsigned cp = len == 1 ? b : b & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Each length has a smallest code point it may carry: C0 80 decodes to 0 and is refused as
    // overlong.
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return std::nullopt;
    // `at` moves only on success, so callers that skip bad bytes must step past them themselves.
    at += len;
    return cp;
}

}  // namespace

std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool strict) {
    if (strict && bytes.size() % 2 != 0) return std::nullopt;
    auto unit = [&](size_t i) {
        unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    std::string out;
    out.reserve(bytes.size());
    // Without strict, the loop stops before an odd last byte, so that byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned u = unit(i);
        if (u >= 0xD800 && u < 0xE000) {
            // Only a high surrogate with a whole unit after it can start a pair; a lone low
            // surrogate gets 0 here and is treated as unpaired.
            unsigned lo = u < 0xDC00 && i + 3 < bytes.size() ? unit(i + 2) : 0;
            if (lo >= 0xDC00 && lo < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
            if (strict) return std::nullopt;
            u = kReplacement;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    out.reserve(utf8.size() * 2);
    for (size_t at = 0; at < utf8.size();) {
        std::optional<unsigned> cp = NextUtf8(utf8, at);
        if (!cp) {
            cp = kReplacement;
            // Each bad byte is skipped on its own here, so it yields one U+FFFD.
            ++at;
        }
        if (*cp < 0x10000) {
            AppendUnit(out, *cp, bigEndian);
        } else {
            // U+1F600 less 0x10000 is 0xF600, giving a high unit of 0xD800 + 0x3D and a low unit
            // of 0xDC00 + 0x200.
            AppendUnit(out, 0xD800 + ((*cp - 0x10000) >> 10), bigEndian);
            AppendUnit(out, 0xDC00 + ((*cp - 0x10000) & 0x3FF), bigEndian);
        }
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();)
        if (!NextUtf8(text, at)) return false;
    return true;
}

}  // namespace qv
