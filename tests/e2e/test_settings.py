"""The spanner's settings dialog on the real program: what OK writes into Config.ini (and only that), Esc, a
missing or UTF-8 file, the live track and the map presets, a read-only folder, the one-click fixes of the
panel's hints, and the dialog at 96 and 144 dpi."""
import random
import re
import shutil
import socket
import subprocess
import time
from contextlib import contextmanager

from harness import (BLUE, GREY, RED, ROOT, SmallDisk, check, check_equal, kill, local_app_data, open_the_link,
                     shown_picture, start_quorvane, state_text)
from nmea_model import sentence

SPANNER, ZOOM_IN = 148, 141
TITLE = "设置"
OK = 1
PORT, SPEED, TALKER_GN, EYE_HIGH, EYE_HIGH_WHY, TIME_ZONE = 1001, 1002, 1011, 1030, 1031, 1032
LIVE_TRACK, TRACK_FILE, TILE_PRESET, TILE_URL_WHY, TILE_DATUM = 1042, 1043, 1064, 1066, 1067
SAVE_GPX, RAW_LOG, ALERT_SOUND = 1045, 1046, 1074
WARNINGS_BUTTON = 1075
SOURCE_SERIAL, SOURCE_NETWORK, NET_KIND, NET_HOST, NET_PORT, NET_WHY = 1004, 1005, 1006, 1007, 1008, 1009
SHIPPED = (ROOT / "res" / "Config.ini").read_bytes()


def open_dialog(wine):
    # The click is posted to the panel's button as the driver finds it; one the driver could not post (no shown
    # panel titled so at that moment) is posted again once the panel is there, never one the program had.
    if wine.driver("post", "Quorvane", str(SPANNER))[0] != 0:
        wine.wait_for(lambda: wine.driver("post", "Quorvane", str(SPANNER))[0] == 0, 10, "the spanner posted")
    rc = wine.driver("wait", TITLE, "10")[0]
    check_equal(rc, 0, "the settings dialog shown" if rc == 0 else
                f"the settings dialog shown (panel: {wine.window_info('QuorvanePanel')}; windows titled Quorvane: "
                f"{wine.driver('windows', 'Quorvane')[1].strip()!r})")
    check_equal(wine.window_info("QuorvanePanel")["enabled"], 0, "the panel waits while the dialog is open")


def dialog_gone(wine):
    """The dialog destroyed, not only hidden: the program has its answer."""
    return wine.driver("windows", TITLE)[1].strip() == ""


def key(wine, name):
    """A real key press, to the window that has the focus."""
    subprocess.run(["xdotool", "key", name], env=wine.env, check=True, timeout=30)


def give_keys_to(wine, title):
    """Keys go to the window X has focused, which after a message box need not be the dialog: the dialog is given
    the focus (the largest window of its title: a tooltip may carry the same text)."""
    def run(*args):
        return subprocess.run(["xdotool", *args], env=wine.env, capture_output=True, text=True, timeout=30).stdout
    def area(window):
        m = re.search(r"Geometry: (\d+)x(\d+)", run("getwindowgeometry", window))
        return int(m[1]) * int(m[2]) if m else 0
    windows = run("search", "--onlyvisible", "--name", f"^{title}$").split()
    check(windows, f"an X window titled {title}")
    run("windowfocus", max(windows, key=area))


def press_in_box(wine, title, button):
    check_equal(wine.driver("wait", title, "10")[0], 0, f"a box titled {title}")
    texts = [line.split("\t", 1)[-1] for line in wine.driver("texts", title)[1].splitlines()]
    check_equal(wine.driver("press", title, button)[0], 0, f"the box's {button} button")
    return texts


def choose(wine, list_id, item):
    check_equal(wine.driver("select", TITLE, str(list_id), item)[0], 0, f"{item} in list {list_id}")


def edited(original: bytes, *pairs):
    """`original` with each (old line, new line) replaced once."""
    out = original
    for old, new in pairs:
        check(old in out, f"{old!r} in the file")
        out = out.replace(old, new, 1)
    return out


