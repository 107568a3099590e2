"""Nothing recorded is lost and nothing leaks, against the real Quorvane.exe: killed while recording, recovery
files cut at every byte, a track folder that turns read-only before closing, and an hour's drive."""
import random
import subprocess
import threading
import time

import pytest

from harness import (
    GREY, RED, SmallDisk, TRACK, check, check_equal, coordinates, fix, journal, kill, local_app_data,
    log_messages, memory, shown_picture, state_text, wait_exit)
from nmea_model import sentence


RECOVERED = "已恢复上次未保存的轨迹："
ELSEWHERE = "轨迹无法保存到程序目录，已保存到："


def place(i):
    """The track point of fix i, as the recorder writes it."""
    _, (lat, lon) = fix(i)
    return (b"%.4f" % lon, b"%.4f" % lat)


def launch(wine, folder, before_the_link=None):
    process = wine.launch(folder / "Quorvane.exe")
    wine.shown_panel()
    if before_the_link:
        before_the_link()  # the double click that opens the link is the panel's first click
    wine.driver("dblclick", "Quorvane", str(RED))
    # A start that recovers a killed recording first, on a busy machine, may take a while: the bound is generous.
    wine.wait_for(lambda: shown_picture(wine) == GREY, 30, "the link to open", lambda: shown_picture(wine))
    return process


def private_kb(pid):
    """The program's private memory as the system counts it (Wine does not report PrivateUsage)."""
    fields = {}
    for line in open(f"/proc/{pid}/smaps_rollup"):
        name, _, rest = line.partition(":")
        if rest.strip().endswith("kB"):
            fields[name] = int(rest.split()[0])
    return fields["Private_Clean"] + fields["Private_Dirty"]


def test_a_recording_killed_at_random_moments_is_recovered_at_the_next_start(wine):
    log = wine.install_standin()
    serial = wine.serial_port(41)
    folder = wine.app_folder("killed")
    temp = folder / "temp.kml"
    (folder / "Config.ini").write_bytes(b"[GPS]\r\nPort=41\r\nSetting=4800,n,8,1\r\n[Track]\r\nTrackTempFile=%s\r\n"
                                        b"[Log]\r\nWriteLog=1\r\n" % wine.windows_path(temp).encode())
    rng = random.Random(41)
    process, first, seen = None, 0, []
    try:
        for round_ in range(6):
            def recovered_last_round():
                # The last round's recording, recovered before the panel showed.
                tracks = sorted(folder.glob("Track_*.kml"))
                check_equal(len(tracks), round_, f"round {round_}: one recovered track per kill")
                points = coordinates(tracks[-1].read_bytes())
                start, shown = seen[-1]
                check(len(points) in (shown, shown + 1),
                      f"round {round_}: {len(points)} points recovered, Google Earth was last shown {shown}")
                check_equal(points, [place(i) for i in range(start, start + len(points))],
                            f"round {round_}: the recovered points are those recorded, in order")
                check_equal(subprocess.run(["xmllint", "--noout", str(tracks[-1])]).returncode, 0, "valid KML")
                check_equal(list(folder.glob("*.recovering")), [], "no recovery file is left")
                wine.wait_for(lambda: state_text(wine) == RECOVERED + tracks[-1].name, 5,
                              "the panel to name the recovered track")
                check(any(m.startswith("      - Recovered Track : ") and m.endswith(tracks[-1].name)
                          for m in log_messages(folder / "Log.txt")), "the log names it")
                print(f"  start {round_ + 1}: recovered {len(points)} points (Google Earth had been shown {shown})")
            process = launch(wine, folder, recovered_last_round if round_ > 0 else None)
            if round_ == 5:
                break
            time.sleep(1.1)  # each recording starts in a second of its own, which names it
            wine.driver("click", "Quorvane", str(TRACK))
            opened_before = len([l for l in journal(log) if l.startswith("control.OpenFile(")])
            stop = threading.Event()

            def drive(start=first):
                i = start
                while not stop.is_set():
                    serial.send(fix(i)[0])
                    i += 1
                    stop.wait(0.25)
            sender = threading.Thread(target=drive, daemon=True)
            sender.start()
            time.sleep(rng.uniform(2.0, 5.0))
            process.kill()  # SIGKILL: no chance to save anything
            process.wait(timeout=10)
            stop.set()
            sender.join()
            loads = [l for l in journal(log) if l.startswith("control.OpenFile(")][opened_before:]
            shown = int(loads[-1].rsplit(" ", 2)[-2]) if loads else 0
            check(shown > 0, f"round {round_}: the recording was shown before the kill")
            seen.append((first, shown))
            # The fixes a round sends start where that round's sender began; the next round starts afresh.
            first += 1000
    finally:
        if process:
            kill(process)
        serial.close()
        wine.stop_standin()


