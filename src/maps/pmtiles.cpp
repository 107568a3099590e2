/*
 * Reads PMTiles version 3 files through a RandomAccessFile. OpenPmTiles checks the fixed header
 * with ParsePmHeader, inflates and decodes the root directory with DecodePmDirectory, and takes
 * the name, attribution, datum and metadata JSON from the metadata section. A PmTilesReader then
 * finds each tile by turning z/x/y into a Hilbert-curve tile id with PmTileId and looking it up
 * with FindPmEntry, first in the root and then, as needed, in leaf directories. It reads each leaf
 * once and caches it under a mutex. Directories and metadata are inflated only from no compression
 * or gzip, within size caps, while tiles are returned as stored.
 */
#include "maps/pmtiles.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/messages.h"
#include "maps/gzip.h"

namespace qv {
namespace {

// Inflated. A planet's root and leaves are a few hundred KB each; a directory that inflates past this is a
// bomb (64 KB of gzip can make 64 MB), and would cost every tile request that much again.
constexpr size_t kMostDirectoryBytes = 4 << 20;
// Cap on the inflated metadata; a stored section larger than this is not even read, which leaves
// the map with no name and "{}" metadata.
constexpr size_t kMostMetadataBytes = 16 << 20;
constexpr int kMostDepth = 4;                      // root and leaves: the format needs three at most

// Little-endian: the byte at at+7 is the most significant.
uint64_t U64(std::string_view b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Little-endian and signed: read as unsigned, then reinterpreted, so a negative stored coordinate
// comes back negative.
int32_t I32(std::string_view b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return static_cast<int32_t>(v);
}

const char* CompressionName(PmCompression c) {
    switch (c) {
    case PmCompression::brotli: return "brotli";
    case PmCompression::zstd: return "zstd";
    default: return "未知方式";
    }
}

// Only these two can be undone here, since directories and metadata are inflated with gzip or not
// at all.
bool Readable(PmCompression c) { return c == PmCompression::none || c == PmCompression::gzip; }

// Reads a varint; false at the end of the bytes or past 64 bits.
bool Varint(std::string_view b, size_t& at, uint64_t& out) {
    out = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= b.size()) return false;
        auto byte = static_cast<unsigned char>(b[at++]);
        // At shift 63 only one bit is left, so a last byte above 1 would overflow or continue; a
        // varint therefore takes ten bytes at most.
        if (shift == 63 && byte > 1) return false;  // past 64 bits
        out |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// Stored bytes come back unchanged if they fit within `most`; otherwise they are gunzipped with
// the same bound. Callers pass only none or gzip, as ParsePmHeader refuses any other internal
// compression.
std::optional<std::string> Inflated(std::string bytes, PmCompression c, size_t most) {
    if (c == PmCompression::none) return bytes.size() <= most ? std::optional(std::move(bytes)) : std::nullopt;
    return Gunzip(bytes, most);
}

class PmTilesReader final : public MapReader {
public:
    PmTilesReader(std::unique_ptr<RandomAccessFile> file, PmHeader header, std::vector<PmEntry> root, MapInfo info)
        : file_(std::move(file)), header_(header), root_(std::move(root)), info_(std::move(info)) {}

    const MapInfo& info() const override { return info_; }

    std::optional<std::string> Tile(int z, uint32_t x, uint32_t y) const override {
        // z must be within kPmMostZoom and x and y within 2^z, so the shifts in PmTileId stay
        // within 64 bits.
        if (z < 0 || z > kPmMostZoom || (uint64_t{x} >> z) != 0 || (uint64_t{y} >> z) != 0) return std::nullopt;
        uint64_t id = PmTileId(z, x, y);
        std::shared_ptr<const std::vector<PmEntry>> directory;
        const std::vector<PmEntry>* entries = &root_;
        // Each round looks in one directory: a tile entry ends the search and a leaf entry loads
        // that leaf. Past kMostDepth levels the tile is taken as absent.
        for (int depth = 0; depth < kMostDepth; ++depth) {
            std::optional<PmEntry> e = FindPmEntry(*entries, id);
            if (!e) return std::nullopt;
            if (e->runLength > 0) {
                // Checked against the data section without adding, so a wrapped sum cannot pass:
                // the offset must lie within dataLength and the length within what is left after
                // it.
                if (e->offset > header_.dataLength || e->length > header_.dataLength - e->offset) return std::nullopt;
                if (e->length > kMostTileBytes) throw TileTooLarge{e->length};
                // Returned as stored; any tile compression is left for the caller to send on.
                return file_->Read(header_.dataOffset + e->offset, e->length);
            }
            // The shared_ptr keeps the leaf alive while it is searched, even if another thread
            // clears the cache meanwhile.
            directory = Leaf(*e);
            if (!directory) return std::nullopt;
            entries = directory.get();
        }
        return std::nullopt;
    }

private:
    // A leaf directory, read once and kept (a few of them cover the area a drive sees).
    std::shared_ptr<const std::vector<PmEntry>> Leaf(const PmEntry& e) const {
        {
            // The lock is held only for the look-up; the read and inflating below run without it,
            // so two threads may load the same leaf at once.
            std::lock_guard lock(mutex_);
            if (auto it = leaves_.find(e.offset); it != leaves_.end()) return it->second;  // null: known bad
        }
        // The leaf must lie within the leaf section, checked without an addition that could wrap.
        if (e.offset > header_.leafLength || e.length > header_.leafLength - e.offset) return nullptr;
        std::optional<std::string> raw = file_->Read(header_.leafOffset + e.offset, e.length);
        if (!raw) return nullptr;  // a read error may pass: not remembered
        std::optional<std::string> bytes = Inflated(std::move(*raw), header_.internalCompression, kMostDirectoryBytes);
        std::optional<std::vector<PmEntry>> entries = bytes ? DecodePmDirectory(*bytes) : std::nullopt;
        // A leaf that cannot be read is remembered as such: it is not inflated again for every tile under it.
        std::shared_ptr<const std::vector<PmEntry>> leaf;
        if (entries) leaf = std::make_shared<const std::vector<PmEntry>>(std::move(*entries));
        std::lock_guard lock(mutex_);
        if (leaves_.size() >= kMostLeavesKept) leaves_.clear();  // a long drive's worth, then start again
        // emplace keeps an entry another thread stored meanwhile, and this thread still returns
        // its own copy.
        leaves_.emplace(e.offset, leaf);
        return leaf;
    }

    static constexpr size_t kMostLeavesKept = 256;
    std::unique_ptr<RandomAccessFile> file_;
    PmHeader header_;
    std::vector<PmEntry> root_;
    MapInfo info_;
    mutable std::mutex mutex_;
    mutable std::map<uint64_t, std::shared_ptr<const std::vector<PmEntry>>> leaves_;
};

}  // namespace

// The checks run in order: magic, size, version 3, compressions, tile type, section extents, then
// zooms, so the message given is for the first problem found.
std::variant<PmHeader, std::string> ParsePmHeader(std::string_view b, uint64_t fileSize) {
    if (b.size() < 7 || b.substr(0, 7) != "PMTiles") return std::string(text::kMapNotPmTiles);
    if (b.size() < kPmHeaderBytes) return std::string(text::kMapTruncated);
    if (b[7] != 3) return text::Fill(text::kMapPmVersion, std::to_string(static_cast<unsigned char>(b[7])));
    PmHeader h;
    h.rootOffset = U64(b, 8), h.rootLength = U64(b, 16);
    h.metadataOffset = U64(b, 24), h.metadataLength = U64(b, 32);
    h.leafOffset = U64(b, 40), h.leafLength = U64(b, 48);
    h.dataOffset = U64(b, 56), h.dataLength = U64(b, 64);
    // These enums are cast from raw bytes with no range check; the compression and tile-type tests
    // below refuse values this code does not handle.
    h.internalCompression = static_cast<PmCompression>(b[97]);
    h.tileCompression = static_cast<PmCompression>(b[98]);
    h.tileType = static_cast<PmTileType>(b[99]);
    h.minZoom = static_cast<unsigned char>(b[100]);
    h.maxZoom = static_cast<unsigned char>(b[101]);
    // Coordinates are stored as ten-millionths of a degree, so 1800000000 becomes 180.
    h.west = I32(b, 102) / 1e7, h.south = I32(b, 106) / 1e7;
    h.east = I32(b, 110) / 1e7, h.north = I32(b, 114) / 1e7;
    if (!Readable(h.internalCompression))
        return text::Fill(text::kMapCompression, CompressionName(h.internalCompression));
    // Tiles are handed on as stored, so an unknown tile compression is allowed besides none and
    // gzip; any other value is refused with its name.
    if (h.tileCompression != PmCompression::none && h.tileCompression != PmCompression::gzip &&
        h.tileCompression != PmCompression::unknown)
        return text::Fill(text::kMapCompression, CompressionName(h.tileCompression));
    if (h.tileType != PmTileType::mvt && h.tileType != PmTileType::png && h.tileType != PmTileType::jpeg &&
        h.tileType != PmTileType::webp)
        return std::string(text::kMapTileType);
    // Every section inside the file: a file cut short (a download not finished) is said as such.
    auto inside = [fileSize](uint64_t offset, uint64_t length) {
        // Compares the length with what is left instead of adding: with fileSize 100, offset 90
        // and length 20, 20 is more than 10 and the file is reported as truncated.
        return offset <= fileSize && length <= fileSize - offset;
    };
    if (!inside(h.rootOffset, h.rootLength) || !inside(h.metadataOffset, h.metadataLength) ||
        !inside(h.leafOffset, h.leafLength) || !inside(h.dataOffset, h.dataLength))
        return std::string(text::kMapTruncated);
    // An empty root, a reversed zoom range or a level past kPmMostZoom is reported as a bad
    // directory.
    if (h.rootLength == 0 || h.minZoom > h.maxZoom || h.maxZoom > kPmMostZoom) return std::string(text::kMapDirectory);
    return h;
}

// Tiles are numbered level by level, then along a Hilbert curve within each level. Example: z=1,
// x=1, y=0 gives before=(4-1)/3=1; at s=1, rx=1 and ry=0 add 1*(3^0)=3, so the id is 4, the last
// of level 1's ids 1 to 4.
uint64_t PmTileId(int z, uint32_t x, uint32_t y) {
    uint64_t before = ((uint64_t{1} << (2 * z)) - 1) / 3;  // the tiles of every level above
    uint64_t d = 0, tx = x, ty = y;
    // Works from the largest quadrant down: each bit of x and y picks one of four quadrants worth
    // s*s tiles each.
    for (uint64_t s = (uint64_t{1} << z) / 2; s > 0; s /= 2) {
        uint64_t rx = (tx & s) ? 1 : 0, ry = (ty & s) ? 1 : 0;
        d += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {  // the quadrant turned, as the curve is
            if (rx == 1) {
                tx = s - 1 - (tx & (s - 1));
                ty = s - 1 - (ty & (s - 1));
            }
            std::swap(tx, ty);
        }
    }
    return before + d;
}

std::optional<std::vector<PmEntry>> DecodePmDirectory(std::string_view b) {
    size_t at = 0;
    uint64_t count = 0;
    // Each entry takes 4 bytes at least (four varints): a count the bytes cannot hold is refused before anything
    // is made for it.
    if (!Varint(b, at, count) || count > (b.size() - at) / 4) return std::nullopt;
    std::vector<PmEntry> entries(static_cast<size_t>(count));
    uint64_t id = 0;
    // The columns are stored one after another: all ids, then all run lengths, then lengths, then
    // offsets. Ids are deltas from the previous entry's id, and a sum past 64 bits refuses the
    // directory.
    for (PmEntry& e : entries) {
        uint64_t delta = 0;
        if (!Varint(b, at, delta) || delta > UINT64_MAX - id) return std::nullopt;
        id += delta;
        e.tileId = id;
    }
    // A run length of 0 marks a leaf directory entry; a positive run covers that many consecutive
    // ids.
    for (PmEntry& e : entries) {
        uint64_t v = 0;
        if (!Varint(b, at, v) || v > UINT32_MAX) return std::nullopt;
        e.runLength = static_cast<uint32_t>(v);
    }
    for (PmEntry& e : entries) {
        uint64_t v = 0;
        if (!Varint(b, at, v) || v > UINT32_MAX) return std::nullopt;
        e.length = static_cast<uint32_t>(v);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t v = 0;
        if (!Varint(b, at, v)) return std::nullopt;
        if (v == 0 && i > 0) {  // right after the one before it
            if (entries[i - 1].offset > UINT64_MAX - entries[i - 1].length) return std::nullopt;
            entries[i].offset = entries[i - 1].offset + entries[i - 1].length;
        } else {
            // The first entry cannot follow another one; otherwise a stored value v means offset
            // v-1, so 1 is offset 0.
            if (v == 0) return std::nullopt;
            entries[i].offset = v - 1;
        }
    }
    // Trailing bytes mean the directory is not what its count said, so it is refused.
    if (at != b.size()) return std::nullopt;
    return entries;
}

// Entries must be sorted by tileId for upper_bound to work. Example: an entry with tileId 10 and
// runLength 3 covers ids 10 to 12, and 13 finds nothing.
std::optional<PmEntry> FindPmEntry(const std::vector<PmEntry>& entries, uint64_t tileId) {
    // The last entry starting at or before the id.
    auto it = std::upper_bound(entries.begin(), entries.end(), tileId,
                               [](uint64_t id, const PmEntry& e) { return id < e.tileId; });
    if (it == entries.begin()) return std::nullopt;
    const PmEntry& e = *(it - 1);
    if (e.runLength == 0) return e;  // a leaf directory: the id may be in it
    // Cannot wrap: tileId is at least e.tileId here, since the entry starts at or before it.
    if (tileId - e.tileId < e.runLength) return e;
    return std::nullopt;
}

MapOpen OpenPmTiles(std::unique_ptr<RandomAccessFile> file) {
    uint64_t size = file->Size();
    // A file shorter than the header gives what it has, and ParsePmHeader then reports it as not
    // PMTiles or as truncated.
    std::optional<std::string> head = file->Read(0, static_cast<size_t>(std::min<uint64_t>(size, kPmHeaderBytes)));
    if (!head) return std::string(text::kMapTruncated);
    auto parsed = ParsePmHeader(*head, size);
    if (auto* why = std::get_if<std::string>(&parsed)) return *why;
    const PmHeader& h = std::get<PmHeader>(parsed);
    std::optional<std::string> rootBytes;
    // A root larger than kMostDirectoryBytes is not read; it stays unset and the map is refused as
    // a bad directory.
    if (h.rootLength <= kMostDirectoryBytes) rootBytes = file->Read(h.rootOffset, static_cast<size_t>(h.rootLength));
    if (rootBytes) rootBytes = Inflated(std::move(*rootBytes), h.internalCompression, kMostDirectoryBytes);
    std::optional<std::vector<PmEntry>> root = rootBytes ? DecodePmDirectory(*rootBytes) : std::nullopt;
    // An empty root is refused as well, since no tile could be found in it.
    if (!root || root->empty()) return std::string(text::kMapDirectory);

    MapInfo info;
    info.kind = h.tileType == PmTileType::mvt ? MapKind::vector : MapKind::raster;
    info.format = h.tileType == PmTileType::mvt ? "pbf" : h.tileType == PmTileType::png ? "png"
                  : h.tileType == PmTileType::jpeg                                  ? "jpg"
                                                                                    : "webp";
    info.minZoom = h.minZoom;
    info.maxZoom = h.maxZoom;
    // West may lie east of east: a map across the date line.
    if (h.west != h.east && h.south < h.north && h.west >= -180 && h.west <= 180 && h.east >= -180 && h.east <= 180 &&
        h.south >= -90 && h.north <= 90)
        info.bounds = std::array<double, 4>{h.west, h.south, h.east, h.north};
    info.metadataJson = "{}";
    // Metadata that is empty, too large, unreadable, not JSON or not an object leaves the name,
    // attribution and datum empty and the metadata "{}".
    if (h.metadataLength > 0 && h.metadataLength <= kMostMetadataBytes) {
        std::optional<std::string> meta = file->Read(h.metadataOffset, static_cast<size_t>(h.metadataLength));
        if (meta) meta = Inflated(std::move(*meta), h.internalCompression, kMostMetadataBytes);
        nlohmann::json j = meta ? ParseBoundedJson(*meta) : nlohmann::json();
        if (j.is_object()) {
            // A key that is missing or not a string gives an empty string.
            auto text = [&j](const char* key) {
                auto it = j.find(key);
                return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            info.name = text("name");
            info.attribution = text("attribution");
            info.datum = MapDatumOf(text("datum"));
            info.metadataJson = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    // The reader takes ownership of the file and keeps its own copy of the header.
    return std::make_unique<PmTilesReader>(std::move(file), h, std::move(*root), std::move(info));
}

}  // namespace qv