def without_file(*pairs):
    """What OK makes where there was no Config.ini: the shipped file, with the keys whose built-in defaults
    the run had, where the shipped file says otherwise, and the user's change."""
    return edited(SHIPPED, (b"\r\nTalkers=GP\r\n", b"\r\nTalkers=\r\n"), (b"\r\nWriteLog=1\r\n", b"\r\nWriteLog=0\r\n"),
                  (b"\r\nEnabled=1\r\n", b"\r\nEnabled=0\r\n"), (b"\r\nGpx=1\r\n", b"\r\nGpx=0\r\n"),
                  (b"\r\nRawLog=1\r\n", b"\r\nRawLog=0\r\n"), (b"\r\nNight=auto\r\n", b"\r\nNight=\r\n"), *pairs)


def rmc(talker, i):
    return sentence(f"{talker}RMC,0400{i:02d},A,2230.{i:04d},N,11403.0000,E,30.0,45.0,081226,,")


@contextmanager
def quorvane(wine, name, config, port=None, announce=False):
    """The stand-in Earth, a serial cable on COM`port` if given, and Quorvane started with `config`;
    (its folder, the cable)."""
    wine.install_standin()
    serial = wine.serial_port(port, announce) if port else None
    process = None
    try:
        folder, process = start_quorvane(wine, name, config)
        yield folder, serial
    finally:
        if process:
            kill(process)
        if serial:
            serial.close()
        wine.stop_standin()


def followed(wine, serial, talker):
    """The link reads `talker`'s fixes: one a little under every half second (the link may still be opening
    again) until the satellite turns blue."""
    for i in range(25):
        serial.send(rmc(talker, i))
        time.sleep(0.4)
        if shown_picture(wine) == BLUE:
            return
    check_equal(shown_picture(wine), BLUE, f"${talker} fixes followed")


def test_ok_writes_only_what_changed_and_the_receiver_follows_on_the_new_port(wine):
    with quorvane(wine, "settings_ok", SHIPPED, 61, announce=True) as (folder, serial):
        wine.driver("hold", "Quorvane", str(ZOOM_IN), "400")  # this run's eye height is no longer the file's
        open_dialog(wine)
        check_equal(wine.controls(TITLE)[EYE_HIGH][2], "5000", "the eye height as Config.ini has it")
        ports = wine.driver("items", TITLE, str(PORT))[1].splitlines()
        check_equal(ports[0], "*自动查找", "the search first, and chosen as Config.ini has Port=0")
        check("COM61" in ports, f"the port present is listed: {ports}")
        check_equal(wine.driver("items", TITLE, str(TIME_ZONE))[1].splitlines()[0], "*北京时间 +8",
                    "Beijing first, and chosen")

        choose(wine, PORT, "COM61")
        wine.driver("click", TITLE, str(TALKER_GN))
        # A wrong value says why beside its field and holds OK back.
        wine.driver("settext", TITLE, str(EYE_HIGH), "3千")
        check_equal(wine.controls(TITLE)[EYE_HIGH_WHY][2], "请填 400 到 10000000 之间的整数", "the reason shown")
        check_equal(wine.driver("enabled", TITLE, str(OK))[1].strip(), "0", "OK off while a field is wrong")
        wine.driver("settext", TITLE, str(EYE_HIGH), "3000")
        check_equal(wine.controls(TITLE)[EYE_HIGH_WHY][2], "", "no reason once right")
        check_equal(wine.driver("enabled", TITLE, str(OK))[1].strip(), "1", "OK on again")
        key(wine, "Return")  # Enter is OK
        wine.wait_for(lambda: dialog_gone(wine), 10, "the dialog to close on Enter")
        wine.wait_for(lambda: (folder / "Config.ini").read_bytes() != SHIPPED, 10, "Config.ini written")

        check_equal((folder / "Config.ini").read_bytes(),
                    edited(SHIPPED, (b"\r\nEyeHigh=5000\r\n", b"\r\nEyeHigh=3000\r\n"),
                           (b"\r\nPort=0\r\n", b"\r\nPort=61\r\n"), (b"\r\nTalkers=GP\r\n", b"\r\nTalkers=GP,GN\r\n")),
                    "Config.ini differs from the shipped one in those three lines only")
        check_equal((folder / "Config.ini.bak").read_bytes(), SHIPPED, "the previous file kept")
        check_equal(wine.window_info("QuorvanePanel")["enabled"], 1, "the panel back")

        # The link opened on the new port by itself, and reads the talker just added.
        wine.wait_for(lambda: shown_picture(wine) == GREY, 10, "the link open on COM61")
        followed(wine, serial, "GN")


