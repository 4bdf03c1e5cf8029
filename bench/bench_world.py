"""What the benchmark drivers share inside the test world: the fake platform's control interface,
the webview variables the shell sets, and the process tree of a started program.
Standard library only.
"""

import json
import os
import signal
import subprocess
import time
import urllib.request

# The two webview variables the shell sets for itself; a bare window gets them too, so both render alike.
WEBVIEW_ENV = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


def control(path, body=None, timeout=10):
    """One request to the fake platform's control interface: GET without a body, else POST of JSON."""
    base = os.environ["FAKE_PLATFORM_CONTROL"]
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method="GET" if body is None else "POST",
                                     headers={"content-type": "application/json"})
    with urllib.request.urlopen(request, timeout=timeout) as reply:
        text = reply.read()
    return json.loads(text) if text else None


def descendants(root):
    """`root` and every process below it, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold blanks and parentheses; the fields after it are fixed.
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    tree, grew = {root}, True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grew = True
    return tree


def stop(process, tree=frozenset()):
    """Ends the program and everything it started (what is below it now, and `tree`), and reaps it."""
    if process.poll() is None:
        tree = set(tree) | descendants(process.pid)
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    deadline = time.monotonic() + 5
    for pid in set(tree) - {process.pid}:
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def wait_for_report(process, who, bench, deadline_s, pause_s=0.01):
    """The report the page posted to /_report with this `bench` value; raises when `process` ends or
    `deadline_s` passes first."""
    deadline = time.monotonic() + deadline_s
    while True:
        if time.monotonic() > deadline:
            raise RuntimeError("%s: no %s report within %d s" % (who, bench, deadline_s))
        if process.poll() is not None:
            raise RuntimeError("%s ended with status %d before it reported" % (who, process.returncode))
        found = None
        for report in control("/_control/reports") or []:
            if isinstance(report, dict) and report.get("bench") == bench:
                found = report
        if found is not None:
            return found
        time.sleep(pause_s)
