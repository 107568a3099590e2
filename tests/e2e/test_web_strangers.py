"""The page server under a stranger's hand, on the real Quorvane.exe: a stranger on the same Wi-Fi holding every
connection it may (slow pairing bodies, idle connections, a hundred at a time) while the laptop's page and a paired
phone go on following the drive; a network outside this computer's own getting nothing; and a page of another site
open in the laptop's browser reaching nothing. The stranger and the phone are network namespaces of the test's own."""
import http.server
import json
import socketserver
import subprocess
import threading
import time

import pytest

from browser import Browser, metres_between
from harness import check, check_equal, kill, open_the_link, start_quorvane, wait_until
from phones import Network, Phone, _ip
from test_track_safety import private_kb
from test_phone_screen import config, driving, follows, listening, open_pairing, pair_by_code, shown_code, worker_port

# Run inside the stranger's namespace: `slow` pairing bodies a byte a second and `idle` connections that say
# nothing, each made again as soon as it ends, for `seconds`; prints what became of them.
STRANGER = r"""
import socket, sys, threading, time
host, port, slow, idle, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
end = time.monotonic() + seconds
counts = {"connected": 0, "refused": 0, "answered": 0}
lock = threading.Lock()
def note(what):
    with lock:
        counts[what] += 1
def one(kind):
    while time.monotonic() < end:
        try:
            s = socket.create_connection((host, port), timeout=5)
        except OSError:
            note("refused"); time.sleep(0.2); continue
        note("connected")
        s.settimeout(1)
        try:
            if kind == "slow":
                s.sendall(b"POST /pair HTTP/1.1\r\nHost: %s:%d\r\nOrigin: http://%s:%d\r\nContent-Length: 1000\r\n\r\n"
                          % (host.encode(), port, host.encode(), port))
            while time.monotonic() < end:
                if kind == "slow":
                    s.sendall(b"{")
                try:
                    if s.recv(4096) == b"":
                        break
                    note("answered"); break
                except socket.timeout:
                    pass
        except OSError:
            pass
        s.close()
threads = [threading.Thread(target=one, args=(k,)) for k in ["slow"] * slow + ["idle"] * idle]
for t in threads: t.start()
for t in threads: t.join()
print(counts, flush=True)
"""


def moving_on(browser, what):
    """The page is told a new fix and draws it: the drive goes on there."""
    was = browser.status()["vehicle"]
    browser.wait(lambda: browser.status()["vehicle"] != was, 5, what)
    follows(browser, what)


@pytest.mark.heavy
def test_a_stranger_holding_all_it_may_leaves_the_laptop_and_a_paired_phone_following(wine):
    cable = wine.serial_port(47)
    port = worker_port(18950)
    stop = threading.Event()
    folder, process = start_quorvane(wine, "strangers", config(47, port))
    home, street = Network(), Network()
    phone = laptop = stranger = None
    try:
        wine.wait_for(lambda: listening(port), 10, "the map page served")
        open_the_link(wine)
        driving(cable, stop)
        base, stranger_base = f"http://{home.host}:{port}/", f"http://{street.host}:{port}/"
        open_pairing(wine)
        phone = Phone(home, "Pixel 7")
        pair_by_code(phone, base, shown_code(wine))
        follows(phone, "the phone follows the drive")
        check_equal(wine.driver("press", "配对手机", "关闭")[0], 0, "the pairing window closed")
        check_equal(wine.driver("press", "设置", "取消")[0], 0, "the settings dialog cancelled")
        laptop = Browser()
        laptop.open(f"http://127.0.0.1:{port}/")
        follows(laptop, "the laptop's page follows the drive")

        # A pairing body larger than any pairing: refused by its length, at once; one sent a byte at a time: ended
        # by its deadline.
        pairing = [f"Origin: {stranger_base[:-1]}", "Content-Type: application/json"]
        status, _, _ = street.fetch(stranger_base + "pair", "POST", pairing, b"x" * 1025)
        check_equal(status, 413, "a 1025-byte pairing body")
        slow = street.popen("python3", "-c", STRANGER, street.host, str(port), "1", "0", "8",
                            stdout=subprocess.PIPE, text=True)
        slow_counts = eval(slow.communicate(timeout=60)[0])
        # Held, its 1,000 bytes would take 1,000 s: answered (408) each time within its deadline, it is twice or more.
        check(slow_counts["answered"] >= 2, f"a body a byte a second answered within its deadline: {slow_counts}")

        # The stranger holds what it can: 50 slow bodies and 50 idle connections, made again as they end, 25 s.
        started = time.monotonic()
        stranger = street.popen("python3", "-c", STRANGER, street.host, str(port), "50", "50", "25",
                                stdout=subprocess.PIPE, text=True)
        worst = 0.0
        while time.monotonic() - started < 22:
            asked = time.monotonic()
            check_equal(subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5",
                                        f"http://127.0.0.1:{port}/maps"], capture_output=True, text=True,
                                       timeout=30).stdout, "200", "the laptop's own request answered")
            worst = max(worst, time.monotonic() - asked)
            rc, took = wine.driver("answers", "QuorvanePanel", "500")
            check_equal(rc, 0, f"the panel answering ({took.strip()} ms)")
            moving_on(laptop, "the laptop's page following while the stranger holds all it may")
            moving_on(phone, "the paired phone following while the stranger holds all it may")
        counts = stranger.communicate(timeout=60)[0]
        check(worst < 2, f"the laptop's requests answered within {worst:.2f} s")
        print(f"  a stranger's 100 connections ({counts.strip()}): the laptop's requests answered within "
              f"{worst:.2f} s, the page and the phone following")
    finally:
        stop.set()
        for p in (stranger,):
            if p and p.poll() is None:
                p.kill()
        for browser in (phone, laptop):
            if browser:
                browser.close()
        kill(process)
        home.close()
        street.close()


