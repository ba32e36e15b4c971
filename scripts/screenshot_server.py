#!/usr/bin/env python3
"""A stand-in launcher server for scripts/screenshots: a small catalog, archives served slowly
enough to photograph an install in progress, a login, and a switch to failing answers.

    screenshot_server.py PORT WORKDIR

Touch WORKDIR/fail to make the catalog answer 503 until the file is removed.
"""
import hashlib
import http.server
import io
import json
import os
import sys
import time
import zipfile

PORT = int(sys.argv[1])
WORK = sys.argv[2]
os.makedirs(WORK, exist_ok=True)


def archive(size):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_STORED) as z:
        z.writestr("run.sh", "#!/bin/sh\necho hello\n")
        z.writestr("data.bin", os.urandom(size))
    return data.getvalue()


APPS = [
    ("atlas", "Atlas Maps", "Offline maps with turn-by-turn routes.", "3.4.1", 24_000_000),
    ("beacon", "Beacon", "Team chat that stays on your own server.", "1.9.0", 8_000_000),
    ("cinder", "Cinder Paint", "", "0.12.2", 4_000_000),
    ("drift", "Drift Notes", "Notes that sync when you are back online.", "2.0.0", 2_000_000),
    ("ember", "Ember Player", "Music and podcasts, no account needed.", "5.1.3", 6_000_000),
]
FILES = {app_id: archive(size) for app_id, _, _, _, size in APPS}


def catalog(base):
    apps = []
    for app_id, name, description, version, _ in APPS:
        body = FILES[app_id]
        apps.append({
            "id": app_id, "name": name, "shortDescription": description,
            "latest": {"version": version},
            "install": {"executable": "run.sh"},
            "launch": {"type": "executable", "entry": "run.sh"},
            "asset": {"name": app_id + ".zip", "downloadUrl": base + "/files/" + app_id + ".zip",
                      "sha256": hashlib.sha256(body).hexdigest(), "sizeBytes": len(body)},
        })
    return {"apps": apps}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/api/v1/catalog":
            if os.path.exists(os.path.join(WORK, "fail")):
                return self.send_body(503, b"The catalog is being rebuilt", "text/plain")
            base = "http://127.0.0.1:%d" % PORT
            return self.send_body(200, json.dumps(catalog(base)).encode())
        if path == "/api/v1/client/update":
            # The launcher's own version: Settings says it is up to date.
            return self.send_body(200, json.dumps({"latestVersion": "1.0.0"}).encode())
        if path.startswith("/files/") and path[7:-4] in FILES:
            body = FILES[path[7:-4]]
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            # About 1 MB/s: slow enough to see the progress.
            for start in range(0, len(body), 64 * 1024):
                self.wfile.write(body[start:start + 64 * 1024])
                time.sleep(0.06)
            return
        self.send_body(404, b"{}")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        if self.path == "/api/v1/auth/apikey":
            return self.send_body(200, json.dumps(
                {"jwt": "screenshot-token", "role": "Developer", "expiresAt": "2030-01-01T00:00:00Z"}).encode())
        self.send_body(404, b"{}")


http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
