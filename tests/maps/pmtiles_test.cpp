// The PMTiles reader on files made here, byte by byte as the format lays them out.
#include "maps/pmtiles.h"

#include <gtest/gtest.h>

#include <set>

#include "base/messages.h"
#include "maps/pmtiles_fixture.h"

namespace qv {
namespace {

using namespace test;

TEST(PmTiles, TileIdsFollowTheHilbertCurveLevelByLevel) {
    EXPECT_EQ(PmTileId(0, 0, 0), 0u);
    EXPECT_EQ(PmTileId(1, 0, 0), 1u);
    EXPECT_EQ(PmTileId(1, 0, 1), 2u);
    EXPECT_EQ(PmTileId(1, 1, 1), 3u);
    EXPECT_EQ(PmTileId(1, 1, 0), 4u);
    EXPECT_EQ(PmTileId(2, 0, 0), 5u);
    EXPECT_EQ(PmTileId(12, 3423, 1763), 19078479u);
    // Each level takes the ids after the levels above it, every tile one, each next to the one before.
    for (int z = 2; z <= 6; ++z) {
        uint64_t first = ((uint64_t{1} << (2 * z)) - 1) / 3, n = uint64_t{1} << z;
        // Indexed by id minus first, so the loop below can walk the tiles in id order.
        std::vector<std::pair<uint32_t, uint32_t>> at(n * n);
        std::set<uint64_t> seen;
        for (uint32_t x = 0; x < n; ++x)
            for (uint32_t y = 0; y < n; ++y) {
                uint64_t id = PmTileId(z, x, y);
                ASSERT_GE(id, first);
                ASSERT_LT(id, first + n * n);
                seen.insert(id);
                at[id - first] = {x, y};
            }
        // Sixteen distinct ids at z = 2, each inside the range, means no two tiles share an id and
        // none is skipped.
        EXPECT_EQ(seen.size(), n * n) << z;
        for (size_t i = 1; i < at.size(); ++i) {
            int dx = std::abs(int(at[i].first) - int(at[i - 1].first)), dy = std::abs(int(at[i].second) - int(at[i - 1].second));
            // Consecutive ids must be one step apart in x or y, never diagonal, which is how a
            // Hilbert curve moves.
            ASSERT_EQ(dx + dy, 1) << "z" << z << " id " << first + i;
        }
    }
    // At level 31, (0, 0) still gets the first id of its level, (2^62 - 1) / 3, which fits in 64
    // bits.
    EXPECT_EQ(PmTileId(31, 0, 0), ((uint64_t{1} << 62) - 1) / 3);
}

TEST(PmTiles, DirectoriesDecodeByColumnWithRunsOffsetsAndVarintsAtTheirLimits) {
    // Fields are tileId, offset, length, runLength. The second offset, 10, is 0 + 10, so it is
    // written as 0. The last entry's run of 0 tests the leaf-pointer case.
    std::vector<PmEntry> entries = {{1, 0, 10, 1}, {2, 10, 20, 3}, {9, 500, 7, 1}, {40, 0, 99, 0}};
    auto decoded = DecodePmDirectory(Directory(entries));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*decoded)[i].tileId, entries[i].tileId);
        EXPECT_EQ((*decoded)[i].offset, entries[i].offset);
        EXPECT_EQ((*decoded)[i].length, entries[i].length);
        EXPECT_EQ((*decoded)[i].runLength, entries[i].runLength);
    }
    // Id 0 lies before the first entry, id 1.
    EXPECT_EQ(FindPmEntry(*decoded, 0), std::nullopt);
    // Entry 2 has a run of 3, so it covers ids 2, 3 and 4.
    EXPECT_EQ(FindPmEntry(*decoded, 4)->offset, 10u) << "inside the run of three from 2";
    EXPECT_EQ(FindPmEntry(*decoded, 5), std::nullopt) << "past that run";
    // Id 1000 is past every entry. It lands on entry 40, whose run of 0 puts no upper end on it,
    // while entry 2's run of 3 stops before 5.
    EXPECT_EQ(FindPmEntry(*decoded, 1000)->runLength, 0u) << "a leaf directory covers what follows it";

    std::string big;  // the largest id a varint holds: ten bytes
    // Count 1, a single delta of UINT64_MAX, then run, length and offset of 1 each. The offset of
    // 1 stands for offset 0.
    Varint(big, 1);
    Varint(big, UINT64_MAX);
    Varint(big, 1), Varint(big, 1), Varint(big, 1);
    ASSERT_TRUE(DecodePmDirectory(big));
    EXPECT_EQ(DecodePmDirectory(big)->front().tileId, UINT64_MAX);
    // Nine 0xFF bytes carry 63 bits, so the tenth byte may only be 0 or 1. A 2 there sets bit 64.
    std::string over = "\x01" + std::string(9, '\xFF') + "\x02" + "\x01\x01\x01";  // 65 bits
    EXPECT_FALSE(DecodePmDirectory(over));
    std::string wrap;  // ids that would pass 2^64
    // Two entries whose deltas, UINT64_MAX then 5, add past 2^64. Then come six 1s for the run,
    // length and offset columns of both entries.
    Varint(wrap, 2), Varint(wrap, UINT64_MAX), Varint(wrap, 5);
    for (int i = 0; i < 6; ++i) Varint(wrap, 1);
    EXPECT_FALSE(DecodePmDirectory(wrap));
    EXPECT_FALSE(DecodePmDirectory(Directory(entries).substr(0, 7))) << "cut short";
    EXPECT_FALSE(DecodePmDirectory(Directory(entries) + "x")) << "bytes left over";
    // A count of 5 followed by a single byte.
    EXPECT_FALSE(DecodePmDirectory(std::string("\x05\x01", 2))) << "more entries than bytes";
}

