#!/usr/bin/python3
"""kelvo-batch over a folder in shards: on a real one-node Slurm cluster started by the test
(the array job and the merge job of tools/slurm, as a user submits them), and without one
(resume after a kill, the merge's refusals).

    test_shards.py PROGRAM_DIR [unittest arguments, e.g. SlurmShards.test_merged_shards_equal_one_run]
"""
import csv
import difflib
import hashlib
import io
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import micrographs  # noqa: E402
from slurm_cluster import SlurmCluster  # noqa: E402

PROGRAM_DIR = None
INI = "[SizeCalib]\n100um=258\n[Basic]\nImageType=1\nProfile=5\n"


def batch_program():
    return os.path.join(PROGRAM_DIR, "kelvo-batch")


RUN_ID = re.compile(rb"\d{8}-\d{6}-[0-9a-f]{4}")


def normalised_summary(data):
    """Summary.csv with the run id and time fields blanked: one run has one id, a merge its
    own, and each row the time its image was processed."""
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
    header = rows[0]
    for row in rows[1:]:
        for column in ("run_id", "time"):
            row[header.index(column)] = ""
    out = io.StringIO()
    csv.writer(out, lineterminator="\r\n").writerows(rows)
    return out.getvalue().encode("utf-8")


def normalised_record(data):
    """A run record without what names the run and its times: its id, start and end, and the
    merged run's list of shards (checked on its own)."""
    record = json.loads(data)
    for key in ("run_id", "started", "finished", "shards"):
        record.pop(key, None)
    return json.dumps(record, indent=1, sort_keys=True).encode()


