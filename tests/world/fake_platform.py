#!/usr/bin/env python3
"""The fake platform of the test world: HTTPS on 443 and HTTP on 80 of every host address, and a
control interface on 127.0.0.1:8999 through which tests script replies and read what arrived.

Standard library only. Every listening socket gets its own thread, and every connection its own
thread, so a slow (delayed) reply never holds up another request. The control interface and the
built-in behaviour are described in tests/world/README.md; keep the two in step.
"""

import argparse
import base64
import json
import mimetypes
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import traceback
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG = None
LOG_LOCK = threading.Lock()


def log(message):
    with LOG_LOCK:
        LOG.write("%s %s\n" % (time.strftime("%H:%M:%S"), message))
        LOG.flush()


class State:
    """Everything the control interface changes or reads; one lock guards it all."""

    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            # Scripted replies in the order they were scripted. Each is a dict with the request's
            # keys and "remaining" (None: never runs out).
            self.replies = []
            # (host or None, path) -> page dict
            self.pages = {}
            self.requests = []
            self.reports = []

    def script_reply(self, reply):
        with self.lock:
            if reply["remaining"] is None:
                # A standing reply replaces the earlier standing reply of the same key, so a test can
                # change its mind mid-way; limited replies stay queued in front of it.
                self.replies = [r for r in self.replies
                                if not (r["remaining"] is None and r["key"] == reply["key"])]
            self.replies.append(reply)

    def take_reply(self, method, path, host):
        """Returns the scripted reply for this request, or None. Replies for the request's own host
        come before replies for every host; within each, limited replies (with "times") are used
        first in the order scripted, then the standing reply."""
        with self.lock:
            for wanted_host in (host, None):
                matching = [r for r in self.replies
                            if r["key"] == (method, path, wanted_host)]
                for r in matching:
                    if r["remaining"] is not None and r["remaining"] > 0:
                        r["remaining"] -= 1
                        if r["remaining"] == 0:
                            self.replies.remove(r)
                        return r
                for r in reversed(matching):
                    if r["remaining"] is None:
                        return r
            return None

    def page(self, path, host):
        with self.lock:
            return self.pages.get((host, path)) or self.pages.get((None, path))


STATE = State()
PAGES_DIR = None


def read_body(handler):
    """Reads the request body whether sent with Content-Length or chunked; returns bytes."""
    if "chunked" in handler.headers.get("Transfer-Encoding", "").lower():
        chunks = []
        while True:
            line = handler.rfile.readline(65537)
            if not line:
                raise ConnectionError("connection closed inside a chunked body")
            size = int(line.split(b";", 1)[0].strip() or b"0", 16)
            if size == 0:
                # Trailer lines end with an empty line.
                while handler.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                    pass
                break
            chunks.append(handler.rfile.read(size))
            handler.rfile.readline(3)
        return b"".join(chunks)
    length = int(handler.headers.get("Content-Length") or 0)
    return handler.rfile.read(length) if length > 0 else b""


