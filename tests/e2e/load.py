"""Clients for loading the map page's server on 127.0.0.1, bounded in count and time: a browser's bursts of
requests, event streams dropped after their first message, random bytes, half requests left waiting."""
import random
import socket
import threading
import time


def get(port, path, timeout=20):
    """One request as a browser makes it: (status, body bytes, seconds), or (None, error, seconds)."""
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % (path.encode(), port))
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/1.") else None
        return status, body, time.monotonic() - started
    except (OSError, ValueError, IndexError) as e:
        return None, str(e).encode(), time.monotonic() - started


def bursts(port, paths, rounds, per_burst, results):
    """`rounds` times, `per_burst` requests at once (one browser asking for several files), each answer kept."""
    for r in range(rounds):
        threads = []
        for i in range(per_burst):
            path = paths[(r + i) % len(paths)]
            t = threading.Thread(target=lambda p=path: results.append((p,) + get(port, p)))
            threads.append(t)
            t.start()
        for t in threads:
            t.join()


def streams_dropped(port, count, results):
    """Event streams opened and dropped after their first message; each one's status kept."""
    for _ in range(count):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
                s.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
                data = b""
                while b"\n\n" not in data.partition(b"\r\n\r\n")[2] and (chunk := s.recv(4096)):
                    data += chunk
                results.append(int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/1.") else None)
        except (OSError, ValueError) as e:
            results.append(str(e))


def random_bytes(port, count, results, seed=35):
    rng = random.Random(seed)
    for _ in range(count):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
                s.sendall(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2048))))
            results.append("sent")
        except OSError as e:
            results.append(str(e))


def half_requests(port, count, results):
    """Requests whose headers never end, held until the server drops them (it allows 10 s)."""
    held = []
    for _ in range(count):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=30)
            s.sendall(b"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port)
            held.append(s)
        except OSError as e:
            results.append(str(e))
    for s in held:
        started = time.monotonic()
        try:
            while s.recv(4096):
                pass
            results.append(("dropped", time.monotonic() - started))
        except OSError as e:
            results.append(str(e))
        s.close()


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))] if values else None
