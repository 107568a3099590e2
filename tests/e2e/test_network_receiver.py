"""Receivers on the network, against the real Quorvane.exe: a phone app serving NMEA over TCP, one pushing over
TCP or UDP, and Debian's gpsd (fed a recorded log by gpsfake, and forwarding by its gps2udp). The senders are
the test's own, on 127.0.0.1."""
import random
import shutil
import socket
import subprocess
import threading
import time
from contextlib import contextmanager
from types import SimpleNamespace

import pytest

from harness import (
    BLUE, GREY, HIGH, LATITUDE, LONGITUDE, PRECISION, RED, ROOT, SPEED, TIME, Watch, camera_moves, check,
    check_equal, drive, flights, kill, local_time, log_messages, memory, shown_picture, start_quorvane, state_text)
from nmea_model import coordinate


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class AppServer:
    """A phone app that serves NMEA: Quorvane connects to it. What is sent goes to every connection."""

    def __init__(self, port=0):
        self.sock = socket.create_server(("127.0.0.1", port))
        self.port = self.sock.getsockname()[1]
        self.clients, self.lock = [], threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                self.clients.append(c)

    def connected(self):
        with self.lock:
            return len(self.clients)

    def send(self, data):
        with self.lock:
            for c in list(self.clients):
                try:
                    c.sendall(data)
                except OSError:
                    self.clients.remove(c)

    def close(self):
        self.sock.close()
        with self.lock:
            for c in self.clients:
                c.close()
            self.clients.clear()


class Pusher:
    """A phone app that pushes over TCP: it connects to Quorvane's listener (once it listens) and sends."""

    def __init__(self, port, seconds=20):
        deadline = time.monotonic() + seconds
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                return
            except OSError:
                check(time.monotonic() < deadline, f"Quorvane listens on port {port}")
                time.sleep(0.2)

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()


class Datagrams:
    """A phone app that pushes UDP: each second's sentences in one datagram."""

    def __init__(self, port):
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def send(self, data):
        self.sock.sendto(data, ("127.0.0.1", self.port))

    def close(self):
        self.sock.close()


@contextmanager
def quorvane(wine, name, gps: bytes):
    """A stand-in Earth and Quorvane started with `gps` as its [GPS] keys, its link opened at start."""
    run = SimpleNamespace(log=wine.install_standin(), process=None)
    try:
        run.folder, run.process = start_quorvane(
            wine, name, b"[GPS]\r\n" + gps + b"OpenAtStart=1\r\n[Log]\r\nWriteLog=1\r\n")
        yield run
    finally:
        if run.process:
            kill(run.process)
        wine.stop_standin()


def drive_through(wine, run, send, count=5):
    """Sends a drive's seconds one by one, each once the last is shown; the panel's texts after each."""
    seconds, places = drive(count)
    shown = []
    for i, second in enumerate(seconds):
        send(second)
        wine.wait_for(lambda: wine.controls()[TIME][2] == local_time(i) and len(flights(run.log)) > i, 10,
                      f"fix {i} shown and followed")
        c = wine.controls()
        shown.append([c[k][2] for k in (LONGITUDE, LATITUDE, SPEED, PRECISION, HIGH, TIME)])
    check_equal(flights(run.log), places, "the camera followed every fix")
    return shown, camera_moves(run.log)


def test_a_drive_over_tcp_a_listener_and_udp_is_the_drive_on_a_serial_cable(wine):
    results = {}
    serial = wine.serial_port(23)
    try:
        with quorvane(wine, "net_serial", b"Port=23\r\nSetting=4800,n,8,1\r\n") as run:
            wine.wait_for(lambda: shown_picture(wine) == GREY, 10, "the serial link open")
            results["serial"] = drive_through(wine, run, serial.send)
    finally:
        serial.close()

    server = AppServer()
    try:
        with quorvane(wine, "net_tcp", b"Source=tcp://127.0.0.1:%d\r\n" % server.port) as run:
            wine.wait_for(lambda: shown_picture(wine) == GREY and server.connected(), 10, "connected to the app")
            check(state_text(wine) is None, "no text once connected")
            results["tcp"] = drive_through(wine, run, server.send)
    finally:
        server.close()

    port = free_port()
    with quorvane(wine, "net_listen", b"Source=tcp-listen://127.0.0.1:%d\r\n" % port) as run:
        check_equal(state_text(wine), f"等待 GPS 数据在 tcp-listen://127.0.0.1:{port} ...", "the listener's text")
        pusher = Pusher(port)
        try:
            results["listen"] = drive_through(wine, run, pusher.send)
        finally:
            pusher.close()

    port = free_port(socket.SOCK_DGRAM)
    with quorvane(wine, "net_udp", b"Source=udp://127.0.0.1:%d\r\n" % port) as run:
        sender = Datagrams(port)
        try:
            wine.wait_for(lambda: state_text(wine) == f"等待 GPS 数据在 udp://127.0.0.1:{port} ...", 10,
                          "the UDP listener's text")
            # As a bridge that sends by size: each second cut in the middle of its RMC, across two datagrams.
            def cut(second):
                sender.send(second[:30])
                sender.send(second[30:])
            results["udp"] = drive_through(wine, run, cut)
        finally:
            sender.close()

    for kind in ("tcp", "listen", "udp"):
        check_equal(results[kind][0], results["serial"][0], f"the panel's texts over {kind}")
        check_equal(results[kind][1], results["serial"][1], f"the camera's moves over {kind}")