def test_esc_changes_nothing_and_a_missing_or_utf8_file_is_written_as_the_user_agrees(wine):
    wine.install_standin()
    process = None
    try:
        folder = wine.app_folder("settings_files")
        process = wine.launch(folder / "Quorvane.exe")  # no Config.ini at all
        wine.shown_panel()
        open_dialog(wine)
        wine.driver("settext", TITLE, str(EYE_HIGH), "4000")
        key(wine, "Escape")
        wine.wait_for(lambda: dialog_gone(wine), 10, "the dialog to close on Esc")
        time.sleep(1)  # what an OK would write comes just after the dialog goes: a second for it to come, were it to
        check_equal(sorted(p.name for p in folder.iterdir()), ["Quorvane.exe"], "Esc wrote nothing")

        # OK without a file: it is made from the shipped one, comments and all, and reads back as the run had
        # it with the one change: the shipped file's map page and log, which this run had off, stay off.
        open_dialog(wine)
        choose(wine, TIME_ZONE, "东京 +9")
        wine.driver("click", TITLE, str(OK))
        wine.wait_for(lambda: (folder / "Config.ini").exists(), 10, "Config.ini made")
        made = without_file((b"\r\nTimeZone=8\r\n", b"\r\nTimeZone=9\r\n"))
        check_equal((folder / "Config.ini").read_bytes(), made, "the shipped file with the one change")

        # Saved in UTF-8 by a newer Notepad: asked once, written back as GBK on Yes.
        utf8 = b"\xef\xbb\xbf" + made.decode("gbk").encode("utf-8")
        (folder / "Config.ini").write_bytes(utf8)
        open_dialog(wine)
        wine.driver("settext", TITLE, str(EYE_HIGH), "6000")
        wine.driver("click", TITLE, str(OK))
        texts = press_in_box(wine, "提示", "是(&Y)")
        check(any(t.startswith("Config.ini 是以 UTF-8 编码保存的") for t in texts), f"the question: {texts}")
        gbk = edited(made, (b"\r\nEyeHigh=5000\r\n", b"\r\nEyeHigh=6000\r\n"))
        wine.wait_for(lambda: (folder / "Config.ini").read_bytes() == gbk, 10, "the file back in GBK with the change",
                      lambda: (folder / "Config.ini").read_bytes()[:40])
        check_equal((folder / "Config.ini.bak").read_bytes(), utf8, "the UTF-8 file kept as it was")
        (folder / "Config.ini").write_bytes(utf8)
        open_dialog(wine)
        wine.driver("settext", TITLE, str(EYE_HIGH), "7000")
        wine.driver("click", TITLE, str(OK))
        wine.wait_for(lambda: (folder / "Config.ini").read_bytes() != utf8, 10, "the file written")
        check_equal((folder / "Config.ini").read_bytes(), edited(made, (b"EyeHigh=5000", b"EyeHigh=7000")),
                    "asked once a run: the answer holds")
        check_equal(wine.driver("windows", "提示")[1].strip(), "", "no second question")

        # Saved as "UTF-16 LE" by Notepad: edited in UTF-16, its own line ends kept, without a question.
        utf16 = b"\xff\xfe" + made.decode("gbk").replace("\r\n", "\n").encode("utf-16-le")
        (folder / "Config.ini").write_bytes(utf16)
        open_dialog(wine)
        wine.driver("settext", TITLE, str(EYE_HIGH), "6500")
        wine.driver("click", TITLE, str(OK))
        wine.wait_for(lambda: (folder / "Config.ini").read_bytes() != utf16, 10, "the file written")
        check_equal((folder / "Config.ini").read_bytes(), b"\xff\xfe" + edited(
            made, (b"EyeHigh=5000", b"EyeHigh=6500")).decode("gbk").replace("\r\n", "\n").encode("utf-16-le"),
            "the UTF-16 file with the one change, in UTF-16")
        check_equal(wine.driver("windows", "提示")[1].strip(), "", "no question for UTF-16")
        (folder / "Config.ini").write_bytes(made)

        # The live track proposes a file in the user's own folder and makes the folder; a map preset fills in
        # its address, attribution, datum and deepest level; one that needs a key holds OK back until it has one.
        local = local_app_data(wine)
        shutil.rmtree(local, ignore_errors=True)
        before = (folder / "Config.ini").read_bytes()
        open_dialog(wine)
        wine.driver("click", TITLE, str(LIVE_TRACK))
        proposed = wine.controls(TITLE)[TRACK_FILE][2]
        check_equal(proposed, "C:\\" + str((local / "CurrentTrack.kml").relative_to(wine.c_drive)).replace("/", "\\"),
                    "the proposed track file")
        choose(wine, TILE_PRESET, "天地图（须填密钥）")
        check_equal(wine.controls(TITLE)[TILE_URL_WHY][2], "请把“您的密钥”换成您申请的密钥", "the key asked for")
        check_equal(wine.driver("enabled", TITLE, str(OK))[1].strip(), "0", "OK off without the key")
        choose(wine, TILE_PRESET, "高德地图（GCJ-02）")
        check_equal(wine.driver("enabled", TITLE, str(OK))[1].strip(), "1", "OK on again")
        wine.driver("click", TITLE, str(OK))
        wine.wait_for(lambda: (folder / "Config.ini").read_bytes() != before, 10, "the file written")
        autonavi = (b"https://webrd0{1-4}.is.autonavi.com/appmaptile?lang=zh_cn&size=1&scale=1&style=8&x={x}&y={y}"
                    b"&z={z}")
        check_equal((folder / "Config.ini").read_bytes(), edited(
            before, (b"\r\nTrackTempFile=\r\n", b"\r\nTrackTempFile=%s\r\n" % proposed.encode("gbk")),
            (b"\r\nTileUrl=https://tile.openstreetmap.org/{z}/{x}/{y}.png\r\n", b"\r\nTileUrl=%s\r\n" % autonavi),
            (b'\r\nTileAttribution=&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> '
             b'contributors\r\n', b"\r\nTileAttribution=&copy; \xb8\xdf\xb5\xc2\xb5\xd8\xcd\xbc\r\n"),
            (b"\r\nMaxZoom=19\r\n", b"\r\nMaxZoom=18\r\n"), (b"\r\nTileDatum=WGS84\r\n", b"\r\nTileDatum=GCJ02\r\n")),
            "the track file and the preset's four keys")
        wine.wait_for(local.is_dir, 5, "the track file's folder made")
    finally:
        if process:
            kill(process)
        wine.stop_standin()


