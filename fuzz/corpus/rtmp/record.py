#!/usr/bin/env python3
"""Records what an RTMP server sends after the handshake, for the tests, seeds and benchmarks.

    record.py PORT APP STREAM SECONDS OUT_CONNECT OUT_PLAY

OUT_CONNECT gets the server's bytes up to its answer to connect; OUT_PLAY everything after
that while STREAM plays for SECONDS (createStream's answer, play's status events, media).
"""
import os
import socket
import struct
import sys
import time


def amf_string(s):
    b = s.encode()
    return b"\x02" + struct.pack(">H", len(b)) + b


def amf_number(n):
    return b"\x00" + struct.pack(">d", n)


def amf_object(pairs):
    out = b"\x03"
    for k, v in pairs:
        kb = k.encode()
        out += struct.pack(">H", len(kb)) + kb + v
    return out + b"\x00\x00\x09"


def chunk(csid, msid, payload, size=128):
    header = bytes([csid]) + b"\x00\x00\x00" + len(payload).to_bytes(3, "big") + b"\x14" + struct.pack("<I", msid)
    out = header + payload[:size]
    for i in range(size, len(payload), size):
        out += bytes([0xC0 | csid]) + payload[i:i + size]
    return out


def main():
    port, app, stream, seconds, out_connect, out_play = sys.argv[1:]
    s = socket.create_connection(("127.0.0.1", int(port)))
    s.sendall(b"\x03" + b"\x00" * 8 + os.urandom(1528))
    reply = b""
    while len(reply) < 3073:
        reply += s.recv(65536)
    s.sendall(reply[1:1537])
    tc = f"rtmp://127.0.0.1:{port}/{app}"
    connect = amf_string("connect") + amf_number(1) + amf_object([
        ("app", amf_string(app)), ("tcUrl", amf_string(tc)), ("objectEncoding", amf_number(0))])
    s.sendall(chunk(3, 0, connect))
    got = reply[3073:]
    s.settimeout(0.5)
    while b"NetConnection.Connect.Success" not in got:
        got += s.recv(65536)
    try:
        while True:
            got += s.recv(65536)
    except socket.timeout:
        pass
    open(out_connect, "wb").write(got)
    s.sendall(chunk(3, 0, amf_string("createStream") + amf_number(2) + b"\x05"))
    s.sendall(chunk(8, 1, amf_string("play") + amf_number(0) + b"\x05" + amf_string(stream)))
    got = b""
    end = time.time() + float(seconds)
    while time.time() < end:
        try:
            got += s.recv(65536)
        except socket.timeout:
            pass
    open(out_play, "wb").write(got)


main()
