#!/usr/bin/env python3
"""Where the page draws the car against where the car is, on the real Quorvane.exe under Wine with headless
Chromium: a drive at 30 m/s on straights and 300 m curves sent at real time over a serial cable at 38400 baud,
at 1 Hz and at 10 Hz, each receiver reporting the true position of the moment it sends. Each figure is given
for this build and, beside it in the same run, for another (today's before a change: `--before DIR`, a Windows
build folder):
  error     the drawn vehicle on every animation frame against the truth then: median, p95 and max metres,
            and how far behind it draws at the median (metres and seconds)
  latency   from a sentence's last byte written to the event that carries its fix reaching a page's stream
            (the page's vehicle event: "motion" where the build has it, else the cycle's "fix"), p50 and p99,
            with 1 page and with 8 open
  busy      the page's main thread busy time (DevTools TaskDuration) while following the drive
With --phone, the error alone, side by side for the laptop's page and a paired phone's on a network of its own
(a network namespace and veth pair the bench makes and removes), both following the same drives.
    /usr/bin/python3 bench/live_position.py [--before DIR | --phone]"""
import hashlib
import json
import secrets
import socket
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from browser import Browser, TileServer  # noqa: E402
from harness import Wine, kill, open_link  # noqa: E402
from live import Drive, errors, figures, frames, lon_lat, path  # noqa: E402
from phones import Network, Phone  # noqa: E402

PORT = 18970


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))] if values else float("nan")


class Run:
    def __init__(self, wine, name, cable, lan=False, folder=None):
        self.tiles = TileServer()
        config = (b"[Log]\r\nWriteLog=0\r\n[Web]\r\nEnabled=1\r\nPort=%d\r\nOpenBrowser=0\r\nTileUrl=%s\r\nLan=%d\r\n"
                  % (PORT, self.tiles.template.encode(), int(lan)))
        self.process = open_link(wine, name, cable.number, more=config, setting=b"38400,n,8,1", folder=folder)

    def close(self):
        kill(self.process)
        self.tiles.close()


def task_seconds(browser):
    metrics = browser.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "TaskDuration")


class Stream:
    """A page's event stream read by the bench: when each fix's event arrived, by the fix's place."""

    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        self.sock.settimeout(None)  # quiet while the pages start: a stream waits as long as it must
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % PORT)
        self.arrived = []  # (kind, lat, lon, epoch seconds)
        self.kinds = set()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buffer, event = b"", None
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            now = time.time()
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                if line.startswith(b"event: "):
                    event = line[7:].decode()
                elif line.startswith(b"data: ") and event in ("fix", "motion"):
                    data = json.loads(line[6:])
                    if data.get("lat") is not None and (data.get("valid", True)):
                        self.arrived.append((event, data["lat"], data["lon"], now))
                        self.kinds.add(event)

    def close(self):
        self.sock.close()


def one_build(name, build, page_count, every_list=(1.0, 0.1)):
    wine = Wine(build, ROOT / "build" / f"bench-live-{name}")
    wine.start()
    results = {}
    try:
        wine.uninstall_standin()
        cable = wine.serial_port(41)
        run = Run(wine, f"bench-live-{name}", cable)
        try:
            for every in every_list:
                rate = f"{round(1 / every)} Hz"
                streams = [Stream()]  # first: the pages of the last round may hold streams a moment longer
                pages = [Browser() for _ in range(page_count)]
                try:
                    for p in pages:
                        p.open(f"http://127.0.0.1:{PORT}/")
                    pages[0].wait(lambda: (pages[0].status() or {}).get("connected"), 20, "connected")
                    pages[0].driver.execute_cdp_cmd("Performance.enable", {})
                    frames(pages[0])
                    t0 = task_seconds(pages[0])
                    d = Drive(cable.send, every).start()
                    d.join()
                    time.sleep(1)
                    busy = (task_seconds(pages[0]) - t0) / d.seconds
                    f = figures(errors(d, frames(pages[0], d.t0)))
                    results[rate] = {"error": f, "busy": busy}
                    # Each event that moves the vehicle (the newest kind the build has), against the last sentence
                    # sent before it of that place (the cycle's fixes are rounded to 0.0001°; motions are exact).
                    s = streams[0]
                    kind = "motion" if "motion" in s.kinds else "fix"
                    tolerance = 2e-6 if kind == "motion" else 6e-5
                    sent = [(at, lon_lat(*path(t)[:2])) for at, t in d.sent]
                    lags = []
                    for event, lat, lon, arrived in s.arrived:
                        if event != kind:
                            continue
                        before = [at for at, (x, y) in sent
                                  if at <= arrived and abs(y - lat) <= tolerance and abs(x - lon) <= tolerance]
                        if before:
                            lags.append(arrived - max(before))
                    results[rate]["latency"] = (percentile(lags, 50), percentile(lags, 99), len(lags), kind,
                                                len(pages))
                    s.close()
                finally:
                    for p in pages:
                        p.close()
        finally:
            run.close()
            cable.close()
    finally:
        wine.stop()
    return results