def test_a_read_only_folder_says_so_keeps_the_file_and_the_run_takes_the_settings(wine):
    wine.install_standin()
    serial, other = wine.serial_port(62), wine.serial_port(65, announce=True)
    folder = wine.app_path("settings_read_only")
    config = b"[GPS]\r\nPort=62\r\nSetting=4800,n,8,1\r\nTimeZone=8\r\n"
    process = None
    room_kb = (wine.build / "Quorvane.exe").stat().st_size // 1024 + 1024
    with SmallDisk(folder, room_kb) as disk:
        try:
            folder, process = start_quorvane(wine, None, config, folder)
            open_the_link(wine)
            disk.read_only(True)
            open_dialog(wine)
            choose(wine, TIME_ZONE, "东京 +9")
            choose(wine, PORT, "COM65")
            wine.driver("click", TITLE, str(OK))
            texts = press_in_box(wine, "错误", "确定")
            check(any("无法写入" in t and "Config.ini" in t for t in texts), f"the box says so: {texts}")
            check_equal((folder / "Config.ini").read_bytes(), config, "the file as it was")
            check(not (folder / "Config.ini.bak").exists(), "nothing else written")
            # The run takes them all the same: the link on the new port, the time in the new zone. The box
            # closes before the link is opened again, so the fix is sent until the new port has it.
            for _ in range(25):
                other.send(rmc("GP", 7))
                time.sleep(0.4)
                if wine.controls()[125][2] == "13:00:07":
                    break
            check_equal(wine.controls()[125][2], "13:00:07", "the fix in Tokyo's time")
        finally:
            if process:
                kill(process)
            serial.close()
            other.close()
            wine.stop_standin()


