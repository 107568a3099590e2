#pragma once
// MBTiles 1.3: an SQLite file with a `metadata` table of names and values and a `tiles` table whose rows are
// counted from the south (TMS).
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "maps/map_reader.h"

namespace qv {

// The TMS row of an XYZ tile: rows counted from the south.
inline uint32_t MbTilesRow(int z, uint32_t y) { return static_cast<uint32_t>((uint64_t{1} << z) - 1 - y); }

// Which of the range and the bounds the metadata gave (the file's tiles tell the rest).
struct MbTilesGiven {
    bool minZoom = false, maxZoom = false;
};

// What the metadata rows say of the map; the format is "" when they do not say it.
MapInfo MbTilesInfo(const std::vector<std::pair<std::string, std::string>>& metadata, MbTilesGiven* given = nullptr);

// The bounds (west, south, east, north) of the tiles of level `z` from columns [x0, x1] and TMS rows [r0, r1].
std::array<double, 4> MbTilesBounds(int z, uint32_t x0, uint32_t x1, uint32_t r0, uint32_t r1);

// Opens the file at `path` (UTF-8) read-only; tiles are read from it as asked, from any thread.
MapOpen OpenMbTiles(const std::string& path);

// The levels a file's tiles are at, when its metadata does not say: one query each, since SQLite finds a lone
// MIN or MAX with one look-up in the tiles' index, but both in one query with a scan of every tile.
inline constexpr const char* kMbTilesLevelQueries[2] = {"SELECT MIN(zoom_level) FROM tiles",
                                                        "SELECT MAX(zoom_level) FROM tiles"};

}  // namespace qv
