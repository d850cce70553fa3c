"""An SMTP server on 127.0.0.1 for the tests.

smtp_sink.py MODE FOLDER [CERT KEY]
  MODE  sink   aiosmtpd: STARTTLS offered when CERT and KEY are given, login
               "crm" / "secret" checked when a client logs in, recipients
               beginning "reject" refused; each message is written to
               FOLDER/<n>.eml with its recipients in FOLDER/<n>.rcpt
        close  a raw peer that closes every connection before the greeting
        stall  a raw peer that takes a whole letter and then never answers
        script a raw peer that writes every line a client sends to
               FOLDER/transcript (the letters' lines to FOLDER/<n>.eml) and
               answers by FOLDER/replies.json when it exists: a command's
               first word (EHLO, MAIL, RCPT, DATA, AUTH, STARTTLS, "." for the
               letter's end) to its reply, or to "close" (the connection is
               cut) or "silent" (no answer ever); every other command is
               answered as a willing server would
Prints the port, then runs until its standard input closes.
"""
import os
import socket
import ssl
import sys
import threading


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run_raw(talk):
    """A raw peer: every connection goes to `talk` on a thread of its own."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)

    def loop():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=talk, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    print(server.getsockname()[1], flush=True)
    sys.stdin.read()
    server.close()


def stall_talk(conn):
    """Answers up to the letter's DATA, takes the letter and never replies."""
    replies = {b"EHLO": b"250 stall\r\n", b"HELO": b"250 stall\r\n", b"MAIL": b"250 OK\r\n",
               b"RCPT": b"250 OK\r\n", b"DATA": b"354 Go ahead\r\n", b"QUIT": b"221 Bye\r\n"}
    with conn:
        conn.sendall(b"220 stall ESMTP\r\n")
        buffer = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                return
            buffer += chunk
            while b"\r\n" in buffer:
                line, buffer = buffer.split(b"\r\n", 1)
                command = line[:4].upper()
                conn.sendall(replies.get(command, b"250 OK\r\n"))
                if command == b"DATA":
                    while conn.recv(65536):
                        pass   # the letter, and silence until the client gives up
                    return


def script_talk(folder, conn):
    """Answers by the replies of the test, and keeps the whole transcript."""
    import json
    path = os.path.join(folder, "replies.json")
    replies = {}
    if os.path.exists(path):
        with open(path) as f:
            replies = json.load(f)
    default = {"EHLO": "250-script\r\n250-STARTTLS\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 10000000",
               "HELO": "250 script", "MAIL": "250 OK", "RCPT": "250 OK", "DATA": "354 Go ahead",
               ".": "250 Message accepted", "QUIT": "221 Bye", "AUTH": "235 Accepted",
               "STARTTLS": "454 4.7.0 TLS not available", "RSET": "250 OK", "NOOP": "250 OK"}
    lock = script_talk.lock

    def answer(command):
        reply = replies.get(command, default.get(command, "500 5.5.2 Unknown command"))
        if reply == "close":
            return False
        if reply == "silent":
            while conn.recv(65536):
                pass
            return False
        conn.sendall(reply.encode() + b"\r\n")
        return True

    with conn:
        conn.sendall(b"220 script ESMTP\r\n")
        buffer = b""
        letter = None
        challenges = None
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                return
            buffer += chunk
            while b"\r\n" in buffer:
                line, buffer = buffer.split(b"\r\n", 1)
                if letter is not None:
                    if line != b".":
                        letter.append(line)
                        continue
                    with lock:
                        script_talk.letters += 1
                        with open(os.path.join(folder, "%d.eml" % script_talk.letters), "wb") as f:
                            f.write(b"\r\n".join(letter) + b"\r\n")
                    letter = None
                    if not answer("."):
                        return
                    continue
                with lock:
                    with open(os.path.join(folder, "transcript"), "ab") as f:
                        f.write((b"****" if challenges else line) + b"\n")
                command = line.split(b" ", 1)[0].split(b":", 1)[0].upper().decode("latin-1")
                if command == "AUTH" and challenges is None:
                    # AUTH PLAIN without its response, AUTH LOGIN: the
                    # client's answers to "334" come first (and stay out of
                    # the transcript).
                    words = line.split()
                    mechanism = words[1].upper() if len(words) > 1 else b""
                    challenges = 2 if mechanism == b"LOGIN" else 1 if len(words) == 2 else 0
                    if challenges:
                        conn.sendall(b"334 \r\n")
                        continue
                if command == "AUTH" or challenges:
                    if challenges:
                        challenges -= 1
                        if challenges:
                            conn.sendall(b"334 \r\n")
                            continue
                    challenges = None
                    if not answer("AUTH"):
                        return
                    continue
                if not answer(command):
                    return
                if command == "DATA" and replies.get("DATA", "354").startswith("354"):
                    letter = []
                if command == "QUIT":
                    return


script_talk.lock = threading.Lock()
script_talk.letters = 0


def run_sink(folder, cert, key):
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult, LoginPassword

    counter = {"n": 0}

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address.lower().startswith("reject"):
                return "550 5.1.1 Recipient refused"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            counter["n"] += 1
            base = os.path.join(folder, str(counter["n"]))
            with open(base + ".eml.part", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            with open(base + ".rcpt", "w") as f:
                f.write("\n".join(envelope.rcpt_tos))
                f.write("\nFROM " + envelope.mail_from + "\n")
                f.write("TLS " + ("1" if session.ssl else "0") + "\n")
                login = session.auth_data.login.decode() if session.authenticated and session.auth_data else ""
                f.write("LOGIN " + login + "\n")
            os.rename(base + ".eml.part", base + ".eml")
            return "250 Message accepted"

    def authenticator(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and auth_data.login == b"crm" and auth_data.password == b"secret":
            return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False, message="535 5.7.8 Authentication credentials invalid")

    kwargs = dict(hostname="127.0.0.1", port=free_port(), authenticator=authenticator,
                  auth_required=False, auth_require_tls=False)
    if cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
        kwargs["tls_context"] = context
    controller = Controller(Handler(), **kwargs)
    controller.start()
    print(controller.port, flush=True)
    sys.stdin.read()
    controller.stop()


if __name__ == "__main__":
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "close":
        run_raw(lambda conn: conn.close())
    elif mode == "stall":
        run_raw(stall_talk)
    elif mode == "script":
        run_raw(lambda conn: script_talk(folder, conn))
    else:
        run_sink(folder, sys.argv[3] if len(sys.argv) > 3 else None, sys.argv[4] if len(sys.argv) > 4 else None)
