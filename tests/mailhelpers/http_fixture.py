#!/usr/bin/env python3
"""Loopback HTTP fixture of the mail-helper tests: serves rate documents and
echoes the calculator's form.

  GET  /scripts/XML_daily.asp?date_req=DD.MM.YYYY  -> <root>/DD.MM.YYYY.xml (404 when absent)
  POST /calc/crm.php                               -> an HTML page holding the raw form body
  POST /fail/calc/crm.php                          -> 500

Prints the port it listens on (127.0.0.1 only) and serves until stdin closes.
"""
import http.server
import os
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, code, body, ctype="text/html; charset=utf-8"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/scripts/XML_daily.asp" and "date_req" in query:
            name = os.path.basename(query["date_req"][0]) + ".xml"
            path = os.path.join(ROOT, name)
            if os.path.exists(path):
                time.sleep(0.05)  # lets two importers of one date overlap
                with open(path, "rb") as f:
                    return self.send(200, f.read(), "application/xml")
        self.send(404, b"not found")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/calc/crm.php":
            page = ("<html><head><meta charset=\"utf-8\"></head><body>Расчёт\n<pre>"
                    + body.decode("ascii") + "</pre>\n<p>"
                    + self.headers.get("Content-Type", "") + "</p></body></html>")
            return self.send(200, page.encode("utf-8"))
        self.send(500, b"calculator failed")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
sys.stdin.read()
server.shutdown()
