#pragma once
// UTF-8 and UTF-16 as bytes in a file, whatever the platform's wchar_t.
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// UTF-16 bytes (no byte-order mark) as UTF-8. `strict`: nothing for an odd byte count or a lone
// surrogate, so text that would not come back the same is never edited; otherwise those become U+FFFD
// (the odd byte dropped), as a reader that must answer something does.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool strict);
// UTF-8 as UTF-16 bytes, without a byte-order mark; a byte that is not UTF-8 becomes U+FFFD.
std::string Utf8ToUtf16(std::string_view utf8, bool bigEndian);
// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

}  // namespace qv