TEST(PmTiles, TilesAreFoundThroughTheRootAndLeafDirectories) {
    // Level 0 and 1 in the root; level 2 in a leaf; one tile's bytes shared by a run of three.
    Sections s;
    std::vector<std::string> tiles = {"tile-z0", "tile-z1-a", "tile-z1-b", "tile-run"};
    for (const std::string& t : tiles) s.data += t;
    // Offsets are relative to the data section. offsetOf gives 0, 7, 16 and 25 for the four tiles,
    // and the lengths 7 and 9 in the root match "tile-z0" and "tile-z1-a".
    auto offsetOf = [&](size_t i) {
        uint64_t at = 0;
        for (size_t k = 0; k < i; ++k) at += tiles[k].size();
        return at;
    };
    uint64_t z2 = PmTileId(2, 0, 0);
    // The leaf entry is the run of three starting at (2, 0, 0), which is id 5.
    std::string leaf = Gzip(Directory({{z2, offsetOf(3), static_cast<uint32_t>(tiles[3].size()), 3}}));
    s.leaves = leaf;
    // The last root entry has a run of 0, so it points into the leaves section at offset 0 with
    // the leaf's full length.
    s.root = Gzip(Directory({{0, 0, 7, 1},
                             {PmTileId(1, 0, 0), offsetOf(1), 9, 1},
                             {PmTileId(1, 0, 1), offsetOf(2), 9, 1},
                             {z2, 0, static_cast<uint32_t>(leaf.size()), 0}}));
    // The metadata is gzipped JSON. The test expects "gcj-02" back as "GCJ02", and the name and
    // attribution unchanged.
    s.metadata = Gzip(R"({"name":"深圳","attribution":"© 测试","datum":"gcj-02","vector_layers":[]})");
    MapOpen opened = OpenPmTiles(std::make_unique<MemoryFile>(File(s)));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MapReader>>(opened)) << std::get<std::string>(opened);
    const MapReader& map = *std::get<std::unique_ptr<MapReader>>(opened);
    EXPECT_EQ(map.Tile(0, 0, 0), "tile-z0");
    EXPECT_EQ(map.Tile(1, 0, 0), "tile-z1-a");
    EXPECT_EQ(map.Tile(1, 0, 1), "tile-z1-b");
    // (1, 1, 1) is id 3. Entry 2 runs for only one id, and the leaf starts at 5.
    EXPECT_EQ(map.Tile(1, 1, 1), std::nullopt) << "a tile the file lacks";
    // The run of three from (2, 0, 0): the three tiles that follow it on the curve, and no other.
    int inRun = 0;
    for (uint32_t x = 0; x < 4; ++x)
        for (uint32_t y = 0; y < 4; ++y) {
            // Level 2 ids start at 5 = z2, so this unsigned difference never wraps. Only ids 5, 6
            // and 7 pass.
            bool run = PmTileId(2, x, y) - z2 < 3;
            inRun += run;
            EXPECT_EQ(map.Tile(2, x, y), run ? std::optional<std::string>("tile-run") : std::nullopt) << x << "," << y;
        }
    EXPECT_EQ(inRun, 3);
    // Level 2 is 4 by 4, so an x of 4 lies outside it.
    EXPECT_EQ(map.Tile(2, 4, 0), std::nullopt) << "x beyond its level";
    EXPECT_EQ(map.info().name, "深圳");
    EXPECT_EQ(map.info().attribution, "© 测试");
    EXPECT_EQ(map.info().datum, "GCJ02");
    // Format comes from the header's tile type byte, 2 by default in Sections.
    EXPECT_EQ(map.info().format, "png");
    EXPECT_EQ(map.info().maxZoom, 3);
    ASSERT_TRUE(map.info().bounds);
    EXPECT_NEAR((*map.info().bounds)[0], 113.7, 1e-6);
    EXPECT_NEAR((*map.info().bounds)[3], 22.9, 1e-6);

    // Uncompressed directories read as well.
    Sections plain = s;
    // internal = 1: the directories and metadata are stored as raw bytes, not gzip.
    plain.internal = 1;
    plain.leaves = Directory({{z2, offsetOf(3), static_cast<uint32_t>(tiles[3].size()), 3}});
    plain.root = Directory({{0, 0, 7, 1}, {z2, 0, static_cast<uint32_t>(plain.leaves.size()), 0}});
    plain.metadata = "{}";
    MapOpen p = OpenPmTiles(std::make_unique<MemoryFile>(File(plain)));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MapReader>>(p));
    EXPECT_EQ(std::get<std::unique_ptr<MapReader>>(p)->Tile(2, 0, 0), "tile-run");

    // A tile claiming more than 16 MB is refused before a byte of it is read.
    Sections huge = plain;
    // The file still opens. Only the Tile call that would need kMostTileBytes + 1 bytes throws
    // TileTooLarge.
    huge.data = std::string(kMostTileBytes + 1, 'x');
    huge.root = Directory({{0, 0, static_cast<uint32_t>(huge.data.size()), 1}});
    MapOpen h = OpenPmTiles(std::make_unique<MemoryFile>(File(huge)));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MapReader>>(h));
    EXPECT_THROW(std::get<std::unique_ptr<MapReader>>(h)->Tile(0, 0, 0), TileTooLarge);
}

