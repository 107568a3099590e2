"""The real Quorvane.exe under faults: hostile receiver input, a receiver that goes away, Google Earth killed,
a full or read-only track folder, and a reader of the temporary track file racing a long recording."""
import os
import random
import re
import subprocess
import threading
import time
from contextlib import contextmanager
from types import SimpleNamespace

import pytest

from harness import (
    BLUE, LONGITUDE, RED, STATE, SmallDisk, TIME, TRACK, Watch, check, check_equal, coordinates, fix, flights,
    forget_killed_standin, journal, kill, kill_standin, local_app_data, local_time, memory, open_link,
    shown_picture, wait_exit)
from nmea_model import sentence


ZOOM_IN, TEST_SWITCH = 141, 131
LINE_SPEED = 115200 // 10  # bytes a second at 115200 baud, 8 data bits, 1 start and 1 stop bit


def start(wine, name, port, setting=b"4800,n,8,1", more=b"", folder=None):
    process = open_link(wine, name, port, more, setting, folder)
    return folder or wine.app_path(name), process


@contextmanager
def earth_and_receiver(wine, port, earth_killed=False):
    """A fresh stand-in Earth and a receiver on COM`port`; the program the test starts is killed afterwards."""
    run = SimpleNamespace(log=wine.install_standin(), serial=wine.serial_port(port), process=None)
    try:
        yield run
    finally:
        if run.process:
            kill(run.process)
        run.serial.close()
        if earth_killed:
            forget_killed_standin(wine)
        else:
            wine.stop_standin()


def cpu_seconds(pid: int) -> float:
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def hostile_stream(seed=9):
    """Segments (bytes, paced) of hostile receiver output, and the (lat, lon) of every good fix in order."""
    rng = random.Random(seed)
    segments, goods = [], []
    paced, n, long_line_sent = 0, 0, False
    printable = bytes(range(0x20, 0x7f))
    while paced < LINE_SPEED * 32:
        kind = rng.choices(["random", "nul", "good", "bad_sum", "bad_body", "bad_gsa", "long"],
                           [3, 2, 3, 1, 1, 1, 0.2])[0]
        if kind == "random":
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(50, 800)))
        elif kind == "nul":
            data = b"\0" * rng.randrange(100, 3000)
        elif kind == "good":
            line, where = fix(n)
            n += 1
            goods.append(where)
            data = b"\r\n" + line
            if rng.random() < 0.3:  # a good precision report now and then
                data += sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,%.1f,1.3,2.1" % rng.uniform(1.5, 5.0))
        elif kind == "bad_sum":  # a fix elsewhere whose checksum does not match
            line = fix(rng.randrange(1000), 23, 115)[0]
            data = b"\r\n" + line[:-4] + b"%02X\r\n" % (int(line[-4:-2], 16) ^ rng.randrange(1, 256))
        elif kind == "bad_body":  # a fix elsewhere damaged on the way, its checksum unchanged
            line = bytearray(fix(rng.randrange(1000), 23, 115)[0])
            line[rng.randrange(20, len(line) - 6)] ^= 0x01
            data = b"\r\n" + bytes(line)
        elif kind == "bad_gsa":  # a precision of 50 would stop the camera if it were believed
            line = sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,50.0,1.3,2.1")
            data = b"\r\n" + line[:-3] + (b"0" if line[-3:-2] != b"0" else b"1") + b"\r\n"
        else:
            data = bytes(rng.choice(printable) for _ in range(rng.randrange(4097, 9000))) + b"\r\n"
        segments.append((data, True))
        paced += len(data)
        if not long_line_sent and paced > LINE_SPEED * 12:
            # A megabyte without a line end, as fast as the port takes it, then a good fix right after.
            segments.append((b"$GPRMC," + bytes(rng.choice(printable) for _ in range(1 << 20)), False))
            line, where = fix(n)
            n += 1
            goods.append(where)
            segments.append((b"\r\n" + line, True))
            long_line_sent = True
    return segments, goods


