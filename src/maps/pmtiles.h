#pragma once
// PMTiles version 3: a header of 127 bytes, a root directory, leaf directories and the tiles, in one file.
// Tiles are found by their Hilbert tile id through directories of varint columns (usually gzipped).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "maps/map_file.h"
#include "maps/map_reader.h"

namespace qv {

inline constexpr size_t kPmHeaderBytes = 127;
inline constexpr int kPmMostZoom = 31;

enum class PmCompression : uint8_t { unknown = 0, none = 1, gzip = 2, brotli = 3, zstd = 4 };
enum class PmTileType : uint8_t { unknown = 0, mvt = 1, png = 2, jpeg = 3, webp = 4, avif = 5 };

struct PmHeader {
    uint64_t rootOffset = 0, rootLength = 0;
    uint64_t metadataOffset = 0, metadataLength = 0;
    uint64_t leafOffset = 0, leafLength = 0;
    uint64_t dataOffset = 0, dataLength = 0;
    PmCompression internalCompression = PmCompression::unknown;
    PmCompression tileCompression = PmCompression::unknown;
    PmTileType tileType = PmTileType::unknown;
    int minZoom = 0, maxZoom = 0;
    double west = 0, south = 0, east = 0, north = 0;
};

struct PmEntry {
    uint64_t tileId = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t runLength = 0;  // 0: a leaf directory, not tiles
};

// The header, or why the file is not one we can read (in the user's words).
std::variant<PmHeader, std::string> ParsePmHeader(std::string_view bytes, uint64_t fileSize);
// The tile's place on the Hilbert curve of its level, after every tile of the levels above it.
uint64_t PmTileId(int z, uint32_t x, uint32_t y);
// A directory's entries from its (inflated) bytes; nothing for one that is malformed.
std::optional<std::vector<PmEntry>> DecodePmDirectory(std::string_view bytes);
// The entry that holds `tileId` (a run of tiles, or the leaf directory to look in next), or nothing.
std::optional<PmEntry> FindPmEntry(const std::vector<PmEntry>& entries, uint64_t tileId);

// Opens a PMTiles file; tiles are read from it as asked.
MapOpen OpenPmTiles(std::unique_ptr<RandomAccessFile> file);

}  // namespace qv
