#!/usr/bin/env python3
# Sends frames of an experimental EtherType (0x88b5) out of a link, one
# every 10 ms: INTERFACE BYTES (e.g. "peer0 1000" is about 100 kB/s).
# The benchmarks run it inside network namespaces of their own.
import socket
import sys
import time

interface, payload = sys.argv[1], int(sys.argv[2])
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((interface, 0))
frame = b"\xff" * 6 + b"\x02\x00\x00\x00\x00\x01" + b"\x88\xb5" + bytes(payload)
while True:
    s.send(frame)
    time.sleep(0.01)