@pytest.mark.heavy
def test_hostile_serial_input_is_survived_and_every_good_fix_followed(wine):
    with earth_and_receiver(wine, 21) as run:
        log, serial = run.log, run.serial
        segments, goods = hostile_stream()
        total = sum(len(d) for d, _ in segments)
        folder, run.process = start(wine, "hostile", 21, b"115200,n,8,1")
        before = memory(wine)
        watch = Watch(wine, 45)
        started = time.monotonic()
        origin, sent_paced, long_line_seconds = started, 0, None
        for data, paced in segments:
            if not paced:
                t = time.monotonic()
                serial.send(data)
                long_line_seconds = time.monotonic() - t
                origin, sent_paced = time.monotonic(), 0
                continue
            for at in range(0, len(data), 1152):
                chunk = data[at:at + 1152]
                serial.send(chunk)
                sent_paced += len(chunk)
                delay = origin + sent_paced / LINE_SPEED - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
        seconds = time.monotonic() - started
        wine.wait_for(lambda: len(flights(log)) >= len(goods), 10, "the camera to follow the last good fix")
        time.sleep(1.5)
        after = memory(wine)
        print(f"  sent {total} bytes in {seconds:.1f} s at 115200 baud: random bytes, NUL runs, "
              f"{len(goods)} good fixes, fixes with wrong checksums or damaged bodies, false precision reports, "
              f"lines over 4 KB, and a 1 MB line without a line end (taken in {long_line_seconds:.1f} s)")
        print(f"  working set {before['working_kb']} KB before, {after['working_kb']} KB after; "
              f"peak working set {after['peak_kb']} KB (was {before['peak_kb']} KB)")
        check(seconds >= 30, f"hostile input went on for at least 30 seconds ({seconds:.1f} s)")
        check_equal(flights(log), goods, "the camera followed every good fix, in order, and nothing else")
        check_equal(wine.controls()[TIME][2], local_time(len(goods) - 1), "the panel shows the last good fix")
        check_equal(shown_picture(wine), BLUE, "receiver state")
        check(after["peak_kb"] - before["working_kb"] < 32 * 1024, "memory stays bounded while the input is hostile")
        check(after["working_kb"] - before["working_kb"] < 8 * 1024, "nothing is kept once the input is read")
        watch.check("hostile input")
        check(run.process.poll() is None, "the program is still running")


def test_a_receiver_that_goes_away_leaves_the_panel_and_the_tick_running(wine):
    with earth_and_receiver(wine, 22) as run:
        log, serial = run.log, run.serial
        folder, run.process = start(wine, "unplugged", 22)
        line, _ = fix(5)
        serial.send(line)
        wine.wait_for(lambda: wine.controls()[TIME][2] == local_time(5), 10, "the fix on the panel")
        shown = wine.controls()[LONGITUDE][2]
        watch = Watch(wine, 6)
        serial.close()  # the receiver is unplugged: the program's end of the port hangs up
        pid = run.process.pid  # wine runs the program in the process it was started as
        cpu = cpu_seconds(pid)
        time.sleep(5)
        cpu = cpu_seconds(pid) - cpu
        watch.check("receiver unplugged")
        print(f"  receiver unplugged: {cpu:.2f} s of CPU used in the 5 s after, trying it again every 3 s")
        check(cpu < 1.0, f"no busy loop on the dead port ({cpu:.2f} s of CPU in 5 s)")
        lost = (RED, True, "GPS 设备已断开，正在重新连接…")
        wine.wait_for(lambda: (shown_picture(wine),) + tuple(wine.controls()[STATE][1:]) == lost, 4,
                      "the unplugged receiver shown lost")
        check_equal(wine.controls()[LONGITUDE][2], shown, "the panel keeps the last position")
        # The tick still runs: the hidden simulation switch is acted on by the next tick.
        check_equal(wine.driver("click", "Quorvane", str(TEST_SWITCH))[0], 0, "check the hidden test switch")
        wine.wait_for(lambda: any(l.startswith("control.setViewParams(31.12") for l in journal(log)), 10,
                      "the simulation run by the tick")
        wine.driver("click", "Quorvane", str(TEST_SWITCH))
        check(run.process.poll() is None, "the program is still running")


def test_google_earth_killed_while_following(wine):
    with earth_and_receiver(wine, 23, earth_killed=True) as run:
        log, serial = run.log, run.serial
        folder, run.process = start(wine, "earth_killed", 23)
        wine.driver("click", "Quorvane", str(TRACK))
        for i in range(3):
            serial.send(fix(i)[0])
            time.sleep(1)
        wine.wait_for(lambda: len(flights(log)) == 3, 5, "three moves of the camera")
        watch = Watch(wine, 8)
        time.sleep(0.5)
        kill_standin(wine)
        for i in range(3, 9):
            serial.send(fix(i)[0])
            time.sleep(1)
            wine.wait_for(lambda: wine.controls()[TIME][2] == local_time(i), 3, f"fix {i} on the panel")
        watch.check("Google Earth killed while following")
        check_equal(shown_picture(wine), BLUE, "receiver state")
        marker = wine.window_info("QuorvaneMarker")
        # A map window that has gone away has its centre at the screen's corner.
        check_equal((marker["left"], marker["top"]), (-16, -16), "the marker leaves the vanished map")
        wine.driver("click", "Quorvane", str(TRACK))
        saved = wine.wait_for(lambda: list(folder.glob("Track_*.kml")), 5, "the recording saved")
        check_equal(coordinates(saved[0].read_bytes()),
                    [(b"%.4f" % fix(i)[1][1], b"%.4f" % fix(i)[1][0]) for i in range(9)],
                    "the recording went on without Google Earth")
        check(run.process.poll() is None, "the program is still running")


