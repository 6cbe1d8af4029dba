#!/usr/bin/env python3
"""Sends one DNS query for the A records of a name over UDP.

Usage: guards_dns_query.py NAME SERVER [--port PORT] [--no-wait]

Prints the IPv4 addresses of the answer, one a line, and exits 0 when an
answer came; 1 when none came within the time limit or the server's host
refused the datagram. With --no-wait it exits 0 once the query is sent.
"""
import argparse
import random
import socket
import struct
import sys


def build_query(name, ident):
    header = struct.pack(">HHHHHH", ident, 0x0100, 1, 0, 0, 0)  # recursion desired, one question
    labels = b""
    for label in name.rstrip(".").split("."):
        data = label.encode("ascii")
        if not 0 < len(data) < 64:
            raise ValueError(f"bad label in {name!r}")
        labels += bytes([len(data)]) + data
    return header + labels + b"\0" + struct.pack(">HH", 1, 1)  # type A, class IN


def skip_name(message, offset):
    while True:
        length = message[offset]
        if length & 0xC0 == 0xC0:  # a pointer ends the name
            return offset + 2
        offset += 1 + length
        if length == 0:
            return offset


def answered_addresses(message, ident):
    ident_got, _, questions, answers, _, _ = struct.unpack_from(">HHHHHH", message)
    if ident_got != ident:
        return None
    offset = 12
    for _ in range(questions):
        offset = skip_name(message, offset) + 4
    addresses = []
    for _ in range(answers):
        offset = skip_name(message, offset)
        kind, klass, _, length = struct.unpack_from(">HHIH", message, offset)
        offset += 10
        if kind == 1 and klass == 1 and length == 4:
            addresses.append(socket.inet_ntoa(message[offset:offset + 4]))
        offset += length
    return addresses


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name")
    parser.add_argument("server")
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--no-wait", action="store_true")
    parser.add_argument("--timeout", type=float, default=5.0)
    args = parser.parse_args()

    ident = random.randrange(1, 0x10000)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.connect((args.server, args.port))
        sock.send(build_query(args.name, ident))
        if args.no_wait:
            return 0
        sock.settimeout(args.timeout)
        try:
            while True:
                addresses = answered_addresses(sock.recv(4096), ident)
                if addresses is not None:
                    break
        except (socket.timeout, ConnectionRefusedError):
            return 1
    for address in addresses:
        print(address)
    return 0


if __name__ == "__main__":
    sys.exit(main())
