#!/usr/bin/env python3
"""The map server under load, on the real Quorvane.exe under Wine: 8 clients at once asking for the page's script,
each as fast as it is answered, against a baseline run alongside: the same bytes from a plain local file server
(Python's threading HTTP server) on the same machine. Prints requests per second and p50/p99 answer times for
each and their ratios, the panel's slowest answer to a ping meanwhile, and Quorvane.exe's resident memory before
and after.
    /usr/bin/python3 bench/web_load.py          QV_BENCH_REQUESTS=4000 sets the requests per run"""
import http.server
import os
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import Watch, Wine, kill, log_messages, start_quorvane  # noqa: E402
from load import get, percentile  # noqa: E402

PORT, PLAIN_PORT, CLIENTS = 18950, 18951, 8


def hammer(port, total):
    """`total` GETs of /app.js from CLIENTS clients at once: (requests per second, answer times, failures)."""
    times, failures, lock = [], [], threading.Lock()

    def client(n):
        for _ in range(n):
            status, _, seconds = get(port, "/app.js")
            with lock:
                (times if status == 200 else failures).append(seconds)

    threads = [threading.Thread(target=client, args=(total // CLIENTS,)) for _ in range(CLIENTS)]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return len(times) / (time.monotonic() - started), times, failures


def resident_mb(wine):
    pid = wine.pids("Quorvane.exe")[0]
    return next(int(l.split()[1]) for l in open(f"/proc/{pid}/status") if l.startswith("VmRSS:")) / 1024


def main():
    total = int(os.environ.get("QV_BENCH_REQUESTS", "4000"))
    wine = Wine(ROOT / "build" / "windows", ROOT / "build" / "bench-load")
    wine.start()
    process = plain = None
    try:
        wine.uninstall_standin()
        folder, process = start_quorvane(wine, "bench-load", b"[Log]\r\nWriteLog=1\r\n[Web]\r\nEnabled=1\r\n"
                                                             b"Port=%d\r\nOpenBrowser=0\r\n" % PORT)
        wine.wait_for(lambda: any(l.startswith("      - Map Page At ") for l in log_messages(folder / "Log.txt")),
                      20, "the map page served")
        status, script, _ = get(PORT, "/app.js")
        assert status == 200, status
        served = Path(tempfile.mkdtemp())
        (served / "app.js").write_bytes(script)
        handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=str(served), **k)  # noqa
        http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
        plain = http.server.ThreadingHTTPServer(("127.0.0.1", PLAIN_PORT), handler)
        threading.Thread(target=plain.serve_forever, daemon=True).start()

        hammer(PORT, 200)  # the server's threads and buffers made once
        before = resident_mb(wine)
        results, watch = {}, None
        for name, port in (("Quorvane.exe under Wine", PORT), ("plain local file server", PLAIN_PORT)):
            if port == PORT:
                watch = Watch(wine, 25)
            rps, times, failures = hammer(port, total)
            results[name] = (rps, percentile(times, 50), percentile(times, 99))
            print(f"{name}: {len(times)} answers, {len(failures)} failed, {rps:.0f} requests/s, "
                  f"p50 {results[name][1] * 1000:.1f} ms, p99 {results[name][2] * 1000:.1f} ms "
                  f"({len(script)} bytes each, {CLIENTS} clients)", flush=True)
            if port == PORT:
                watch.thread.join()
                print(f"  the panel meanwhile: {watch.result.get('pings')} pings, slowest answer "
                      f"{watch.result.get('worst_ms')} ms", flush=True)
        after = resident_mb(wine)
        q, b = results["Quorvane.exe under Wine"], results["plain local file server"]
        print(f"ratio Quorvane / plain: requests/s {q[0] / b[0]:.2f}, p50 {q[1] / b[1]:.2f}, p99 {q[2] / b[2]:.2f}")
        print(f"Quorvane.exe resident memory: {before:.1f} MB before, {after:.1f} MB after {total} requests")
    finally:
        if plain:
            plain.shutdown()
        if process:
            kill(process)
        wine.stop()


if __name__ == "__main__":
    main()
