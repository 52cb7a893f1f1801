#!/usr/bin/python3
"""A campaign of faults against the shipped Slurm scripts, run by hand (too long for the tests):

    bench/slurm/campaign.py PROGRAM_DIR HOLD_OPEN_LIBRARY [ROUNDS] [SEED]

Starts the one-node cluster of tests/slurm, makes one reference run over 40 pictures, then
for each round submits the array job of four tasks and the merge job behind it, as the
README has a user type them, and strikes with one or two random faults while the tasks run:

  kill      the kelvo-batch of a running task is killed (SIGKILL) after a random number of
            its pictures; the task fails, and is requeued after the merge refused
  requeue   a running task is requeued (scontrol requeue): Slurm kills it and starts it again
  node      the node dies with everything on it, is marked down, and comes back
  resubmit  a task is cancelled before it ran, then submitted again as a new --array=K job
  stop      a running task's kelvo-batch is killed twice: once, requeued, then once more

then follows the README's recovery steps until the merge ends well, and compares every file
of the merged folder with the reference run apart from run ids and times. Prints one line a
round and a summary; exits 1 when any merged output differed or a round did not finish.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "slurm"))
import test_shards  # noqa: E402
from slurm_cluster import SlurmCluster  # noqa: E402
from test_shards import SlurmShards, batch_pid, committed_images, wait_for  # noqa: E402

FAULTS = ("kill", "requeue", "node", "resubmit", "stop")


class Campaign(SlurmShards):
    """One cluster for the whole campaign; a results folder per round."""

    def runTest(self):  # noqa: N802 (unittest's name)
        pass

    def setUp(self):
        super().setUp()
        # The tests' cluster stops itself after 500 s: the campaign's runs for as long as it needs.
        self.cluster.stop()
        folder = tempfile.mkdtemp(prefix="kelvo-slurm-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        self.cluster = SlurmCluster(folder, cpus=4, timeout=7200)
        self.cluster.__enter__()
        self.addCleanup(self.cluster.stop)

    def new_round(self, n):
        self.results = self.path("results-%02d" % n)
        for name in os.listdir(self.dir):
            if name.startswith(("task-", "merge", "again", "released")):
                os.remove(self.path(name))

    def shard_folder(self, k):
        return os.path.join(self.results, "shard-%05d" % k)

    def task_state(self, job, k):
        return self.job_state("%s_%d" % (job, k))

    def shard_finished(self, k):
        try:
            with open(os.path.join(self.shard_folder(k), "OutFiles", "Shard", "shard.json")) as f:
                return '"finished": true' in f.read()
        except OSError:
            return False

    def catch_running(self, k, at_least):
        """Waits for shard k's kelvo-batch to have at_least pictures; its pid, or None when the
        shard finished first (the fault missed)."""
        end = time.monotonic() + 120
        while time.monotonic() < end:
            pid = batch_pid(self.shard_folder(k))
            if pid and len(committed_images(self.shard_folder(k))) >= at_least:
                return pid
            if not pid and self.shard_finished(k):
                return None
            time.sleep(0.002)
        return None

    def recover(self, job, extra_jobs, notes):
        """The README's steps: merge behind every job; a refused merge names the shard, whose
        task is requeued (or submitted again) before the next merge."""
        for attempt in range(4):
            deps = ":".join([job] + extra_jobs)
            merge = self.merge_job("--dependency=afterany:" + deps, log="merge-%d.log" % attempt)
            log = self.log("merge-%d.log" % attempt)
            if merge.returncode == 0:
                return log
            notes.append("merge %d refused" % attempt)
            missing = [k for k in range(4) if "shard %d/4" % k in log]
            if not missing:
                raise AssertionError("merge failed without naming a shard:\n" + log)
            for k in missing:
                if "is missing" in log:
                    extra_jobs.append(self.submit_array(4, array=str(k)))
                    notes.append("new sbatch %d" % k)
                else:
                    requeue = self.cluster.run(["scontrol", "requeue", "%s_%d" % (job, k)])
                    if requeue.returncode != 0:  # a task of a later job, or gone from the queue
                        extra_jobs.append(self.submit_array(4, array=str(k)))
                        notes.append("new sbatch %d" % k)
                    else:
                        notes.append("requeue %d" % k)
        raise AssertionError("the merge never ended well")

    def round(self, rng):
        faults = rng.sample(FAULTS, rng.choice((1, 1, 2)))
        notes = []
        hold = "--hold" if "resubmit" in faults else None
        job = self.submit_array(4, *([hold] if hold else []))
        extra = []
        if hold:
            k = rng.randrange(4)
            for j in range(4):
                if j != k:
                    self.cluster.run(["scontrol", "release", "%s_%d" % (job, j)])
            self.cluster.run(["scancel", "%s_%d" % (job, k)])
            notes.append("cancelled %d before it ran" % k)
        for fault in faults:
            if fault == "resubmit":
                continue
            k = rng.randrange(4)
            pid = self.catch_running(k, rng.randrange(0, 9))
            if pid is None:
                notes.append("%s %d missed" % (fault, k))
                continue
            time.sleep(rng.random() * 0.3)  # anywhere in the picture under way, not just after one
            kept = len(committed_images(self.shard_folder(k)))
            if fault in ("kill", "stop"):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:  # it ended during the wait
                    notes.append("%s %d missed" % (fault, k))
                    continue
            if fault == "kill":
                pass
            elif fault == "requeue":
                self.cluster.run(["scontrol", "requeue", "%s_%d" % (job, k)])
            elif fault == "node":
                self.cluster.crash_node()
                self.cluster.run(["scontrol", "update", "nodename=" + self.cluster.node, "state=down",
                                  "reason=lost"])
                time.sleep(rng.random() * 2)
                self.cluster.restart_node()
            elif fault == "stop":
                wait_for(lambda: self.task_state(job, k) not in ("RUNNING", "COMPLETING"), "the task's end", 60)
                self.cluster.run(["scontrol", "requeue", "%s_%d" % (job, k)])
                again = self.catch_running(k, kept + 1)
                if again:
                    try:
                        os.kill(again, signal.SIGKILL)
                    except ProcessLookupError:
                        notes.append("second kill missed")
            notes.append("%s %d at %d" % (fault, k, kept))
        log = self.recover(job, extra, notes)
        if "4 shards, 40 of 40 images done" not in log:
            raise AssertionError("merge log:\n" + log)
        self.assertSameOutput(self.expected, os.path.join(self.results, "merged"))
        return notes


def main():
    program, library = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    test_shards.PROGRAM_DIR = program
    os.environ["KELVO_HOLD_OPEN"] = library
    rng = random.Random(seed)
    c = Campaign()
    c.setUp()
    failures = 0
    try:
        c.expected = c.one_run()
        for n in range(rounds):
            c.new_round(n)
            started = time.monotonic()
            try:
                notes = c.round(rng)
                print("round %2d ok   %5.1f s  %s" % (n, time.monotonic() - started, "; ".join(notes)), flush=True)
            except Exception:  # noqa: BLE001 (the campaign goes on and reports)
                failures += 1
                print("round %2d FAIL %5.1f s\n%s" % (n, time.monotonic() - started, traceback.format_exc()),
                      flush=True)
                print(c.queue(), flush=True)
                c.cluster.run(["scancel", "-u", str(os.getuid())])
    finally:
        c.doCleanups()
        c.tearDown()
    print("%d rounds, %d failed" % (rounds, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
