#!/usr/bin/env python3
"""Test capture server: stores every request under OUTDIR and answers by mode.

usage: capture_server.py OUTDIR MODE   (MODE: a status number, or "hang")
GET paths /status/N answer N; /hang never answers. Prints the port on the first line.
"""
import http.server
import json
import os
import sys
import threading
import time

outdir, mode = sys.argv[1], sys.argv[2]
counter = [0]
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _answer(self, status):
        if status == "hang":
            time.sleep(60)
            return
        self.send_response(int(status))
        self.send_header("Content-Length", "2")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(b"{}")

    def do_GET(self):
        if self.path.startswith("/status/"):
            self._answer(self.path[len("/status/"):])
        elif self.path.startswith("/hang"):
            self._answer("hang")
        else:
            self._answer("404")

    do_HEAD = do_GET

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with lock:
            counter[0] += 1
            n = counter[0]
        base = os.path.join(outdir, "req-%04d" % n)
        with open(base + ".body.tmp", "wb") as f:
            f.write(body)
        with open(base + ".json.tmp", "w") as f:
            json.dump({"path": self.path, "headers": dict(self.headers.items())}, f)
        os.rename(base + ".json.tmp", base + ".json")
        os.rename(base + ".body.tmp", base + ".body")
        self._answer(mode)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