TEST(PmTiles, WhatCannotBeReadIsRefusedWithItsReason) {
    Sections s;
    s.data = "t";
    s.root = Gzip(Directory({{0, 0, 1, 1}}));
    const std::string good = File(s);
    // Returns the reader's refusal message, or "opened" when it gives a reader.
    auto why = [](std::string bytes) {
        MapOpen o = OpenPmTiles(std::make_unique<MemoryFile>(std::move(bytes)));
        return std::holds_alternative<std::string>(o) ? std::get<std::string>(o) : std::string("opened");
    };
    EXPECT_EQ(why(good), "opened");
    Sections brotli = s, zstd = s, avif = s;
    // Header byte 97 of 3 or 4 is refused, naming brotli or zstd. A tile type of 5 is refused.
    brotli.internal = 3, zstd.internal = 4, avif.type = 5;
    EXPECT_EQ(why(File(brotli)), text::Fill(text::kMapCompression, "brotli"));
    EXPECT_EQ(why(File(zstd)), text::Fill(text::kMapCompression, "zstd"));
    EXPECT_EQ(why(File(avif)), text::kMapTileType);
    EXPECT_EQ(why("SQLite format 3" + std::string(200, '\0')), text::kMapNotPmTiles);
    // The header writes up to byte 117, so 100 bytes cannot hold it.
    EXPECT_EQ(why(good.substr(0, 100)), text::kMapTruncated) << "a header cut short";
    // Dropping the last byte removes the one data byte "t".
    EXPECT_EQ(why(good.substr(0, good.size() - 1)), text::kMapTruncated) << "tile data cut short";
    std::string past = good;
    // The root's length is unchanged, so a root starting 2 bytes before the end runs past it.
    Put(past, 8, good.size() - 2, 8);  // the root directory runs past the end
    EXPECT_EQ(why(past), text::kMapTruncated);
    std::string v2 = good;
    // Byte 7 holds the version that File writes as 3.
    v2[7] = 2;
    EXPECT_EQ(why(v2), text::Fill(text::kMapPmVersion, "2"));
    Sections broken = s;
    // The gzip itself is valid, but it holds a count of 3 with one byte after it, so the directory
    // cannot decode.
    broken.root = Gzip("\x03\x01");
    EXPECT_EQ(why(File(broken)), text::kMapDirectory);
    Sections notGzip = s;
    // The default internal = 2 declares gzip, but these bytes are not gzip.
    notGzip.root = "not gzip at all";
    EXPECT_EQ(why(File(notGzip)), text::kMapDirectory);
}

