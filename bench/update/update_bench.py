#!/usr/bin/env python3
"""Self-update benchmark, run inside the test world (bench/update/run.sh).

A page on the platform host feeds an installer of 256 x 1 MiB to the program in base64 chunks, one
after another, each awaiting the answer of the one before:
  - shell: the real shell, its page calling kovra_update_begin and kovra_update_chunk through the
    page API and listening to "kovra://update-progress"; no install;
  - floor: update_floor, a bare WebKitGTK window whose page posts the same chunks to a bare
    reply-capable script-message handler that decodes them with a plain base64 decoder and
    appends them to a file, in one process.
Both use the same page, the same window size and the same two webview variables. The page clocks
the feed (performance.now) from the first call to the last answer (for the shell, and the last
progress event); the driver then checks the written file block by block against the digests the
page reported, removes it and ends the program. The two sides alternate run after run, and the
medians are compared with the target (shell within 1.1x of the floor).
Standard library only.
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_world import WEBVIEW_ENV, control, stop, wait_for_report  # noqa: E402

HOST = "www.kovra.example"
PAGE_PATH = "/app/bench-update"
MiB = 1 << 20
TARGET = 1.1


def check_file(path, result):
    """The file holds the chunks the page sent, in order; gives the problem, or None."""
    digests = result["digests"]
    try:
        size = os.path.getsize(path)
    except OSError as error:
        return "cannot read %s: %s" % (path, error)
    if size != result["chunks"] * MiB or result["received"] != size:
        return "%s has %d bytes, the program answered %s, expected %d" % (path, size, result["received"],
                                                                          result["chunks"] * MiB)
    with open(path, "rb") as f:
        for i in range(result["chunks"]):
            if hashlib.sha256(f.read(MiB)).hexdigest() != digests[i % len(digests)]:
                return "%s: MiB %d differs from the chunk sent" % (path, i)
    return None


def one_run(side, args, chunks, log):
    work = tempfile.mkdtemp(prefix="bench-update-")
    try:
        control("/_control/reset", {})
        with open(args.page) as f:
            control("/_control/page", {"path": PAGE_PATH, "body": f.read(), "host": HOST,
                                       "content_type": "text/html; charset=utf-8"})
        address = "https://%s%s?side=%s&chunks=%d" % (HOST, PAGE_PATH, side, chunks)
        env = dict(os.environ, **WEBVIEW_ENV)
        if side == "shell":
            env.update({"TMPDIR": work, "KOVRA_SHARED_SIGNIN": "0"})
            command = [args.shell, address]
            expected_path = os.path.join(work, "kovra-update", "bench-installer.deb")
        else:
            expected_path = os.path.join(work, "bench-installer.deb")
            command = [args.floor, address, expected_path]
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
        try:
            result = wait_for_report(process, side, "update", args.deadline, pause_s=0.05)
        finally:
            stop(process)
        if "error" in result:
            raise RuntimeError("%s: the page failed: %s" % (side, result["error"]))
        if result["path"] != expected_path:
            raise RuntimeError("%s wrote %s, expected %s" % (side, result["path"], expected_path))
        if side == "shell":
            last = result["last_event"] or {}
            if result["events"] != chunks or last.get("received") != chunks * MiB or last.get("percent") != 100:
                raise RuntimeError("shell: %d progress events, the last %s" % (result["events"], last))
        problem = check_file(expected_path, result)
        if problem:
            raise RuntimeError("%s: %s" % (side, problem))
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--page", default=os.path.join(here, "bench_page.html"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--chunks", type=int, default=256, help="MiB in the installer")
    parser.add_argument("--deadline", type=int, default=300, help="seconds for one run")
    parser.add_argument("--log", default=os.path.join(os.environ.get("WORLD_ARTIFACTS", "."), "bench-update.log"))
    args = parser.parse_args()
    if args.runs < 1 or args.chunks < 1:
        parser.error("--runs and --chunks must be at least 1")

    sides = ["floor", "shell"]
    results = {side: [] for side in sides}
    with open(args.log, "a") as log:
        # One short unmeasured run each warms the file cache and the programs' data folders.
        for side in sides:
            one_run(side, args, min(args.chunks, 16), log)
        for run in range(args.runs):
            # Alternate which side goes first, so neither always follows the other.
            for side in (sides if run % 2 == 0 else list(reversed(sides))):
                r = one_run(side, args, args.chunks, log)
                results[side].append(r)
                print("run %d %-5s %8.1f ms  %7.1f MiB/s   per chunk: median %6.2f ms, p99 %6.2f ms"
                      % (run + 1, side, r["ms"], args.chunks / (r["ms"] / 1000.0), r["median_ms"], r["p99_ms"]))
                sys.stdout.flush()

    medians = {side: statistics.median(r["ms"] for r in results[side]) for side in sides}
    chunk_medians = {side: statistics.median(r["median_ms"] for r in results[side]) for side in sides}
    ratio = medians["shell"] / medians["floor"]
    print()
    print("%d MiB in 1 MiB base64 chunks, medians over %d runs" % (args.chunks, args.runs))
    for side in sides:
        print("  %-5s %8.1f ms end to end  %7.1f MiB/s  (%.2f ms per chunk)"
              % (side, medians[side], args.chunks / (medians[side] / 1000.0), chunk_medians[side]))
    print("  shell / floor: %.2fx (target <= %.2fx: %s)" % (ratio, TARGET, "met" if ratio <= TARGET else "MISSED"))
    print("BENCH " + json.dumps({"chunks": args.chunks, "runs": args.runs,
                                 "floor_ms": medians["floor"], "shell_ms": medians["shell"],
                                 "floor_chunk_ms": chunk_medians["floor"], "shell_chunk_ms": chunk_medians["shell"],
                                 "ratio": ratio}, separators=(",", ":")))


if __name__ == "__main__":
    main()
