#!/usr/bin/env python3
"""Offline maps' figures, on the real Quorvane.exe under Wine (no Google Earth, a simulated receiver), each against
a baseline run alongside:
  tiles    tile answer time, p50 and p99, 8 clients at once, each keeping its connection open as a browser does,
           asking for random tiles of an MBTiles and a PMTiles file (baseline: the same tiles as plain files from a
           local file server, its connections kept open too)
  jump     time until the page has a full screen (OpenLayers' rendercomplete) after a 50 km jump, on a file
           (baseline: the same on the tests' local tile server)
  memory   Quorvane.exe's resident memory with a large map file open while a page pans over it
           (baseline: the same before the panning)
    /usr/bin/python3 bench/offline_maps.py [tiles] [jump] [memory]   (all three when none is named)
    QV_BENCH_MAP_MB=1024 sets the large file's size, QV_BENCH_MINUTES=10 the panning's length"""
import http.client
import http.server
import multiprocessing
import os
import random
import shutil
import sys
import tempfile
import threading
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from browser import Browser, TileServer, png  # noqa: E402
from harness import Wine, kill, log_messages, open_link  # noqa: E402
from load import get, percentile  # noqa: E402
from mapfiles import file_colour, tiles_in, write_mbtiles, write_pmtiles  # noqa: E402
from nmea_model import sentence  # noqa: E402

PORT, PLAIN_PORT, CLIENTS = 18960, 18961, 8
REGION = (113.9, 22.4, 114.4, 22.7)
ZOOMS = range(8, 15)


def fix(i, lat, lon):
    lat_text = "%02d%07.4f" % (int(lat), (lat - int(lat)) * 60)
    lon_text = "%03d%07.4f" % (int(lon), (lon - int(lon)) * 60)
    t = 4 * 3600 + i
    return sentence("GPRMC,%02d%02d%02d,A,%s,N,%s,E,0.0,0.0,081226,," % (t // 3600 % 24, t // 60 % 60, t % 60,
                                                                        lat_text, lon_text))


def start(wine, cable, folder, more=b""):
    config = b"[Log]\r\nWriteLog=1\r\n[Web]\r\nEnabled=1\r\nPort=%d\r\nOpenBrowser=0\r\n" % PORT + more
    process = open_link(wine, None, cable.number, more=config, folder=folder)
    wine.wait_for(lambda: any(l.startswith("      - Map Page At ") for l in log_messages(folder / "Log.txt")), 20,
                  "the map page served")
    return process