def tree(folder):
    """Every file below folder by relative path: its bytes, but for what names a run or a
    time, which one run and a merge of shards give differently by right: PDFs by their text
    without the line that names the report's own file (its name holds the time it was
    written) and the run's id; the run record and the batch plot under a name without the
    run id, the record without its id, times and shards; the summary without its run id and
    time fields."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            with open(path, "rb") as f:
                data = f.read()
            if name.endswith(".pdf"):
                text = subprocess.run(["pdftotext", "-raw", path, "-"], capture_output=True, check=True).stdout
                rel = os.path.join(os.path.dirname(rel), "report.pdf")
                data = b"\n".join(l for l in text.split(b"\n")
                                   if b"BatchReport_" not in l and not l.startswith(b"Run id: "))
            elif rel == "Summary.csv":
                data = normalised_summary(data)
            elif rel.startswith("Runs" + os.sep):
                data = normalised_record(data)
            rel = RUN_ID.sub(b"RUN", rel.encode()).decode()
            files[rel] = data
    return files


def digest(folder):
    h = hashlib.sha256()
    for rel, data in sorted(tree(folder).items()):
        h.update(rel.encode() + b"\0" + hashlib.sha256(data).digest())
    return h.hexdigest()


LEFT_OUT = re.compile(r"^kelvo-batch(?: merge)?: (?:\[\d+/\d+\] )?(.* left out: .*)$", re.M)


def left_out(log):
    """The images a run names as left out, with their reasons, in its order."""
    return LEFT_OUT.findall(log)


def wait_for(condition, what, limit=120.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.01)
    raise AssertionError("timed out waiting for " + what)


def committed_images(shard_out):
    folder = os.path.join(shard_out, "OutFiles", "Shard", "Images")
    try:
        return [n for n in os.listdir(folder) if not n.endswith(".part")]
    except OSError:
        return []


def batch_pid(shard_out):
    """The kelvo-batch process that writes into shard_out, if one runs."""
    wanted = os.path.abspath(shard_out).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and args[0].endswith(b"kelvo-batch") and wanted in [os.path.abspath(a) for a in args[1:]]:
            return int(entry)
    return None


class ShardFixture(unittest.TestCase):
    IMAGES = 40

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="kelvo-shards-")
        self.dir = self.tmp.name
        self.images = os.path.join(self.dir, "images")
        micrographs.write_folder(self.images, self.IMAGES)
        self.one_run_log = ""
        self.ini = os.path.join(self.dir, "Kelvo.ini")
        with open(self.ini, "w") as f:
            f.write(INI)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write_not_utf8(self, stem, seed):
        """A picture named stem + byte 0xE9 + ".tif" (not UTF-8); returns its name as the
        program shows it."""
        micrographs.write_micrograph(self.path("picture.tif"), seed)
        os.rename(self.path("picture.tif"), os.fsencode(self.images) + b"/" + stem.encode() + b"\xe9.tif")
        return os.path.join(self.images, stem + "\\xE9.tif")

    def batch(self, *args, check=True):
        run = subprocess.run([batch_program(), *args], capture_output=True, text=True, timeout=600)
        if check:
            self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def one_run(self, left_out=False):
        """The reference: one kelvo-batch run over the whole folder."""
        run = self.batch("--ini", self.ini, "--jobs", "3", "--quiet", "--out", self.path("one"), self.images,
                         check=False)
        self.assertEqual(run.returncode, 1 if left_out else 0, run.stderr)
        self.one_run_log = run.stderr
        return tree(self.path("one", "OutFiles"))

    def assertSameOutput(self, expected, folder):
        got = tree(os.path.join(folder, "OutFiles"))
        self.assertEqual(sorted(got), sorted(expected))
        for rel in expected:
            if got[rel] != expected[rel] and rel.endswith((".pdf", ".txt", ".csv", ".json")):
                diff = difflib.unified_diff(expected[rel].decode(errors="replace").splitlines(),
                                            got[rel].decode(errors="replace").splitlines(), lineterm="", n=1)
                self.fail(rel + " differs:\n" + "\n".join(list(diff)[:40]))
            self.assertTrue(got[rel] == expected[rel], rel + " differs")


class SlurmShards(ShardFixture):
    """The array job and the merge job on a real cluster, as the README has the user type them."""

    def setUp(self):
        super().setUp()
        # munged wants every folder above its socket open for traversal: a folder of its own.
        cluster_dir = tempfile.mkdtemp(prefix="kelvo-slurm-")
        self.addCleanup(shutil.rmtree, cluster_dir, ignore_errors=True)
        self.cluster = SlurmCluster(cluster_dir, cpus=4, timeout=500)
        self.cluster.__enter__()
        self.addCleanup(self.cluster.stop)  # also when the test fails
        self.results = self.path("results")
        self.scripts = os.path.join(PROGRAM_DIR, "slurm")

    def submit_array(self, shards, *extra, array=None, hold=None):
        """With hold=k, shard k's fourth picture is not opened until held_shard(k) lets it
        (hold_open.c, preloaded through the job's environment): the task is caught running
        however fast its first pictures go."""
        env = self.cluster.env
        if hold is not None:
            library = os.environ.get("KELVO_HOLD_OPEN", "")
            self.assertTrue(os.path.isfile(library), "KELVO_HOLD_OPEN names the built hold_open library (ctest sets it)")
            env = dict(env, LD_PRELOAD=library, KELVO_HOLD_NAME="/img_%03d.tif" % (hold * self.IMAGES // shards + 3),
                       KELVO_HOLD_RELEASE=self.path("released"))
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        run = self.cluster.run(["sbatch", "--parsable", "--array=" + (array or "0-%d" % (shards - 1)),
                                "--cpus-per-task=1", "--output", self.path("task-%a.log"), *extra,
                                os.path.join(self.scripts, "kelvo-array.sbatch"), self.images, self.results,
                                "--ini", self.ini], cwd=self.dir, env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.strip().split(";")[0]

    def merge_job(self, *dependency, log="merge.log", env=None):
        return self.cluster.run(["sbatch", "--wait", *dependency, "--output", self.path(log),
                                 os.path.join(self.scripts, "kelvo-merge.sbatch"), self.results],
                                cwd=self.dir, timeout=400, env=env or self.cluster.env)

    def merge_job_behind(self, job, log="merge.log", env=None):
        """The merge job as the README submits it, right behind the array job; waited for
        (sbatch --wait) on a thread of its own while the test goes on. Returns a function
        that waits for the merge job's end and gives the CompletedProcess."""
        done = {}
        thread = threading.Thread(target=lambda: done.setdefault("run", self.merge_job(
            "--dependency=afterany:" + job, log=log, env=env)))
        thread.start()
        wait_for(lambda: self.job_state(job_name="kelvo-merge") is not None, "the merge job in the queue", 60)

        def finished():
            thread.join(timeout=450)
            self.assertFalse(thread.is_alive(), "the merge job never ended:\n" + self.queue())
            return done["run"]
        return finished

    def job_state(self, job=None, job_name=None):
        """The state of a job (or of the one job of that name) in the queue; None when none."""
        args = ["squeue", "-h", "-o", "%T"] + (["-j", job] if job else ["-n", job_name])
        lines = self.cluster.run(args).stdout.split()
        return lines[0] if lines else None

    def queue(self):
        return self.cluster.run(["squeue", "-o", "%i %j %T %r"]).stdout

    def log(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def held_shard(self, k, at_least=3):
        """Waits until shard k has at_least images and stops its kelvo-batch there, so that its
        task goes on running without finishing; returns how many images it kept."""
        shard = os.path.join(self.results, "shard-%05d" % k)
        wait_for(lambda: len(committed_images(shard)) >= at_least, "%d images of shard %d/4" % (at_least, k))
        pid = batch_pid(shard)
        self.assertIsNotNone(pid, "the task of shard %d/4 runs" % k)
        os.kill(pid, signal.SIGSTOP)
        # Stopped: from here on the held picture opens (for the task started again, too).
        with open(self.path("released"), "w"):
            pass
        kept = len(committed_images(shard))
        self.assertLess(kept, self.IMAGES // 4, "the task was stopped in the middle")
        return pid

    def test_merged_shards_equal_one_run(self):
        expected = self.one_run()
        job = self.submit_array(4)
        merge = self.merge_job("--dependency=afterany:" + job)
        self.assertEqual(merge.returncode, 0, merge.stderr + self.log("merge.log"))
        self.assertIn("4 shards, 40 of 40 images done", self.log("merge.log"))
        self.assertSameOutput(expected, os.path.join(self.results, "merged"))
        for k in range(4):
            self.assertIn("images %d-%d of 40" % (10 * k + 1, 10 * k + 10), self.log("task-%d.log" % k))
        # A second merge job would add every line again: refused, the merged folder unchanged.
        again = self.merge_job(log="again.log")
        self.assertEqual(again.returncode, 2, self.log("again.log"))
        self.assertIn(os.path.join(self.results, "merged") + " holds a merge already", self.log("again.log"))
        self.assertSameOutput(expected, os.path.join(self.results, "merged"))

    def test_name_that_is_not_utf8_is_left_out_by_its_shard_and_the_merge(self):
        # Sorted after every listed image: the last of 41, in the last shard.
        shown = self.write_not_utf8("img_017", 7)
        expected = self.one_run(left_out=True)
        job = self.submit_array(4)
        merge = self.merge_job("--dependency=afterany:" + job)
        log = self.log("merge.log")
        # Done, with an image left out (named): the job ends well, as the array's task does.
        self.assertEqual(merge.returncode, 0, merge.stderr + log)
        self.assertIn("4 shards, 40 of 41 images done, 1 left out", log)
        self.assertEqual(left_out(log), left_out(self.one_run_log))
        self.assertIn(shown + " left out: ", log)
        self.assertSameOutput(expected, os.path.join(self.results, "merged"))
        self.assertIn("images 31-41 of 41", self.log("task-3.log"))
        self.assertIn(shown + " left out: ", self.log("task-3.log"))
        for k in range(3):
            self.assertNotIn(" left out", self.log("task-%d.log" % k))

    def test_requeued_task_resumes_to_the_same_bytes(self):
        expected = self.one_run()
        job = self.submit_array(4, hold=1)
        merge = self.merge_job_behind(job)
        # Held where it is, the task cannot finish before the requeue kills it.
        self.held_shard(1)
        requeue = self.cluster.run(["scontrol", "requeue", job + "_1"])
        self.assertEqual(requeue.returncode, 0, requeue.stderr)
        run = merge()
        self.assertEqual(run.returncode, 0, run.stderr + self.log("merge.log"))
        log = self.log("task-1.log")
        self.assertIn("restart 1", log)
        self.assertRegex(log, r"(\d+) done by an earlier start, (\d+) left")
        self.assertSameOutput(expected, os.path.join(self.results, "merged"))

    def test_failed_task_requeued_then_merged_again_as_the_readme_says(self):
        expected = self.one_run()
        job = self.submit_array(4, hold=2)
        merge = self.merge_job_behind(job)
        os.kill(self.held_shard(2), signal.SIGKILL)  # the task fails
        first = merge()
        self.assertEqual(first.returncode, 2, self.log("merge.log"))
        self.assertIn("shard 2/4 (%s) has not finished" % os.path.join(self.results, "shard-00002"),
                      self.log("merge.log"))
        self.assertIn("scontrol requeue", self.log("merge.log"))
        requeue = self.cluster.run(["scontrol", "requeue", job + "_2"])
        self.assertEqual(requeue.returncode, 0, requeue.stderr)
        again = self.merge_job("--dependency=afterany:" + job, log="again.log")
        self.assertEqual(again.returncode, 0, self.log("again.log"))
        self.assertIn("done by an earlier start", self.log("task-2.log"))
        self.assertSameOutput(expected, os.path.join(self.results, "merged"))

    def test_new_sbatch_of_a_task_that_never_ran_stays_its_shard(self):
        expected = self.one_run()
        job = self.submit_array(4, "--hold")
        for k in (0, 1, 3):
            release = self.cluster.run(["scontrol", "release", "%s_%d" % (job, k)])
            self.assertEqual(release.returncode, 0, release.stderr)
        cancel = self.cluster.run(["scancel", job + "_2"])
        self.assertEqual(cancel.returncode, 0, cancel.stderr)
        first = self.merge_job("--dependency=afterany:" + job)
        self.assertEqual(first.returncode, 2, self.log("merge.log"))
        self.assertIn("shard 2/4 is missing (images 21-30 of 40)", self.log("merge.log"))
        # The README's step: a new array job of the one task, over the same results.
        task = self.submit_array(4, array="2")
        again = self.merge_job("--dependency=afterany:" + task, log="again.log")
        self.assertEqual(again.returncode, 0, self.log("again.log"))
        self.assertIn("shard 2/4", self.log("task-2.log"))
        self.assertIn("images 21-30 of 40", self.log("task-2.log"))
        self.assertSameOutput(expected, os.path.join(self.results, "merged"))

    def test_lost_node_requeues_its_tasks_and_the_merge_waits_for_them(self):
        expected = self.one_run()
        job = self.submit_array(4, hold=1)
        merge = self.merge_job_behind(job)
        self.held_shard(1)
        # The node goes down with everything on it: slurmd, the job steps, their programs.
        self.cluster.crash_node()
        down = self.cluster.run(["scontrol", "update", "nodename=" + self.cluster.node, "state=down",
                                 "reason=lost"])
        self.assertEqual(down.returncode, 0, down.stderr)
        wait_for(lambda: self.job_state(job + "_1") == "PENDING", "task 1 back in the queue", 60)
        self.assertEqual(self.job_state(job_name="kelvo-merge"), "PENDING", "the merge waits:\n" + self.queue())
        self.cluster.restart_node()
        run = merge()
        self.assertEqual(run.returncode, 0, run.stderr + self.log("merge.log"))
        self.assertIn("restart 1", self.log("task-1.log"))
        self.assertSameOutput(expected, os.path.join(self.results, "merged"))

    def test_lost_node_during_the_merge_requeues_it_and_it_merges_afresh(self):
        expected = self.one_run()
        job = self.submit_array(4)
        # The merge is held at its first image's plot, after its record says it began.
        library = os.environ.get("KELVO_HOLD_OPEN", "")
        self.assertTrue(os.path.isfile(library), "KELVO_HOLD_OPEN names the built hold_open library (ctest sets it)")
        env = dict(self.cluster.env, LD_PRELOAD=library, KELVO_HOLD_NAME="-distribution.svg",
                   KELVO_HOLD_RELEASE=self.path("released"))
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        merge = self.merge_job_behind(job, env=env)
        merged = os.path.join(self.results, "merged")
        wait_for(lambda: os.path.exists(os.path.join(merged, "kelvo-merge.json")), "the merge under way", 300)
        self.cluster.crash_node()
        down = self.cluster.run(["scontrol", "update", "nodename=" + self.cluster.node, "state=down",
                                 "reason=lost"])
        self.assertEqual(down.returncode, 0, down.stderr)
        with open(self.path("released"), "w"):
            pass
        self.cluster.restart_node()
        run = merge()
        log = self.log("merge.log")
        self.assertEqual(run.returncode, 0, run.stderr + log)
        aside = [n for n in os.listdir(self.results) if n.startswith("merged.unfinished-")]
        self.assertEqual(len(aside), 1, os.listdir(self.results))
        self.assertIn("did not finish; moved to " + os.path.join(self.results, aside[0]), log)
        self.assertIn("4 shards, 40 of 40 images done", log)
        self.assertSameOutput(expected, merged)

    def test_merge_refuses_a_missing_shard_and_names_it(self):
        job = self.submit_array(4)
        # The tasks end; one shard's folder goes missing before the merge.
        wait = self.cluster.run(["sbatch", "--wait", "--dependency=afterany:" + job, "--output", "/dev/null",
                                 "--wrap", "true"], timeout=400)
        self.assertEqual(wait.returncode, 0, wait.stderr)
        os.rename(os.path.join(self.results, "shard-00002"), self.path("elsewhere"))
        before = {k: digest(os.path.join(self.results, "shard-%05d" % k)) for k in (0, 1, 3)}
        merge = self.merge_job()
        self.assertNotEqual(merge.returncode, 0)
        self.assertIn("shard 2/4 is missing (images 21-30 of 40)", self.log("merge.log"))
        self.assertFalse(os.path.exists(os.path.join(self.results, "merged", "OutFiles", "_AreaFreq%.txt")))
        for k, d in before.items():
            self.assertEqual(digest(os.path.join(self.results, "shard-%05d" % k)), d, "shard %d changed" % k)


class KelvoBatchShards(ShardFixture):
    """Shards, resume and merge run by hand, without a scheduler."""
    IMAGES = 12

    def shard(self, k, n, out, *extra, check=True):
        return self.batch("--ini", self.ini, "--jobs", "2", "--shard", "%d/%d" % (k, n), "--out", out, *extra,
                          self.images, check=check)

    def killed_shard(self, out, held=None):
        """Shard 0/1 into out, killed after a few images; returns how many it kept. With held,
        the picture of that name is not opened before the kill (hold_open.c)."""
        env = dict(os.environ)
        if held:
            library = os.environ.get("KELVO_HOLD_OPEN", "")
            self.assertTrue(os.path.isfile(library), "KELVO_HOLD_OPEN names the built hold_open library (ctest sets it)")
            env.update({"LD_PRELOAD": library, "KELVO_HOLD_NAME": "/" + held,
                        "KELVO_HOLD_RELEASE": self.path("never")})
            # In the sanitizer build the preloaded library comes before the sanitizer's runtime.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        proc = subprocess.Popen([batch_program(), "--ini", self.ini, "--jobs", "2", "--shard", "0/1", "--out", out,
                                 self.images], stderr=subprocess.DEVNULL, env=env)
        try:
            wait_for(lambda: len(committed_images(out)) >= 3 or proc.poll() is not None, "three images")
        finally:
            proc.kill()
            proc.wait()
        kept = len(committed_images(out))
        self.assertLess(kept, self.IMAGES, "killed in the middle")
        return kept

    def test_merge_of_one_three_and_eight_shards_equals_one_run(self):
        # Every file, Summary.csv and the run record included (but for run ids and times), as
        # one run writes it, whatever the number of shards (eight: some hold one image); with
        # a file that is no picture and a pipe left out unread (the last of the list), which
        # the report and the record name.
        with open(os.path.join(self.images, "img_004x.tif"), "wb") as f:
            f.write(b"not a picture")
        os.mkfifo(os.path.join(self.images, "pipe.tif"))
        expected = self.one_run(left_out=True)
        (record,) = [data for rel, data in expected.items() if rel.startswith("Runs" + os.sep)]
        self.assertEqual([(os.path.basename(i["path"]), i["outcome"]) for i in json.loads(record)["images"]][-2:],
                         [("img_011.tif", "done"), ("pipe.tif", "refused")])
        self.assertIn(b"pipe.tif", expected[os.path.join("Reports", "BatchRun", "report.pdf")])
        for n in (1, 3, 8):
            outs = [self.path("n%d-s%d" % (n, k)) for k in range(n)]
            for k, out in enumerate(outs):
                self.shard(k, n, out, check=False)
            merged = self.path("merged-%d" % n)
            run = self.batch("merge", "--quiet", "--out", merged, *outs, check=False)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertEqual(left_out(run.stderr), left_out(self.one_run_log))
            self.assertSameOutput(expected, merged)

    def test_killed_shard_resumes_without_a_torn_line(self):
        # A deep picture also leaves notes on what was analysed, beside the tables.
        micrographs.write_micrograph(os.path.join(self.images, "img_005b.tif"), 77, deep=True)
        images = self.IMAGES + 1
        expected = self.one_run()
        self.assertIn("_Inputs.txt", expected.keys())
        out = self.path("s")
        kept = self.killed_shard(out)
        unfinished = self.batch("merge", "--out", self.path("m"), out, check=False)
        self.assertEqual(unfinished.returncode, 2)
        self.assertIn("shard 0/1 (" + out + ") has not finished", unfinished.stderr)
        # An image kept as an older kelvo-batch kept it, without its table lines for the
        # merge, is done again.
        # The images run on two workers: which ones were kept at the kill is the shard's to
        # say, not the list's first ones.
        names = sorted(os.listdir(self.images))
        committed = sorted(committed_images(out))
        first = os.path.join(out, "OutFiles", "Shard", "Images", committed[-1], ".image.json")
        with open(first) as f:
            record = json.load(f)
        self.assertEqual(record["outcome"], "done")
        del record["lines"]
        with open(first, "w") as f:
            json.dump(record, f)
        kept -= 1
        again = self.shard(0, 1, out)
        self.assertIn("%d done by an earlier start, %d left" % (kept, images - kept), again.stderr)
        done_again = {line.rsplit("/", 1)[-1][:-len(" done")] for line in again.stderr.splitlines()
                      if line.startswith("kelvo-batch: [") and line.endswith(" done")}
        self.assertIn(names[int(committed[-1])], done_again, "the image kept without its lines is done again")
        for folder in committed[:-1]:
            self.assertNotIn(names[int(folder)], done_again, "finished images are not done again")
        self.batch("merge", "--out", self.path("m"), out)
        self.assertSameOutput(expected, self.path("m"))
        # A finished shard started again has nothing left to do.
        self.assertIn("%d done by an earlier start, 0 left" % images, self.shard(0, 1, out).stderr)

    def test_merge_killed_inside_its_appends_leaves_no_part_of_a_line(self):
        # The merge appends the lines of many images at a time under one journal. Killed when
        # a group's first tables had their lines and the others not yet, it leaves a record
        # that says so and the journal; the next writer into the folder (here a merge with
        # --again) completes the group first, so every table holds each image once from the
        # killed merge and once from the new one, in list order, and never a part of a line.
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        out = self.path("s")
        self.shard(0, 1, out)
        merged = self.path("m")
        outfiles = os.path.join(merged, "OutFiles")
        killed = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-P", os.path.join(outfiles, "_AreaCum%.txt"),
                                 "-e", "trace=openat", "-e", "inject=openat:signal=KILL:when=1", batch_program(),
                                 "merge", "--quiet", "--out", merged, out], capture_output=True, text=True)
        self.assertNotEqual(killed.returncode, 0, "the injected kill did not come: " + killed.stderr)
        with open(os.path.join(merged, "kelvo-merge.json")) as f:
            self.assertFalse(json.load(f)["finished"])
        self.assertTrue(os.path.exists(os.path.join(outfiles, ".append.journal")))
        self.batch("merge", "--quiet", "--again", "--out", merged, out, check=False)
        self.assertFalse(os.path.exists(os.path.join(outfiles, ".append.journal")))
        names = sorted(os.listdir(self.images))
        for table in ("_Raw/_AreaFreq.txt", "_AreaFreq%.txt", "_AreaCum%.txt", "_VolumeCum%.txt", "_Inputs.txt",
                      "Summary.csv"):
            with open(os.path.join(outfiles, table), "rb") as f:
                lines = f.read().split(b"\r\n" if table != "Summary.csv" else b"\n")
            self.assertEqual(lines[-1], b"", table)
            rows = lines[1:-1]
            image = (lambda r: r.split(b",")[0]) if table == "Summary.csv" else (lambda r: r.split(b" ")[-2 if table == "_AreaFreq%.txt" else -1])
            shown = [os.path.basename(image(r)).decode() for r in rows]
            self.assertEqual(shown, names + names, table)

    def test_kill_between_an_image_and_the_ones_before_it_keeps_every_row_once(self):
        # The second picture of the list is held at its opening: the other worker finishes the
        # images after it meanwhile, and the kill comes then. Each image's per-pore results and
        # summary row must be whole in its own folder, not wait for the images before it.
        micrographs.write_micrograph(os.path.join(self.images, "img_000b.tif"), 5, width=2048, height=1536)
        names = sorted(os.listdir(self.images))
        expected = self.one_run()
        out = self.path("s")
        kept = self.killed_shard(out, held="img_000b.tif")
        self.assertNotIn("%08d" % names.index("img_000b.tif"), committed_images(out), "killed while the big one ran")
        self.assertIn("%d done by an earlier start" % kept, self.shard(0, 1, out).stderr)
        self.batch("merge", "--out", self.path("m"), out)
        self.assertSameOutput(expected, self.path("m"))
        with open(self.path("m", "OutFiles", "Summary.csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual([os.path.basename(r["image"]) for r in rows], names)

    def test_merged_run_has_one_id_names_its_shards_and_the_images_left_out(self):
        # Left out: a name with a control character (shown escaped), a file that is no picture
        # and a name that is not UTF-8 text (shown escaped; the last of the whole list).
        micrographs.write_micrograph(os.path.join(self.images, "img_003\tx.tif"), 7)
        with open(os.path.join(self.images, "img_008x.tif"), "wb") as f:
            f.write(b"not a picture")
        not_utf8 = self.write_not_utf8("img_004", 8)
        expected = self.one_run(left_out=True)
        shards = [self.shard(k, 3, self.path("s%d" % k), check=False) for k in range(3)]
        self.assertIn("images 11-15 of 15", shards[2].stderr)
        self.assertIn(not_utf8 + " left out: ", shards[2].stderr)
        self.assertEqual(shards[2].returncode, 1, shards[2].stderr)
        merge = self.batch("merge", "--out", self.path("m"), *[self.path("s%d" % k) for k in range(3)], check=False)
        self.assertEqual(merge.returncode, 1, merge.stderr)
        self.assertIn(self.images + "/img_003\\tx.tif left out: ", merge.stderr)
        self.assertIn(self.images + "/img_008x.tif left out: ", merge.stderr)
        self.assertIn("12 of 15 images done, 3 left out", merge.stderr)
        self.assertEqual(left_out(merge.stderr), left_out(self.one_run_log))
        self.assertSameOutput(expected, self.path("m"))

        runs = os.listdir(self.path("m", "OutFiles", "Runs"))
        self.assertEqual(len(runs), 1)
        with open(self.path("m", "OutFiles", "Runs", runs[0])) as f:
            record = json.load(f)
        shard_ids = []
        for k in range(3):
            (name,) = os.listdir(self.path("s%d" % k, "OutFiles", "Runs"))
            shard_ids.append(name[:-len(".json")])
        self.assertEqual([(s["shard"], s["run_id"], s["folder"]) for s in record["shards"]],
                         [("%d/3" % k, shard_ids[k], self.path("s%d" % k)) for k in range(3)])
        self.assertNotIn(record["run_id"], shard_ids)
        self.assertEqual(runs[0], record["run_id"] + ".json")
        with open(self.path("m", "OutFiles", "Summary.csv"), newline="", encoding="utf-8") as f:
            self.assertEqual({r["run_id"] for r in csv.DictReader(f)}, {record["run_id"]})
        self.assertTrue(os.path.exists(self.path("m", "OutFiles", "Pores",
                                                 "_Batch-%s-distribution.svg" % record["run_id"])))

    def test_image_changed_since_the_kill_is_done_again(self):
        out = self.path("s")
        self.killed_shard(out)
        micrographs.write_micrograph(os.path.join(self.images, "img_000.tif"), 999)
        again = self.shard(0, 1, out)
        self.assertIn("img_000.tif done", again.stderr)
        expected = self.one_run()
        self.batch("merge", "--out", self.path("m"), out)
        self.assertSameOutput(expected, self.path("m"))

    def test_merge_refusals_name_the_shards(self):
        for k in range(3):
            self.shard(k, 3, self.path("s%d" % k))
        with open(self.path("other.ini"), "w") as f:
            f.write(INI.replace("258", "300"))
        self.batch("--ini", self.path("other.ini"), "--shard", "1/3", "--out", self.path("x1"), self.images)
        self.shard(0, 2, self.path("h0"))
        shutil.copytree(self.path("s2"), self.path("l2"))
        shutil.rmtree(self.path("l2", "OutFiles", "Shard", "Images", "%08d" % 10))
        # Shards that lost an image's per-pore files: its Summary.csv row would be lost with them.
        lost_pores = {}
        for name, lost in (("p2", "Pores"), ("t2", os.path.join("Pores", "table.csv"))):
            shutil.copytree(self.path("s2"), self.path(name))
            gone = self.path(name, "OutFiles", "Shard", "Images", "%08d" % 9, lost)
            (shutil.rmtree if os.path.isdir(gone) else os.remove)(gone)
            lost_pores[name] = gone
        image = os.path.join(self.images, sorted(os.listdir(self.images))[9])
        before = digest(self.path("s0"))
        cases = [
            (["s0", "s1"], "shard 2/3 is missing (images 9-12 of 12)"),
            (["s0", "s1", "s1", "s2"], "shard 1/3 is given twice"),
            (["s0", "x1", "s2"], "is not of the same run as shard 0/3 (" + self.path("s0") + "): setting sizeCalib"),
            (["s0", "h0", "s1", "s2"], "splits the list in 2"),
            (["s0", "s1", "s2", "images"], "no shard record"),
            (["s0", "s1", "l2"], "lacks the results of 1 of its images"),
            (["s0", "s1", "p2"], "shard 2/3 (%s) lacks %s of the image %s" % (
                self.path("p2"), os.path.join(lost_pores["p2"], "summary.csv"), image)),
            (["s0", "s1", "t2"], "shard 2/3 (%s) lacks %s of the image %s" % (self.path("t2"), lost_pores["t2"], image)),
        ]
        for shards, message in cases:
            run = self.batch("merge", "--out", self.path("m"), *[self.path(s) for s in shards], check=False)
            self.assertEqual(run.returncode, 2, run.stderr)
            self.assertIn(message, run.stderr)
            self.assertFalse(os.path.exists(self.path("m", "OutFiles", "_AreaFreq%.txt")), shards)
        self.assertEqual(digest(self.path("s0")), before, "a shard's files are never changed")

    def test_merge_and_restart_refuse_shards_analysed_with_other_options(self):
        self.shard(0, 2, self.path("s0"))
        self.shard(1, 2, self.path("s1"))
        before = digest(self.path("s0"))
        cases = [
            (["--whole-picture"], "option --whole-picture off / on"),
            (["--data-bar", "200"], "option --data-bar off / 200"),
            (["--scale-from-file"], "option --scale-from-file off / on"),
            (["--segmentation", "contrast"], "option --segmentation legacy / contrast"),
        ]
        for extra, message in cases:
            with self.subTest(option=extra[0]):
                other = self.path("x" + extra[0].strip("-"))
                self.shard(1, 2, other, *extra)
                merge = self.batch("merge", "--out", self.path("m"), self.path("s0"), other, check=False)
                self.assertEqual(merge.returncode, 2, merge.stderr)
                self.assertIn("shard 1/2 (" + other + ") is not of the same run as shard 0/2 (" + self.path("s0") +
                              "): " + message, merge.stderr)
                self.assertFalse(os.path.exists(self.path("m", "OutFiles", "_AreaFreq%.txt")))
                restart = self.shard(0, 2, self.path("s0"), *extra, check=False)
                self.assertEqual(restart.returncode, 2, restart.stderr)
                self.assertIn("holds shard 0/2 of another run (" + message + ")", restart.stderr)
        self.assertEqual(digest(self.path("s0")), before, "a refused start changes nothing")
        # A choice that only the settings file makes is named by its key.
        with open(self.path("split.ini"), "w") as f:
            f.write(INI + "[Advanced]\nSplitTouching=0\n")
        self.batch("--ini", self.path("split.ini"), "--jobs", "2", "--shard", "1/2", "--out", self.path("t1"),
                   self.images)
        merge = self.batch("merge", "--out", self.path("m"), self.path("s0"), self.path("t1"), check=False)
        self.assertEqual(merge.returncode, 2, merge.stderr)
        self.assertIn("setting Advanced/SplitTouching on / off", merge.stderr)
        # The value in force counts, whether the option or the settings file's Advanced choice set it.
        with open(self.path("advanced.ini"), "w") as f:
            f.write(INI + "[Advanced]\nDataBar=200\n")
        self.batch("--ini", self.path("advanced.ini"), "--jobs", "2", "--shard", "0/2", "--out", self.path("a0"),
                   self.images)
        self.batch("merge", "--out", self.path("m"), self.path("a0"), self.path("xdata-bar"))

    def test_killed_shard_restarted_with_another_option_is_refused(self):
        out = self.path("s")
        kept = self.killed_shard(out)
        restart = self.shard(0, 1, out, "--data-bar", "200", check=False)
        self.assertEqual(restart.returncode, 2, restart.stderr)
        self.assertIn(out + " holds shard 0/1 of another run (option --data-bar off / 200)", restart.stderr)
        self.assertEqual(len(committed_images(out)), kept, "nothing of the other analysis joins the shard")
        self.assertIn("%d done by an earlier start" % kept, self.shard(0, 1, out).stderr)

    def test_second_merge_into_one_folder_is_refused_unless_asked_for(self):
        for k in range(2):
            self.shard(k, 2, self.path("s%d" % k))
        shards = [self.path("s0"), self.path("s1")]
        self.batch("merge", "--out", self.path("m"), *shards)
        table = self.path("m", "OutFiles", "_AreaFreq%.txt")
        with open(table, "rb") as f:
            once = f.read()
        record = self.path("m", "kelvo-merge.json")
        with open(record) as f:
            merged = json.load(f)
        self.assertEqual((merged["finished"], merged["complete"], merged["done"], merged["left_out"]),
                         (True, True, self.IMAGES, 0))

        def killed_merge():  # as a merge killed while it wrote leaves its record
            with open(record, "w") as f:
                json.dump(dict(merged, finished=False, complete=False, ended=""), f)

        cases = [
            (lambda: None, "the merged run %s of " % merged["run_id"]),
            (killed_merge, "which did not finish"),
            (lambda: os.remove(record), "the merged run record " + self.path("m", "OutFiles", "Runs")),
        ]
        for change, message in cases:
            change()
            run = self.batch("merge", "--out", self.path("m"), *shards, check=False)
            self.assertEqual(run.returncode, 2, run.stderr)
            self.assertIn(self.path("m") + " holds a merge already: ", run.stderr)
            self.assertIn(message, run.stderr)
            self.assertIn("--again", run.stderr)
            with open(table, "rb") as f:
                self.assertEqual(f.read(), once, "a refused merge adds nothing")
        self.batch("merge", "--again", "--out", self.path("m"), *shards)
        with open(table, "rb") as f:
            lines = once.splitlines(keepends=True)
            self.assertEqual(f.read(), once + b"".join(lines[1:]), "--again adds the lines once more")

    def test_shard_refuses_other_decimal_class_limits(self):
        for name, value in (("a.ini", "0.5"), ("b.ini", "0.7")):
            with open(self.path(name), "w") as f:
                f.write(INI + "[BinThrMicro]\nbthr1=%s\n" % value)
        self.batch("--ini", self.path("a.ini"), "--quiet", "--shard", "0/2", "--out", self.path("s"), self.images)
        run = self.batch("--ini", self.path("b.ini"), "--shard", "0/2", "--out", self.path("s"), self.images,
                         check=False)
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertIn("of another run (setting classLimitsUm2)", run.stderr)

    def test_shard_refuses_a_folder_of_another_run(self):
        self.shard(0, 2, self.path("s"))
        cases = [
            (["--shard", "1/2", "--out", self.path("s")], "holds shard 0/2 of this batch, not 1/2"),
            (["--ini", self.path("o.ini"), "--shard", "0/2", "--out", self.path("s")], "of another run (setting sizeCalib)"),
            (["--shard", "0/2", "--out", self.path("one")], "holds results already"),
            (["--shard", "2/2", "--out", self.path("t")], "from 0 to 1"),
            (["--shard", "auto", "--out", self.path("t")], "SLURM_ARRAY_TASK_ID is not set"),
            (["--shard", "0/2", self.images], "needs --out"),
        ]
        with open(self.path("o.ini"), "w") as f:
            f.write(INI.replace("258", "300"))
        self.batch("--ini", self.ini, "--quiet", "--out", self.path("one"), self.images)
        for args, message in cases:
            if "--ini" not in args:
                args = ["--ini", self.ini] + args
            if self.images not in args:
                args = args + [self.images]
            run = self.batch(*args, check=False)
            self.assertEqual(run.returncode, 2, " ".join(args) + "\n" + run.stderr)
            self.assertIn(message, run.stderr)


class SlurmUnprivileged(unittest.TestCase):
    """A user without privileges, as on a cluster's login node: a shard killed and resumed, the
    merge, and the one-node cluster with the array and merge jobs, all as `nobody` (whose home
    does not exist). Run when the tests run as root, which can become that user."""

    def test_shards_merge_and_slurm_as_nobody(self):
        if os.geteuid() != 0 or not shutil.which("runuser"):
            self.skipTest("needs root to run as another user; as a plain user the other tests are this test")
        try:
            pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no user nobody")
        here = os.path.abspath(__file__)
        reach = subprocess.run(["runuser", "-u", "nobody", "--", "test", "-x", batch_program(), "-a", "-r", here])
        if reach.returncode != 0:
            self.skipTest("the build or the tests lie in a folder that other users cannot enter")
        cases = ["KelvoBatchShards.test_killed_shard_resumes_without_a_torn_line",
                 "SlurmShards.test_merged_shards_equal_one_run"]
        # A clean environment: nothing of root's (TMPDIR, HOME) may help the run along.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        # The sanitizer build's settings (suppressions of the system libraries' leaks) are
        # the build's, not the user's: they go along.
        env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")})
        run = subprocess.run(["runuser", "-u", "nobody", "--", sys.executable, here,
                              PROGRAM_DIR, *cases], env=env, cwd="/", capture_output=True, text=True, timeout=900)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("Ran %d tests" % len(cases), run.stderr)


if __name__ == "__main__":
    PROGRAM_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
