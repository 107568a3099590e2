/*
 * Converts between UTF-8 and the Windows code pages, always by way of UTF-16: each
 * narrow-to-narrow conversion is one ToWide followed by one FromWide.
 */
#include "base/text_codec.h"

#include <windows.h>

namespace qv {
namespace {

std::wstring ToWide(std::string_view text, UINT codePage) {
    // Empty input returns early because a zero-length call reports 0, the same as a failure.
    if (text.empty()) return {};
    // The first call, with no buffer, only measures; a failed conversion gives 0 and so an empty
    // result.
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string FromWide(std::wstring_view text, UINT codePage) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) { return FromWide(ToWide(ansi, CP_ACP), CP_UTF8); }
std::string Utf8ToAnsi(std::string_view utf8) { return FromWide(ToWide(utf8, CP_UTF8), CP_ACP); }
// Uses code page 936 by number rather than CP_ACP, so GBK reads the same on any system.
std::string GbkToUtf8(std::string_view gbk) { return FromWide(ToWide(gbk, 936), CP_UTF8); }
// Asks Windows for the lead bytes of the system's own code page.
bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }
std::wstring Utf8ToWide(std::string_view utf8) { return ToWide(utf8, CP_UTF8); }
std::string WideToUtf8(std::wstring_view wide) { return FromWide(wide, CP_UTF8); }

}  // namespace qv
