#!/usr/bin/env python3
# A small HTTP server on 127.0.0.1 for the assistant tests. It answers every POST with the
# scenario stored for the request's path and records each request it receives.
#
#   sse_server.py SCENARIOS LOG [CERT KEY]
#
# SCENARIOS is a JSON file read at every request: {"/path": {"status": 200, "headers": {...},
# "chunks": ["data: ...\n\n", 0.5, ...]}}; a string chunk is written and flushed as it is, a
# number pauses for that many seconds, {"hex": "ff0a"} writes those bytes as they are (bytes
# that are not UTF-8), {"repeat": "x", "times": 1000} writes that text so many times, and
# {"endless": "abc"} writes that text again and again until the client goes away. The connection closes after the last chunk (HTTP/1.0),
# which ends the body. LOG gets one JSON line per request: path, headers (in the order they
# arrived) and body. With CERT and KEY the server speaks TLS. The first line on standard output
# is the port.
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCENARIOS, LOG = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        with LOCK:
            with open(LOG, "a", encoding="utf-8") as log:
                entry = {"path": self.path, "headers": [[k, v] for k, v in self.headers.items()], "body": body}
                log.write(json.dumps(entry) + "\n")
        with open(SCENARIOS, encoding="utf-8") as f:
            scenario = json.load(f).get(self.path)
        if scenario is None:
            scenario = {"status": 404, "chunks": ["no scenario"]}
        self.send_response(scenario.get("status", 200))
        for name, value in scenario.get("headers", {"Content-Type": "text/event-stream"}).items():
            self.send_header(name, value)
        self.end_headers()
        try:
            self.wfile.flush()
            for chunk in scenario.get("chunks", []):
                if isinstance(chunk, (int, float)):
                    time.sleep(chunk)
                    continue
                if isinstance(chunk, dict) and "endless" in chunk:
                    piece = chunk["endless"].encode("utf-8") * 4096
                    while True:
                        self.wfile.write(piece)
                if isinstance(chunk, dict) and "repeat" in chunk:
                    self.wfile.write(chunk["repeat"].encode("utf-8") * chunk["times"])
                    self.wfile.flush()
                    continue
                if isinstance(chunk, dict):
                    self.wfile.write(bytes.fromhex(chunk["hex"]))
                    self.wfile.flush()
                    continue
                self.wfile.write(chunk.encode("utf-8"))
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) >= 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
