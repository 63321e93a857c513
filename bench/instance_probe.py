"""Hostile clients for bench/instance_memory.sh: each probe sends what the
instance must not let grow its memory, then waits for the answers (or for the
instance to close the connection) and exits.

    python3 bench/instance_probe.py PORT KEY PROBE

PROBE is one of keyless, framing, nested, deploy."""

import socket
import sys
import time

MIB = 1 << 20
SECRETS = "/api/edge-api/v1/projects/default/secrets"
DEPLOY = "/api/edge-api/v1/projects/default/functions/deploy?slug=big"
BOUNDARY = "benchboundary0123456789"


def connect(port):
    connection = socket.create_connection(("127.0.0.1", port))
    connection.settimeout(60)
    return connection


def head(method, target, fields):
    lines = [f"{method} {target} HTTP/1.1", "Host: bench"] + fields
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def send_all(connection, data):
    """False once the instance no longer takes bytes."""
    try:
        connection.sendall(data)
        return True
    except OSError:
        return False


def answer_status(connection):
    received = b""
    try:
        while piece := connection.recv(65536):
            received += piece
    except OSError:
        pass
    return received.split(b"\r\n", 1)[0].decode(errors="replace") or "(no answer)"


def keyless(port, key):
    """Three bodies of 96 MiB without a key, each one byte short, held open."""
    size = 96 * MIB
    block = b"x" * MIB
    connections = []
    for _ in range(3):
        connection = connect(port)
        connection.settimeout(5)
        send_all(connection, head("POST", SECRETS, [f"Content-Length: {size}"]))
        sent = 0
        while sent < size - 1:
            piece = block[: min(len(block), size - 1 - sent)]
            if not send_all(connection, piece):
                break
            sent += len(piece)
        print(f"keyless: sent {sent // MIB} MiB of {size // MIB} MiB", file=sys.stderr)
        connections.append(connection)
    time.sleep(2)
    for connection in connections:
        connection.close()


def framing(port, key):
    """About 200 MiB of chunk sizes and extensions around 200 KB of data."""
    chunk = b"1;" + b"e" * 1020 + b"\r\nx\r\n"
    block = chunk * 1024
    connection = connect(port)
    send_all(connection, head("POST", SECRETS, [f"apiKey: {key}", "Transfer-Encoding: chunked"]))
    for _ in range(200):
        if not send_all(connection, block):
            break
    send_all(connection, b"0\r\n\r\n")
    print("framing:", answer_status(connection), file=sys.stderr)


def nested(port, key):
    """An 8 MiB secrets body of nested arrays."""
    body = b"[" * (4 * MIB) + b"]" * (4 * MIB)
    connection = connect(port)
    send_all(connection, head("POST", SECRETS, [f"apiKey: {key}", f"Content-Length: {len(body)}",
                                                "Content-Type: application/json"]))
    send_all(connection, body)
    print("nested:", answer_status(connection), file=sys.stderr)


def deploy(port, key):
    """A deploy of one 64 MiB file."""
    delimiter = f"--{BOUNDARY}\r\n".encode()
    metadata = b'{"entrypoint_path":"index.ts","name":"big"}'
    body = (delimiter + b'Content-Disposition: form-data; name="slug"\r\n\r\nbig\r\n' + delimiter +
            b'Content-Disposition: form-data; name="metadata"\r\n\r\n' + metadata + b"\r\n" +
            delimiter + b'Content-Disposition: form-data; name="index.ts"; filename="index.ts"\r\n'
            b"Content-Type: application/octet-stream\r\n\r\n" + b"/" * (64 * MIB) +
            f"\r\n--{BOUNDARY}--\r\n".encode())
    connection = connect(port)
    send_all(connection, head("POST", DEPLOY, [
        f"apiKey: {key}", f"Content-Length: {len(body)}",
        f"Content-Type: multipart/form-data; boundary={BOUNDARY}"]))
    send_all(connection, body)
    print("deploy:", answer_status(connection), file=sys.stderr)


if __name__ == "__main__":
    probes = {"keyless": keyless, "framing": framing, "nested": nested, "deploy": deploy}
    probes[sys.argv[3]](int(sys.argv[1]), sys.argv[2])
