#pragma once
// The mark key as Config.ini names it ("F9", "Ctrl+Alt+M"), as RegisterHotKey takes it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

struct HotKey {
    uint32_t modifiers = 0;  // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4
    uint32_t key = 0;        // the virtual-key code: F1 to F24, A to Z, 0 to 9
};

// Nothing for an empty text or one that names no such key.
std::optional<HotKey> ParseHotKey(std::string_view text);

}  // namespace qv