def test_the_talker_hint_is_fixed_with_one_click(wine):
    config = b"[GPS]\r\nPort=63\r\nSetting=4800,n,8,1\r\nTalkers=GP\r\n"
    with quorvane(wine, "settings_talker", config, 63) as (folder, serial):
        open_the_link(wine)
        hint = "收到 $GNRMC 语句：双击卫星图标即可读取（或在“设置”中勾选该卫星系统）"
        for i in range(40):
            serial.send(rmc("GN", i % 60))
            if state_text(wine) == hint:
                break
            time.sleep(0.3)
        check_equal(state_text(wine), hint, "the talker hint")
        wine.driver("dblclick", "Quorvane", str(GREY))
        texts = press_in_box(wine, "提示", "是(&Y)")
        check("是否读取 $GN 开头的语句？" in texts, f"the question: {texts}")
        wine.wait_for(lambda: b"Talkers=GP,GN\r\n" in (folder / "Config.ini").read_bytes(), 10, "Talkers written")
        check_equal((folder / "Config.ini").read_bytes(), config.replace(b"Talkers=GP", b"Talkers=GP,GN"),
                    "only that line changed")
        followed(wine, serial, "GN")


def test_without_config_ini_the_talker_hint_asks_and_makes_the_file(wine):
    """No Config.ini: the receiver is looked for, found, and sends $GN only. The double click asks, and Yes makes
    a Config.ini that reads back as the run had it, with the talker added."""
    wine.install_standin()
    serial = wine.serial_port(66, announce=True)
    process = None
    try:
        folder = wine.app_folder("settings_talker_no_file")
        process = wine.launch(folder / "Quorvane.exe")
        wine.shown_panel()
        wine.driver("dblclick", "Quorvane", str(RED))  # Port=0: the search finds it
        for i in range(100):
            serial.send(rmc("GN", i % 60))
            if "$GNRMC" in (state_text(wine) or ""):
                break
            time.sleep(0.3)
        check("$GNRMC" in (state_text(wine) or ""), f"the talker hint: {state_text(wine)!r}")
        wine.driver("dblclick", "Quorvane", str(GREY))
        texts = press_in_box(wine, "提示", "是(&Y)")
        check("是否读取 $GN 开头的语句？" in texts, f"the question: {texts}")
        wine.wait_for(lambda: (folder / "Config.ini").exists(), 10, "Config.ini made")
        check_equal((folder / "Config.ini").read_bytes(),
                    edited(without_file(), (b"\r\nTalkers=\r\n", b"\r\nTalkers=GP,GN\r\n")),
                    "the shipped file, as the run had it, with the talker")
        followed(wine, serial, "GN")
    finally:
        if process:
            kill(process)
        serial.close()
        wine.stop_standin()


def test_a_receiver_not_found_offers_the_settings(wine):
    # A datum spelled as people write it: the dialog shows it as the page reads it (GCJ-02), not WGS-84.
    config = b"[GPS]\r\nPort=64\r\nSetting=4800,n,8,1\r\n[Web]\r\nTileDatum=gcj-02\r\n"
    with quorvane(wine, "settings_not_found", config):
        wine.driver("dblclick", "Quorvane", str(RED))
        wine.wait_for(lambda: state_text(wine) == "未找到 GPS 设备在串口 [64] !", 10, "the not-found text")
        wine.driver("dblclick", "Quorvane", str(RED))
        texts = press_in_box(wine, "提示", "是(&Y)")
        check(any(t.startswith("未找到 GPS 设备。是否打开“设置”") for t in texts), f"the offer: {texts}")
        check_equal(wine.driver("wait", TITLE, "10")[0], 0, "the settings dialog")
        check_equal(wine.driver("items", TITLE, str(PORT))[1].splitlines()[-1], "*COM64（未连接）",
                    "the configured port chosen, said to be absent")
        def datum():
            return [i for i in wine.driver("items", TITLE, str(TILE_DATUM))[1].splitlines() if i.startswith("*")]
        wine.wait_for(datum, 5, "the datum chosen in its list", datum)
        chosen = datum()
        check(len(chosen) == 1 and "GCJ-02" in chosen[0], f"TileDatum=gcj-02 shown as GCJ-02: {chosen}")
        # Tab walks the fields in reading order, passing over those switched off, and comes round again.
        give_keys_to(wine, TITLE)
        order = [int(wine.driver("focus", TITLE)[1])]
        for _ in range(23):
            key(wine, "Tab")
            order.append(int(wine.driver("focus", TITLE)[1]))
        check_equal(order, [PORT, SPEED, *range(1010, 1017), 1020, EYE_HIGH, TIME_ZONE, 1050, ALERT_SOUND, 1040,
                            LIVE_TRACK, SAVE_GPX, RAW_LOG, 1060, WARNINGS_BUTTON, OK, 2, SOURCE_SERIAL, PORT],
                    "the tab order (no track file, no map page: their fields are off)")
        key(wine, "Escape")
        wine.wait_for(lambda: dialog_gone(wine), 10, "the dialog closed")
        check_equal(state_text(wine), "未找到 GPS 设备在串口 [64] !", "nothing else changed")


