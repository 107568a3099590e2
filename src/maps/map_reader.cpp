#include "maps/map_reader.h"

#include "base/settings.h"
#include "maps/gzip.h"

namespace qv {

std::string_view TileFormatOf(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (b.starts_with("\xFF\xD8\xFF")) return "jpg";
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "webp";
    if (LooksGzipped(b)) return "pbf";  // vector tiles are the ones stored gzipped
    // An uncompressed vector tile starts with a layer (field 3, length-delimited).
    if (!b.empty() && b[0] == '\x1a') return "pbf";
    return "";
}

std::string MapDatumOf(std::string_view value) { return TileDatumOf(value) == "GCJ02" ? "GCJ02" : ""; }

}  // namespace qv