def test_google_earth_killed_while_zooming(wine):
    with earth_and_receiver(wine, 24, earth_killed=True) as run:
        log, serial = run.log, run.serial
        folder, run.process = start(wine, "earth_killed_zoom", 24)
        serial.send(fix(0)[0])
        wine.wait_for(lambda: len(flights(log)) == 1, 5, "the camera to follow")
        watch = Watch(wine, 8)
        hold = threading.Thread(target=wine.driver, args=("hold", "Quorvane", str(ZOOM_IN), "4000"), daemon=True)
        hold.start()
        wine.wait_for(lambda: any(".Range = 4375" in l for l in journal(log)), 3.5, "the first zoom step")
        kill_standin(wine)
        for i in range(1, 6):
            serial.send(fix(i)[0])
            time.sleep(1)
        hold.join()
        wine.wait_for(lambda: wine.controls()[TIME][2] == local_time(5), 5, "the panel to follow the receiver")
        watch.check("Google Earth killed while zooming")
        # After the release the panel still takes clicks: the zoom loop has ended.
        check_equal(wine.driver("click", "Quorvane", str(TRACK))[0], 0, "click on the track switch")
        check_equal(wine.driver("checked", "Quorvane", str(TRACK))[1].strip(), "1", "the switch took the click")
        check(run.process.poll() is None, "the program is still running")


def test_a_full_or_read_only_track_folder_loses_no_point(wine):
    folder = wine.app_path("small_disk")
    temp = folder / "temp.kml"
    room_kb = (wine.build / "Quorvane.exe").stat().st_size // 1024 + 4 * 1024  # the program and a few MB for tracks
    with SmallDisk(folder, room_kb) as disk, earth_and_receiver(wine, 25) as run:
        log, serial = run.log, run.serial
        folder, run.process = start(wine, "small_disk", 25, more=b"[Track]\r\nTrackTempFile=%s\r\n" %
                                    wine.windows_path(temp).encode(), folder=folder)
        wine.driver("click", "Quorvane", str(TRACK))
        opened = lambda: [l for l in journal(log) if l.startswith("control.OpenFile(")]
        expected = []

        def drive(first, count):
            for i in range(first, first + count):
                line, (lat, lon) = fix(i)
                expected.append((b"%.4f" % lon, b"%.4f" % lat))
                serial.send(line)
                time.sleep(0.05)
            # A reload a point; one more where a file that could not be written is written at last.
            wine.wait_for(lambda: len(opened()) >= len(expected), 10, f"{len(expected)} reloads of the track")

        drive(0, 10)
        check_equal(coordinates(temp.read_bytes()), expected, "temporary file with the folder healthy")
        watch = Watch(wine, 20)
        disk.fill()
        drive(10, 10)
        kept = temp.read_bytes()
        check_equal(coordinates(kept), expected[:10], "a full disk keeps the last whole temporary file")
        subprocess.run(["xmllint", "--noout", str(temp)], check=True)
        check(not (folder / "temp.kml.new").exists(), "no half-written file is left on the full disk")
        disk.read_only(True)
        drive(20, 10)
        check_equal(temp.read_bytes(), kept, "a read-only folder keeps the last temporary file")
        disk.read_only(False)
        disk.free()
        drive(30, 5)
        check_equal(coordinates(temp.read_bytes()), expected, "once space returns the temporary file has every point")

        # Stopping while the disk is full: nothing, not even half a file, in the program's folder; the track goes
        # whole to the user's local application data, and the panel says where.
        fallback = local_app_data(wine)
        for old in fallback.glob("Track_*.kml"):
            old.unlink()
        disk.fill()
        drive(35, 3)
        wine.driver("click", "Quorvane", str(TRACK))
        saved = wine.wait_for(lambda: list(fallback.glob("Track_*.kml")), 5, "the track saved elsewhere")
        check_equal(list(folder.glob("Track_*.kml")), [], "no track file, not even half of one, on a full disk")
        state = wine.controls()[STATE]
        check(state[1] and state[2] == "轨迹无法保存到程序目录，已保存到：" + "C:\\users\\" +
              fallback.parent.parent.parent.name + "\\AppData\\Local\\Quorvane\\" + saved[0].name,
              f"the panel says where the track went: {state}")
        disk.free()
        watch.check("full and read-only track folder")
        data = saved[0].read_bytes()
        print(f"  track folder full for 13 points and read-only for 10: the saved track has "
              f"{len(coordinates(data))} of {len(expected)} points, in {fallback}")
        check_equal(coordinates(data), expected, "the saved track holds every point")
        subprocess.run(["xmllint", "--noout", str(saved[0])], check=True)
        check(run.process.poll() is None, "the program is still running")