def encode_body(body):
    """A reply body from the control interface: text as UTF-8, any other JSON value as JSON."""
    if body is None:
        return b"", None
    if isinstance(body, str):
        return body.encode("utf-8"), "text/plain; charset=utf-8"
    return json.dumps(body).encode("utf-8"), "application/json"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakePlatform/1"

    def log_message(self, fmt, *args):
        log("%s %s" % (self.server.label, fmt % args))

    def send(self, status, body=b"", content_type=None, headers=None, body_delay_ms=0):
        headers = dict(headers or {})
        lower = {k.lower() for k in headers}
        self.send_response(status)
        if content_type and "content-type" not in lower:
            self.send_header("Content-Type", content_type)
        for name, value in headers.items():
            self.send_header(name, str(value))
        no_body = status in (204, 304) or 100 <= status < 200
        if "content-length" not in lower and not no_body:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and not no_body:
            if body_delay_ms and body:
                # The headers and the first byte now, the rest of the body later.
                self.wfile.write(body[:1])
                self.wfile.flush()
                time.sleep(body_delay_ms / 1000.0)
                body = body[1:]
            self.wfile.write(body)

    def handle_one(self):
        try:
            body = read_body(self)
        except (ValueError, ConnectionError) as error:
            log("%s bad body: %s" % (self.server.label, error))
            self.close_connection = True
            return
        if self.server.control:
            self.handle_control(body)
        else:
            self.handle_platform(body)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = handle_one

    # ---- the platform on 80 and 443 ---------------------------------------------------------

    def request_host(self):
        host = self.headers.get("Host") or self.server.host_name
        if host.startswith("["):
            return host.split("]")[0] + "]"
        return host.rsplit(":", 1)[0] if ":" in host else host

    def handle_platform(self, body):
        split = urllib.parse.urlsplit(self.path)
        path, query = split.path or "/", split.query
        host = self.request_host()
        record = {
            "host": host,
            "scheme": self.server.scheme,
            "method": self.command,
            "path": path,
            "query": query,
            "headers": {},
            "body": body.decode("utf-8", errors="replace"),
        }
        for name, value in self.headers.items():
            name = name.lower()
            if name in record["headers"]:
                record["headers"][name] += ", " + value
            else:
                record["headers"][name] = value
        with STATE.lock:
            STATE.requests.append(record)

        reply = STATE.take_reply(self.command, path, host)
        if reply is not None:
            if reply["delay_ms"]:
                time.sleep(reply["delay_ms"] / 1000.0)
            if reply["drop"]:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            data, content_type = encode_body(reply["body"])
            self.send(reply["status"], data, content_type, reply["headers"], reply["body_delay_ms"])
            return

        if path == "/_report":
            cors = {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*",
                    "Access-Control-Allow-Methods": "POST"}
            if self.command == "OPTIONS":
                self.send(204, headers=cors)
                return
            if self.command == "POST":
                text = body.decode("utf-8", errors="replace")
                try:
                    value = json.loads(text)
                except ValueError:
                    value = text
                with STATE.lock:
                    STATE.reports.append(value)
                self.send(204, headers=cors)
                return

        if path == "/api/sso/session" and self.command == "GET":
            params = urllib.parse.parse_qs(query, keep_blank_values=True)
            ticket = params.get("ticket", [None])[0]
            target = params.get("next", ["/"])[0] or "/"
            if ticket is None:
                self.send(400, b"missing ticket\n", "text/plain; charset=utf-8")
                return
            cookie = "kovra_session=%s; Path=/; HttpOnly; SameSite=Lax" % ticket
            if self.server.scheme == "https":
                cookie += "; Secure"
            self.send(302, b"", None, {"Location": target, "Set-Cookie": cookie,
                                       "Cache-Control": "no-store"})
            return

        if path.startswith("/api/"):
            self.send(404, b'{"error":"not found"}', "application/json")
            return

        if self.command not in ("GET", "HEAD"):
            self.send(404, b"not found\n", "text/plain; charset=utf-8")
            return

        page = STATE.page(path, host)
        if page is not None:
            data, content_type = encode_body(page["body"])
            self.send(200, data, page["content_type"] or "text/html; charset=utf-8",
                      page["headers"])
            return

        served = self.page_file(host, path)
        if served is not None:
            data, content_type = served
            self.send(200, data, content_type, {"Cache-Control": "no-store"})
            return

        text = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s %s</title></head>"
                "<body><h1>%s</h1><p>%s</p></body></html>\n") % (
                    escape(host), escape(path), escape(host), escape(path))
        self.send(200, text.encode("utf-8"), "text/html; charset=utf-8",
                  {"Cache-Control": "no-store"})

    def page_file(self, host, path):
        """The file tests/world/pages/<host>/<path>, if one exists there; None otherwise."""
        if not PAGES_DIR or "/" in host or host in ("", ".", ".."):
            return None
        root = os.path.realpath(os.path.join(PAGES_DIR, host))
        relative = urllib.parse.unquote(path).lstrip("/")
        candidate = os.path.realpath(os.path.join(root, relative))
        if candidate != root and not candidate.startswith(root + os.sep):
            return None
        if os.path.isdir(candidate):
            candidate = os.path.join(candidate, "index.html")
        if not os.path.isfile(candidate):
            return None
        with open(candidate, "rb") as f:
            data = f.read()
        content_type = mimetypes.guess_type(candidate)[0] or "application/octet-stream"
        if content_type.startswith("text/") or content_type in ("application/javascript",
                                                                 "application/json"):
            content_type += "; charset=utf-8"
        return data, content_type

    # ---- the control interface on 127.0.0.1:8999 --------------------------------------------

    def handle_control(self, body):
        path = urllib.parse.urlsplit(self.path).path
        try:
            payload = json.loads(body.decode("utf-8")) if body.strip() else {}
        except ValueError as error:
            self.control_error(400, "bad JSON: %s" % error)
            return
        method = self.command
        if method == "POST" and path == "/_control/reset":
            STATE.reset()
            self.control_reply({"ok": True})
        elif method == "POST" and path == "/_control/reply":
            self.control_script_reply(payload)
        elif method == "POST" and path == "/_control/page":
            self.control_page(payload)
        elif method == "GET" and path == "/_control/requests":
            with STATE.lock:
                self.control_reply(list(STATE.requests))
        elif method == "GET" and path == "/_control/reports":
            with STATE.lock:
                self.control_reply(list(STATE.reports))
        elif method == "GET" and path == "/_control/health":
            self.control_reply({"ok": True})
        else:
            self.control_error(404, "no such control request: %s %s" % (method, path))

    def control_reply(self, value):
        self.send(200, json.dumps(value).encode("utf-8"), "application/json")

    def control_error(self, status, message):
        log("control: %s" % message)
        self.send(status, json.dumps({"error": message}).encode("utf-8"), "application/json")

    def control_script_reply(self, p):
        if not isinstance(p, dict) or not isinstance(p.get("path"), str) \
                or not p["path"].startswith("/"):
            self.control_error(400, "reply needs a \"path\" that starts with /")
            return
        method = p.get("method", "GET")
        status = p.get("status", 200)
        times = p.get("times")
        headers = p.get("headers") or {}
        if not isinstance(method, str) or not isinstance(status, int) or not 100 <= status <= 599:
            self.control_error(400, "reply needs a method text and a status from 100 to 599")
            return
        if times is not None and (not isinstance(times, int) or times < 1):
            self.control_error(400, "\"times\" must be a positive whole number")
            return
        if not isinstance(headers, dict):
            self.control_error(400, "\"headers\" must be an object")
            return
        host = p.get("host") or None
        STATE.script_reply({
            "key": (method.upper(), p["path"].split("?", 1)[0], host),
            "status": status,
            "body": p.get("body"),
            "headers": headers,
            "delay_ms": max(0, int(p.get("delay_ms") or 0)),
            "body_delay_ms": max(0, int(p.get("body_delay_ms") or 0)),
            "drop": bool(p.get("drop", False)),
            "remaining": times,
        })
        self.control_reply({"ok": True})

    def control_page(self, p):
        if not isinstance(p, dict) or not isinstance(p.get("path"), str) \
                or not p["path"].startswith("/"):
            self.control_error(400, "page needs a \"path\" that starts with /")
            return
        headers = p.get("headers") or {}
        if not isinstance(headers, dict):
            self.control_error(400, "\"headers\" must be an object")
            return
        page = {"body": p.get("body", ""), "content_type": p.get("content_type"),
                "headers": headers}
        with STATE.lock:
            STATE.pages[(p.get("host") or None, p["path"].split("?", 1)[0])] = page
        self.control_reply({"ok": True})


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, address, label, scheme, host_name, tls=None, control=False):
        self.label = label
        self.scheme = scheme
        self.host_name = host_name
        self.tls = tls
        self.control = control
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # Headers and body leave in separate writes; without this, Nagle's algorithm holds the
        # second one back until the client's delayed ACK, about 40 ms per reply.
        try:
            request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
        # The handshake runs here, on the connection's own thread, so that a client that stalls or
        # refuses the certificate never holds up the accept loop.
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                log("%s handshake from %s failed: %s" % (self.label, client_address[0], error))
                return
        try:
            super().finish_request(request, client_address)
        finally:
            if self.tls is not None:
                try:
                    request.close()
                except OSError:
                    pass

    def handle_error(self, request, client_address):
        kind = sys.exc_info()[0]
        if kind is not None and issubclass(kind, (ConnectionError, ssl.SSLError, TimeoutError)):
            log("%s connection from %s ended: %s" % (self.label, client_address[0],
                                                      sys.exc_info()[1]))
            return
        log("%s error:\n%s" % (self.label, traceback.format_exc()))


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["http/1.1"])
    return context