TEST(PmTiles, AHostileDirectoryIsRefusedBeforeAnythingIsMadeForIt) {
    // A count of 2^40 entries in 20 bytes, and one of 5 entries in 19 bytes (each takes 4 at least): refused.
    std::string huge;
    // Each entry takes at least one byte in each of four columns. 2^40 entries cannot fit in 20
    // bytes, and 5 entries need 20 bytes, not 19.
    Varint(huge, uint64_t{1} << 40);
    huge += std::string(20, '\0');
    EXPECT_FALSE(DecodePmDirectory(huge));
    std::string five;
    Varint(five, 5);
    EXPECT_FALSE(DecodePmDirectory(five + std::string(19, '\0')));
    // A gzip bomb: 64 MB of zeros (16 million entries of nothing) in a few dozen KB, as the root and as a leaf.
    std::string bomb;
    // 16 << 20 is 16,777,216 entries. The count is followed by zeros up to 64 << 20 = 67,108,864
    // bytes, which must compress to under 100 KiB.
    Varint(bomb, 16u << 20);
    bomb += std::string((64u << 20) - bomb.size(), '\0');
    Sections root;
    root.data = "t";
    root.root = Gzip(bomb);
    ASSERT_LT(root.root.size(), 100u * 1024);
    MapOpen o = OpenPmTiles(std::make_unique<MemoryFile>(File(root)));
    ASSERT_TRUE(std::holds_alternative<std::string>(o));
    EXPECT_EQ(std::get<std::string>(o), text::kMapDirectory);
    Sections leaf = root;
    leaf.leaves = Gzip(bomb);
    // A root of one entry at id 0 with a run of 0 is sound, so opening succeeds. Every lookup of
    // (0, 0, 0) has to go through the bomb leaf.
    leaf.root = Gzip(Directory({{0, 0, static_cast<uint32_t>(leaf.leaves.size()), 0}}));
    MapOpen opened = OpenPmTiles(std::make_unique<MemoryFile>(File(leaf)));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MapReader>>(opened)) << "the root is sound";
    const auto& reader = std::get<std::unique_ptr<MapReader>>(opened);
    // Each of the three calls, not only the first, must give no tile.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(reader->Tile(0, 0, 0)) << "no tile under a leaf that cannot be read";
}

}  // namespace
}  // namespace qv
