#!/usr/bin/env python3
"""Times how long the followers take to show a deploy: from the deploy's
answer to the moment the last of the given functions folders holds the new
version, over COUNT redeploys of one function. Prints one line:
"P50_MS P95_MS MAX_MS DEPLOY_P50_MS" (the last: the deploys' own time).

usage: convergence.py PORT KEY COUNT DIR...
"""

import http.client
import math
import os
import sys
import time

from store_deploy import BOUNDARY, form

SLUG = "bench-converge"
GUARD_SECONDS = 30


def holds(directory, wanted):
    try:
        with open(os.path.join(directory, SLUG, "index.ts"), "rb") as file:
            return file.read() == wanted
    except OSError:
        return False


def percentile(values, share):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def main():
    port, key, count, folders = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    headers = {"apiKey": key, "Content-Type": f"multipart/form-data; boundary={BOUNDARY}"}
    converged, deployed = [], []
    for i in range(count):
        index = f"// version {i}\nDeno.serve(() => new Response('{i}'));\n".encode()
        body = form(SLUG, [("index.ts", index), ("lib/data.ts", os.urandom(32 << 10).hex().encode())])
        connection = http.client.HTTPConnection("127.0.0.1", int(port), timeout=60)
        sent = time.perf_counter()
        connection.request(
            "POST", f"/api/edge-api/v1/projects/default/functions/deploy?slug={SLUG}", body, headers
        )
        answer = connection.getresponse()
        text = answer.read()
        answered = time.perf_counter()
        connection.close()
        if answer.status not in (200, 201):
            sys.exit(f"deploy {i}: {answer.status} {text[:200]!r}")
        waiting = list(folders)
        while waiting:
            waiting = [folder for folder in waiting if not holds(folder, index)]
            if time.perf_counter() - answered > GUARD_SECONDS:
                sys.exit(f"deploy {i}: {len(waiting)} folders still behind after {GUARD_SECONDS} s")
            if waiting:
                time.sleep(0.0005)
        converged.append((time.perf_counter() - answered) * 1000)
        deployed.append((answered - sent) * 1000)
    print(
        f"{percentile(converged, 0.5):.1f} {percentile(converged, 0.95):.1f} "
        f"{max(converged):.1f} {percentile(deployed, 0.5):.1f}"
    )


if __name__ == "__main__":
    main()
