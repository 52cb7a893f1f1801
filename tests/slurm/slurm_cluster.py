#!/usr/bin/python3
"""A throw-away one-node Slurm cluster for the tests, all of it in one folder.

munged runs with its own key and socket, slurmctld and slurmd with a generated slurm.conf that
names this host, on free ports of 127.0.0.1; state, spool, logs and pid files stay in the
folder. `SlurmCluster` is a context manager: leaving it (also by an exception) cancels the jobs
and stops the daemons by their pid files. A watchdog process stops them too when the test
itself is killed, or after --timeout seconds whatever happens.

    with SlurmCluster(folder, cpus=4) as cluster:
        subprocess.run(["sbatch", "--wait", ...], env=cluster.env)

Run as a program: `slurm_cluster.py start FOLDER` / `slurm_cluster.py stop FOLDER`.
"""
import argparse
import fcntl
import os
import pwd
import random
import shutil
import signal
import socket
import subprocess
import sys
import time

DAEMONS = ("slurmd", "slurmctld", "munged")  # stopped in this order


# The daemons' ports. A port the kernel hands out as free (bind to 0) lies in its ephemeral
# range: between choosing it and slurmd binding it, any outgoing connection of another test may
# be given it ("Unable to bind listen port: Address already in use"). So the ports come from
# below that range, and each cluster claims its own under a lock (a file per port naming the
# cluster's folder), so that clusters started side by side, or a node started again, never share.
PORTS_DIR = os.path.join("/tmp", "kelvo-slurm-ports")


