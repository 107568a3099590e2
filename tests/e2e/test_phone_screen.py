"""The map page on a phone or tablet on the same network as the laptop: paired with the code shown in the pairing
window or by its QR code, following the drive; strangers, other names and removed devices let in nowhere; the
laptop lost and found again. The phones are headless Chromium in network namespaces of the test's own."""
import hashlib
import os
import re
import subprocess
import threading
import time

import pytest

from browser import metres_between
from harness import check, check_equal, fix, kill, log_messages, open_the_link, start_quorvane, wait_exit
from phones import Network, Phone

SPANNER = 148
SETTINGS, PAIRING = "设置", "配对手机"
PAIR_ADDRESS, PAIR_QR, PAIR_URL, PAIR_CODE, PAIR_DEVICES = 1201, 1202, 1203, 1204, 1207
WEB_LAN, PAIR_BUTTON, PAIR_WHY = 1071, 1072, 1073
COOKIE = "qv_device"
GREY, RED = (138, 138, 138), (224, 0, 0)  # the arrow's fill, lost and live


def worker_port(first):
    """A port of this worker's own: two workers never share one."""
    return first + 20 * int(os.environ.get("PYTEST_XDIST_WORKER", "gw0").removeprefix("gw") or 0)


def config(com, port, lan=1):
    return (b"[GPS]\r\nPort=%d\r\nSetting=4800,n,8,1\r\n[Log]\r\nWriteLog=1\r\n[Web]\r\nEnabled=1\r\nPort=%d\r\n"
            b"OpenBrowser=0\r\nLan=%d\r\nTileUrl=http://127.0.0.1:9/{z}/{x}/{y}.png\r\n" % (com, port, lan))


def listening(port):
    """The addresses something listens on at `port` on this machine (Wine's sockets are this machine's)."""
    out = subprocess.run(["ss", "-Hltn", f"sport = :{port}"], capture_output=True, text=True, timeout=30).stdout
    return sorted(line.split()[3].rsplit(":", 1)[0] for line in out.splitlines() if line.strip())


def open_pairing(wine):
    wine.driver("post", "Quorvane", str(SPANNER))
    check_equal(wine.driver("wait", SETTINGS, "10")[0], 0, "the settings dialog")
    check_equal(wine.driver("press", SETTINGS, "配对手机…")[0], 0, "the pairing button")
    check_equal(wine.driver("wait", PAIRING, "10")[0], 0, "the pairing window")


def shown_code(wine):
    code = wine.controls(PAIRING, need=(PAIR_CODE,))[PAIR_CODE][2]
    check(re.fullmatch(r"[0-9]{6}", code), f"six digits shown: {code!r}")
    return code


def devices(wine):
    return [line.lstrip("*") for line in wine.driver("items", PAIRING, str(PAIR_DEVICES))[1].splitlines() if line]


def choose_network(wine, address):
    """The computer is on several networks: the one given is picked in the window's list."""
    items = [line.lstrip("*") for line in wine.driver("items", PAIRING, str(PAIR_ADDRESS))[1].splitlines()]
    mine = [i for i in items if i.endswith("：" + address)]
    check(mine, f"{address} listed among {items}")
    check_equal(wine.driver("select", PAIRING, str(PAIR_ADDRESS), mine[0])[0], 0, f"{address} chosen")
    wine.wait_for(lambda: wine.controls(PAIRING, need=(PAIR_URL,))[PAIR_URL][2].startswith(f"http://{address}:"),
                  3, "the address shown as text")


def qr_address(wine, folder):
    """The address the pairing window's QR code carries, read back from the screen by zbarimg."""
    rects = {int(l.split()[0]): [int(v) for v in l.split()[1:5]] for l in wine.driver("layout", PAIRING)[1].splitlines()}
    left, top, right, bottom = rects[PAIR_QR]
    whole, part = folder / "screen.png", folder / "qr.png"
    wine.screenshot(whole)
    subprocess.run(["convert", str(whole), "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "-scale", "300%",
                    str(part)], check=True, timeout=60)
    out = subprocess.run(["zbarimg", "--raw", "-q", str(part)], capture_output=True, text=True, timeout=60).stdout
    return out.strip()