def test_a_phone_on_the_network_is_chosen_in_the_dialog_and_followed(wine):
    with quorvane(wine, "settings_network", SHIPPED) as (folder, _):
        open_dialog(wine)
        c = wine.controls(TITLE)
        check(c[PORT][1] and not c[NET_HOST][1], "the serial port's fields shown, the network's hidden")
        wine.driver("click", TITLE, str(SOURCE_NETWORK))
        wine.wait_for(lambda: wine.controls(TITLE)[NET_HOST][1] and not wine.controls(TITLE)[PORT][1], 5,
                      "the network's fields in place of the serial port's")
        check_equal(wine.driver("items", TITLE, str(NET_KIND))[1].splitlines(),
                    ["*TCP：连接手机", "TCP：等待手机连接", "UDP：接收", "gpsd"], "the kinds")
        check_equal(wine.controls(TITLE)[NET_WHY][2], "请填手机或 gpsd 的地址，例如 192.168.43.1", "no address yet")
        check_equal(wine.driver("enabled", TITLE, str(OK))[1].strip(), "0", "OK off without an address")
        wine.driver("settext", TITLE, str(NET_HOST), "my phone")
        check_equal(wine.controls(TITLE)[NET_WHY][2], "不是可用的主机名或 IP 地址", "a blank in a host name")
        choose(wine, NET_KIND, "UDP：接收")
        check_equal(wine.controls(TITLE)[NET_PORT][2], "10110", "UDP's usual port brought to the empty field")
        wine.driver("settext", TITLE, str(NET_HOST), "0.0.0.0")
        check_equal(wine.controls(TITLE)[NET_WHY][2], "", "no reason once right")
        wine.driver("click", TITLE, str(OK))
        wine.wait_for(lambda: dialog_gone(wine), 10, "the dialog closed")
        check_equal((folder / "Config.ini").read_bytes(),
                    edited(SHIPPED, (b"\r\nSource=\r\n", b"\r\nSource=udp://0.0.0.0:10110\r\n")),
                    "Config.ini differs in Source alone")
        wine.wait_for(lambda: state_text(wine) == "等待 GPS 数据在 udp://0.0.0.0:10110 ...", 10,
                      "the link listening on the network at once")
        phone = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            for i in range(20):
                phone.sendto(rmc("GP", i), ("127.0.0.1", 10110))
                time.sleep(0.4)
                if shown_picture(wine) == BLUE:
                    break
            check_equal(shown_picture(wine), BLUE, "the phone's fixes followed")
        finally:
            phone.close()

        # Back to the cable: Source emptied, the serial port's search runs.
        open_dialog(wine)
        c = wine.controls(TITLE)
        check_equal((c[NET_HOST][2], c[NET_PORT][2], c[NET_HOST][1]), ("0.0.0.0", "10110", True),
                    "the dialog shows the source in force")
        wine.driver("click", TITLE, str(SOURCE_SERIAL))
        wine.driver("click", TITLE, str(OK))
        wine.wait_for(lambda: dialog_gone(wine), 10, "the dialog closed")
        check_equal((folder / "Config.ini").read_bytes(), SHIPPED, "Source empty again, as shipped")
        wine.wait_for(lambda: (state_text(wine) or "").startswith(("正在查找 GPS 设备", "未找到 GPS 设备")), 10,
                      "the serial search once more")


