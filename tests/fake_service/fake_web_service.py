#!/usr/bin/env python3
"""A stand-in for the office's web service, for tests. Standard library only.

Listens on 127.0.0.1 only, on a free port, and prints "PORT <n>" as its first line. Exits
when its standard input closes (the test that started it has gone) or on SIGTERM.

Service endpoints (what the application calls):
  POST /api/sync/push   applies the records of the four lists by id and answers
                        {"counts": {list name: records received}}.
  GET  /api/sync/pull   ?since=<ISO time>: every record changed after that time, per list,
                        with "serverTime" (and "shopProfile" when configured).

Control endpoints (tests only, never logged):
  POST /_control/reset      forget records, faults, log and settings
  POST /_control/seed       {"tarnlowCustomers": [...], ...}: records as the dashboard made them
  POST /_control/remove     {"tarnlowCustomers": ["id", ...], ...}: deleted on the dashboard
  POST /_control/config     {"token": "t"} requires that bearer token (401 otherwise);
                            {"serverTime": "..."} answers that text instead of the clock,
                            {"omitServerTime": true} leaves it out;
                            {"shopProfile": {...}} adds that member to every pull reply
  POST /_control/faults     {"faults": [fault, ...]} queued; see apply_fault
  GET  /_control/log        {"requests": [{"method", "path", "query", "params", "headers",
                            "body"}, ...]} in arrival order
  GET  /_control/records    {"tarnlowCustomers": [...], ...} as stored now
"""

import argparse
import datetime
import json
import os
import signal
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KINDS = ("tarnlowCustomers", "tarnlowInvoices", "tarnlowPayments", "tarnlowExpenses")
STAMPED = ("tarnlowCustomers", "tarnlowInvoices")  # their records carry "updatedAt"


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.records = {kind: {} for kind in KINDS}  # id -> (changed time, record)
        self.faults = []
        self.log = []
        self.token = None
        self.server_time = None
        self.omit_server_time = False
        self.shop_profile = None
        self.last_time = None

    def now(self):
        """Strictly increasing UTC time, so "changed after" is never ambiguous."""
        t = datetime.datetime.now(datetime.timezone.utc)
        if self.last_time is not None and t <= self.last_time:
            t = self.last_time + datetime.timedelta(microseconds=1)
        self.last_time = t
        return t

    def store(self, kind, record, stamp_from_record=False):
        changed = self.now()
        record = dict(record)
        if kind in STAMPED and not (stamp_from_record and "updatedAt" in record):
            record["updatedAt"] = changed.isoformat()
        self.records[kind][record["id"]] = (changed, record)

    def take_fault(self, path):
        for index, fault in enumerate(self.faults):
            if fault.get("path") not in (None, path):
                continue
            if fault.get("skip", 0) > 0:
                fault["skip"] -= 1
                return None
            fault["times"] = fault.get("times", 1) - 1
            if fault["times"] <= 0:
                del self.faults[index]
            return fault
        return None


STATE = State()