@pytest.mark.heavy
def test_a_reader_racing_a_long_recording_always_finds_a_whole_document(wine):
    stop = threading.Event()
    with earth_and_receiver(wine, 26) as run:
        log, serial = run.log, run.serial
        temp = wine.app_path("long_recording") / "temp.kml"
        folder, run.process = start(wine, "long_recording", 26, b"115200,n,8,1",
                                b"[Track]\r\nTrackTempFile=%s\r\n" % wine.windows_path(temp).encode())
        wine.driver("click", "Quorvane", str(TRACK))

        reads = {"reads": 0, "documents": 0, "bad": [], "sizes": set()}

        def reader():
            last, give_up = None, time.monotonic() + 300  # ends by itself should the test fail
            while not stop.is_set() and time.monotonic() < give_up:
                try:
                    data = temp.read_bytes()
                except FileNotFoundError:
                    continue
                reads["reads"] += 1
                if data == last:
                    continue
                last = data
                reads["documents"] += 1
                r = subprocess.run(["xmllint", "--noout", "-"], input=data, capture_output=True)
                if r.returncode != 0 or not data.endswith(b"</kml>\r\n"):
                    reads["bad"].append(len(data))
                reads["sizes"].add(len(coordinates(data)))

        polling = threading.Thread(target=reader, daemon=True)
        polling.start()
        points = []
        for i in range(2000):
            line, (lat, lon) = fix(i)
            points.append((b"%.4f" % lon, b"%.4f" % lat))
            serial.send(line)
            time.sleep(0.01)
        opened = lambda: [l for l in journal(log) if l.startswith("control.OpenFile(")]
        wine.wait_for(lambda: len(opened()) >= 2000 and opened()[-1].endswith(" ok 2000 points"), 120,
                      "2,000 reloads of the track, the last with every point")
        stop.set()
        polling.join()
        path = wine.windows_path(temp).replace("\\", "\\\\")
        # A hundred points a second: a tick waits 0.3 s for Google Earth in all, so the later reloads of a tick
        # go out after it and may find the file a few points further on, or (Wine's replacing is not one step,
        # as the reader above also finds) not there for a moment. Every document found is a whole one.
        found = opened()
        prefix = f'control.OpenFile("{path}") -> '
        counts = [int(l[len(prefix) + 3:-7]) for l in found if re.fullmatch(re.escape(prefix) + r"ok \d+ points", l)]
        unreadable = found.count(prefix + "failed: cannot read")
        check_equal(len(counts) + unreadable, len(found), "every reload found a whole document or, for a moment, none")
        # Google Earth may hold the file as it is replaced: that reload shows the points before, and the file is
        # written and reloaded again at the next tick. Only such a reload comes on top of one a point.
        again = unreadable + sum(1 for a, b in zip(counts, counts[1:]) if b <= a)
        check(2000 <= len(found) <= 2000 + again and counts[-1] == 2000,
              f"a reload for every point and one more for each found behind ({again}), the last with all of them: "
              f"{len(found)} reloads, the last with {counts[-1]} points")
        check(counts == sorted(counts) and counts[0] >= 1, "never fewer points than a reload before")
        check(unreadable < len(found) // 10, f"the file was there for almost every reload ({unreadable} not)")
        print(f"  2,000-point recording: a concurrent reader read the temporary file {reads['reads']} times, "
              f"{reads['documents']} different documents ({min(reads['sizes'])} to {max(reads['sizes'])} points), "
              f"{len(reads['bad'])} not valid KML")
        check_equal(reads["bad"], [], "every document the reader saw is valid KML (xmllint --noout)")
        check(reads["documents"] >= 20, "the reader saw the file grow")

        wine.driver("press", "Quorvane", "X")
        check(wait_exit(run.process, 30) is not None, "the program ends")
        saved = list(folder.glob("Track_*.kml"))
        check_equal(len(saved), 1, "track files after quitting while recording")
        check_equal(coordinates(saved[0].read_bytes()), points, "the saved track holds all 2,000 points")
        subprocess.run(["xmllint", "--noout", str(saved[0])], check=True)