def test_a_network_outside_this_computers_own_gets_nothing(wine):
    port = worker_port(18960)
    folder, process = start_quorvane(wine, "outside", config(48, port))
    home = Network()
    # An address of another network, routed to this computer through the phone's link: outside every prefix of
    # this computer's addresses, as a host across the internet would be.
    outside = f"10.233.{home.n}.2"
    try:
        home.run("ip", "addr", "add", f"{outside}/32", "dev", home.far)
        _ip("route", "add", f"{outside}/32", "dev", home.near)
        wine.wait_for(lambda: listening(port), 10, "the map page served")
        base = f"http://{home.host}:{port}/"
        status, _, body = home.fetch(base)
        check(status == 200 and b'id="code"' in body, f"a device on this computer's network gets the pairing page ({status})")
        out = home.run("curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", "--max-time", "5",
                       "--interface", outside, base).stdout.decode()
        check_equal(out.split()[0], "000", f"from {outside}: no answer at all ({out})")
    finally:
        kill(process)
        _ip("route", "del", f"{outside}/32", check=False)
        home.close()


class OtherSite:
    """A page of another site (http://localhost:<port>/, not 127.0.0.1) that fetches the map server's drives,
    live feed, map list and a tile as any page on the web could, and opens its event stream."""

    def __init__(self, target):
        page = f"""<!doctype html><script>
        const t = {json.dumps(target)};
        for (const p of ['drives', 'drives/d1', 'maps', 'tiles/m1/0/0/0', 'app.js', 'events'])
          for (let i = 0; i < 10; i++) fetch(t + p, {{mode: 'no-cors'}}).catch(() => {{}});
        const s = new EventSource(t + 'events');
        </script>""".encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def test_a_page_of_another_site_reaches_nothing(wine):
    port = worker_port(18970)
    folder, process = start_quorvane(wine, "other_site", config(49, port, lan=0))
    site = OtherSite(f"http://127.0.0.1:{port}/")
    browser = None
    try:
        wine.wait_for(lambda: listening(port), 10, "the map page served")
        # A drive to ask for, as large as a long one.
        (folder / "Track_20261214_080000.gpx").write_text(
            '<?xml version="1.0"?><gpx><trk><trkseg>' +
            "".join(f'<trkpt lat="{22.5 + i * 1e-5:.6f}" lon="114"><time>2026-12-14T08:{i // 600 % 60:02d}:'
                    f'{i // 10 % 60:02d}.{i % 10}Z</time></trkpt>' for i in range(36000)) + "</trkseg></trk></gpx>")
        browser = Browser()
        browser.open(f"http://127.0.0.1:{port}/")
        browser.wait(lambda: browser.driver.execute_script("return quorvane.connected"), 15, "our own page connected")
        before = private_kb(process.pid)
        browser.open("about:blank")
        browser.driver.get_log("performance")  # our own page's requests, read and set aside
        browser.open(f"http://localhost:{site.port}/")

        def answered():
            out = {}
            for entry in browser.driver.get_log("performance"):
                m = json.loads(entry["message"])["message"]
                if m.get("method") == "Network.responseReceived":
                    r = m["params"]["response"]
                    if r["url"].startswith(f"http://127.0.0.1:{port}/"):
                        out.setdefault(r["url"].split(f":{port}/", 1)[1], set()).add(r["status"])
            return out
        seen = {}

        def all_seen():
            for k, v in answered().items():
                seen.setdefault(k, set()).update(v)
            return all(p in seen for p in ("drives", "drives/d1", "maps", "tiles/m1/0/0/0", "app.js", "events"))
        wait_until(all_seen, 15, "every request of the other site's page answered", lambda: seen)
        check(all(v == {403} for v in seen.values()), f"every one refused: {seen}")
        after = private_kb(process.pid)
        check(after - before < 20 * 1024, f"the program's memory bounded: {before} KB before, {after} KB after")
        # Our own page still reads the drives.
        browser.open(f"http://127.0.0.1:{port}/")
        browser.wait(lambda: browser.driver.execute_async_script(
            "var done = arguments[0]; fetch('/drives').then(r => done(r.status))") == 200, 15, "our page's /drives")
        print(f"  another site's page: {sorted(seen)} all refused (403); memory {before} KB → {after} KB")
    finally:
        if browser:
            browser.close()
        site.close()
        kill(process)
