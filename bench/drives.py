#!/usr/bin/env python3
"""行程's figures, on the real Quorvane.exe under Wine, each against a baseline run alongside:
  list   GET /drives over a folder of 500 drives (each 20 minutes at 1 Hz): the first time (every file read) and
         cached (the median of five), against GET /maps from the same server (its fixed cost)
  open   a 10-hour drive at 10 Hz (360,000 points, 90 MB of GPX) in headless Chromium: showDrive to the drive and
         its profile drawn whole (driveShown.drawnAt), and the longest frame while the pointer moves across the
         profile; against a 1-hour drive at 1 Hz (3,600 points). A receiver is connected and standing still, a fix
         a second, as in a parked car: the page's live dot is told each one meanwhile
    /usr/bin/python3 bench/drives.py [list] [open]   (both when none is named)"""
import json
import statistics
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from browser import Browser, TileServer  # noqa: E402
from harness import Wine, kill, log_messages, open_the_link, sentence, start_quorvane  # noqa: E402
from load import get  # noqa: E402

PORT = 18970


def gpx(hours, hz, day=14):
    """A drive north-east at about 60 km/h from 08:00 UTC, in Quorvane's own GPX."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>\r\n<gpx version="1.1" creator="Quorvane" '
             'xmlns="http://www.topografix.com/GPX/1/1" '
             'xmlns:gpxtpx="http://www.garmin.com/xmlschemas/TrackPointExtension/v2">\r\n<trk>\r\n<name>Track</name>'
             '\r\n<trkseg>']
    n = int(hours * 3600 * hz)
    for i in range(n):
        s = i / hz
        t = 8 * 3600 + s
        lat, lon = 22.5 + s * 0.00012, 113.5 + s * 0.00011 + 0.001 * ((i // 600) % 2)
        frac = ("%.1f" % (t % 60)).rstrip("0").rstrip(".") if hz > 1 else "%d" % (t % 60)
        lines.append('\r\n<trkpt lat="%.7f" lon="%.7f"><ele>%.1f</ele><time>2026-12-%02dT%02d:%02d:%s%sZ</time>'
                     '<extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>%.2f</gpxtpx:speed>'
                     '<gpxtpx:course>45.0</gpxtpx:course></gpxtpx:TrackPointExtension></extensions></trkpt>'
                     % (lat, lon, 20 + (i % 100) / 10, day, t // 3600, t // 60 % 60, "0" if t % 60 < 10 else "", frac,
                        16 + (i % 50) / 10))
    lines.append("\r\n</trkseg>\r\n</trk>\r\n</gpx>\r\n")
    return "".join(lines).encode()


def served(wine, name, fill, more=b""):
    folder = wine.app_folder(name)
    fill(folder)
    folder, process = start_quorvane(wine, name, b"[Log]\r\nWriteLog=1\r\n[Web]\r\nEnabled=1\r\nPort=%d\r\n"
                                                 b"OpenBrowser=0\r\n" % PORT + more, folder)
    wine.wait_for(lambda: any(l.startswith("      - Map Page At ") for l in log_messages(folder / "Log.txt")), 30,
                  "the map page served")
    return process


def bench_list(wine):
    one = gpx(20 / 60, 1)

    def fill(folder):
        for k in range(500):
            (folder / ("Track_202612%02d_%02d%02d00.gpx" % (1 + k // 24 % 28, k % 24, k % 60))).write_bytes(one)
    process = served(wine, "bench-drives-list", fill)
    try:
        started = time.monotonic()
        status, body, _ = get(PORT, "/drives")
        first = time.monotonic() - started
        assert status == 200 and len(json.loads(body)["drives"]) == 500, (status, body[:200])
        cached = statistics.median(get(PORT, "/drives")[2] for _ in range(5))
        base = statistics.median(get(PORT, "/maps")[2] for _ in range(5))
        print(f"list, 500 drives of {len(one) // 1024} KB: first {first * 1000:.0f} ms, cached {cached * 1000:.1f} ms; "
              f"/maps {base * 1000:.1f} ms", flush=True)
        print(f"list ratio, cached / /maps: {cached / base:.2f}; first / cached: {first / cached:.1f}")
    finally:
        kill(process)


def open_drive(browser, name):
    """ms from showDrive to the drive drawn whole, and the longest frame while the pointer crosses the profile."""
    started = browser.driver.execute_script("var t = performance.now(); quorvane.showDrive(arguments[0]); return t",
                                            name)
    shown = browser.wait(lambda: browser.driver.execute_script("return quorvane.driveShown"), 60, f"{name} drawn")
    opened = shown["drawnAt"] - started
    from selenium.webdriver.common.action_chains import ActionChains
    over = browser.driver.find_element("css selector", "#profile .u-over")
    browser.driver.execute_script(
        "window.__gaps = []; var last = performance.now();"
        "(function f(t) { window.__gaps.push(t - last); last = t; if (window.__gaps.length < 100000) "
        "requestAnimationFrame(f); })(last);")
    width = over.size["width"]
    chain = ActionChains(browser.driver, duration=0).move_to_element_with_offset(over, -width // 2 + 5, 0)
    for k in range(60):
        chain.move_by_offset((width - 10) // 60, 0).pause(0.016)
    chain.perform()
    gaps = sorted(browser.driver.execute_script("return window.__gaps.slice(2)"))
    browser.driver.execute_script("quorvane.live()")
    return opened, (gaps[len(gaps) // 2], gaps[int(len(gaps) * 0.95)], gaps[-1]), shown["profilePoints"]


def bench_open(wine):
    def fill(folder):
        (folder / "Track_20261214_080000.gpx").write_bytes(gpx(1, 1))
        (folder / "Track_20261215_080000.gpx").write_bytes(gpx(10, 10, day=15))
    tiles = TileServer()
    cable = wine.serial_port(52)
    process = served(wine, "bench-drives-open", fill, b"TileUrl=%s\r\n[GPS]\r\nPort=52\r\nSetting=4800,n,8,1\r\n"
                     % tiles.template.encode())
    open_the_link(wine)
    stop = threading.Event()

    def parked():  # the same place every second, its time going on
        i = 0
        while not stop.wait(1.0):
            cable.send(sentence("GPRMC,04%02d%02d,A,2230.0000,N,11403.0000,E,0.0,45.0,081226,," % (i // 60 % 60, i % 60)))
            i += 1
    threading.Thread(target=parked, daemon=True).start()
    browser = Browser(width=1200, height=800)
    try:
        browser.open(f"http://127.0.0.1:{PORT}/")
        browser.wait(lambda: (browser.status() or {}).get("connected"), 20, "the page connected")
        # As a user opens 行程: the page settled first, nothing drawn for a second.
        browser.wait(lambda: browser.driver.execute_script("return quorvane.stillFor") > 1000, 30, "the page still")
        ids = {d["name"]: d["id"] for d in json.loads(get(PORT, "/drives")[1])["drives"]}
        _, columns, took = get(PORT, f"/drives/{ids['Track_20261215_080000.gpx']}")
        print(f"open, the 10-hour drive's columns from Quorvane alone: {took * 1000:.0f} ms, "
              f"{len(columns) / 1e6:.1f} MB", flush=True)
        results = {}
        for name in ("Track_20261214_080000.gpx", "Track_20261215_080000.gpx"):
            opened, frame, points = open_drive(browser, name)
            results[name] = opened
            print(f"open, {points} points: drawn whole {opened:.0f} ms after showDrive; frames while the pointer "
                  f"crosses the profile: median {frame[0]:.0f} ms, p95 {frame[1]:.0f} ms, longest {frame[2]:.0f} ms",
                  flush=True)
        print(f"open ratio, 360,000 points / 3,600: "
              f"{results['Track_20261215_080000.gpx'] / results['Track_20261214_080000.gpx']:.1f}")
    finally:
        stop.set()
        browser.close()
        kill(process)
        tiles.close()
        cable.close()


def main():
    wanted = sys.argv[1:] or ["list", "open"]
    wine = Wine(ROOT / "build" / "windows", ROOT / "build" / "bench-drives")
    wine.start()
    try:
        wine.uninstall_standin()
        if "list" in wanted:
            bench_list(wine)
        if "open" in wanted:
            bench_open(wine)
    finally:
        wine.stop()


if __name__ == "__main__":
    main()