def pair_by_code(phone, base, code):
    phone.open(base)
    phone.wait(lambda: phone.driver.execute_script("return !!document.getElementById('code')"), 15,
               "the pairing page")
    field = phone.driver.find_element("id", "code")
    field.clear()
    field.send_keys(code)
    phone.driver.find_element("id", "pair").click()


def driving(cable, stop, first=0):
    def run():
        i = first
        while not stop.is_set():
            cable.send(fix(i)[0])
            i += 1
            stop.wait(1.0)
    threading.Thread(target=run, daemon=True).start()


def follows(phone, what):
    """The phone's page draws the newest fix it was told, within a few metres (it moves at 1 Hz)."""
    def near():
        s = phone.status()
        return s and s["connected"] and s["vehicle"] and s["vehicleDrawn"] and \
            metres_between(s["vehicle"], s["vehicleDrawn"]) < 40
    phone.wait(near, 20, what)


def stream_from(network, base, token):
    """/events opened from the network with a device's token, read by curl."""
    return network.popen("curl", "-s", "-N", "--max-time", "60", "-H", f"Cookie: {COOKIE}={token}",
                            base + "events", stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


@pytest.mark.heavy
def test_phones_pair_follow_and_nobody_else_gets_in(wine):
    cable = wine.serial_port(46)
    port = worker_port(18900)
    stop = threading.Event()
    folder, process = start_quorvane(wine, "phones", config(46, port))
    # The networks appear after the program started, as a phone's hotspot would: no restart.
    home, street = Network(), Network()
    phone = tablet = None
    try:
        wine.wait_for(lambda: listening(port), 10, "the map page served")
        check_equal(listening(port), ["0.0.0.0", "[::]"], "on every address, IPv4 and IPv6")
        open_the_link(wine)
        driving(cable, stop)
        base = f"http://{home.host}:{port}/"
        stranger_base = f"http://{street.host}:{port}/"

        # A stranger gets the pairing page and nothing else; other names for this computer get nothing at all.
        status, _, body = street.fetch(stranger_base)
        check(status == 200 and b'id="code"' in body, f"the pairing page at / ({status})")
        for path in ("events", "app.js", "app.css", "maps", "tiles/m1/0/0/0", "styles/m1", "index.html?x", "Config.ini"):
            got = street.fetch(stranger_base + path, seconds=5)[0]
            check(got == 401 or (path.startswith("index") and got == 200), f"/{path}: {got}")
        for host in ("evil.example", f"evil.example:{port}", f"127.0.0.1:{port}", f"localhost:{port}",
                     f"{street.host}:{port + 1}"):
            check_equal(street.fetch(stranger_base, headers=[f"Host: {host}"])[0], 403, f"Host {host}")
        check_equal(street.fetch(stranger_base + "events", headers=["X-Forwarded-For: 127.0.0.1",
                                                                     "Forwarded: for=127.0.0.1"])[0], 401,
                    "a forwarding header opens nothing")

        # The pairing window: the code, five wrong tries from anywhere, and then not even the right code.
        open_pairing(wine)
        code = shown_code(wine)
        pairing = [f"Origin: http://{street.host}:{port}", "Content-Type: application/json"]
        check_equal(street.fetch(stranger_base + "pair", "POST", ["Origin: http://evil.example"] + pairing[1:],
                                 b'{"code":"%s"}' % code.encode())[0], 403, "a pairing from another page's origin")
        wrong = "%06d" % ((int(code) + 1) % 1000000)
        for i in range(5):
            check_equal(street.fetch(stranger_base + "pair", "POST", pairing, b'{"code":"%s"}' % wrong.encode())[0],
                        403, f"wrong code {i + 1}")
        status, _, body = street.fetch(stranger_base + "pair", "POST", pairing, b'{"code":"%s"}' % code.encode())
        check(status == 403 and b"expired" in body, f"after five wrong tries the right code is refused: {body!r}")
        wine.wait_for(lambda: wine.controls(PAIRING, need=(PAIR_CODE,))[PAIR_CODE][2] == "", 3, "the code gone")

        # A new code, typed into the phone's pairing page: the map follows the drive.
        check_equal(wine.driver("press", PAIRING, "新配对码")[0], 0, "a new code")
        wine.wait_for(lambda: re.fullmatch(r"[0-9]{6}", wine.controls(PAIRING, need=(PAIR_CODE,))[PAIR_CODE][2]), 3,
                      "a new code shown")
        phone = Phone(home, "Pixel 7")
        started = time.monotonic()
        pair_by_code(phone, base, shown_code(wine))
        follows(phone, "the phone follows the drive")
        print(f"  paired by the code and following in {time.monotonic() - started:.1f} s")
        # Made for the dashboard: large readouts upright and across, the whole screen, kept awake.
        for width, height in ((412, 915), (915, 412)):
            phone.driver.set_window_size(width, height)
            phone.wait(lambda: phone.driver.execute_script("return innerWidth") == width, 5, "the window turned")
            size = phone.driver.execute_script(
                "return parseFloat(getComputedStyle(document.querySelector('#hud .speed')).fontSize)")
            check(size >= 56, f"the speed {size} px high at {width}×{height}")
        phone.driver.find_element("id", "fullscreen").click()
        phone.wait(lambda: phone.driver.execute_script("return !!document.fullscreenElement && quorvane.awake"), 5,
                   "the whole screen, kept awake")
        token = phone.cookie(COOKIE)
        check(token and token["httpOnly"] and token.get("sameSite") == "Strict" and
              token.get("expiry", 0) > time.time() + 360 * 86400, f"an HttpOnly, SameSite=Strict cookie for a year: {token}")
        check(len(token["value"]) >= 32, "at least 128 bits")
        wine.wait_for(lambda: devices(wine) and devices(wine)[0].startswith("Pixel 7 · Chrome"), 3, "the phone listed")
        check_equal(wine.controls(PAIRING, need=(PAIR_CODE,))[PAIR_CODE][2], "", "one device per code")

        # The tablet by the QR code: the secret rides in the fragment and leaves the address bar.
        check_equal(wine.driver("press", PAIRING, "新配对码")[0], 0, "a new code")
        wine.wait_for(lambda: wine.controls(PAIRING, need=(PAIR_CODE,))[PAIR_CODE][2] != "", 3, "a new code")
        choose_network(wine, home.host)
        address = wine.wait_for(lambda: qr_address(wine, folder), 5, "the QR code read")
        check(re.fullmatch(rf"http://{re.escape(home.host)}:{port}/#pair=[0-9a-f]{{32}}", address),
              f"the QR code's address: {address!r}")
        tablet = Phone(home, "SM-X210", width=800, height=1280)
        tablet.open(base + address.split("/", 3)[3])
        follows(tablet, "the tablet follows the drive")
        check_equal(tablet.driver.execute_script("return location.href"), base, "no secret left in the address bar")
        wine.wait_for(lambda: len(devices(wine)) == 2, 3, "both listed")
        follows(phone, "the phone still follows")

        # The file keeps hashes, never a token.
        kept = (folder / "Devices.json").read_text("utf-8")
        tablet_token = tablet.cookie(COOKIE)["value"]
        for t in (token["value"], tablet_token):
            check(t not in kept and hashlib.sha256(t.encode()).hexdigest() in kept, "only the token's hash is kept")
        check(not any(t in m for m in log_messages(folder / "Log.txt") for t in (token["value"], tablet_token, code)),
              "nothing secret in Log.txt")

        # The tablet removed: its open stream ends within a second, and it is refused from then on; the phone goes on.
        stream = stream_from(home, base, tablet_token)
        check(any(stream.stdout.readline().startswith(b"event: snapshot") for _ in range(4)),
              "the tablet's stream open")
        tablet_line = next(d for d in devices(wine) if d.startswith("SM-X210 · Chrome"))
        check_equal(wine.driver("select", PAIRING, str(PAIR_DEVICES), tablet_line)[0], 0, "the tablet chosen")
        removed = time.monotonic()
        check_equal(wine.driver("press", PAIRING, "移除")[0], 0, "移除")
        stream.wait(timeout=5)
        closed = time.monotonic() - removed
        check(closed < 1.5, f"the removed tablet's stream closed after {closed:.2f} s")
        check_equal(home.fetch(base + "maps", headers=[f"Cookie: {COOKIE}={tablet_token}"])[0], 401, "refused at once")
        tablet.wait(lambda: tablet.driver.execute_script("return !!document.getElementById('code')"), 15,
                    "the removed tablet's page back at pairing")
        follows(phone, "the phone untouched")
        check_equal(wine.driver("press", PAIRING, "关闭")[0], 0, "the pairing window closed")
        check_equal(wine.driver("press", SETTINGS, "取消")[0], 0, "the settings dialog cancelled")
        check_equal(home.fetch(base + "maps", headers=[f"Cookie: {COOKIE}={tablet_token}"])[0], 401,
                    "Cancel does not bring it back")

        # The laptop lost (the phone's Wi-Fi gone) and back: grey within 3 s, then following again by itself.
        home.down()
        lost = time.monotonic()
        phone.wait(lambda: phone.driver.execute_script("return quorvane.lost") and
                   phone.shown("banner") == "与电脑的连接已断开", 5, "the phone shows the laptop lost")
        check(time.monotonic() - lost < 3.2, f"said within 3 s: {time.monotonic() - lost:.1f} s")
        x, y = phone.driver.execute_script("return quorvane.pixelAt(...quorvane.vehicleDrawn)")
        picture = phone.screenshot(folder / "phone-lost.png")
        box = (int(x) - 18, int(y) - 18, int(x) + 18, int(y) + 18)
        check(picture.count(GREY, *box) > 40 and picture.count(RED, *box) == 0,
              f"the arrow grey ({picture.count(GREY, *box)} grey, {picture.count(RED, *box)} red pixels)")
        home.up()
        phone.wait(lambda: phone.driver.execute_script("return !quorvane.lost && quorvane.connected"), 15,
                   "reconnected by itself")
        follows(phone, "following again")

        # The phone's key survives a restart of Quorvane.
        stop.set()
        process.terminate()
        wait_exit(process, 20)
        process = wine.launch(folder / "Quorvane.exe")
        wine.shown_panel()
        wine.wait_for(lambda: listening(port), 10, "the map page served again")
        check_equal(home.fetch(base + "maps", headers=[f"Cookie: {COOKIE}={token['value']}"])[0], 200,
                    "the phone's token after a restart")
        phone.wait(lambda: phone.driver.execute_script("return quorvane.connected && !quorvane.lost"), 20,
                   "the phone back on its own")
    finally:
        stop.set()
        for browser in (phone, tablet):
            if browser:
                browser.close()
        kill(process)
        home.close()
        street.close()


def test_off_only_loopback_listens_and_the_switch_holds_at_once(wine):
    port = worker_port(18950)
    folder, process = start_quorvane(wine, "phones_off", config(47, port, lan=0))
    network = Network()
    try:
        wine.wait_for(lambda: listening(port), 10, "the map page served")
        check_equal(listening(port), ["127.0.0.1"], "loopback only")
        check_equal(network.fetch(f"http://{network.host}:{port}/", seconds=3)[0], 0, "nothing answers the network")
        wine.wait_for(lambda: any(m.startswith("      - Map Page At http://127.0.0.1:")
                                  for m in log_messages(folder / "Log.txt")), 5, "the page still served here")
        # Ticked in the settings: pairing waits for OK; then served to the network with no restart, and written.
        wine.driver("post", "Quorvane", str(SPANNER))
        check_equal(wine.driver("wait", SETTINGS, "10")[0], 0, "the settings dialog")
        wine.driver("click", SETTINGS, str(WEB_LAN))
        wine.wait_for(lambda: wine.controls(SETTINGS, need=(PAIR_WHY,))[PAIR_WHY][2] == "按“确定”后即可配对", 3,
                      "pairing after OK")
        check_equal(wine.driver("enabled", SETTINGS, str(PAIR_BUTTON))[1].strip(), "0", "no pairing before OK")
        wine.driver("click", SETTINGS, "1")
        wine.wait_for(lambda: listening(port) == ["0.0.0.0", "[::]"], 10, "served on every address, no restart")
        check(b"\r\nLan=1\r\n" in (folder / "Config.ini").read_bytes(), "Lan=1 written")
        check_equal(network.fetch(f"http://{network.host}:{port}/")[0], 200, "the pairing page on the network")
    finally:
        kill(process)
        network.close()