def follow(wine, run, send, stop, first=0):
    """Sends a fix a second in the background until `stop` is set."""
    seconds, _ = drive(600)

    def run_():
        i = first
        while not stop.is_set():
            try:
                send(seconds[i % len(seconds)])
            except OSError:
                pass
            i += 1
            stop.wait(1.0)
    threading.Thread(target=run_, daemon=True).start()


def test_an_app_that_goes_away_is_shown_lost_and_followed_again_when_it_returns(wine):
    server = AppServer()
    port = server.port
    stop = threading.Event()
    try:
        with quorvane(wine, "net_return", b"Source=tcp://127.0.0.1:%d\r\n" % port) as run:
            follow(wine, run, lambda b: server.send(b), stop)
            wine.wait_for(lambda: shown_picture(wine) == BLUE and len(flights(run.log)) >= 2, 15, "following")
            gone = time.monotonic()
            server.close()
            lost = f"tcp://127.0.0.1:{port} 已断开，每 2 秒重新连接…"
            wine.wait_for(lambda: shown_picture(wine) == RED and state_text(wine) == lost, 6.5,
                          "red with the lost text")
            noticed = time.monotonic() - gone
            time.sleep(3)  # an attempt or two while it is away
            moves = len(flights(run.log))
            server = AppServer(port)
            back = time.monotonic()
            wine.wait_for(lambda: len(flights(run.log)) > moves, 4.5, "following again, with no click")
            resumed = time.monotonic() - back
            # The camera's move and the panel's repaint come from one fix but reach the test separately.
            wine.wait_for(lambda: shown_picture(wine) == BLUE and state_text(wine) is None, 2,
                          "the satellite blue and no text once back")
            print(f"  app closed: red and the lost text after {noticed:.1f} s; back: following after {resumed:.1f} s")
            stop.set()
            run.process.terminate()
        messages = log_messages(run.folder / "Log.txt")
        check(any(m.startswith(f"      - GPS Source Lost : tcp://127.0.0.1:{port} : closed by the sender")
                  for m in messages), f"the loss logged: {messages}")
        check(f"      - GPS Source Back : tcp://127.0.0.1:{port}" in messages, "the return logged")
    finally:
        stop.set()
        server.close()