def test_recovery_files_cut_at_every_byte_of_their_last_lines_give_the_whole_lines(wine):
    wine.uninstall_standin()  # no Google Earth is needed: recovery comes first
    folder = wine.app_folder("torn")
    (folder / "Config.ini").write_bytes(b"[Log]\r\nWriteLog=1\r\n")
    lines = [b"114.%04d,22.%04d,%d\r\n" % (i * 7, i * 3, i - 3) for i in range(8)]
    header_for = lambda n: b"QuorvaneTrack 1 2026-12-08 %02d:%02d:%02d\r\n" % (n // 3600, n // 60 % 60, n % 60)
    whole = b"".join(lines)
    last_three = len(b"".join(lines[:5]))
    expected = {}
    for n, cut in enumerate(range(last_three, len(whole) + 1)):
        name = "Track_20261208_%02d%02d%02d.kml" % (n // 3600, n // 60 % 60, n % 60)
        (folder / (name + ".recovering")).write_bytes(header_for(n) + whole[:cut])
        expected[name] = [tuple(l.split(b",")[:2]) for l in whole[:cut].split(b"\r\n")[:-1]]
    process = wine.launch(folder / "Quorvane.exe")
    try:
        wine.driver("wait", "错误", "30")  # Google Earth is missing: the box, after the recovery
        for name, points in expected.items():
            track = folder / name
            check(track.exists(), f"{name} recovered")
            check_equal(coordinates(track.read_bytes()), points, f"{name}: exactly the whole lines")
        check_equal(list(folder.glob("*.recovering")), [], "no recovery file is left")
        print(f"  {len(expected)} recovery files cut at every byte of their last 3 lines: each gave its whole lines")
    finally:
        kill(process)


def test_a_track_that_cannot_be_saved_at_close_goes_to_local_app_data_and_the_box_says_where(wine):
    folder = wine.app_path("read_only_close")
    fallback = local_app_data(wine)
    for old in fallback.glob("Track_*.kml"):
        old.unlink()
    room_kb = (wine.build / "Quorvane.exe").stat().st_size // 1024 + 4 * 1024
    log = wine.install_standin()
    serial = wine.serial_port(42)
    process = None
    with SmallDisk(folder, room_kb) as disk:
        try:
            wine_exe = folder / "Quorvane.exe"
            wine_exe.write_bytes((wine.build / "Quorvane.exe").read_bytes())
            (folder / "Config.ini").write_bytes(b"[GPS]\r\nPort=42\r\nSetting=4800,n,8,1\r\n")
            process = launch(wine, folder)
            wine.driver("click", "Quorvane", str(TRACK))
            for i in range(6):
                serial.send(fix(i)[0])
                time.sleep(0.3)
            disk.read_only(True)
            for i in range(6, 10):
                serial.send(fix(i)[0])
                time.sleep(0.3)
            wine.wait_for(lambda: len([l for l in journal(log) if l.startswith("control.setViewParams")]) >= 10, 10,
                          "every fix followed")
            wine.driver("press", "Quorvane", "X")
            check_equal(wine.driver("wait", "提示", "20")[0], 0, "a message box")
            texts = [t for t in wine.driver("texts", "提示")[1].splitlines() if t.startswith("Static\t" + ELSEWHERE)]
            check_equal(len(texts), 1, "the box says the track was saved elsewhere")
            where = texts[0].split("\t", 1)[1][len(ELSEWHERE):]
            saved = list(fallback.glob("Track_*.kml"))
            check_equal(len(saved), 1, "one track in the local application data folder")
            check(where.endswith("\\AppData\\Local\\Quorvane\\" + saved[0].name), f"the box names it: {where}")
            check_equal(coordinates(saved[0].read_bytes()), [place(i) for i in range(10)], "every point")
            button = next(t for t in wine.driver("texts", "提示")[1].splitlines() if t.startswith("Button\t"))
            wine.driver("press", "提示", button.split("\t", 1)[1])
            check(wait_exit(process, 20) is not None, "the program ends after OK")
            print(f"  read-only folder at close: saved to {where}, {len(coordinates(saved[0].read_bytes()))} points")
        finally:
            if process:
                kill(process)
            serial.close()
            wine.stop_standin()
            disk.read_only(False)


@pytest.mark.heavy
def test_an_hours_drive_leaks_nothing(wine):
    log = wine.install_standin()
    serial = wine.serial_port(43)
    folder = wine.app_folder("soak")
    temp = folder / "temp.kml"
    (folder / "Config.ini").write_bytes(b"[GPS]\r\nPort=43\r\nSetting=115200,n,8,1\r\n[Track]\r\nTrackTempFile=%s\r\n"
                                        % wine.windows_path(temp).encode())
    process = None
    try:
        process = launch(wine, folder)
        wine.driver("click", "Quorvane", str(TRACK))
        line_speed = 115200 // 10

        def play(first, count):
            # A minute of drive at a time, each at the line speed; the next once this one is recorded and shown.
            gsa = sentence("GPGSA,A,3,04,05,09,12,,,,,,,,,1.6,0.8,1.3")
            for minute in range(first, first + count, 60):
                data = b"".join(fix(i)[0] + gsa for i in range(minute, min(minute + 60, first + count)))
                started = time.monotonic()
                for at in range(0, len(data), 1152):
                    serial.send(data[at:at + 1152])
                    delay = started + (at + 1152) / line_speed - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
                end = min(minute + 60, first + count)
                wine.wait_for(lambda: sum(1 for l in journal(log) if l.startswith("control.OpenFile(")) >= end,
                              60, f"{end} points shown")
        samples = []

        def sample():
            samples.append(private_kb(process.pid))
        started = time.monotonic()
        play(0, 900)  # a quarter of an hour to settle in
        counters = [memory(wine)]
        sample()
        for first in range(900, 3600, 300):  # then every five minutes of drive
            play(first, 300)
            sample()
        # Each point is in the temporary file once its own fix is read; one whose file Google Earth held (reading
        # the one before) is written again at the next tick.
        expected = [place(i) for i in range(3600)]
        wine.wait_for(lambda: coordinates(temp.read_bytes()) == expected, 10, "every point recorded",
                      lambda: f"{len(coordinates(temp.read_bytes()))} points")
        counters.append(memory(wine))
        seconds = time.monotonic() - started
        steps = sorted(b - a for a, b in zip(samples, samples[1:]))
        typical = steps[len(steps) // 2]
        print(f"  an hour's drive (3,600 fixes at 115200 baud, {seconds:.0f} s, the marker redrawn twice a second, "
              f"a point, a file and a reload per fix): private memory every 5 minutes after the first 15: "
              f"{samples} KB; typical growth {typical} KB per 300 fixes; working set "
              f"{counters[0]['working_kb']} -> {counters[1]['working_kb']} KB")
        # A leak grows with every point, so every five minutes. What does not: the track document (about 7 KB
        # per 300 points, in blocks half again as large each time it fills: its last, near 3,600 points, moves
        # 80 KB into 120 KB, a step of up to about 120 KB) and a one-off step of 1 to 3 MB that Wine takes at a
        # moment of its own (seen in /proc/PID/smaps as an anonymous region growing by 976 KB at once, and in
        # some runs not at all).
        check(typical < 32, f"no growth with the drive: typical {typical} KB per 300 fixes, steps {steps}")
        big = [s for s in steps if s > 128]
        check(len(big) <= 1 and samples[-1] - samples[0] < 4096,
              f"at most one such step, and within 4 MB over 45 minutes: {samples}")
        before, after = counters
        for key, tolerance in (("gdi", 4), ("user", 4), ("handles", 8)):
            if before[key] <= 0 and after[key] <= 0:
                print(f"  {key}: Wine does not count them (0 before and after); the owners are checked by "
                      f"GdiOwners and DurableFile in the unit tests under Wine")
                continue
            print(f"  {key}: {before[key]} -> {after[key]}")
            check(abs(after[key] - before[key]) <= tolerance,
                  f"{key} flat within {tolerance}: {before[key]} -> {after[key]}")
    finally:
        if process:
            kill(process)
        serial.close()
        wine.stop_standin()
