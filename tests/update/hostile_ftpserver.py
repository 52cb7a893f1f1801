#!/usr/bin/python3
"""A hostile FTP server for the update tests: plain sockets on 127.0.0.1, one behaviour.

Serves the files below --root (read-only) with just the commands a download run sends, and
misbehaves as --mode says:

  normal            a well-behaved server (the baseline of the other modes)
  foreign-pasv      refuses EPSV and names 10.255.255.1 in its PASV reply; the data port
                    listens on 127.0.0.1 only. Writes "connected" into --log when a data
                    connection arrives there
  stall-data        sends half of a package file, then nothing more on an open connection
  close-early       sends half of a package file, closes the data connection, says 226
  more-bytes        announces a package file's size, then sends 64 KiB more than that
  long-line         a greeting of one 1 MiB line
  endless-greeting  a multi-line greeting that never ends
  silent            accepts the connection and never says a word
  bad-codes         answers the log-in with code 999
  no-data           answers RETR of a package file with 226 and never opens a transfer
  flood-reply       answers RETR of a package file with continuation lines as fast as it can
  bad-pasv          refuses EPSV and answers PASV with a garbled 227 reply
  bad-size          answers SIZE with a number of 30 digits and MDTM with garbage

"Package file" is any file but manifest.txt and manifest.sig. The port is written into
--port-file once the server listens; it ends by itself after --timeout seconds.
"""
import argparse
import os
import socket
import sys
import threading
import time

MANIFEST_FILES = ("manifest.txt", "manifest.sig")


class Session(threading.Thread):
    def __init__(self, conn, args):
        super().__init__(daemon=True)
        self.conn = conn
        self.args = args
        self.cwd = ""
        self.listener = None

    def send(self, text):
        self.conn.sendall(text.encode("utf8") + b"\r\n")

    def path_of(self, name):
        rel = os.path.normpath(os.path.join(self.cwd, name)).lstrip("/")
        full = os.path.realpath(os.path.join(self.args.root, rel))
        root = os.path.realpath(self.args.root)
        return full if full == root or full.startswith(root + os.sep) else None

    def open_listener(self):
        if self.listener:
            self.listener.close()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        return self.listener.getsockname()[1]

    def data_connection(self):
        if not self.listener:
            return None
        self.listener.settimeout(10)
        try:
            data, _ = self.listener.accept()
        except OSError:
            return None
        if self.args.log:
            with open(self.args.log, "a") as f:
                f.write("connected\n")
        return data

    def greet(self):
        mode = self.args.mode
        if mode == "silent":
            time.sleep(self.args.timeout)
            return False
        if mode == "long-line":
            self.send("220 " + "x" * (1 << 20))
        elif mode == "endless-greeting":
            while True:
                self.send("220-still greeting you")
                time.sleep(0.001)
        self.send("220 hostile server ready")
        return True

    def retr(self, name, full):
        mode = self.args.mode
        with open(full, "rb") as f:
            body = f.read()
        package = os.path.basename(name) not in MANIFEST_FILES
        if package and mode == "no-data":
            self.send("226 Transfer complete")
            return
        if package and mode == "flood-reply":
            line = ("150-" + "f" * 1000 + "\r\n").encode() * 64
            while True:
                self.conn.sendall(line)
        data = self.data_connection()
        if data is None:
            self.send("425 no data connection")
            return
        self.send("150 Opening BINARY mode data connection (%d bytes)" % len(body))
        if package and mode in ("stall-data", "close-early"):
            data.sendall(body[:len(body) // 2])
            if mode == "stall-data":
                time.sleep(self.args.timeout)
        elif package and mode == "more-bytes":
            data.sendall(body + b"m" * 65536)
        else:
            data.sendall(body)
        data.close()
        self.send("226 Transfer complete")

    def run(self):
        try:
            if not self.greet():
                return
            reader = self.conn.makefile("rb")
            for raw in reader:
                line = raw.decode("utf8", "replace").rstrip("\r\n")
                cmd, _, arg = line.partition(" ")
                if not self.command(cmd.upper(), arg):
                    break
        except OSError:
            pass
        finally:
            self.conn.close()

    def command(self, cmd, arg):
        mode = self.args.mode
        if cmd == "USER":
            self.send("331 password please")
        elif cmd == "PASS":
            self.send("999 what was that" if mode == "bad-codes" else "230 logged in")
        elif cmd == "PWD":
            self.send('257 "/%s"' % self.cwd)
        elif cmd == "CWD":
            full = self.path_of(arg)
            if full and os.path.isdir(full):
                rel = os.path.relpath(full, os.path.realpath(self.args.root))
                self.cwd = "" if rel == "." else rel
                self.send("250 folder changed")
            else:
                self.send("550 no such folder")
        elif cmd == "TYPE":
            self.send("200 type set")
        elif cmd == "EPSV":
            if mode in ("foreign-pasv", "bad-pasv"):
                self.send("500 EPSV not understood")
            else:
                self.send("229 Entering Extended Passive Mode (|||%d|)" % self.open_listener())
        elif cmd == "PASV":
            if mode == "bad-pasv":
                self.send("227 Entering Passive Mode (what,ever)")
                return True
            port = self.open_listener()
            host = "10,255,255,1" if mode == "foreign-pasv" else "127,0,0,1"
            self.send("227 Entering Passive Mode (%s,%d,%d)" % (host, port >> 8, port & 255))
        elif cmd == "SIZE":
            full = self.path_of(arg)
            if mode == "bad-size":
                self.send("213 " + "9" * 30)
            elif full and os.path.isfile(full):
                self.send("213 %d" % os.path.getsize(full))
            else:
                self.send("550 no such file")
        elif cmd == "MDTM":
            full = self.path_of(arg)
            if mode == "bad-size":
                self.send("213 99999999999999999999 garbage")
            elif full and os.path.isfile(full):
                self.send("213 " + time.strftime("%Y%m%d%H%M%S", time.gmtime(os.path.getmtime(full))))
            else:
                self.send("550 no such file")
        elif cmd == "REST":
            self.send("350 restarting at " + arg)
        elif cmd == "RETR":
            full = self.path_of(arg)
            if full and os.path.isfile(full):
                self.retr(arg, full)
            else:
                self.send("550 no such file")
        elif cmd == "QUIT":
            self.send("221 bye")
            return False
        else:
            self.send("502 not implemented")
        return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--mode", default="normal")
    ap.add_argument("--log")
    ap.add_argument("--timeout", type=float, default=60)
    args = ap.parse_args()

    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.getsockname()[1]))
    os.replace(tmp, args.port_file)
    threading.Timer(args.timeout, lambda: os._exit(0)).start()
    while True:
        conn, _ = server.accept()
        Session(conn, args).start()


if __name__ == "__main__":
    sys.exit(main())