def test_a_listener_names_its_one_sender_and_notices_silence(wine):
    port = free_port()
    stop = threading.Event()
    with quorvane(wine, "net_one_sender", b"Source=tcp-listen://127.0.0.1:%d\r\n" % port) as run:
        first = Pusher(port)
        second = third = None
        try:
            follow(wine, run, first.send, stop)
            wine.wait_for(lambda: state_text(wine) == "GPS 数据来自 127.0.0.1", 10, "the sender named")
            wine.wait_for(lambda: len(flights(run.log)) >= 2, 10, "following the first sender")
            # A second sender is let in only to be shut out: its connection ends, and its fixes never show.
            second = Pusher(port)
            try:
                second.sock.sendall(b"".join(drive(1)[0]).replace(b"2230.0000", b"0130.0000"))
            except (ConnectionResetError, BrokenPipeError):  # reset by Quorvane before it could send
                pass
            second.sock.settimeout(5)
            try:
                ended = second.sock.recv(10)
            except ConnectionResetError:  # closed with its sentences unread
                ended = b""
            check_equal(ended, b"", "the second sender's connection closed by Quorvane")
            # The first one falls silent and no close comes (Wi-Fi gone, the phone asleep): a loss after 5 s, and
            # its connection let go.
            stop.set()
            quiet = time.monotonic()
            lost = f"tcp-listen://127.0.0.1:{port} 已断开，等待 GPS 数据…"
            wine.wait_for(lambda: shown_picture(wine) == RED and state_text(wine) == lost, 6.5, "lost after silence")
            # The last fix went out up to a second before the stop.
            check(time.monotonic() - quiet >= 3.9, "not lost before 5 s of silence")
            first.sock.settimeout(5)
            try:
                ended = first.sock.recv(10)
            except ConnectionResetError:
                ended = b""
            check_equal(ended, b"", "the silent sender's connection let go")
            losses = [m for m in log_messages(run.folder / "Log.txt") if m.startswith("      - GPS Source Lost : ")]
            check(losses and not any("closed by the sender" in m for m in losses)
                  and any(m.endswith(("silent for 5 s, let go", "no data for 5 s")) for m in losses),
                  f"a silent sender logged as silent, never as closed: {losses}")
            # The phone back 6 s after it fell silent, on a new connection: taken and followed, with no click.
            time.sleep(max(0, quiet + 6 - time.monotonic()))
            third = Pusher(port)
            moves = len(flights(run.log))
            back = time.monotonic()
            stop = threading.Event()
            follow(wine, run, third.send, stop, first=100)
            wine.wait_for(lambda: len(flights(run.log)) > moves, 7, "the next connection followed, with no click")
            print(f"  a silent sender let go; the next connection followed {time.monotonic() - back:.1f} s after it came")
            check(all(lat > 22 for lat, _ in flights(run.log)), "nothing of the second sender was followed")
        finally:
            stop.set()
            first.close()
            if second:
                second.close()
            if third:
                third.close()
        run.process.terminate()
    messages = log_messages(run.folder / "Log.txt")
    check("      - GPS Sender : 127.0.0.1" in messages, "the sender logged")
    check(any(m.startswith("      - GPS Sender Refused : 1") for m in messages), f"the refusal logged: {messages}")


def test_a_host_that_never_answers_leaves_the_panel_answering(wine):
    # A listener whose one-place queue is taken: the next connect is never answered.
    hole = socket.socket()
    hole.bind(("127.0.0.1", 0))
    hole.listen(0)
    port = hole.getsockname()[1]
    filler = socket.create_connection(("127.0.0.1", port))
    try:
        with quorvane(wine, "net_no_answer", b"Source=tcp://127.0.0.1:%d\r\n" % port):
            check_equal(state_text(wine), f"连接 GPS 设备在 tcp://127.0.0.1:{port} ...", "the connecting text")
            watch = Watch(wine, 12)
            wine.wait_for(lambda: state_text(wine) == f"无法连接 tcp://127.0.0.1:{port}，每 2 秒重试…", 10,
                          "the text of a host that does not answer")
            watch.check("connecting to a host that never answers")
            check(watch.result["worst_ms"] < 500, f"every ping answered within 0.5 s ({watch.result['worst_ms']} ms)")
            check_equal(shown_picture(wine), RED, "the satellite while nothing answers")
    finally:
        filler.close()
        hole.close()


@pytest.mark.heavy  # a hundred connections a second keep both cores busy: a test beside it would be held up
def test_thousands_of_senders_that_connect_send_and_close_leave_the_panel_answering(wine):
    """Each wait names a socket once: a hang-up landing between two entries of one socket in one wait would bring
    Wine's server down, and the program with it."""
    port = free_port()
    with quorvane(wine, "net_churn", b"Source=tcp-listen://127.0.0.1:%d\r\n" % port) as run:
        Pusher(port).close()  # listening
        watch = Watch(wine, 25)
        seconds, _ = drive(3000)
        started, cycles = time.monotonic(), 0
        # A hundred a second: faster, the listen queue fills and each connect waits a second for its retry.
        while time.monotonic() - started < 20:
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=5)
                s.sendall(seconds[cycles % len(seconds)])
                s.close()
            except OSError:
                pass
            cycles += 1
            time.sleep(0.01)
        watch.check(f"{cycles} senders that connect, send a second and close")
        check(cycles > 1000, f"a few thousand cycles ({cycles})")
        check(run.process.poll() is None, "Quorvane runs on")
        moves = len(flights(run.log))
        last = Pusher(port)
        stop = threading.Event()
        try:
            follow(wine, run, last.send, stop, first=2000)
            wine.wait_for(lambda: len(flights(run.log)) > moves, 10, "a sender followed after the churn")
        finally:
            stop.set()
            last.close()


