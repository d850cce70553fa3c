#!/usr/bin/env python3
"""Reads a sent message with Python's email package, as a standard reader.

Usage: read_sent.py FILE
Prints one JSON object: the defects the parser found (the message's and its
parts', a header's with its text), the sender and recipients as parsed (display name, address), the
subject, the Message-ID, every part's type, Content-ID, file name and text,
the longest header line, the longest line of the whole message and whether a
header holds a byte outside ASCII.
"""
import email
import email.policy
import json
import sys


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    head = raw.split(b"\r\n\r\n", 1)[0]
    out = {
        "defects": [],
        "from": [[a.display_name, a.addr_spec] for a in msg["From"].addresses] if msg["From"] else [],
        "to": [a.addr_spec for a in msg["To"].addresses] if msg["To"] else [],
        "subject": str(msg["Subject"] or ""),
        "message_id": str(msg["Message-ID"] or ""),
        "longest_header_line": max(len(line) for line in head.split(b"\r\n")),
        "longest_line": max(len(line) for line in raw.split(b"\r\n")),
        "header_8bit": any(b > 127 for b in head),
        "parts": [],
    }
    for part in msg.walk():
        out["defects"] += [type(d).__name__ for d in part.defects]
        for name, value in part.items():
            out["defects"] += ["%s: %s" % (type(d).__name__, d) for d in getattr(value, "defects", ())]
        if part.is_multipart():
            continue
        text = part.get_content() if part.get_content_maintype() == "text" else ""
        out["parts"].append({"type": part.get_content_type(), "cid": part.get("Content-ID", ""),
                             "filename": part.get_filename() or "", "text": text})
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    main()
