// Any bytes as a PMTiles file and as a directory: refused with a reason or read, tiles looked up without a
// crash, a hang or an allocation the file's size does not justify.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "maps/pmtiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto entries = qv::DecodePmDirectory(bytes)) {
        for (size_t i = 1; i < entries->size(); ++i)  // ids only grow
            if ((*entries)[i].tileId < (*entries)[i - 1].tileId) std::abort();
        qv::FindPmEntry(*entries, size);
    }
    qv::MapOpen opened = qv::OpenPmTiles(std::make_unique<qv::MemoryFile>(bytes));
    if (auto* why = std::get_if<std::string>(&opened)) {
        if (why->rfind("无法读取：", 0) != 0) std::abort();  // every refusal says why, in the user's words
        return 0;
    }
    const qv::MapReader& map = *std::get<std::unique_ptr<qv::MapReader>>(opened);
    for (int z = 0; z <= 3; ++z)
        for (uint32_t x = 0; x < (1u << z); ++x)
            for (uint32_t y = 0; y < (1u << z); ++y) try {
                    if (auto tile = map.Tile(z, x, y); tile && tile->size() > size) std::abort();
                } catch (const qv::TileTooLarge& large) {
                    if (large.bytes <= qv::kMostTileBytes) std::abort();
                }
    map.Tile(31, 0x7FFFFFFF, 0x7FFFFFFF);
    return 0;
}