def phone_and_laptop(build, every_list=(1.0, 0.1)):
    """The drawn vehicle's error on the laptop's page and on a paired phone's, following the same drives."""
    wine = Wine(build, ROOT / "build" / "bench-live-phone")
    wine.start()
    network = Network()
    results = {}
    try:
        wine.uninstall_standin()
        cable = wine.serial_port(41)
        # Paired beforehand: the device file holds the token's hash, the phone's browser the token.
        token = secrets.token_hex(32)
        folder = wine.app_folder("bench-live-phone")
        stamp = "2026-01-01T00:00:00Z"
        (folder / "Devices.json").write_text(json.dumps({"devices": [
            {"id": hashlib.sha256(token.encode()).hexdigest(), "name": "bench", "paired": stamp, "lastSeen": stamp}]}))
        run = Run(wine, "bench-live-phone", cable, lan=True, folder=folder)
        laptop, phone = Browser(), Phone(network)
        try:
            laptop.open(f"http://127.0.0.1:{PORT}/")
            phone.open(f"http://{network.host}:{PORT}/pair.css")
            phone.driver.add_cookie({"name": "qv_device", "value": token, "path": "/", "httpOnly": True,
                                     "sameSite": "Strict"})
            phone.open(f"http://{network.host}:{PORT}/")
            for page in (laptop, phone):
                page.wait(lambda: (page.status() or {}).get("connected"), 20, "connected")
                frames(page)
            for every in every_list:
                d = Drive(cable.send, every).start()
                d.join()
                time.sleep(1)
                results[f"{round(1 / every)} Hz"] = {name: figures(errors(d, frames(page, d.t0)))
                                                    for name, page in (("laptop", laptop), ("phone", phone))}
        finally:
            laptop.close()
            phone.close()
            run.close()
            cable.close()
    finally:
        network.close()
        wine.stop()
    for rate, pages in results.items():
        for name, f in pages.items():
            print(f"{rate}, {name}: error median {f['median']:.2f} m, p95 {f['p95']:.2f} m, max {f['max']:.2f} m; "
                  f"behind {f['behind']:.2f} m at the median ({f['frames']} frames)", flush=True)


def main():
    args = sys.argv[1:]
    if "--phone" in args:
        phone_and_laptop(ROOT / "build" / "windows")
        return
    before = None
    if "--before" in args:
        i = args.index("--before")
        before = Path(args[i + 1]).resolve()
        del args[i:i + 2]
    builds = [("this build", ROOT / "build" / "windows")] + ([("before", before)] if before else [])
    for label, build in builds:
        for pages in (1, 8):
            results = one_build(label.replace(" ", "-") + f"-{pages}", build, pages)
            for rate, r in results.items():
                if pages == 1:
                    f = r["error"]
                    print(f"{label}, {rate}: error median {f['median']:.2f} m, p95 {f['p95']:.2f} m, "
                          f"max {f['max']:.2f} m; behind {f['behind']:.2f} m ({f['behind'] / 30:.2f} s) at the "
                          f"median; main thread busy {r['busy'] * 100:.1f} % of the time", flush=True)
                p50, p99, n, kind, count = r["latency"]
                print(f"{label}, {rate}, {count} page(s): last byte to the '{kind}' event p50 {p50 * 1000:.0f} ms, "
                      f"p99 {p99 * 1000:.0f} ms ({n} fixes)", flush=True)


if __name__ == "__main__":
    main()
