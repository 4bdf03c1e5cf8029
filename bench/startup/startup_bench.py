#!/usr/bin/env python3
"""Start-up benchmark of the shell against a bare WebKitGTK window and Chromium --app, run inside the
test world.

For each run it serves a small start page on the platform host, starts one program, and takes
  - the time from just before the program was started to the page's `load` event (the page posts
    Date.now() to the fake platform's /_report when the event fires), and
  - the proportional set size (PSS) of the program and all its descendant processes (the web,
    network and sandbox processes) once that report has arrived.
The shell (as the user starts it: shared sign-in on, no stored record), the bare window (with the
same two webview variables) and Chromium alternate run after run, the order reversed every other
run. A series may run with every core loaded by busy loops that this program starts and ends.
Standard library only.
"""

import argparse
import math
import multiprocessing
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
# A busy loop ends by itself after this long, should this program die without ending it.
LOAD_LIMIT_S = 3600


def memory_kib(pids):
    """The PSS and the private memory (USS) of these processes together, in KiB. PSS shares each
    page among every process that maps it, machine-wide, so it moves with whatever else runs
    WebKit; the private part does not."""
    pss = private = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key == "Pss":
                        pss += int(value.split()[0])
                    elif key in ("Private_Clean", "Private_Dirty"):
                        private += int(value.split()[0])
        except OSError:
            pass  # a process that ended in between has no memory left to count
    return pss, private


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
        pss, private = memory_kib(tree)
        return load_ms - started_ms, pss / 1024.0, private / 1024.0, len(tree)
    finally:
        stop(process, tree)


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome", "google-chrome-stable"):
        path = shutil.which(name)
        if path:
            return path
    return None


def trust_world_ca(ca_path):
    """Adds the world's CA to the NSS database in the world's home, which Chromium reads for trust.
    Chromium never reads the system bundle that the world bind-mounts."""
    nssdb = os.path.join(os.environ["HOME"], ".pki", "nssdb")
    os.makedirs(nssdb, mode=0o700, exist_ok=True)
    if not os.path.exists(os.path.join(nssdb, "cert9.db")):
        subprocess.run(["certutil", "-d", "sql:" + nssdb, "-N", "--empty-password"], check=True)
    subprocess.run(["certutil", "-d", "sql:" + nssdb, "-A", "-t", "C,,", "-n", "world-ca", "-i", ca_path],
                   check=True)


def busy(limit_s):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        pass


class CoreLoad:
    """One busy loop per core for as long as the `with` block lasts."""

    def __enter__(self):
        self.workers = [multiprocessing.Process(target=busy, args=(LOAD_LIMIT_S,), daemon=True)
                        for _ in range(os.cpu_count() or 1)]
        for worker in self.workers:
            worker.start()
        time.sleep(0.5)
        return self

    def __exit__(self, *exc):
        for worker in self.workers:
            worker.terminate()
        for worker in self.workers:
            worker.join()


def p90(values):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(0.9 * len(ordered)) - 1)]


def run_series(name, programs, runs, log):
    results = {kind: {"ms": [], "mib": [], "uss": []} for kind, _, _ in programs}
    print("== series: %s, %d runs" % (name, runs))
    # One unmeasured run each warms the file cache and creates the programs' data folders.
    for kind, command, extra_env in programs:
        one_run(kind, command, extra_env, log)
    for run in range(runs):
        # Alternate which program goes first, so none always follows another.
        order = programs if run % 2 == 0 else list(reversed(programs))
        for kind, command, extra_env in order:
            ms, mib, uss, processes = one_run(kind, command, extra_env, log)
            results[kind]["ms"].append(ms)
            results[kind]["mib"].append(mib)
            results[kind]["uss"].append(uss)
            print("run %2d %-9s %7.1f ms %7.1f MiB PSS %7.1f MiB private (%d processes)"
                  % (run + 1, kind, ms, mib, uss, processes))
            sys.stdout.flush()
    return results


def verdict(ok):
    return "met" if ok else "NOT MET"


def report(name, results):
    print()
    print("-- %s: %d runs" % (name, len(results["shell"]["ms"])))
    print("  %-9s %9s %9s %9s %11s %11s" % ("", "median", "p90", "worst", "PSS median", "private"))
    summary = {}
    for kind, values in results.items():
        ms = values["ms"]
        summary[kind] = (statistics.median(ms), p90(ms), max(ms), statistics.median(values["mib"]),
                         statistics.median(values["uss"]))
        print("  %-9s %6.1f ms %6.1f ms %6.1f ms %7.1f MiB %7.1f MiB" % (kind, *summary[kind]))
    shell, bare = summary["shell"], summary["bare"]
    print("  shell / bare median:       %.3fx (target <= 1.0x: %s)" % (shell[0] / bare[0], verdict(shell[0] <= bare[0])))
    if "chromium" in summary:
        chromium = summary["chromium"]
        print("  shell / chromium median:   %.3fx (target <= 0.95x: %s)"
              % (shell[0] / chromium[0], verdict(shell[0] <= 0.95 * chromium[0])))
    print("  shell worst vs bare worst: %.1f ms vs %.1f ms (target: no shell run slower: %s)"
          % (shell[2], bare[2], verdict(shell[2] <= bare[2])))
    # The shell and the bare window always run next to each other, so each run's pair saw the same
    # machine; the median of the pairs' differences is the steadier figure.
    paired = statistics.median(s - b for s, b in zip(results["shell"]["mib"], results["bare"]["mib"]))
    paired_private = statistics.median(s - b for s, b in zip(results["shell"]["uss"], results["bare"]["uss"]))
    print("  shell - bare PSS:          %+.1f MiB, run by run (medians %+.1f) (target <= +3 MiB: %s)"
          % (paired, shell[3] - bare[3], verdict(paired <= 3.0)))
    print("  shell - bare private:      %+.1f MiB, run by run" % paired_private)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--series", choices=("quiet", "loaded", "both"), default="both",
                        help="quiet: the machine as it is; loaded: every core busy; both: one after the other")
    parser.add_argument("--ca", help="the world's CA certificate, for Chromium's trust store")
    parser.add_argument("--as-root", action="store_true", help="the bench runs as root: Chromium needs --no-sandbox")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--log", default=os.path.join(os.environ.get("WORLD_ARTIFACTS", "."), "bench-startup.log"))
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    programs = [("bare", [args.bare, START_ADDRESS], {}), ("shell", [args.shell], {})]
    chromium = None if args.no_chromium else find_chromium()
    if chromium:
        if not args.ca:
            parser.error("--ca is needed for Chromium to trust the world's platform")
        trust_world_ca(args.ca)
        profile = os.path.join(os.environ.get("TMPDIR", "/tmp"), "bench-chromium-profile")
        command = [chromium, "--app=" + START_ADDRESS, "--user-data-dir=" + profile,
                   "--no-first-run", "--no-default-browser-check"]
        if args.as_root:
            command.append("--no-sandbox")
        programs.append(("chromium", command, {}))
    else:
        print("chromium: not used, the second reference is skipped")

    print("machine: %d cores, load average %s" % (os.cpu_count() or 0, " ".join("%.2f" % v for v in os.getloadavg())))
    series = ["quiet", "loaded"] if args.series == "both" else [args.series]
    all_results = {}
    with open(args.log, "a") as log:
        for name in series:
            if name == "loaded":
                with CoreLoad():
                    all_results[name] = run_series("every core loaded", programs, args.runs, log)
            else:
                all_results[name] = run_series("quiet", programs, args.runs, log)
            print("load average after the series: %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    for name in series:
        report(name, all_results[name])


if __name__ == "__main__":
    main()
