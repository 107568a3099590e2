/*
 * Builds PMTiles files in memory for the reader's tests. Directory encodes entries with Varint.
 * File puts a header of kPmHeaderBytes in front of the root, metadata, leaves and data sections,
 * in that order, and records each section's offset and length with Put. Tests fill a Sections,
 * Gzip its directories and metadata when the header says so, and hand File's bytes to the reader.
 */
#pragma once
// PMTiles files made in memory, laid out byte by byte as the format says: for the reader's tests.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "maps/pmtiles.h"

namespace qv::test {

// Compresses in a single deflate call with Z_FINISH. Window bits 31 asks zlib for a gzip wrapper.
// The output buffer is deflateBound plus 32 spare bytes, then cut to total_out.
inline std::string Gzip(std::string_view raw) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, raw.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Little-endian base 128: seven bits per byte, with the high bit set while more bytes follow. 300
// gives 0xAC 0x02, and UINT64_MAX takes ten bytes.
inline void Varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// A directory as the format writes it: ids as deltas, then run lengths, lengths and offsets by column, an
// offset of 0 meaning "right after the one before".
inline std::string Directory(const std::vector<PmEntry>& entries) {
    std::string out;
    Varint(out, entries.size());
    uint64_t last = 0;
    for (const PmEntry& e : entries) Varint(out, e.tileId - last), last = e.tileId;
    for (const PmEntry& e : entries) Varint(out, e.runLength);
    for (const PmEntry& e : entries) Varint(out, e.length);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The first entry is always written as offset + 1, even when its offset is 0. For
        // {1,0,10,1} then {2,10,20,3}, the offsets are written as 1 then 0.
        bool follows = i > 0 && entries[i].offset == entries[i - 1].offset + entries[i - 1].length;
        Varint(out, follows ? 0 : entries[i].offset + 1);
    }
    return out;
}

inline void Put(std::string& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Sections {
    std::string root, metadata, leaves, data;
    uint8_t internal = 2, tiles = 1, type = 2, minZoom = 0, maxZoom = 3;
};

inline std::string File(const Sections& s) {
    std::string h(kPmHeaderBytes, '\0');
    h.replace(0, 7, "PMTiles");
    h[7] = 3;
    uint64_t at = kPmHeaderBytes;
    // Each section gets an 8-byte offset at field and an 8-byte length at field + 8. With a
    // 20-byte root, the metadata offset is kPmHeaderBytes + 20.
    for (auto [field, part] : {std::pair{8, &s.root}, {24, &s.metadata}, {40, &s.leaves}, {56, &s.data}}) {
        Put(h, field, at, 8);
        Put(h, field + 8, part->size(), 8);
        at += part->size();
    }
    h[97] = static_cast<char>(s.internal);
    h[98] = static_cast<char>(s.tiles);
    h[99] = static_cast<char>(s.type);
    h[100] = static_cast<char>(s.minZoom);
    h[101] = static_cast<char>(s.maxZoom);
    // The bounds are four signed 32-bit values of degrees times 1e7. The test reads the first back
    // as bounds[0] (113.7) and the last as bounds[3] (22.9).
    Put(h, 102, static_cast<uint32_t>(static_cast<int32_t>(113.7 * 1e7)), 4);
    Put(h, 106, static_cast<uint32_t>(static_cast<int32_t>(22.4 * 1e7)), 4);
    Put(h, 110, static_cast<uint32_t>(static_cast<int32_t>(114.6 * 1e7)), 4);
    Put(h, 114, static_cast<uint32_t>(static_cast<int32_t>(22.9 * 1e7)), 4);
    return h + s.root + s.metadata + s.leaves + s.data;
}

}  // namespace qv::test
