#!/usr/bin/env python3
"""Deploys through zolvi-instance's API and prints the milliseconds the
deploys took, their bodies built beforehand (the instance closes every
connection after its answer, so each deploy connects anew).

usage: store_deploy.py PORT KEY large|small ROUND
  large: one function of 20 MiB (twenty 1 MiB modules and an index.ts)
  small: 200 functions of two small files each
ROUND goes into every file, so that no round redeploys bytes the store
already holds.
"""

import http.client
import os
import sys
import time

BOUNDARY = "zolvi-bench-0123456789abcdef"
MIB = 1 << 20


def form(slug, files):
    parts = [
        f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="slug"\r\n\r\n{slug}\r\n'.encode(),
        (
            f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="metadata"\r\n\r\n'
            f'{{"entrypoint_path":"index.ts","name":"{slug}","verify_jwt":true}}\r\n'
        ).encode(),
    ]
    for name, content in files:
        parts.append(
            (
                f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="file"; '
                f'filename="{name}"\r\nContent-Type: application/octet-stream\r\n\r\n'
            ).encode()
            + content
            + b"\r\n"
        )
    parts.append(f"--{BOUNDARY}--\r\n".encode())
    return b"".join(parts)


def large(token):
    # Random bytes as text: nothing the store could shrink or share.
    modules = [
        (f"lib/module-{i:02d}.ts", token + os.urandom(MIB // 4 * 3).hex().encode()[: MIB - len(token)])
        for i in range(20)
    ]
    return [("bench-large", form("bench-large", [("index.ts", b"// " + token + b"\n")] + modules))]


def small(token):
    deploys = []
    for i in range(200):
        slug = f"bench-small-{i:03d}"
        files = [
            ("index.ts", b'import { x } from "./x.ts";\nDeno.serve(() => new Response(x));\n'),
            ("x.ts", b'export const x = "' + token + b'";\n'),
        ]
        deploys.append((slug, form(slug, files)))
    return deploys


def main():
    port, key, kind, round_ = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    token = f"round {round_}".encode()
    deploys = large(token) if kind == "large" else small(token)
    connection = http.client.HTTPConnection("127.0.0.1", int(port), timeout=120)
    headers = {"apiKey": key, "Content-Type": f"multipart/form-data; boundary={BOUNDARY}"}
    start = time.perf_counter()
    for slug, body in deploys:
        connection.request(
            "POST", f"/api/edge-api/v1/projects/default/functions/deploy?slug={slug}", body, headers
        )
        answer = connection.getresponse()
        text = answer.read()
        if answer.status not in (200, 201):
            sys.exit(f"deploy of {slug}: {answer.status} {text[:200]!r}")
    print(round((time.perf_counter() - start) * 1000))


if __name__ == "__main__":
    main()
