// Any metadata rows of an MBTiles file: what is read of them is sound (bounds on the globe, south below north,
// zooms in order), and nothing crashes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "maps/mbtiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Rows are "name\x01value", one a line.
    std::string in(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, std::string>> rows;
    for (size_t at = 0; at <= in.size();) {
        size_t end = in.find('\n', at);
        if (end == std::string::npos) end = in.size();
        std::string line = in.substr(at, end - at);
        size_t cut = line.find('\x01');
        rows.emplace_back(line.substr(0, cut), cut == std::string::npos ? "" : line.substr(cut + 1));
        at = end + 1;
    }
    qv::MapInfo info = qv::MbTilesInfo(rows);
    if (info.minZoom > info.maxZoom || info.minZoom < 0 || info.maxZoom > 30) std::abort();
    if (info.bounds) {
        const auto& b = *info.bounds;
        // West may lie east of east (across the date line), never on it.
        if (!(b[0] != b[2] && b[1] < b[3] && b[0] >= -180 && b[0] <= 180 && b[2] >= -180 && b[2] <= 180 &&
              b[1] >= -90 && b[3] <= 90))
            std::abort();
    }
    if (info.metadataJson.empty() || info.metadataJson[0] != '{') std::abort();
    return 0;
}
