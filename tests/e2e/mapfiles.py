"""Offline map files made at test time: MBTiles with Python's sqlite3 (TMS rows) and PMTiles by a small writer of
the version 3 layout (gzipped directories, a leaf directory, runs of one tile). Each tile is one colour, told by
its place, in colours of their own (file_colour), so a pixel tells which file and tile it came from."""
import gzip
import math
import sqlite3
import struct

from browser import png


def file_colour(z, x, y, salt=0):
    h = (x * 19349663) ^ (y * 83492791) ^ (z * 73856093) ^ (salt * 2654435761)
    return (30 + h % 200, 30 + (h // 200) % 200, 20 + (h // 40000) % 160)


def tiles_in(bounds, zooms):
    """Every (z, x, y) that the box (west, south, east, north) touches at each level."""
    west, south, east, north = bounds
    for z in zooms:
        n = 2 ** z
        def tx(lon):
            return min(n - 1, int((lon + 180) / 360 * n))
        def ty(lat):
            r = math.radians(lat)
            return min(n - 1, int((1 - math.log(math.tan(r) + 1 / math.cos(r)) / math.pi) / 2 * n))
        for x in range(tx(west), tx(east) + 1):
            for y in range(ty(north), ty(south) + 1):
                yield z, x, y


def write_mbtiles(path, bounds, zooms, salt, name=None, datum=None, stated=True, stated_bounds=None):
    """`stated`: the metadata gives the levels and the bounds (`stated_bounds`, else those of the tiles)."""
    if path.exists():
        path.unlink()
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE metadata (name text, value text)")
    db.execute("CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob)")
    meta = {"format": "png", "attribution": f"&copy; {name or path.stem}"}
    if stated:
        meta.update({"bounds": ",".join(map(str, stated_bounds or bounds)), "minzoom": str(min(zooms)),
                     "maxzoom": str(max(zooms))})
    if name:
        meta["name"] = name
    if datum:
        meta["datum"] = datum
    db.executemany("INSERT INTO metadata VALUES (?, ?)", meta.items())
    db.executemany("INSERT INTO tiles VALUES (?, ?, ?, ?)",
                   [(z, x, 2 ** z - 1 - y, png(256, 256, file_colour(z, x, y, salt))) for z, x, y in tiles_in(bounds, zooms)])
    db.commit()
    db.close()


def tile_id(z, x, y):
    """The tile's place in the file: the tiles of every level above it, then its distance along the Hilbert curve
    of its level (the textbook xy2d, which turns the whole square at each step)."""
    n = 2 ** z
    d, s = 0, n // 2
    while s > 0:
        rx, ry = int(x & s > 0), int(y & s > 0)
        d += s * s * ((3 * rx) ^ ry)
        if ry == 0:
            if rx == 1:
                x, y = n - 1 - x, n - 1 - y
            x, y = y, x
        s //= 2
    return (4 ** z - 1) // 3 + d


def varint(v):
    out = b""
    while v >= 0x80:
        out += bytes([(v & 0x7F) | 0x80])
        v >>= 7
    return out + bytes([v])


def directory(entries):
    """(tile id, offset, length, run length) as the format writes them, column by column."""
    out = varint(len(entries))
    last = 0
    for e in entries:
        out += varint(e[0] - last)
        last = e[0]
    for col in (3, 2):
        out += b"".join(varint(e[col]) for e in entries)
    for i, e in enumerate(entries):
        follows = i > 0 and e[1] == entries[i - 1][1] + entries[i - 1][2]
        out += varint(0 if follows else e[1] + 1)
    return out


def write_pmtiles(path, bounds, zooms, salt, name=None, internal=2):
    """Tiles behind a root directory that points to two leaf directories; a tile followed on the curve by one of
    the same bytes is one entry with a run of two."""
    tiles = {(z, x, y): png(256, 256, file_colour(z, x, y, salt)) for z, x, y in tiles_in(bounds, zooms)}
    meta = '{"name": "%s", "attribution": "&copy; %s"}' % (name or path.stem, name or path.stem)
    write_pmtiles_of(path, tiles, bounds, meta, internal=internal)


def write_pmtiles_of(path, tiles_by_zxy, bounds, meta_json, internal=2, tile_type=2, tile_compression=1):
    """A PMTiles file of the given tiles (bytes by (z, x, y), as stored) and metadata."""
    zooms = [z for z, _, _ in tiles_by_zxy]
    tiles = sorted((tile_id(z, x, y), body) for (z, x, y), body in tiles_by_zxy.items())
    data, entries = b"", []
    for tid, body in tiles:
        if entries and entries[-1][0] + entries[-1][3] == tid and data[entries[-1][1]:entries[-1][1] + entries[-1][2]] == body:
            entries[-1] = entries[-1][:3] + (entries[-1][3] + 1,)
            continue
        entries.append((tid, len(data), len(body), 1))
        data += body
    pack = (lambda b: gzip.compress(b, mtime=0)) if internal == 2 else (lambda b: b)
    half = len(entries) // 2 or 1
    leaves, root_entries = b"", []
    for part in (entries[:half], entries[half:]):
        if part:
            leaf = pack(directory(part))
            root_entries.append((part[0][0], len(leaves), len(leaf), 0))
            leaves += leaf
    root = pack(directory(root_entries))
    meta = pack(meta_json.encode())
    header = bytearray(127)
    header[0:8] = b"PMTiles\x03"
    at = 127
    for field, part in ((8, root), (24, meta), (40, leaves), (56, data)):
        struct.pack_into("<QQ", header, field, at, len(part))
        at += len(part)
    header[97:102] = bytes([internal, tile_compression, tile_type, min(zooms), max(zooms)])
    struct.pack_into("<iiii", header, 102, *(int(round(v * 1e7)) for v in bounds))
    path.write_bytes(bytes(header) + root + meta + leaves + data)


def write_pmtiles_bomb(path, in_leaf):
    """A PMTiles file whose root (or, `in_leaf`, whose one leaf) directory is a gzip bomb: 64 MB of zeros after a
    count of 16 million entries, in about 64 KB."""
    bomb = gzip.compress(varint(16 << 20) + bytes((64 << 20) - 4), mtime=0)
    data = png(256, 256, (1, 2, 3))
    if in_leaf:
        leaves, root = bomb, gzip.compress(directory([(0, 0, len(bomb), 0)]), mtime=0)
    else:
        leaves, root = b"", bomb
    header = bytearray(127)
    header[0:8] = b"PMTiles\x03"
    at = 127
    for field, part in ((8, root), (24, b""), (40, leaves), (56, data)):
        struct.pack_into("<QQ", header, field, at, len(part))
        at += len(part)
    header[97:102] = bytes([2, 1, 2, 0, 14])
    struct.pack_into("<iiii", header, 102, *(int(round(v * 1e7)) for v in (113.9, 22.4, 114.2, 22.6)))
    path.write_bytes(bytes(header) + root + leaves + data)
