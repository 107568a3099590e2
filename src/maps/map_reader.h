#pragma once
// One offline map file, MBTiles or PMTiles, as the page needs it: what it holds and its tiles.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv {

enum class MapKind { raster, vector };

struct MapInfo {
    std::string name;        // the file's own, "" when it has none
    std::string format;      // "png", "jpg", "webp" or "pbf"
    MapKind kind = MapKind::raster;
    std::optional<std::array<double, 4>> bounds;  // west, south, east, north in degrees
    int minZoom = 0;
    int maxZoom = 22;
    std::string datum;        // "GCJ02" when the file says so, else ""
    std::string attribution;  // as the file gives it
    std::string metadataJson;   // the file's own metadata object (vector layers, for the styles), "{}" without
};

// No real tile comes near this; a file whose entry claims more (up to 4 GB) is refused before it is read.
inline constexpr uint64_t kMostTileBytes = 16u << 20;

// A tile whose stored size is over kMostTileBytes: thrown before any of it is read.
struct TileTooLarge {
    uint64_t bytes;
};

class MapReader {
public:
    virtual ~MapReader() = default;
    virtual const MapInfo& info() const = 0;
    // The tile's bytes as stored; nothing when the file has no such tile or it cannot be read. Throws
    // TileTooLarge for a tile over kMostTileBytes.
    virtual std::optional<std::string> Tile(int z, uint32_t x, uint32_t y) const = 0;
};

// Why a file is no map we can read, in the user's words ("无法读取：…").
using MapOpen = std::variant<std::unique_ptr<MapReader>, std::string>;

// "png", "jpg", "webp", "pbf" from a tile's first bytes (after any gzip), or "".
std::string_view TileFormatOf(std::string_view bytes);
// The map's datum from a value a file or Config.ini gives: "GCJ02" for any spelling of it, else "".
std::string MapDatumOf(std::string_view value);

}  // namespace qv
