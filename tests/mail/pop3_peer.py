#!/usr/bin/env python3
"""A scripted POP3 peer on 127.0.0.1 for what a real server will not do.

Usage: pop3_peer.py MODE FOLDER
  MODE  normal    serve the letters of FOLDER (*.eml, by name; number 1 first)
        silent    accept and never greet
        longline  RETR answers a line longer than 262,144 characters
        cutretr   RETR sends half a letter and closes
        holdretr:N RETR N prints "held N" and waits for a line on standard input
        cutafter:N the Nth RETR of a session closes the connection unanswered
Prints the port on the first line of its output, then serves until its
standard input closes.
"""
import os
import socket
import sys
import threading
import time

# Set by a line on standard input (or its end): a held RETR goes on.
release = threading.Event()


def letters(folder):
    names = sorted(n for n in os.listdir(folder) if n.endswith(".eml"))
    out = []
    for n in names:
        with open(os.path.join(folder, n), "rb") as f:
            out.append(f.read())
    return out


def stuffed(data):
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)


def serve(conn, mode, folder):
    f = conn.makefile("rb")
    send = conn.sendall
    if mode == "silent":
        time.sleep(600)
        return
    mail = letters(folder)
    retrs = 0
    send(b"+OK scripted peer ready\r\n")
    while True:
        line = f.readline()
        if not line:
            return
        words = line.strip().split(b" ")
        cmd = words[0].upper()
        if cmd == b"CAPA":
            send(b"+OK\r\nUSER\r\nTOP\r\nUIDL\r\n.\r\n")
        elif cmd in (b"USER", b"PASS", b"NOOP"):
            send(b"+OK\r\n")
        elif cmd == b"STAT":
            send(b"+OK %d %d\r\n" % (len(mail), sum(len(m) for m in mail)))
        elif cmd == b"LIST":
            body = b"".join(b"%d %d\r\n" % (i + 1, len(m)) for i, m in enumerate(mail))
            send(b"+OK\r\n" + body + b".\r\n")
        elif cmd == b"TOP":
            n = int(words[1])
            head = mail[n - 1].split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"
            send(b"+OK\r\n" + stuffed(head) + b".\r\n")
        elif cmd == b"RETR":
            n = int(words[1])
            retrs += 1
            if mode == "cutafter:%d" % retrs:
                conn.shutdown(socket.SHUT_RDWR)
                conn.close()
                return
            if mode == "holdretr:%d" % n:
                print("held %d" % n, flush=True)
                release.wait()
            if mode == "longline":
                send(b"+OK\r\n" + b"x" * 300000 + b"\r\n.\r\n")
            elif mode == "cutretr":
                data = stuffed(mail[n - 1])
                send(b"+OK\r\n" + data[: len(data) // 2])
                conn.shutdown(socket.SHUT_RDWR)
                conn.close()
                return
            else:
                send(b"+OK\r\n" + stuffed(mail[n - 1]) + b".\r\n")
        elif cmd == b"DELE":
            send(b"+OK\r\n")
        elif cmd == b"QUIT":
            send(b"+OK bye\r\n")
            return
        else:
            send(b"-ERR unknown\r\n")


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    print(srv.getsockname()[1], flush=True)

    def accept():
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            threading.Thread(target=lambda: serve_safely(conn), daemon=True).start()

    def serve_safely(conn):
        try:
            serve(conn, mode, folder)
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    threading.Thread(target=accept, daemon=True).start()
    for _ in sys.stdin:
        release.set()
    release.set()


if __name__ == "__main__":
    main()
