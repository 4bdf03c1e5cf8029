#!/usr/bin/env python3
"""Start-up benchmark of the shell against a bare WebKitGTK window, run inside the test world.

For each run it serves a small start page on the platform host, starts one program, and takes
  - the time from just before the program was started to the page's `load` event (the page posts
    Date.now() to the fake platform's /_report when the event fires), and
  - the proportional set size (PSS) of the program and all its descendant processes (the web,
    network and sandbox processes) once that report has arrived.
The bare window and the shell (as started by the user, and with shared sign-in off) alternate, run
after run, with the same two webview variables, and the medians are printed. Chromium in --app mode joins as a second reference when it is installed.
Standard library only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_world import WEBVIEW_ENV, control, descendants, stop, wait_for_report  # noqa: E402

START_ADDRESS = "https://www.kovra.example/app/lorvane?standalone=1&sv=1.1.0.16"
PAGE_PATH = "/app/lorvane"
PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Panel</title>
<style>body{font:16px sans-serif;margin:2em;background:#f4f6fa;color:#223}</style></head>
<body><h1>Kovra panel</h1><p>A small start page for the start-up benchmark.</p>
<script>
addEventListener("load", () => {
  fetch("/_report", {method: "POST", headers: {"content-type": "application/json"},
                     body: JSON.stringify({bench: "load", t: Date.now()})});
});
</script></body></html>
"""
LOAD_DEADLINE_S = 30


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass  # a process that ended in between has no memory left to count
    return total


def one_run(kind, command, extra_env, log):
    control("/_control/reset", {})
    control("/_control/page", {"path": PAGE_PATH, "body": PAGE, "host": "www.kovra.example",
                               "content_type": "text/html; charset=utf-8"})
    env = dict(os.environ, **WEBVIEW_ENV, **extra_env)
    started_ms = time.time_ns() / 1e6
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True)
    tree = set()
    try:
        load_ms = wait_for_report(process, kind, "load", LOAD_DEADLINE_S)["t"]
        tree = descendants(process.pid)
        memory = pss_kib(tree) / 1024.0
        return load_ms - started_ms, memory, len(tree)
    finally:
        stop(process, tree)


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable"):
        path = shutil.which(name)
        if path:
            return path
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--log", default=os.path.join(os.environ.get("WORLD_ARTIFACTS", "."), "bench-startup.log"))
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    # The shell runs as the user starts it (shared sign-in on: with no stored record the start-up
    # sign-in only asks the Secret Service) and, to show what that costs, with shared sign-in off.
    programs = [("bare", [args.bare, START_ADDRESS], {}), ("shell", [args.shell], {}),
                ("shell-so", [args.shell], {"KOVRA_SHARED_SIGNIN": "0"})]
    chromium = find_chromium()
    if chromium:
        profile = os.path.join(os.environ.get("TMPDIR", "/tmp"), "bench-chromium-profile")
        programs.append(("chromium", [chromium, "--app=" + START_ADDRESS, "--user-data-dir=" + profile,
                                      "--no-first-run", "--no-default-browser-check"], {}))
    else:
        print("chromium: not installed, second reference skipped")

    results = {kind: {"ms": [], "mib": []} for kind, _, _ in programs}
    with open(args.log, "a") as log:
        # One unmeasured run each warms the file cache and creates the programs' data folders.
        for kind, command, extra_env in programs:
            one_run(kind, command, extra_env, log)
        for run in range(args.runs):
            # Alternate which program goes first, so neither always follows the other.
            order = programs if run % 2 == 0 else list(reversed(programs))
            for kind, command, extra_env in order:
                ms, mib, processes = one_run(kind, command, extra_env, log)
                results[kind]["ms"].append(ms)
                results[kind]["mib"].append(mib)
                print("run %2d %-9s %7.1f ms %7.1f MiB PSS (%d processes)" % (run + 1, kind, ms, mib, processes))
                sys.stdout.flush()

    print()
    print("medians over %d runs" % args.runs)
    medians = {}
    for kind, _, _ in programs:
        medians[kind] = (statistics.median(results[kind]["ms"]), statistics.median(results[kind]["mib"]))
        print("  %-9s %7.1f ms to load  %7.1f MiB PSS" % (kind, *medians[kind]))
    bare_ms, bare_mib = medians["bare"]
    shell_ms, shell_mib = medians["shell"]
    print("  shell / bare start-up: %.2fx (target <= 1.10x)" % (shell_ms / bare_ms))
    print("  shell - bare memory:   %+.1f MiB (target <= 10 MiB)" % (shell_mib - bare_mib))
    print("  shell with shared sign-in off / bare start-up: %.2fx" % (medians["shell-so"][0] / bare_ms))
    if "chromium" in medians:
        print("  shell vs chromium --app start-up: %.1f ms vs %.1f ms" % (shell_ms, medians["chromium"][0]))


if __name__ == "__main__":
    main()
