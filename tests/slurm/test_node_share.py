#!/usr/bin/python3
"""kelvo-batch and the window take the share of the node that their task has: the CPUs of
the affinity mask (taskset, Slurm's cpuset) and the CPU quota and memory limit of their
control group, also of a group above their own, as Slurm's task/cgroup sets them. The
control groups are real ones, made by the test (as root) and removed at its end.

    test_node_share.py PROGRAM_DIR MAINFORM_TEST [unittest arguments]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import micrographs  # noqa: E402

PROGRAM_DIR = MAINFORM_TEST = None
LIMIT = 3 << 30  # bytes
SHARE = re.compile(r"^kelvo-batch: (\d+) jobs? \(the CPUs this process may use\), (\d+) MB for the pictures "
                   r"\(half of (.*)\)$", re.M)


def mounts():
    """(fstype, mount point, super options) of every cgroup hierarchy."""
    found = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            dash = fields.index("-")
            if fields[dash + 1] in ("cgroup", "cgroup2"):
                found.append((fields[dash + 1], fields[4], fields[dash + 3].split(",")))
    return found


class RealCgroups:
    """A group with a memory limit and a quota of two CPUs and, inside it, a group without
    limits of its own for the program: on cgroup v1 (memory, cpu) or v2."""

    def __init__(self, limit=LIMIT, cpus=True):
        self.parents = []
        self.children = []
        name = "kelvo-share-%d" % os.getpid()
        v1 = {c: point for kind, point, options in mounts() if kind == "cgroup" for c in ("memory", "cpu") if c in options}
        v2 = [point for kind, point, _ in mounts() if kind == "cgroup2"]
        if "memory" in v1 and "cpu" in v1:
            self._make(v1["memory"], name, {"memory.limit_in_bytes": str(limit)})
            if cpus:
                self._make(v1["cpu"], name, {"cpu.cfs_period_us": "100000", "cpu.cfs_quota_us": "200000"})
            self.limit_file = os.path.join(v1["memory"], name, "memory.limit_in_bytes")
        elif v2 and set(self._controllers(v2[0])) >= {"memory", "cpu"}:
            with open(os.path.join(v2[0], "cgroup.subtree_control"), "w") as f:
                f.write("+memory +cpu")
            self._make(v2[0], name, dict({"memory.max": str(limit)}, **({"cpu.max": "200000 100000"} if cpus else {})))
            self.limit_file = os.path.join(v2[0], name, "memory.max")
        else:
            raise unittest.SkipTest("no memory and cpu controllers of cgroup v1 or v2 to make groups in")

    @staticmethod
    def _controllers(point):
        with open(os.path.join(point, "cgroup.controllers")) as f:
            return f.read().split()

    def _make(self, point, name, limits):
        parent = os.path.join(point, name)
        os.mkdir(parent)
        self.parents.append(parent)
        for file, value in limits.items():
            with open(os.path.join(parent, file), "w") as f:
                f.write(value)
        child = os.path.join(parent, "task_0")
        os.mkdir(child)
        self.children.append(child)

    def enter(self):
        """For preexec_fn: moves the new process into the inner groups."""
        for child in self.children:
            with open(os.path.join(child, "cgroup.procs"), "w") as f:
                f.write(str(os.getpid()))

    def remove(self):
        for folder in self.children + self.parents:
            try:
                os.rmdir(folder)
            except OSError:
                pass


class NodeShare(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="kelvo-share-")
        self.images = os.path.join(self.tmp.name, "images")
        micrographs.write_folder(self.images, 2)
        self.ini = os.path.join(self.tmp.name, "Kelvo.ini")
        with open(self.ini, "w") as f:
            f.write("[SizeCalib]\n100um=258\n[Basic]\nImageType=1\n")

    def tearDown(self):
        self.tmp.cleanup()

    def groups(self, **kw):
        if os.geteuid() != 0:
            self.skipTest("making control groups needs root")
        try:
            groups = RealCgroups(**kw)
        except OSError as e:
            self.skipTest("control groups cannot be made here: %s" % e)
        self.addCleanup(groups.remove)
        return groups

    def batch(self, prefix=(), options=(), **kw):
        run = subprocess.run([*prefix, os.path.join(PROGRAM_DIR, "kelvo-batch"), "--ini", self.ini, *options,
                              "--out", os.path.join(self.tmp.name, "out"), self.images],
                             capture_output=True, text=True, timeout=300, **kw)
        self.assertEqual(run.returncode, 0, run.stderr)
        share = SHARE.search(run.stderr)
        self.assertIsNotNone(share, run.stderr)
        return int(share.group(1)), int(share.group(2)), share.group(3)

    def window_threads(self, prefix=(), **kw):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", KELVO_EXPECT_CPUS="2")
        run = subprocess.run([*prefix, MAINFORM_TEST, "--gtest_filter=WorkspaceTest.OpenCvRunsOnTheCpusThisProcessMayUse"],
                             capture_output=True, text=True, timeout=300, env=env, **kw)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("[  PASSED  ] 1 test", run.stdout)

    def test_affinity_mask_of_two_cpus_gives_two_jobs(self):
        jobs, _, _ = self.batch(prefix=("taskset", "-c", "0,1"))
        self.assertEqual(jobs, 2)

    def test_limits_of_the_group_above_the_own_one(self):
        groups = self.groups()
        jobs, megabytes, source = self.batch(preexec_fn=groups.enter)
        self.assertEqual(jobs, 2)
        self.assertEqual(megabytes, (LIMIT // 2) >> 20)
        self.assertEqual(source, "the memory limit %s sets" % groups.limit_file)
        self.window_threads(preexec_fn=groups.enter)

    def test_whole_pictures_stay_within_the_memory_limit(self):
        # Six 4096 x 4096 pictures analysed whole take about 1 GB each at their peak: side by
        # side, as --jobs 6 and the node's memory would allow, the kernel kills the batch.
        groups = self.groups(limit=1800 << 20, cpus=False)
        shutil.rmtree(self.images)
        os.mkdir(self.images)
        for i in range(6):
            micrographs.write_micrograph(os.path.join(self.images, "big_%d.tif" % i), 50 + i, 4096, 4096)
        run = subprocess.run([os.path.join(PROGRAM_DIR, "kelvo-batch"), "--ini", self.ini, "--jobs", "6",
                              "--whole-picture", "--out", os.path.join(self.tmp.name, "out"), self.images],
                             capture_output=True, text=True, timeout=300, preexec_fn=groups.enter)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("6 of 6 images done", run.stderr)


if __name__ == "__main__":
    PROGRAM_DIR = os.path.abspath(sys.argv.pop(1))
    MAINFORM_TEST = os.path.abspath(sys.argv.pop(1))
    unittest.main()