def test_a_flood_and_a_megabyte_line_leave_the_panel_answering_and_the_drive_exact(wine):
    server = AppServer()
    try:
        with quorvane(wine, "net_flood", b"Source=tcp://127.0.0.1:%d\r\n" % server.port) as run:
            wine.wait_for(lambda: shown_picture(wine) == GREY and server.connected(), 10, "connected to the app")
            before = memory(wine)
            watch = Watch(wine, 16)
            rng = random.Random(5)
            block = bytes(rng.randrange(256) for _ in range(1 << 20))
            started, sent = time.monotonic(), 0
            while time.monotonic() - started < 6:  # 10 MB/s offered, taken as fast as Quorvane reads
                server.send(block)
                sent += len(block)
                delay = started + sent / 10e6 - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            server.send(b"$GPRMC," + b"9" * (1 << 20))  # a megabyte-long line, no end
            flood_seconds = time.monotonic() - started
            shown, moves = drive_through(wine, run, lambda b: server.send(b"\r\n" + b), count=5)
            watch.check("a flood of random bytes and a 1 MB line")
            print(f"  {sent >> 20} MB of random bytes in {flood_seconds:.1f} s, then a 1 MB line; "
                  f"slowest answer {watch.result['worst_ms']} ms")
            check(watch.result["worst_ms"] < 500, f"every ping answered within 0.5 s ({watch.result['worst_ms']} ms)")
            check_equal(shown[-1][5], local_time(4), "the drive's last fix shown")
            after = memory(wine)
            print(f"  working set {before['working_kb']} KB before, {after['working_kb']} KB after, "
                  f"peak {after['peak_kb']} KB")
            check(after["peak_kb"] - before["working_kb"] < 32 * 1024, "memory stays bounded under the flood")
    finally:
        server.close()


# ------------------------------------------------------------------------------------------------- gpsd

CAPTURE = ROOT / "tests/data/nmea/bu353s4.log"


def capture_fixes():
    """(lat, lon) of every valid RMC of the recorded log, as the camera flies to them (4 decimals)."""
    out = set()
    for line in CAPTURE.read_text("latin-1").splitlines():
        f = line.split(",")
        if line.startswith("$GPRMC") and f[2] == "A":
            lat = coordinate(f[3], 2) * (-1 if f[4] == "S" else 1)
            lon = coordinate(f[5], 3) * (-1 if f[6] == "W" else 1)
            out.add((lat, lon))
    return out


@contextmanager
def gpsfake():
    """Debian's gpsd on a port of its own, fed the recorded log over and over by gpsfake; its port."""
    port = free_port()
    fake = subprocess.Popen([shutil.which("gpsfake"), "-q", "-n", "-c", "0.1", "-P", str(port), str(CAPTURE)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    try:
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                check(fake.poll() is None, f"gpsfake runs: {fake.stderr.read() if fake.poll() is not None else ''}")
                check(time.monotonic() < deadline, "gpsd listens")
                time.sleep(0.2)
        yield port
    finally:
        fake.terminate()
        try:
            fake.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fake.kill()


def test_gpsd_feeds_quorvane_directly_and_through_gps2udp(wine):
    fixes = capture_fixes()
    with gpsfake() as gpsd_port:
        with quorvane(wine, "net_gpsd", b"Source=gpsd://127.0.0.1:%d\r\n" % gpsd_port) as run:
            wine.wait_for(lambda: len(flights(run.log)) >= 3, 20, "the camera to follow gpsd's fixes")
            check(set(flights(run.log)) <= {(round(a, 4), round(b, 4)) for a, b in fixes},
                  f"every move is to a fix of the log: {flights(run.log)[:3]}")
            check_equal(shown_picture(wine), BLUE, "the satellite")
            check(wine.controls()[LATITUDE][2].startswith("S  37°47'"), "the log's latitude shown")
            run.process.terminate()
        messages = log_messages(run.folder / "Log.txt")
        check(any(m.startswith("      - GPS Source Says : gpsd 3.") for m in messages), f"gpsd's release: {messages}")

        udp = free_port(socket.SOCK_DGRAM)
        with quorvane(wine, "net_gps2udp", b"Source=udp://127.0.0.1:%d\r\n" % udp) as run:
            relay = subprocess.Popen([shutil.which("gps2udp"), "-n", "-u", f"127.0.0.1:{udp}",
                                      f"127.0.0.1:{gpsd_port}"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            try:
                wine.wait_for(lambda: len(flights(run.log)) >= 3, 20, "the camera to follow gps2udp's datagrams")
                check(set(flights(run.log)) <= {(round(a, 4), round(b, 4)) for a, b in fixes},
                      "every move is to a fix of the log")
            finally:
                relay.terminate()
                relay.wait(timeout=10)
