#pragma once
// gzip (and zlib) streams inflated by zlib.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The inflated bytes, or nothing for a stream that is broken or would inflate past `mostBytes`.
std::optional<std::string> Gunzip(std::string_view compressed, size_t mostBytes);
// True when `bytes` start as a gzip stream does.
bool LooksGzipped(std::string_view bytes);

}  // namespace qv
