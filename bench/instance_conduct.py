"""Clients of bench/instance_conduct.sh, the instance's conduct on a network
it does not trust. Each probe prints one figure on standard output.

    python3 bench/instance_conduct.py PROBE PORT KEY [PID]

PROBE is one of:
  behind-keyless    the longest of 5 keyed list requests, in ms, while
                    1,200 half-sent heads without a key, from four loopback
                    addresses, are pending
  guessing          wrong keys answered per second to 8 threads guessing for 3 s
  unread-downloads  the resident memory in MiB (VmRSS of PID) while twelve
                    clients of a 40 MiB bundle download read none of it
  discard           not a probe: a server on PORT that reads every request's
                    body, drops it and answers 200, for curl's baseline"""

import os
import resource
import socket
import sys
import threading
import time

MIB = 1 << 20
FUNCTIONS = "/api/edge-api/v1/projects/default/functions"
BOUNDARY = "benchboundary0123456789"


def head(method, target, fields):
    lines = [f"{method} {target} HTTP/1.1", "Host: bench"] + fields
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def connect(port, source="127.0.0.1"):
    connection = socket.create_connection(("127.0.0.1", port), timeout=60,
                                          source_address=(source, 0))
    return connection


def exchange(port, data, source="127.0.0.1"):
    connection = connect(port, source)
    connection.sendall(data)
    received = b""
    try:
        while piece := connection.recv(65536):
            received += piece
    except OSError:
        pass
    connection.close()
    return received


def raise_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def behind_keyless(port, key):
    raise_file_limit()
    pending = []
    for i in range(1200):
        connection = connect(port, f"127.0.0.{1 + i % 4}")
        connection.sendall(b"G")
        pending.append(connection)
    time.sleep(0.5)  # the instance takes them in
    request = head("GET", FUNCTIONS, [f"apiKey: {key}"])
    times = []
    for _ in range(5):
        started = time.monotonic()
        answer = exchange(port, request)
        times.append((time.monotonic() - started) * 1000)
        if not answer.startswith(b"HTTP/1.1 200"):
            print("behind-keyless:", answer[:40], file=sys.stderr)
    print(f"{max(times):.1f}")


def guessing(port, key):
    answered = [0] * 8
    stop = time.monotonic() + 3

    def guess(index):
        while time.monotonic() < stop:
            wrong = head("GET", FUNCTIONS, [f"apiKey: guess-{index}-{answered[index]}"])
            if exchange(port, wrong).startswith(b"HTTP/1.1 401"):
                answered[index] += 1

    threads = [threading.Thread(target=guess, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(f"{sum(answered) / 3:.0f}")


def form(slug, files):
    delimiter = f"--{BOUNDARY}\r\n".encode()
    metadata = f'{{"entrypoint_path":"index.ts","name":"{slug}"}}'.encode()
    body = (delimiter + b'Content-Disposition: form-data; name="slug"\r\n\r\n' + slug.encode() +
            b"\r\n" + delimiter + b'Content-Disposition: form-data; name="metadata"\r\n\r\n' +
            metadata + b"\r\n")
    for name, content in files:
        body += (delimiter + f'Content-Disposition: form-data; name="{name}"; '
                 f'filename="{name}"\r\nContent-Type: application/octet-stream\r\n\r\n'.encode() +
                 content + b"\r\n")
    return body + f"--{BOUNDARY}--\r\n".encode()


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def unread_downloads(port, key, pid):
    body = form("big", [("index.ts", os.urandom(40 * MIB))])
    answer = exchange(port, head("POST", FUNCTIONS + "/deploy?slug=big", [
        f"apiKey: {key}", f"Content-Length: {len(body)}",
        f"Content-Type: multipart/form-data; boundary={BOUNDARY}"]) + body)
    if not answer.startswith(b"HTTP/1.1 201"):
        print("unread-downloads: deploy", answer[:60], file=sys.stderr)
    clients = []
    for _ in range(12):
        connection = connect(port)
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        connection.sendall(head("GET", FUNCTIONS + "/big/body", [f"apiKey: {key}"]))
        clients.append(connection)
    highest = 0.0
    for _ in range(30):
        time.sleep(0.1)
        highest = max(highest, rss_mib(pid))
    print(f"{highest:.1f}")


def discard(port, _key):
    listening = socket.create_server(("127.0.0.1", port))
    print(listening.getsockname()[1], flush=True)
    buffer = bytearray(MIB)
    while True:
        connection, _ = listening.accept()
        received = b""
        while b"\r\n\r\n" not in received:
            received += connection.recv(65536)
        head_end = received.index(b"\r\n\r\n") + 4
        length = 0
        for line in received[:head_end].split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        left = length - (len(received) - head_end)
        while left > 0:
            got = connection.recv_into(buffer)
            if got == 0:
                break
            left -= got
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        connection.close()


if __name__ == "__main__":
    probe, port, key = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if probe == "unread-downloads":
        unread_downloads(port, key, int(sys.argv[4]))
    else:
        {"behind-keyless": behind_keyless, "guessing": guessing, "discard": discard}[probe](port, key)
