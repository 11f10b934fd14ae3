"""Load benchmark of `mvdb serve` (not a test): 20 clients send 5,000
requests over the API and the pages of a 100,000-item catalogue while a
writer process holds the database and keeps adding items. Only 127.0.0.1 is
ever contacted. Prints p50/p99 latency, errors, and the server's memory.

    python3 bench/serve/serve_load.py --tool build/mvdb --fixture build/tests/mvdb_serve_fixture
"""
import argparse
import http.client
import os
import random
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "serve"))
import serve_harness as harness  # noqa: E402

# The rise in the server's resident memory this run must stay under.
MEMORY_BOUND_MIB = 128


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--items", type=int, default=100000)
    parser.add_argument("--clients", type=int, default=20)
    parser.add_argument("--requests", type=int, default=5000)
    args = parser.parse_args()

    started = time.time()
    catalogue = harness.Catalogue(args.tool, args.fixture, fillers=args.items - 2)
    print("catalogue of %d items made in %.1f s" % (args.items, time.time() - started))
    server = harness.Server(catalogue)
    try:
        token = server.login(*harness.ADMIN[:2])

        def anime_items():
            _, body = server.get_json("/api/categories", token)
            return {c["categoryName"]: c["items"] for c in body["categories"]}["Anime"]

        anime_before = anime_items()
        memory_before = resident_mib(server.process.pid)
        writer = subprocess.Popen([args.fixture, catalogue.data, "write", "600", str(catalogue.anime)],
                                  env=harness.ENV, stdout=subprocess.DEVNULL)
        pages = (args.items + 99) // 100
        films = catalogue.films

        def pick(rng):
            choice = rng.randrange(8)
            if choice == 0:
                return "/api/categories"
            if choice == 1:
                return "/api/categories/%d/items?page=%d&sort=%s" % (films, rng.randrange(1, pages + 1),
                                                                     rng.choice(("title", "time")))
            if choice == 2:
                return "/category/%d?page=%d" % (films, rng.randrange(1, pages + 1))
            if choice == 3:
                return "/api/items/%d" % rng.randrange(args.items)
            if choice == 4:
                return "/item/%d" % rng.randrange(args.items)
            if choice == 5:
                return "/api/search?q=Film%%20%04d" % rng.randrange(10000)
            if choice == 6:
                return "/api/changed?since=2037-01-01"
            return "/"

        latencies = []
        by_kind = {}
        errors = []
        lock = threading.Lock()
        remaining = [args.requests]

        def client(seed):
            rng = random.Random(seed)
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
            while True:
                with lock:
                    if remaining[0] == 0:
                        break
                    remaining[0] -= 1
                path = pick(rng)
                begin = time.perf_counter()
                try:
                    connection.request("GET", path, headers={"Cookie": "mvdb_session=" + token})
                    response = connection.getresponse()
                    response.read()
                    status = response.status
                except (OSError, http.client.HTTPException) as failure:
                    connection.close()
                    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
                    status = str(failure)
                elapsed = time.perf_counter() - begin
                with lock:
                    latencies.append(elapsed)
                    kind = path.split("?")[0].rstrip("0123456789/")
                    by_kind.setdefault(kind, []).append(elapsed)
                    if status != 200:
                        errors.append((path, status))
            connection.close()

        run_started = time.time()
        threads = [threading.Thread(target=client, args=(seed,)) for seed in range(args.clients)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        duration = time.time() - run_started
        memory_after = resident_mib(server.process.pid)
        writer.terminate()
        writer.wait(timeout=30)
        time.sleep(4)  # the server's next reading of the files
        written = anime_items() - anime_before

        latencies.sort()
        p50 = statistics.median(latencies) * 1000
        p99 = latencies[int(len(latencies) * 0.99) - 1] * 1000
        print("%d requests by %d clients in %.1f s (%.0f/s)" % (len(latencies), args.clients, duration,
                                                              len(latencies) / duration))
        print("latency p50 %.1f ms, p99 %.1f ms, max %.1f ms" % (p50, p99, latencies[-1] * 1000))
        for kind, times in sorted(by_kind.items()):
            times.sort()
            print("  %-28s %5d requests, p50 %7.1f ms, p99 %7.1f ms" % (
                kind or "/", len(times), statistics.median(times) * 1000, times[int(len(times) * 0.99) - 1] * 1000))
        print("errors: %d %s" % (len(errors), errors[:5]))
        print("items the writer added meanwhile, as the server now shows them: %d" % written)
        print("server memory (VmRSS): %.1f MiB before, %.1f MiB after (bound: +%d MiB)" %
              (memory_before, memory_after, MEMORY_BOUND_MIB))
        ok = not errors and memory_after - memory_before < MEMORY_BOUND_MIB
        print("within bounds" if ok else "OUT OF BOUNDS")
        return 0 if ok else 1
    finally:
        server.stop()
        catalogue.remove()


if __name__ == "__main__":
    sys.exit(main())