def test_the_dialog_at_96_and_144_dpi(wine):
    wine.install_standin()
    process = None
    sizes = {}
    try:
        for dpi in (96, 144):
            wine.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
            folder, process = start_quorvane(wine, f"settings_{dpi}", SHIPPED)
            open_dialog(wine)
            time.sleep(0.5)
            picture = wine.screenshot(ROOT / "build" / f"settings-{dpi}dpi.png")
            hwnd = wine.driver("wait", TITLE, "5")[1].strip()
            left, top, right, bottom = [int(v) for v in wine.driver("rect", hwnd)[1].split()]
            sizes[dpi] = (right - left, bottom - top)
            check(left >= 0 and top >= 0 and right <= picture.width and bottom <= picture.height,
                  f"{dpi} dpi: the dialog whole on the screen: {(left, top, right, bottom)}")
            panel = wine.window_info("QuorvanePanel")
            check(top >= panel["top"] + panel["height"] and
                  abs((left + right) / 2 - (panel["left"] + panel["width"] / 2)) <= 1,
                  f"{dpi} dpi: centred under the panel, which stays on top: {(left, top, right, bottom)} {panel}")
            children = {}
            for line in wine.driver("layout", TITLE)[1].splitlines():
                v = [int(x) for x in line.split()]
                children[v[0]] = v[1:5]
            for id_, (l, t, r, b) in children.items():
                check(l >= left and t >= top and r <= right and b <= bottom, f"{dpi} dpi: control {id_} inside")
            # The labels are drawn: dark text pixels left of the port and speed lists.
            l, t, r, b = children[PORT]
            ink = picture.count_dark(left, t, l, b + (b - t) * 2)
            check(ink > 20, f"{dpi} dpi: the labels beside the port list are drawn ({ink} dark pixels)")
            subprocess.run(["convert", str(ROOT / "build" / f"settings-{dpi}dpi.png"), "-crop",
                            f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
                            str(ROOT / "build" / f"settings-dialog-{dpi}dpi.png")], check=True, timeout=60)
            kill(process)
            process = None
        ratio = [sizes[144][i] / sizes[96][i] for i in (0, 1)]
        # Dialog units follow the font's own metrics, which do not grow quite in proportion.
        check(all(1.3 < r < 1.75 for r in ratio), f"the dialog grows with the dpi: {sizes}")
        print(f"  the settings dialog: {sizes[96]} px at 96 dpi, {sizes[144]} px at 144 dpi")
    finally:
        wine.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "96", "/f")
        if process:
            kill(process)
        wine.stop_standin()



def test_a_write_killed_at_any_moment_leaves_the_old_file_or_the_new_one(wine):
    """Config.ini written again and again as OK writes it, by a process killed at random moments."""
    folder = wine.app_folder("settings_killed")
    path = folder / "Config.ini"
    comments = b"".join(b"; %05d \xc9\xe8\xd6\xc3\xce\xc4\xbc\xfe\xb5\xc4\xcb\xb5\xc3\xf7\r\n" % i for i in range(8000))
    whole = {v: b"[GE]\r\n" + comments + b"EyeHigh=%s\r\n" % v for v in (b"5000", b"1111", b"2222")}
    path.write_bytes(whole[b"5000"])
    random.seed(22)
    cut_short = torn_temp = 0
    for kill_at in [random.uniform(0.05, 0.6) for _ in range(12)]:
        writer = subprocess.Popen(["wine", wine.windows_path(wine.drivers / "qvdriver.exe"), "savesettings",
                                   wine.windows_path(path)], env=wine.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        check_equal(writer.stdout.readline().strip(), b"writing", "the writer under way")
        time.sleep(kill_at)
        kill(writer)
        check(path.read_bytes() in whole.values(), f"Config.ini whole after a kill {kill_at:.2f} s into the writes")
        check(path.with_name("Config.ini.bak").read_bytes() in whole.values(), "Config.ini.bak whole")
        left = sorted(p.name for p in folder.iterdir() if p.name.endswith(".new"))
        cut_short += bool(left)
        torn_temp += any((folder / name).read_bytes() not in whole.values() for name in left)
    print(f"  12 kills while Config.ini ({len(whole[b'5000']) // 1024} KB) was written again and again: the file "
          f"was whole each time; {cut_short} kills came between a temporary file and its move, {torn_temp} of "
          f"them while it was half written")