def read_hosts(path):
    hosts = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if len(line) >= 2:
                hosts.append((line[0], line[1]))
    return hosts


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--hosts", required=True, help="file of 'address name' lines")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--untrusted-host", default="untrusted.kovra.example")
    parser.add_argument("--untrusted-cert")
    parser.add_argument("--untrusted-key")
    parser.add_argument("--pages", help="folder of pages/<host>/<path>")
    parser.add_argument("--control", default="127.0.0.1:8999")
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready-fd", type=int, help="write 'ready' here once every port listens")
    args = parser.parse_args()

    global LOG, PAGES_DIR
    LOG = open(args.log, "a", buffering=1, encoding="utf-8")
    PAGES_DIR = args.pages
    mimetypes.add_type("application/javascript", ".js")

    trusted = tls_context(args.cert, args.key)
    untrusted = None
    if args.untrusted_cert and args.untrusted_key:
        untrusted = tls_context(args.untrusted_cert, args.untrusted_key)

    servers = []
    control_host, control_port = args.control.rsplit(":", 1)
    servers.append(Server((control_host, int(control_port)), "control", "http", control_host,
                          control=True))
    for address, name in read_hosts(args.hosts):
        tls = untrusted if name == args.untrusted_host and untrusted else trusted
        servers.append(Server((address, 443), "%s:443" % name, "https", name, tls=tls))
        servers.append(Server((address, 80), "%s:80" % name, "http", name))

    for server in servers:
        threading.Thread(target=server.serve_forever, name=server.label, daemon=True).start()
    log("listening: %s" % ", ".join(s.label for s in servers))
    if args.ready_fd is not None:
        os.write(args.ready_fd, b"ready\n")
        os.close(args.ready_fd)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