def hammer(port, paths, total):
    """`total` requests from CLIENTS clients at once, each keeping its connection open as a browser does (and
    opening another when the server closed it)."""
    times, failures, lock = [], [], threading.Lock()

    def client(n, seed):
        rng = random.Random(seed)
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
        for _ in range(n):
            path = rng.choice(paths)
            started = time.monotonic()
            status = None
            for attempt in range(2):  # a kept connection the server has just let go is opened again once
                try:
                    connection.request("GET", path)
                    answer = connection.getresponse()
                    answer.read()
                    status = answer.status
                    break
                except (OSError, http.client.HTTPException):
                    connection.close()
            seconds = time.monotonic() - started
            with lock:
                (times if status == 200 else failures).append(seconds)
        connection.close()
    threads = [threading.Thread(target=client, args=(total // CLIENTS, k)) for k in range(CLIENTS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return times, failures


def serve_files(folder, port):
    handler = lambda *a, **k: KeepAliveFiles(*a, directory=str(folder), **k)  # noqa: E731
    http.server.ThreadingHTTPServer(("127.0.0.1", port), handler).serve_forever()


class KeepAliveFiles(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # connections kept open, as any web server keeps them
    disable_nagle_algorithm = True  # headers and body as they are written (else the body waits on a delayed ACK)

    def log_message(self, *args):
        pass


def bench_tiles(wine, cable):
    folder = wine.app_folder("bench-maps-tiles")
    (folder / "Maps").mkdir()
    write_mbtiles(folder / "Maps" / "a.mbtiles", REGION, ZOOMS, salt=1, name="a")
    write_pmtiles(folder / "Maps" / "b.pmtiles", REGION, ZOOMS, salt=2, name="b")
    plain = Path(tempfile.mkdtemp())
    tiles = list(tiles_in(REGION, ZOOMS))
    for z, x, y in tiles:
        (plain / str(z) / str(x)).mkdir(parents=True, exist_ok=True)
        (plain / str(z) / str(x) / f"{y}.png").write_bytes(png(256, 256, file_colour(z, x, y, 1)))
    # In a process of its own: its threads do not wait on the clients' for Python's lock.
    server = multiprocessing.Process(target=serve_files, args=(plain, PLAIN_PORT), daemon=True)
    server.start()
    process = start(wine, cable, folder)
    try:
        import json
        _, body, _ = get(PORT, "/maps")
        ids = {m["file"]: m["id"] for m in json.loads(body)}
        total = 4000
        results = {}
        for name, port, paths in (
                ("MBTiles from Quorvane.exe under Wine", PORT, [f"/tiles/{ids['a.mbtiles']}/{z}/{x}/{y}" for z, x, y in tiles]),
                ("PMTiles from Quorvane.exe under Wine", PORT, [f"/tiles/{ids['b.pmtiles']}/{z}/{x}/{y}" for z, x, y in tiles]),
                ("plain files from a local file server", PLAIN_PORT, [f"/{z}/{x}/{y}.png" for z, x, y in tiles]),
                # What the server and Wine's sockets take alone: the page's small style sheet, from memory.
                ("the page's style sheet from Quorvane.exe under Wine", PORT, ["/app.css"])):
            hammer(port, paths, 200)  # warm: the caches as a drive has them
            times, failures = hammer(port, paths, total)
            results[name] = (percentile(times, 50), percentile(times, 99))
            print(f"tiles, {name}: {len(times)} answers, {len(failures)} failed, p50 {results[name][0] * 1000:.1f} ms, "
                  f"p99 {results[name][1] * 1000:.1f} ms ({CLIENTS} clients, {len(tiles)} tiles)", flush=True)
        base = results["plain files from a local file server"]
        for name in list(results)[:2] + [list(results)[3]]:
            print(f"tiles ratio, {name} / plain files: p50 {results[name][0] / base[0]:.2f}, "
                  f"p99 {results[name][1] / base[1]:.2f}")
    finally:
        kill(process)
        server.terminate()
        shutil.rmtree(plain, ignore_errors=True)


def bench_jump(wine, cable):
    """From (22.45, 113.95) to 50 km east at (22.45, 114.44), the page following at EyeHigh 5000."""
    results = {}
    a, b = (22.45, 113.95), (22.45, 114.435)
    folder = wine.app_folder("bench-maps-jump")
    (folder / "Maps").mkdir()
    boxes = [(113.9, 22.4, 114.0, 22.5), (114.38, 22.4, 114.48, 22.5)]
    for k, box in enumerate(boxes):
        write_mbtiles(folder / "Maps" / f"jump{k}.mbtiles", box, [15], salt=k, name=f"jump{k}")
    tiles = TileServer()
    for name, more in (("a map file", b"Map=jump1\r\n"), ("the local tile server", b"")):
        process = start(wine, cable, folder, b"TileUrl=%s\r\n" % tiles.template.encode() + more)
        browser = Browser()
        try:
            browser.open(f"http://127.0.0.1:{PORT}/")
            cable.send(fix(0, *a))
            browser.wait(lambda: (browser.status() or {}).get("vehicle"), 20, "following")
            time.sleep(3)
            before = browser.status()["renderedAt"]
            sent = browser.driver.execute_script("return performance.now()")
            cable.send(fix(1, *b))
            browser.wait(lambda: abs(browser.status()["vehicle"][0] - b[1]) < 1e-6 and
                         browser.status()["renderedAt"] > before, 30, "the screen full after the jump")
            # rendercomplete fires again as later tiles come: the last within two seconds is the full screen.
            time.sleep(2)
            results[name] = browser.status()["renderedAt"] - sent
        finally:
            browser.close()
            kill(process)
        print(f"jump of 50 km, {name}: the screen full {results[name]:.0f} ms after the fix was sent", flush=True)
    tiles.close()
    print(f"jump ratio map file / tile server: {results['a map file'] / results['the local tile server']:.2f}")


def resident_mb(wine):
    pid = wine.pids("Quorvane.exe")[0]
    return next(int(l.split()[1]) for l in open(f"/proc/{pid}/status") if l.startswith("VmRSS:")) / 1024


def bench_memory(wine, cable):
    size_mb = int(os.environ.get("QV_BENCH_MAP_MB", "1024"))
    minutes = float(os.environ.get("QV_BENCH_MINUTES", "10"))
    folder = wine.app_folder("bench-maps-memory")
    (folder / "Maps").mkdir()
    # Tiles of noise (about 197 KB each) until the file has its size: z14 and z15 over a wide area.
    import sqlite3
    path = folder / "Maps" / "large.mbtiles"
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE metadata (name text, value text)")
    db.execute("CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob)")
    db.executemany("INSERT INTO metadata VALUES (?, ?)", [("name", "large"), ("format", "png")])
    rng, written, z = random.Random(5), 0, 15
    x0, y0 = 26700, 14200
    side = 0
    noise = [zlib.compress(bytes(rng.randrange(256) for _ in range(4096)), 0) for _ in range(8)]
    while written < size_mb << 20:
        for k in range(side + 1):
            for x, y in ((x0 + side, y0 + k), (x0 + k, y0 + side)):
                blob = png(256, 256, file_colour(z, x, y, 9)) + b"".join(noise)[: 190_000]
                db.execute("INSERT INTO tiles VALUES (?, ?, ?, ?)", (z, x, 2 ** z - 1 - y, blob))
                written += len(blob)
        side += 1
    db.commit()
    db.close()
    process = start(wine, cable, folder, b"Map=large\r\n")
    browser = Browser()
    try:
        browser.open(f"http://127.0.0.1:{PORT}/")
        lon = lambda x: x / 2 ** z * 360 - 180  # noqa: E731
        import math
        lat = lambda y: math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * y / 2 ** z))))  # noqa: E731
        cable.send(fix(0, lat(y0 + 1), lon(x0 + 1)))
        browser.wait(lambda: (browser.status() or {}).get("vehicle"), 20, "following")
        time.sleep(5)
        before = resident_mb(wine)
        started, i, peak = time.monotonic(), 1, before
        while time.monotonic() - started < minutes * 60:
            t = (time.monotonic() - started) / (minutes * 60)
            k = side * (0.1 + 0.8 * (0.5 + 0.5 * math.sin(t * 12 * math.pi)))
            cable.send(fix(i, lat(y0 + k), lon(x0 + side * (0.1 + 0.8 * t))))
            i += 1
            time.sleep(1)
            peak = max(peak, resident_mb(wine))
        after = resident_mb(wine)
    finally:
        browser.close()
        kill(process)
    print(f"memory, a {path.stat().st_size / 2**20:.0f} MB MBTiles file, {minutes:g} min of panning at 1 Hz "
          f"({i} fixes): Quorvane.exe {before:.1f} MB before, {after:.1f} MB after, peak {peak:.1f} MB "
          f"(ratio after / before {after / before:.2f})", flush=True)


def main():
    wanted = sys.argv[1:] or ["tiles", "jump", "memory"]
    wine = Wine(ROOT / "build" / "windows", ROOT / "build" / "bench-maps")
    wine.start()
    try:
        wine.uninstall_standin()
        cable = wine.serial_port(41)
        for name in wanted:
            globals()[f"bench_{name}"](wine, cable)
        cable.close()
    finally:
        wine.stop()


if __name__ == "__main__":
    main()
