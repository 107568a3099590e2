#!/usr/bin/env python3
"""Latency from a sentence leaving its sender to the camera move it brings, under Wine with the stand-in Earth:
over TCP (Quorvane connecting to an app) and UDP, against the same drive on a (virtual) serial cable measured in
the same run. Fixes go out at random moments of the program's second, so the figures cover its whole tick.
    /usr/bin/python3 bench/network_latency.py [fixes per transport, default 60] [build/windows] [scratch folder]"""
import random
import socket
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import GREY, Wine, camera_moves, drive, kill, shown_picture, start_quorvane, state_text  # noqa: E402


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(p / 100 * (len(ordered) - 1)))]


def measure(wine, name, gps, send, count, ready=lambda wine: shown_picture(wine) == GREY):
    """Per fix: seconds from its send to the journal's camera move for it."""
    log = wine.install_standin()
    folder, process = start_quorvane(wine, name, b"[GPS]\r\n" + gps + b"OpenAtStart=1\r\n")
    try:
        wine.wait_for(lambda: ready(wine), 15, "the link open")
        seconds, _ = drive(count)
        rng = random.Random(3)
        latencies = []
        for i, second in enumerate(seconds):
            sent = time.monotonic()
            send(second)
            while len(camera_moves(log)) <= i:
                if time.monotonic() - sent > 10:
                    raise RuntimeError(f"{name}: no camera move for fix {i}")
                time.sleep(0.002)
            latencies.append(time.monotonic() - sent)
            time.sleep(max(0.0, sent + rng.uniform(1.05, 1.45) - time.monotonic()))
        return latencies
    finally:
        kill(process)
        wine.stop_standin()


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    build = Path(sys.argv[2] if len(sys.argv) > 2 else "build/windows").resolve()
    work = Path(sys.argv[3] if len(sys.argv) > 3 else "build/latency").resolve()
    wine = Wine(build, work)
    wine.start()
    results = {}
    try:
        serial = wine.serial_port(29)
        try:
            results["serial cable (baseline)"] = measure(wine, "lat_serial", b"Port=29\r\nSetting=4800,n,8,1\r\n",
                                                         serial.send, count)
        finally:
            serial.close()

        app = socket.create_server(("127.0.0.1", 0))
        port = app.getsockname()[1]
        clients = []

        def send_tcp(data):
            if not clients:
                app.settimeout(10)
                clients.append(app.accept()[0])
            clients[0].sendall(data)
        try:
            results["TCP"] = measure(wine, "lat_tcp", b"Source=tcp://127.0.0.1:%d\r\n" % port, send_tcp, count)
        finally:
            for c in clients:
                c.close()
            app.close()

        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            udp = s.getsockname()[1]
        phone = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        results["UDP"] = measure(wine, "lat_udp", b"Source=udp://127.0.0.1:%d\r\n" % udp,
                                 lambda data: phone.sendto(data, ("127.0.0.1", udp)), count,
                                 lambda wine: (state_text(wine) or "").startswith("等待 GPS 数据在"))
        phone.close()
    finally:
        wine.stop()

    base = results["serial cable (baseline)"]
    for name, values in results.items():
        p50, p99 = percentile(values, 50) * 1000, percentile(values, 99) * 1000
        print(f"{name:26s} {len(values)} fixes: p50 {p50:6.0f} ms, p99 {p99:6.0f} ms, mean "
              f"{statistics.mean(values) * 1000:6.0f} ms; p50 against the cable {p50 / (percentile(base, 50) * 1000):.2f}")


if __name__ == "__main__":
    main()
