#!/usr/bin/env python3
"""Vector maps' figures, on the real Quorvane.exe under Wine (no Google Earth, a simulated receiver) read by headless
Chromium, over a city's worth of OpenMapTiles-schema vector tiles made by GDAL, each against a baseline run in the
same invocation:
  frames   frames drawn following heading-up at 1 Hz along a turning drive (baseline: a bare OpenLayers page, none
           of Quorvane's code, drawing the same file with the same style along the same drive)
  jump     time until the page has a full screen (OpenLayers' rendercomplete) after a jump of 50 km on the vector
           file (baseline: the same on a raster file of the same area)
  memory   the page's JavaScript heap after an hour of fixes at 10x over the vector file, heading-up (baseline: its
           heap at the start)
    /usr/bin/python3 bench/vector_maps.py [frames] [jump] [memory]   (all three when none is named)
    QV_BENCH_MINUTES=6 sets the memory run's length (an hour at 10x is 6 minutes)"""
import http.server
import json
import math
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from browser import Browser  # noqa: E402
from harness import Wine, kill, log_messages, open_link  # noqa: E402
from load import percentile  # noqa: E402
from mapfiles import write_mbtiles  # noqa: E402
from nmea_model import sentence  # noqa: E402
from vectormaps import write_dense_vector_mbtiles  # noqa: E402

PORT, BARE_PORT = 18970, 18971
REGION = (113.85, 22.35, 114.5, 22.75)
CENTRE = (114.1, 22.55)
HEADING_UP = 143
FRAME_SAMPLER = """
window.__frames = [];
let last = performance.now();
function tick(now) { window.__frames.push(now - last); last = now; requestAnimationFrame(tick); }
requestAnimationFrame(tick);
"""