def _ephemeral_low():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def _bindable(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def _shared_file(path):
    """Opens `path` for writing, made readable and writable by every user (the clusters of the
    unprivileged tests run as another user than root's)."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o666)
    try:
        os.fchmod(fd, 0o666)
    except OSError:
        pass  # another user's: it made it so already
    return os.fdopen(fd, "w")


def claim_ports(folder, count):
    """`count` ports of 127.0.0.1 for the cluster in `folder`, below the ephemeral range, free
    now and claimed by no other cluster whose folder is still there."""
    if not os.path.isdir(PORTS_DIR):
        os.makedirs(PORTS_DIR, exist_ok=True)
        try:
            os.chmod(PORTS_DIR, 0o1777)
        except OSError:
            pass
    high = _ephemeral_low() - 1
    low = max(1024, min(20000, high - 5000))
    chosen = []
    with _shared_file(os.path.join(PORTS_DIR, ".lock")) as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for port in random.Random().sample(range(low, high + 1), high + 1 - low):
            if len(chosen) == count:
                break
            claim = os.path.join(PORTS_DIR, str(port))
            try:
                with open(claim) as f:
                    owner = f.read().strip()
                if owner and os.path.isdir(owner):
                    continue  # another cluster's, also while its node is down
            except OSError:
                pass
            if not _bindable(port):
                continue
            try:
                with _shared_file(claim) as f:
                    f.truncate()
                    f.write(folder)
            except OSError:
                continue
            chosen.append(port)
    if len(chosen) < count:
        raise RuntimeError("no free ports for the cluster between %d and %d" % (low, high))
    return chosen


def release_ports(folder, ports):
    for port in ports:
        claim = os.path.join(PORTS_DIR, str(port))
        try:
            with open(claim) as f:
                if f.read().strip() != folder:
                    continue
            try:
                os.remove(claim)
            except OSError:  # another user's file in the shared folder: emptied, it is free
                with open(claim, "w"):
                    pass
        except OSError:
            pass


def read_pid(path):
    try:
        with open(path) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie has ended: it only waits for its parent.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def stop_pid(pid, grace=5.0):
    if pid is None or not alive(pid):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    end = time.monotonic() + grace
    while time.monotonic() < end and alive(pid):
        time.sleep(0.05)
    if alive(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def processes_of(conf):
    """Processes started for this cluster's jobs: their environment names its slurm.conf."""
    marker = ("SLURM_CONF=" + conf).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if marker in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


class SlurmCluster:
    def __init__(self, folder, cpus=4, timeout=600, follow_parent=True):
        self.follow_parent = follow_parent
        self.folder = os.path.abspath(folder)
        self.cpus = cpus
        self.timeout = timeout
        self.conf = os.path.join(self.folder, "slurm.conf")
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        for key in list(self.env):
            # A test started from inside a Slurm job must not talk to that job's cluster.
            if key.startswith("SLURM_") and key != "SLURM_CONF":
                del self.env[key]

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    # --- start -------------------------------------------------------------------------------
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        for sub in ("munge", "state", "spool", "log"):
            os.makedirs(self.path(sub), mode=0o700, exist_ok=True)
        # munged wants its socket's folders open for traversal by everyone (not for writing).
        os.makedirs(self.path("socket"), exist_ok=True)
        for folder in (self.folder, self.path("socket")):
            os.chmod(folder, 0o711)
        # The watchdog looks after this start only, not a later cluster in the same folder.
        self.token = os.urandom(8).hex()
        with open(self.path("token"), "w") as f:
            f.write(self.token)
        self._start_watchdog()
        self._start_munge()
        self._write_conf()
        self._run_daemon(["slurmctld", "-f", self.conf, "-i"], "slurmctld")
        self._run_daemon(["slurmd", "-f", self.conf], "slurmd")
        self._wait_ready()

    def _start_watchdog(self):
        self.watchdog = subprocess.Popen([sys.executable, os.path.abspath(__file__), "watchdog", self.folder,
                          "--parent", str(os.getpid() if self.follow_parent else 0), "--token", self.token, "--timeout", str(self.timeout)],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)

    def _start_munge(self):
        key = self.path("munge", "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o400)
        self.munge_socket = self.path("socket", "munge.socket.2")
        self._run_daemon(["munged", "--socket", self.munge_socket, "--key-file", key,
                          "--log-file", self.path("log", "munged.log"), "--pid-file", self.path("munged.pid"),
                          "--seed-file", self.path("munge", "munged.seed"), "--num-threads", "2"], "munged")

    def _write_conf(self):
        user = pwd.getpwuid(os.getuid()).pw_name
        host = self.node = socket.gethostname().split(".")[0]
        ports = self.ports = claim_ports(os.path.abspath(self.folder), 2)
        lines = [
            "ClusterName=kelvo",
            "SlurmctldHost=%s(127.0.0.1)" % host,
            "SlurmctldPort=%d" % ports[0],
            "SlurmdPort=%d" % ports[1],
            "SlurmUser=%s" % user,
            "SlurmdUser=%s" % user,
            "AuthType=auth/munge",
            "CredType=cred/munge",
            # Requeued jobs wait for the credential lifetime; keep it short.
            "AuthInfo=socket=%s,cred_expire=5" % self.munge_socket,
            "CommunicationParameters=NoInAddrAny,NoCtldInAddrAny",
            "StateSaveLocation=%s" % self.path("state"),
            "SlurmdSpoolDir=%s" % self.path("spool"),
            "SlurmctldPidFile=%s" % self.path("slurmctld.pid"),
            "SlurmdPidFile=%s" % self.path("slurmd.pid"),
            "SlurmctldLogFile=%s" % self.path("log", "slurmctld.log"),
            "SlurmdLogFile=%s" % self.path("log", "slurmd.log"),
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "MpiDefault=none",
            "SwitchType=switch/none",
            "SchedulerType=sched/builtin",
            "SchedulerParameters=sched_interval=1",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "ReturnToService=2",
            "SlurmdTimeout=60",
            "InactiveLimit=0",
            "KillWait=2",
            "MinJobAge=600",
            "NodeName=%s NodeAddr=127.0.0.1 CPUs=%d RealMemory=1000 State=UNKNOWN" % (host, self.cpus),
            "PartitionName=test Nodes=%s Default=YES MaxTime=INFINITE State=UP OverSubscribe=NO" % host,
        ]
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def _run_daemon(self, command, name):
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 0:
            raise RuntimeError("%s did not start: %s\n%s" % (name, result.stderr.decode(errors="replace"),
                                                            self.log(name)))

    def _wait_ready(self, limit=60.0):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            out = subprocess.run(["sinfo", "-h", "-o", "%t"], env=self.env, capture_output=True, text=True)
            if out.returncode == 0 and out.stdout.strip() in ("idle", "mix", "alloc"):
                return
            time.sleep(0.2)
        raise RuntimeError("the node did not become idle:\n%s\n%s" % (self.log("slurmctld"), self.log("slurmd")))

    def log(self, name):
        try:
            with open(self.path("log", name + ".log"), errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    # --- use ---------------------------------------------------------------------------------
    def run(self, args, **kw):
        """Runs a Slurm command against this cluster; returns the CompletedProcess."""
        return subprocess.run(args, env=kw.pop("env", self.env), capture_output=True, text=True, **kw)

    def crash_node(self):
        """The node dies: slurmd, the job steps and every program of the jobs on it are
        killed at once, with no word to the controller (which sees the node as down only when
        told or when it stops answering)."""
        slurmd = read_pid(self.path("slurmd.pid"))
        if slurmd is not None and alive(slurmd):
            os.kill(slurmd, signal.SIGKILL)
        for pid in processes_of(self.conf):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    command = f.read()
                with open("/proc/%d/environ" % pid, "rb") as f:
                    in_job = any(v.startswith(b"SLURM_JOB_ID=") for v in f.read().split(b"\0"))
            except OSError:
                continue
            if in_job or command.startswith(b"slurmstepd"):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    def restart_node(self):
        """The node is back: slurmd starts again and the node returns to service."""
        self._run_daemon(["slurmd", "-f", self.conf], "slurmd")
        # ReturnToService=2 may have taken it back already, when slurmd registered.
        if "down" in self.run(["sinfo", "-h", "-o", "%t"]).stdout:
            self.run(["scontrol", "update", "nodename=" + self.node, "state=resume"])
        self._wait_ready()

    # --- stop --------------------------------------------------------------------------------
    def stop(self):
        stop_folder(self.folder)
        release_ports(os.path.abspath(self.folder), getattr(self, "ports", []))
        watchdog = getattr(self, "watchdog", None)
        if watchdog is not None:
            try:
                watchdog.wait(timeout=5)  # it sees the cluster stopped and ends
            except subprocess.TimeoutExpired:
                watchdog.kill()
                watchdog.wait()
            self.watchdog = None


def stop_folder(folder):
    conf = os.path.join(folder, "slurm.conf")
    if os.path.exists(conf) and alive(read_pid(os.path.join(folder, "slurmctld.pid")) or -1):
        subprocess.run(["scancel", "--full", "--quiet", "--user", pwd.getpwuid(os.getuid()).pw_name],
                       env=dict(os.environ, SLURM_CONF=conf), capture_output=True, timeout=30)
    for name in DAEMONS:
        stop_pid(read_pid(os.path.join(folder, name + ".pid")))
    # Job steps outlive slurmd; they carry the cluster's configuration in their environment.
    for pid in processes_of(conf):
        stop_pid(pid, grace=1.0)
    open(os.path.join(folder, "stopped"), "w").close()


def watchdog(folder, parent, timeout, token):
    def ours():
        try:
            with open(os.path.join(folder, "token")) as f:
                return f.read() == token
        except OSError:
            return False

    end = time.monotonic() + timeout
    marker = os.path.join(folder, "stopped")
    while time.monotonic() < end and (not parent or alive(parent)) and not os.path.exists(marker) and ours():
        time.sleep(0.5)
    if ours() and not os.path.exists(marker):
        stop_folder(folder)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("action", choices=["start", "stop", "watchdog"])
    ap.add_argument("folder")
    ap.add_argument("--cpus", type=int, default=4)
    ap.add_argument("--parent", type=int)
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--token", default="")
    args = ap.parse_args()
    if args.action == "start":
        os.makedirs(args.folder, exist_ok=True)
        cluster = SlurmCluster(args.folder, args.cpus, args.timeout, follow_parent=False)
        # A cluster started by hand runs until `stop` or the timeout.
        cluster.start()
        print("export SLURM_CONF=%s" % cluster.conf)
    elif args.action == "stop":
        stop_folder(os.path.abspath(args.folder))
    else:
        watchdog(args.folder, args.parent, args.timeout, args.token)


if __name__ == "__main__":
    main()
