/*
 * Inflates gzip or zlib streams through zlib into a string, refusing any stream that would grow
 * past a caller's byte limit, and recognises a gzip stream by its two magic bytes.
 */
#include "maps/gzip.h"

#include <zlib.h>

namespace qv {

bool LooksGzipped(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b'; }

std::optional<std::string> Gunzip(std::string_view compressed, size_t mostBytes) {
    z_stream z{};
    // 15 + 32: a gzip or zlib header, whichever it has.
    if (inflateInit2(&z, 15 + 32) != Z_OK) return std::nullopt;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    char buffer[16384];
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof buffer - z.avail_out;
        // Output past the cap is turned into Z_MEM_ERROR, which ends the loop and gives nothing.
        // For example, with mostBytes 20000, 16384 bytes kept and another 16384 produced, 32768 >
        // 20000, so it fails.
        if (out.size() + got > mostBytes) r = Z_MEM_ERROR;
        else out.append(buffer, got);
        if (r == Z_OK && got == 0 && z.avail_in == 0) r = Z_BUF_ERROR;  // ended before its end
    }
    inflateEnd(&z);
    // Only a stream that reached its end counts; truncated or corrupt input gives nothing.
    if (r != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace qv
