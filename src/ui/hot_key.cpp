/*
 * Turns a Config.ini key name into RegisterHotKey's modifier bits and virtual-key code, or nothing
 * when the text names no supported key.
 */
#include "ui/hot_key.h"

#include <string>

namespace qv {

std::optional<HotKey> ParseHotKey(std::string_view text) {
    std::string t;
    for (char c : text)
        if (c != ' ') t += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    HotKey k;
    for (;;) {
        size_t plus = t.find('+');
        if (plus == std::string::npos) break;
        std::string mod = t.substr(0, plus);
        // Every part before a '+' must be a modifier; an empty or unknown part, as in "Ctrl++M",
        // refuses the whole text.
        if (mod == "CTRL" || mod == "CONTROL") k.modifiers |= 2;
        else if (mod == "ALT") k.modifiers |= 1;
        else if (mod == "SHIFT") k.modifiers |= 4;
        else return std::nullopt;
        t.erase(0, plus + 1);
    }
    if (t.size() == 1 && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= '0' && t[0] <= '9'))) {
        k.key = static_cast<uint32_t>(t[0]);
        return k;
    }
    // "F" alone was taken above as the F key; only F1 to F24 pass, so "F0" and "F25" are refused,
    // and F12 gives 0x70 + 11 = 0x7B.
    if (t.size() >= 2 && t.size() <= 3 && t[0] == 'F') {
        int n = 0;
        for (size_t i = 1; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
            n = n * 10 + (t[i] - '0');
        }
        if (n >= 1 && n <= 24) {
            k.key = 0x70 + static_cast<uint32_t>(n - 1);  // VK_F1 onwards
            return k;
        }
    }
    return std::nullopt;
}

}  // namespace qv