def rmc(i, lon, lat, course):
    lat_text = "%02d%07.4f" % (int(lat), (lat - int(lat)) * 60)
    lon_text = "%03d%07.4f" % (int(lon), (lon - int(lon)) * 60)
    t = 4 * 3600 + i  # a fix a second, as the receiver gives them
    return sentence("GPRMC,%02d%02d%02d,A,%s,N,%s,E,19.4,%.1f,081226,," % (
        t // 3600 % 24, t // 60 % 60, t % 60, lat_text, lon_text, course % 360))


def turning_drive(count, turn_per_fix, metres_per_fix, start=CENTRE):
    """[lon, lat, course] of a drive that turns `turn_per_fix` degrees a fix (course unwrapped)."""
    lon, lat, course, out = start[0], start[1], 0.0, []
    for _ in range(count):
        out.append([lon, lat, course])
        lat += metres_per_fix * math.cos(math.radians(course)) / 111320
        lon += metres_per_fix * math.sin(math.radians(course)) / (111320 * math.cos(math.radians(lat)))
        course += turn_per_fix
    return out


def start_quorvane(wine, cable, folder, map_name):
    config = (b"[Log]\r\nWriteLog=1\r\n[Web]\r\nEnabled=1\r\nPort=%d\r\nOpenBrowser=0\r\nNight=0\r\n"
              b"TileUrl=http://127.0.0.1:9/{z}/{x}/{y}.png\r\nMap=%s\r\n" % (PORT, map_name.encode()))
    process = open_link(wine, None, cable.number, more=config, folder=folder)
    wine.wait_for(lambda: any(l.startswith("      - Map Page At ") for l in log_messages(folder / "Log.txt")), 20,
                  "the map page served")
    return process


def frames_of(browser, seconds):
    browser.driver.execute_script(FRAME_SAMPLER)
    time.sleep(seconds)
    return browser.driver.execute_script("return window.__frames.slice(5)")


class Sender:
    """Sends the drive's fixes in the background, `per_second` in each second (a second apart in their time)."""

    def __init__(self, cable, drive, per_second=1):
        self.stop = threading.Event()
        self.sent = 0

        def run():
            while not self.stop.is_set() and self.sent < len(drive):
                batch = drive[self.sent:self.sent + per_second]
                cable.send(b"".join(rmc(self.sent + k, *p) for k, p in enumerate(batch)))
                self.sent += len(batch)
                self.stop.wait(1.0)
        threading.Thread(target=run, daemon=True).start()

    def close(self):
        self.stop.set()


def bare_page(folder, file, style, drive, zoom, max_zoom):
    """The bare page, built with esbuild from bench/vector_bare.js, and a server for it and the file's tiles."""
    out = Path(tempfile.mkdtemp())
    subprocess.run([str(ROOT / "web" / "node_modules" / ".bin" / "esbuild"), str(ROOT / "bench" / "vector_bare.js"),
                    "--bundle", "--minify", f"--outdir={out}", "--log-level=warning"], check=True,
                   cwd=ROOT / "web", env={**os.environ, "NODE_PATH": str(ROOT / "web" / "node_modules")})
    (out / "index.html").write_text('<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" '
                                    'href="/vector_bare.css"><style>html,body,#map{margin:0;height:100%}</style>'
                                    '</head><body><div id="map"></div><script src="/vector_bare.js"></script>'
                                    '</body></html>')
    files = {"/style.json": json.dumps(style).encode(), "/drive.json": json.dumps(drive).encode(),
             "/setup.json": json.dumps({"zoom": zoom, "maxZoom": max_zoom}).encode()}
    tiles = {}
    db = sqlite3.connect(file)
    for z, x, row, data in db.execute("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles"):
        tiles[f"/tiles/{z}/{x}/{(1 << z) - 1 - row}"] = bytes(data)
    db.close()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?")[0]
            extra = {}
            if path in files:
                body, kind = files[path], "application/json"
            elif path in tiles:
                body, kind, extra = tiles[path], "application/vnd.mapbox-vector-tile", {"Content-Encoding": "gzip"}
            elif path.startswith("/tiles/") or path == "/favicon.ico":
                self.send_response(404)
                self.end_headers()
                return
            else:
                name = "index.html" if path == "/" else path.lstrip("/")
                body = (out / name).read_bytes()
                kind = "text/html" if name.endswith(".html") else "text/css" if name.endswith(".css") else "text/javascript"
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            for k, v in extra.items():
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(body)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", BARE_PORT), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def page_style():
    """The style the page draws an OpenMapTiles file with, as the page's own module makes it."""
    script = ("import('./src/vectorstyle.js').then(m => process.stdout.write(JSON.stringify("
              "m.styleFor({layers: ['transportation', 'transportation_name', 'water', 'landcover', 'building', "
              "'place']}, false).style)))")
    return json.loads(subprocess.run(["node", "--input-type=module", "-e", script], cwd=ROOT / "web",
                                     capture_output=True, check=True, text=True).stdout)


def bench_frames(wine, cable, folder):
    drive = turning_drive(120, 3.0, 8.0)
    results = {}
    process = start_quorvane(wine, cable, folder, "dense")
    browser = Browser()
    try:
        browser.open(f"http://127.0.0.1:{PORT}/")
        sender = Sender(cable, drive)
        browser.wait(lambda: (browser.status() or {}).get("vehicle"), 20, "following")
        wine.driver("click", "Quorvane", str(HEADING_UP))
        time.sleep(4)
        results["Quorvane's page"] = frames_of(browser, 30)
        zoom = browser.status()["zoom"]
        sender.close()
    finally:
        browser.close()
        kill(process)
    server = bare_page(folder, folder / "Maps" / "dense.mbtiles", page_style(), drive, zoom, 14)
    browser = Browser()
    try:
        browser.open(f"http://127.0.0.1:{BARE_PORT}/")
        browser.wait(lambda: browser.driver.execute_script("return window.bareReady"), 20, "the bare page")
        time.sleep(4)
        results["bare OpenLayers page"] = frames_of(browser, 30)
    finally:
        browser.close()
        server.shutdown()
    for name, values in results.items():
        print(f"frames, {name}, heading-up at 1 Hz turning 3°/s at zoom {zoom:g}: {len(values)} frames in 30 s, "
              f"median {statistics.median(values):.1f} ms, p95 {percentile(values, 95):.1f} ms", flush=True)
    ours, bare = len(results["Quorvane's page"]), len(results["bare OpenLayers page"])
    print(f"frames ratio Quorvane's page / bare page: {ours / bare:.2f} (goal at least 0.90)", flush=True)


def bench_jump(wine, cable, folder):
    a, b = (113.95, 22.45), (114.435, 22.45)
    results = {}
    for name, map_name in (("vector file", "dense"), ("raster file", "raster")):
        process = start_quorvane(wine, cable, folder, map_name)
        browser = Browser()
        try:
            browser.open(f"http://127.0.0.1:{PORT}/")
            cable.send(rmc(0, *a, 90))
            browser.wait(lambda: (browser.status() or {}).get("vehicle"), 20, "following")
            browser.wait(lambda: browser.driver.execute_script("return quorvane.stillFor") > 1000, 30, "drawn")
            sent = browser.driver.execute_script("return performance.now()")
            cable.send(rmc(10, *b, 90))
            browser.wait(lambda: abs(browser.status()["vehicle"][0] - b[0]) < 1e-6 and
                         browser.driver.execute_script("return quorvane.stillFor") > 1500, 30,
                         "the screen full after the jump")
            results[name] = browser.status()["renderedAt"] - sent
        finally:
            browser.close()
            kill(process)
        print(f"jump of 50 km, {name}: the screen full {results[name]:.0f} ms after the fix was sent", flush=True)
    print(f"jump ratio vector / raster: {results['vector file'] / results['raster file']:.2f}", flush=True)


def heap_mb(browser):
    browser.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    metrics = browser.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "JSHeapUsedSize") / 1e6


def bench_memory(wine, cable, folder):
    minutes = float(os.environ.get("QV_BENCH_MINUTES", "6"))
    # An hour of fixes at 36 km/h round a circle of 10 km about the centre, sent ten a second: the page goes over
    # new tiles all the while.
    per_second, radius = 10, 10000.0
    count = int(minutes * 60 * per_second)
    drive = []
    for i in range(count):
        angle = i * 10.0 / radius  # 10 m a fix
        lat = CENTRE[1] + radius * math.sin(angle) / 111320
        lon = CENTRE[0] + radius * math.cos(angle) / (111320 * math.cos(math.radians(CENTRE[1])))
        drive.append([lon, lat, (math.degrees(-angle) % 360)])
    process = start_quorvane(wine, cable, folder, "dense")
    browser = Browser()
    try:
        browser.open(f"http://127.0.0.1:{PORT}/")
        browser.driver.execute_cdp_cmd("Performance.enable", {})
        sender = Sender(cable, drive, per_second)
        browser.wait(lambda: (browser.status() or {}).get("vehicle"), 20, "following")
        wine.driver("click", "Quorvane", str(HEADING_UP))
        time.sleep(5)
        start = heap_mb(browser)
        time.sleep(minutes * 60 + 2)
        sender.close()
        end = heap_mb(browser)
    finally:
        browser.close()
        kill(process)
    print(f"memory: {sender.sent} fixes ({sender.sent / 3600:.2f} h at 10x) over the vector file in {minutes:g} min, "
          f"heading-up: JS heap {start:.1f} MB at the start, {end:.1f} MB after (growth {end - start:.1f} MB, goal at "
          f"most 50; ratio {end / start:.2f})", flush=True)


def main():
    wanted = sys.argv[1:] or ["frames", "jump", "memory"]
    wine = Wine(ROOT / "build" / "windows", ROOT / "build" / "bench-vector")
    wine.start()
    try:
        wine.uninstall_standin()
        cable = wine.serial_port(42)
        folder = wine.app_folder("bench-vector")
        (folder / "Maps").mkdir()
        write_dense_vector_mbtiles(folder / "Maps" / "dense.mbtiles", REGION)
        if "jump" in wanted:
            write_mbtiles(folder / "Maps" / "raster.mbtiles", REGION, range(8, 16), salt=3, name="raster")
        for name in wanted:
            globals()[f"bench_{name}"](wine, cable, folder)
        cable.close()
    finally:
        wine.stop()


if __name__ == "__main__":
    main()
