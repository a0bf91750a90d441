#!/usr/bin/python3
"""Small loopback servers for the probe cases that no real server plays.

Usage: scripted_servers.py PORTS_ENV PID_FILE
Reads the ports from PORTS_ENV, listens on 127.0.0.1 (and holds the closed
port bound without listening), writes its pid into
PID_FILE once every port listens, and runs until SIGTERM.
"""
import asyncio
import os
import signal
import socket
import struct
import sys

HOST = "127.0.0.1"

# The TNS version request the Oracle probe must send, built here from its
# field layout so that the probe's copy is checked byte for byte.
def expected_tns_version_request():
    connect_data = b"(CONNECT_DATA=(COMMAND=VERSION))"
    header = struct.pack(">HHBBH", 90, 0, 1, 0, 0)
    body = struct.pack(">HHHHHHHHHH", 310, 300, 0, 2048, 32767, 0x7F08, 0, 1,
                       len(connect_data), 58)
    extra = bytearray(30)
    extra[44 - 28] = 0x34
    extra[45 - 28] = 0xE6
    extra[49 - 28] = 0x01
    packet = header + body + bytes(extra) + connect_data
    assert len(packet) == 90
    return packet


def tns_refuse(text):
    data = text.encode()
    return struct.pack(">HHBBHHH", 12 + len(data), 0, 4, 0, 0, 0x0101,
                       len(data)) + data


async def read_some(reader, timeout=5.0):
    try:
        return await asyncio.wait_for(reader.read(65536), timeout)
    except (asyncio.TimeoutError, ConnectionError):
        return b""


async def hold_open(reader):
    # Keep the connection until the client goes away.
    try:
        while await reader.read(65536):
            pass
    except ConnectionError:
        pass


async def tns_listener(reader, writer):
    want = expected_tns_version_request()
    got = b""
    try:
        got = await asyncio.wait_for(reader.readexactly(len(want)), 5.0)
    except (asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError):
        pass
    if got == want:
        writer.write(tns_refuse(
            "(DESCRIPTION=(TMP=)(VSNNUM=318767104)(ERR=0)(ALIAS=LISTENER))"
            "TNSLSNR for Linux: Version 19.0.0.0.0 - Production"))
    else:
        writer.write(tns_refuse("(DESCRIPTION=(ERR=1153)(ERROR_STACK=(ERROR=(CODE=1153))))"))
    await writer.drain()
    await hold_open(reader)


async def silent(reader, writer):
    await hold_open(reader)


async def late_greeting(reader, writer):
    # Greets only after a client's settle wait of about one second.
    await asyncio.sleep(1.5)
    writer.write(b"220 late.test ESMTP ready\r\n")
    await writer.drain()
    await hold_open(reader)


async def closes_at_once(reader, writer):
    writer.close()


async def resets_at_once(reader, writer):
    sock = writer.get_extra_info("socket")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    writer.transport.abort()


async def plain_on_tls(reader, writer):
    # A plain-text web server on the port where TLS is expected.
    await read_some(reader)
    writer.write(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
    await writer.drain()
    writer.close()


def answer_after_request(reply):
    async def handler(reader, writer):
        await read_some(reader)
        writer.write(reply)
        await writer.drain()
        await hold_open(reader)
    return handler


async def read_dns_query(reader):
    try:
        size = struct.unpack(">H", await asyncio.wait_for(reader.readexactly(2), 5.0))[0]
        return await asyncio.wait_for(reader.readexactly(size), 5.0)
    except (asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError):
        return b""


async def dns_wrong_id(reader, writer):
    query = await read_dns_query(reader)
    if len(query) >= 12:
        qid = (struct.unpack(">H", query[:2])[0] + 1) & 0xFFFF
        flags = 0x8000 | 5  # a response, REFUSED
        reply = struct.pack(">HH", qid, flags) + query[4:]
        writer.write(struct.pack(">H", len(reply)) + reply)
        await writer.drain()
    await hold_open(reader)


async def dns_truncated(reader, writer):
    query = await read_dns_query(reader)
    if len(query) >= 12:
        reply = query[:2] + struct.pack(">H", 0x8000) + query[4:12]
        writer.write(struct.pack(">H", len(reply) + 20) + reply)  # promises more than it sends
        await writer.drain()
    await hold_open(reader)


def load_ports(path):
    ports = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#") and "=" in line:
                key, value = line.split("=", 1)
                ports[key] = value
    return ports


async def main():
    ports = load_ports(sys.argv[1])
    handlers = {
        "ORVANE_PORT_TNS": tns_listener,
        "ORVANE_PORT_SILENT": silent,
        "ORVANE_PORT_LATE_GREETING": late_greeting,
        "ORVANE_PORT_CLOSES": closes_at_once,
        "ORVANE_PORT_RESETS": resets_at_once,
        "ORVANE_PORT_PLAIN_ON_TLS": plain_on_tls,
        "ORVANE_PORT_HTTP_SHORT": answer_after_request(b"HTTP/1.0\r\n"),
        "ORVANE_PORT_HTTP_NOT_DIGITS": answer_after_request(b"HTTP/1.1 2x0 Odd\r\n\r\n"),
        "ORVANE_PORT_DNS_WRONG_ID": dns_wrong_id,
        "ORVANE_PORT_DNS_TRUNCATED": dns_truncated,
    }
    # The port the tests treat as closed: bound here without listening, so
    # connections to it are refused and no other program can listen on it.
    closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        closed.bind((HOST, int(ports["ORVANE_PORT_CLOSED"])))
    except OSError as e:
        sys.exit(f"cannot hold the closed port {ports['ORVANE_PORT_CLOSED']}: {e}")
    servers = []
    for key, handler in handlers.items():
        servers.append(await asyncio.start_server(handler, HOST, int(ports[key]),
                                                  reuse_address=True))
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(f"{os.getpid()}\n")
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    await stop.wait()
    for server in servers:
        server.close()
    closed.close()


if __name__ == "__main__":
    asyncio.run(main())
