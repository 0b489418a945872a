#!/usr/bin/python3
"""Helpers of scripts/bench.sh (hand-run benchmark, not CI).

  bench_helpers.py pillow SCRIPT OUT.pdf PAGES   runs the Pillow anchor twice in one process;
                                                 prints "first_ms N steady_ms N"
  bench_helpers.py replay BASE_URL               sends the fake service's logged API requests
                                                 again, one connection each as our client
                                                 does; prints "requests N ms N"
  bench_helpers.py seed BASE_URL COUNT           gives the fake service COUNT customers
"""
import http.client
import json
import runpy
import sys
import time
import urllib.parse


def pillow(script, out, pages):
    times = []
    for _ in range(2):
        sys.argv = [script, out, pages]
        start = time.perf_counter()
        runpy.run_path(script, run_name="__main__")
        times.append((time.perf_counter() - start) * 1000)
    print("first_ms %.1f steady_ms %.1f" % (times[0], times[1]))


def request(base, method, path, body=None, headers=None):
    url = urllib.parse.urlsplit(base)
    conn = http.client.HTTPConnection(url.hostname, url.port)
    conn.request(method, path, body=body, headers=headers or {})
    reply = conn.getresponse().read()
    conn.close()
    return reply


def replay(base):
    log = json.loads(request(base, "GET", "/_control/log"))["requests"]
    api = [r for r in log if r["path"].startswith("/api/")]
    start = time.perf_counter()
    for r in api:
        path = r["path"] + ("?" + r["query"] if r["query"] else "")
        body = r["body"].encode() if r["method"] == "POST" else None
        request(base, r["method"], path, body,
                {"Content-Type": "application/json", "Authorization": "Bearer bench-token"})
    print("requests %d ms %.1f" % (len(api), (time.perf_counter() - start) * 1000))


def seed(base, count):
    customers = [{"id": "w-%06d" % i, "customerCode": "CUS-%05d" % i, "name": "রহিম ট্রেডার্স %d" % i,
                  "mobile": "017%08d" % i, "company": "Imports Ltd", "address": "Agrabad",
                  "updatedAt": "2026-01-01T00:00:00.000Z"} for i in range(count)]
    request(base, "POST", "/_control/seed", json.dumps({"tarnlowCustomers": customers}).encode(),
            {"Content-Type": "application/json"})


if __name__ == "__main__":
    {"pillow": lambda: pillow(*sys.argv[2:5]), "replay": lambda: replay(sys.argv[2]),
     "seed": lambda: seed(sys.argv[2], int(sys.argv[3]))}[sys.argv[1]]()
