#pragma once
// MBTiles 1.3: an SQLite file with a `metadata` table of names and values and a `tiles` table whose rows are
// counted from the south (TMS).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "maps/map_reader.h"

namespace qv {

// The TMS row of an XYZ tile: rows counted from the south.
inline uint32_t MbTilesRow(int z, uint32_t y) { return static_cast<uint32_t>((uint64_t{1} << z) - 1 - y); }

// What the metadata rows say of the map; the format is "" when they do not say it.
MapInfo MbTilesInfo(const std::vector<std::pair<std::string, std::string>>& metadata);

// Opens the file at `path` (UTF-8) read-only; tiles are read from it as asked, from any thread.
MapOpen OpenMbTiles(const std::string& path);

}  // namespace qv
