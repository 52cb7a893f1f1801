#!/usr/bin/python3
"""A throw-away FTP server for the update tests (pyftpdlib on 127.0.0.1).

Serves --root to one account on a free port and writes the port into --port-file once it
listens. --tls-dir makes a self-signed certificate for 127.0.0.1 there (cert.pem) and
requires TLS on both channels. --no-mlsd leaves only LIST listings. --inject adds a raw
MLSD line to every listing, --no-size drops the SIZE command (so a client learns a file's
size only from what arrives), --throttle sends the package files (all but manifest.txt and
manifest.sig) at about that many bytes per second (to play a hostile or very slow server). Ends by itself after --timeout s.
"""
import argparse
import logging
import os
import subprocess
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def make_cert(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--user", default="kelvo")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--tls-dir")
    ap.add_argument("--no-mlsd", action="store_true")
    ap.add_argument("--inject", action="append", default=[])
    ap.add_argument("--no-size", action="store_true")
    ap.add_argument("--throttle", type=int, default=0)
    ap.add_argument("--timeout", type=float, default=120)
    args = ap.parse_args()
    logging.basicConfig(level=logging.WARNING)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")

    base = FTPHandler
    if args.tls_dir:
        base = TLS_FTPHandler
    injected = [line.encode("utf8") + b"\r\n" for line in args.inject]

    class FS(AbstractedFS):
        def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
            yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)
            if os.path.realpath(basedir) != os.path.realpath(self.root):
                yield from injected

    class Handler(base):
        abstracted_fs = FS
        proto_cmds = dict(base.proto_cmds)
        if args.no_mlsd:
            proto_cmds.pop("MLSD", None)
            proto_cmds.pop("MLST", None)
        if args.no_size:
            proto_cmds.pop("SIZE", None)

    class TlsDataHandler(TLS_DTPHandler):
        # pyftpdlib closes a data connection that is readable before the transfer command,
        # which is how a TLS handshake started early (as curl does) looks to it.
        def readable(self):
            return True if self._ssl_accepting else super().readable()

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    if args.throttle:
        class SlowDataHandler(ThrottledDTPHandler):
            write_limit = args.throttle

            def send(self, data):
                name = os.path.basename(getattr(getattr(self, "file_obj", None), "name", ""))
                if name in ("manifest.txt", "manifest.sig"):
                    return super(ThrottledDTPHandler, self).send(data)
                return super().send(data)
        Handler.dtp_handler = SlowDataHandler
    if args.tls_dir:
        Handler.certfile, Handler.keyfile = make_cert(args.tls_dir)
        Handler.dtp_handler = TlsDataHandler
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, args.port_file)
    threading.Timer(args.timeout, lambda: os._exit(0)).start()
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    sys.exit(main())