def iso(t):
    return t.isoformat()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "FakeWebService/1"

    def log_message(self, *args):
        pass

    # ---- plumbing -------------------------------------------------------------------------

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send(self, status, body, content_type="application/json", chunk=None, delay=0.0):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if chunk:
            for start in range(0, len(data), chunk):
                self.wfile.write(data[start:start + chunk])
                self.wfile.flush()
                time.sleep(delay)
        else:
            self.wfile.write(data)

    def send_json(self, status, value, **kwargs):
        self.send(status, json.dumps(value), **kwargs)

    def do_GET(self):
        self.dispatch("GET", b"")

    def do_POST(self):
        self.dispatch("POST", self.read_body())

    def dispatch(self, method, raw_body):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/_control/"):
            self.control(method, url.path, raw_body)
            return
        with STATE.lock:
            STATE.log.append({
                "method": method,
                "path": url.path,
                "query": url.query,
                "params": urllib.parse.parse_qs(url.query, keep_blank_values=True),
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": raw_body.decode("utf-8", "replace"),
            })
            fault = STATE.take_fault(url.path)
        if fault is not None and self.apply_fault(fault, method, url, raw_body):
            return
        self.service(method, url, raw_body, fault)

    # ---- faults ---------------------------------------------------------------------------

    def apply_fault(self, fault, method, url, raw_body):
        """Returns True when the fault produced the whole answer.

        action "status":  {"status": 500, "body": "<html>...", "contentType": "text/html"}
        action "reply":   status 200 with "body" as given (any text)
        action "silence": no answer for "seconds", then the connection closes
        action "drop":    the connection closes without an answer
        action "cut":     headers promise the whole normal answer, half of it is sent, close
        action "trickle": the normal answer in chunks of "chunk" bytes, "delay" s apart
        action "counts":  push applied normally but answered with {"counts": fault["counts"]}
        action "raw":     status line "HTTP/1.1 <status> Reply" with the header lines "headers"
                          (each sent as given, so a folded or empty one can be made), then the
                          normal answer (or "body" when given) as the body; with "chunked": true
                          the body goes chunked and the header lines "trailers" follow it; with
                          "informational": true the status line and headers are sent, nothing
                          after them; the connection closes at the end
        action "redirect": "status" (default 302) to fault["location"], with no body, after
                          "delay" s (default 0), with a header "X-Pad" of "pad" bytes; with
                          "trickle": {"chunk", "delay", "seconds"} the body is chunked, "chunk"
                          bytes every "delay" s, for at most "seconds" s (a safety stop)
        action "error":   status "status" (default 500) with {"error": "text" repeated "repeat"
                          times}, in UTF-8
        action "nested":  arrays nested "depth" deep "where": "error" (the error member of a 500
                          reply), "reply" (a member of a normal pull reply) or "record" (the
                          address of an extra customer in a normal pull reply)
        action "cutchunk": a chunked 200 reply whose second chunk breaks off halfway
        Any fault with "times": n answers the next n matching requests (a redirect to its own
        path with "times" 100 is a redirect loop).
        action "dribble": 200 with a body that never ends: one byte every "delay" s, for at
                          most "seconds" s (a safety stop), then close
        action "endless": 200 with a chunked body of "chunk"-byte chunks sent as fast as the
                          client reads, for at most "seconds" s, then close
        """
        action = fault["action"]
        if action == "status":
            self.send(fault["status"], fault.get("body", ""),
                      fault.get("contentType", "application/json"))
            return True
        if action == "reply":
            self.send(200, fault.get("body", ""), fault.get("contentType", "application/json"))
            return True
        if action == "silence":
            time.sleep(fault.get("seconds", 5))
            self.close_connection = True
            return True
        if action == "drop":
            self.close_connection = True
            return True
        if action == "redirect":
            if "trickle" in fault:
                self.trickled_redirect(fault)
                return True
            time.sleep(fault.get("delay", 0))
            self.send_response(fault.get("status", 302))
            if fault.get("pad"):
                self.send_header("X-Pad", "p" * fault["pad"])
            self.send_header("Location", fault["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        if action == "raw":
            self.raw_reply(fault, method, url, raw_body)
            return True
        if action == "error":
            text = fault.get("text", "error") * fault.get("repeat", 1)
            self.send(fault.get("status", 500), json.dumps({"error": text}, ensure_ascii=False))
            return True
        if action == "nested":
            depth = fault["depth"]
            nested = "[" * depth + "]" * depth
            if fault["where"] == "error":
                self.send(500, '{"error": %s}' % nested)
                return True
            status, body = self.answer(method, url, raw_body)
            if fault["where"] == "record":
                body["tarnlowCustomers"].append({"id": "deep", "customerCode": "C-DEEP", "name": "Deep",
                                                 "updatedAt": iso(STATE.now()), "address": "@"})
            else:
                body["deep"] = "@"
            self.send(status, json.dumps(body).replace('"@"', nested, 1))
            return True
        if action == "cutchunk":
            self.close_connection = True
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
            self.wfile.write(b"1\r\n{\r\n")
            self.wfile.write(b"400\r\n" + b" " * 512)
            self.wfile.flush()
            return True
        if action == "cut":
            status, body = self.answer(method, url, raw_body)
            data = json.dumps(body).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return True
        if action in ("dribble", "endless"):
            self.close_connection = True
            stop = time.monotonic() + fault.get("seconds", 60)
            head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            if action == "endless":
                head += "Transfer-Encoding: chunked\r\n"
            self.wfile.write((head + "Connection: close\r\n\r\n").encode("ascii"))
            self.wfile.flush()
            chunk = b"[" + b" " * (fault.get("chunk", 65536) - 1)
            try:
                while time.monotonic() < stop:
                    if action == "dribble":
                        self.wfile.write(b" ")
                        self.wfile.flush()
                        time.sleep(fault.get("delay", 5))
                    else:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                        chunk = b" " * len(chunk)
            except OSError:
                pass  # the client gave up
            return True
        return False  # "trickle" and "counts" shape the normal answer

    def raw_reply(self, fault, method, url, raw_body):
        self.close_connection = True
        head = "HTTP/1.1 %d Reply\r\n" % fault["status"]
        head += "".join(line + "\r\n" for line in fault.get("headers", []))
        if fault.get("informational"):
            self.wfile.write((head + "\r\n").encode("utf-8"))
            self.wfile.flush()
            return
        if "body" in fault:
            data = fault["body"].encode("utf-8")
        else:
            data = json.dumps(self.answer(method, url, raw_body)[1]).encode("utf-8")
        head += "Content-Type: application/json\r\nConnection: close\r\n"
        if fault.get("chunked"):
            head += "Transfer-Encoding: chunked\r\n\r\n"
            trailers = "".join(line + "\r\n" for line in fault.get("trailers", []))
            out = head.encode("utf-8") + b"%x\r\n%s\r\n0\r\n" % (len(data), data) + trailers.encode("utf-8") + b"\r\n"
        else:
            out = (head + "Content-Length: %d\r\n\r\n" % len(data)).encode("utf-8") + data
        self.wfile.write(out)
        self.wfile.flush()

    def trickled_redirect(self, fault):
        pace = fault["trickle"]
        self.close_connection = True
        # HTTP/1.1 and no "Connection: close", so a client that follows the redirect on the same
        # connection reads the body through to its end first.
        self.wfile.write(("HTTP/1.1 %d Redirect\r\nLocation: %s\r\nContent-Type: text/html\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n"
                          % (fault.get("status", 302), fault["location"])).encode("ascii"))
        self.wfile.flush()
        stop = time.monotonic() + pace.get("seconds", 60)
        chunk = b" " * pace.get("chunk", 1000)
        try:
            while time.monotonic() < stop:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.flush()
                time.sleep(pace.get("delay", 1.0))
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass  # the client gave up

    # ---- the service ----------------------------------------------------------------------

    def service(self, method, url, raw_body, fault):
        status, body = self.answer(method, url, raw_body)
        if fault is not None and fault["action"] == "counts" and status == 200:
            body = {"counts": fault["counts"]}
        chunk = delay = None
        if fault is not None and fault["action"] == "trickle":
            chunk, delay = fault.get("chunk", 16), fault.get("delay", 0.2)
        self.send_json(status, body, chunk=chunk, delay=delay or 0.0)

    def answer(self, method, url, raw_body):
        with STATE.lock:
            if STATE.token is not None:
                if self.headers.get("Authorization") != "Bearer " + STATE.token:
                    return 401, {"error": "Invalid or missing token"}
            if method == "POST" and url.path == "/api/sync/push":
                return self.push(raw_body)
            if method == "GET" and url.path == "/api/sync/pull":
                return self.pull(url)
        return 404, {"error": "Not found"}

    def push(self, raw_body):
        try:
            body = json.loads(raw_body.decode("utf-8"))
        except ValueError:
            return 400, {"error": "Body is not JSON"}
        if not isinstance(body, dict):
            return 400, {"error": "Body is not an object"}
        counts = {}
        for kind in KINDS:
            records = body.get(kind, [])
            if not isinstance(records, list):
                return 400, {"error": kind + " is not a list"}
            for record in records:
                STATE.store(kind, record)
            counts[kind] = len(records)
        return 200, {"counts": counts}

    def pull(self, url):
        params = urllib.parse.parse_qs(url.query)
        try:
            since = datetime.datetime.fromisoformat(params["since"][0])
        except (KeyError, ValueError):
            return 400, {"error": "Bad or missing since"}
        if since.tzinfo is None:
            since = since.replace(tzinfo=datetime.timezone.utc)
        reply = {}
        for kind in KINDS:
            reply[kind] = [record for changed, record in STATE.records[kind].values()
                           if changed > since]
        taken = STATE.now()
        if not STATE.omit_server_time:
            reply["serverTime"] = STATE.server_time if STATE.server_time is not None else iso(taken)
        if STATE.shop_profile is not None:
            reply["shopProfile"] = STATE.shop_profile
        return 200, reply

    # ---- control --------------------------------------------------------------------------

    def control(self, method, path, raw_body):
        body = json.loads(raw_body.decode("utf-8")) if raw_body else {}
        with STATE.lock:
            if path == "/_control/reset":
                STATE.reset()
                reply = {}
            elif path == "/_control/seed":
                for kind in KINDS:
                    for record in body.get(kind, []):
                        STATE.store(kind, record, stamp_from_record=True)
                reply = {}
            elif path == "/_control/remove":
                for kind in KINDS:
                    for record_id in body.get(kind, []):
                        STATE.records[kind].pop(record_id, None)
                reply = {}
            elif path == "/_control/config":
                if "token" in body:
                    STATE.token = body["token"]
                if "serverTime" in body:
                    STATE.server_time = body["serverTime"]
                if "omitServerTime" in body:
                    STATE.omit_server_time = bool(body["omitServerTime"])
                if "shopProfile" in body:
                    STATE.shop_profile = body["shopProfile"]
                reply = {}
            elif path == "/_control/faults":
                STATE.faults.extend(body.get("faults", []))
                reply = {}
            elif path == "/_control/log":
                reply = {"requests": list(STATE.log)}
            elif path == "/_control/records":
                reply = {kind: [record for _, record in STATE.records[kind].values()]
                         for kind in KINDS}
            else:
                self.send_json(404, {"error": "Unknown control " + path})
                return
        self.send_json(200, reply)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
