#!/usr/bin/env python3
"""One attacker from 127.0.0.9 beside the rooms of tools/bench-relay.sh, for
a few seconds: what the relay's limits are there against, one at a time.

    relay-attack.py WHAT FRONT_PORT RELAY_PORT SECONDS

WHAT: descriptors (bare TCP connections held open, new ones as fast as the
relay closes them), guesses (wrong codes through the proxy, flat out),
pings (a WebSocket sending pings flat out, again when closed), slow (a room
of its own whose guest reads nothing while its host sends one-byte
messages). Loopback only; it stops by itself.
"""
import base64
import os
import socket
import sys
import time

SOURCE = "127.0.0.9"


def connect(port):
    s = socket.socket()
    s.bind((SOURCE, 0))
    s.connect(("127.0.0.1", port))
    return s


def websocket(port, path="/relay", receive_buffer=0):
    s = socket.socket()
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    s.bind((SOURCE, 0))
    s.connect(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, key)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        got = s.recv(4096)
        if not got:
            raise ConnectionError("closed in the handshake")
        head += got
    return s, head.split(b"\r\n\r\n", 1)[1]


def frame(opcode, payload):
    mask = b"\x11\x22\x33\x44"
    return bytes([0x80 | opcode, 0x80 | len(payload)]) + mask + bytes(
        b ^ mask[i % 4] for i, b in enumerate(payload))


def descriptors(front, relay, until):
    held = []
    while time.time() < until:
        try:
            held.append(connect(relay))
        except OSError:
            time.sleep(0.001)
        if len(held) > 2000:
            for s in held[:1000]:
                s.close()
            held = held[1000:]


def guesses(front, relay, until):
    join = frame(2, bytes([2, 1, 0]) + b"ZZZZZZZZ")
    while time.time() < until:
        try:
            s, _ = websocket(front, "/relay?room=ZZZZZZZZ")
            s.sendall(join)
            s.recv(100)
            s.close()
        except OSError:
            time.sleep(0.001)


def pings(front, relay, until):
    burst = frame(9, b"") * 10000
    while time.time() < until:
        try:
            s, _ = websocket(relay)
            s.setblocking(False)
            while time.time() < until:
                try:
                    s.send(burst)
                except BlockingIOError:
                    time.sleep(0.0005)
                try:
                    if s.recv(65536) == b"":
                        break
                except BlockingIOError:
                    pass
            s.close()
        except OSError:
            time.sleep(0.01)


def slow(front, relay, until):
    while time.time() < until:
        try:
            host, rest = websocket(relay)
            host.sendall(frame(2, bytes([1, 1, 0, 0])))
            answer = rest
            while len(answer) < 13:
                answer += host.recv(100)
            code = answer[3:11]
            guest, _ = websocket(relay, receive_buffer=4096)
            guest.sendall(frame(2, bytes([2, 1, 0]) + code))
            host.setblocking(False)
            burst = frame(2, bytes([0x20])) * 10000
            while time.time() < until:
                try:
                    host.send(burst)
                except BlockingIOError:
                    time.sleep(0.0005)
                except OSError:
                    break
                try:
                    if b"\x83" in host.recv(65536):
                        break  # the guest was dropped: again
                except BlockingIOError:
                    pass
            host.close()
            guest.close()
        except OSError:
            time.sleep(0.01)


def main():
    what, front, relay, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    attacks = {"descriptors": descriptors, "guesses": guesses, "pings": pings, "slow": slow}
    if what not in attacks:
        sys.exit("relay-attack.py: WHAT is one of " + ", ".join(attacks))
    attacks[what](front, relay, time.time() + seconds)


if __name__ == "__main__":
    main()
