#!/usr/bin/env python3
"""Peak memory of kelvo-batch and of the merge against the number of images.

usage: bench_batch_memory [--batch KELVO_BATCH] [--seed FOLDER] [--sizes 1000,20000] [--jobs 1,0] [--shards 4]
                          [--merge-only] [--busy 300]

FOLDER holds a few pictures (default: twenty synthetic membranes that bench_speed writes);
each size's folder holds that many hard links to them under names of their own. For every size and number of jobs (0: the default) it runs one
kelvo-batch and prints its peak resident memory and that of the largest of its plotters;
then it splits each folder into shards, merges them and prints the merge's peak (only that
with --merge-only).
The slope between the smallest and the largest size is printed in KB per image (target:
at most 5 KB per image). The per-pore files of kelvo-batch's runs are deleted while it runs
(some 1.5 MB an image, which the program never reads back), so that 20,000 images fit on
the disk.

First it prints the fixed cost of a run (one image's time against two images') and how busy
the cores are during a run of --busy images at the default jobs: the threads of kelvo-batch
and of its plotters that run or wait to run, sampled every few milliseconds until the line
of the last image, and the longest stretch with fewer of them than half the cores (target:
at most 0.1 s), the ramp-up before that many first run, and the time from the last image
to the end of the program.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def folder_of(seed, size, root):
    folder = os.path.join(root, "images-%d" % size)
    if os.path.isdir(folder):
        return folder
    os.makedirs(folder)
    pictures = sorted(os.path.join(seed, n) for n in os.listdir(seed) if n.lower().endswith((".tif", ".tiff")))
    for i in range(size):
        os.link(pictures[i % len(pictures)], os.path.join(folder, "img_%06d.tif" % i))
    return folder


def prune(folder, done):
    """Deletes the files that appear in `folder` until `done` is set."""
    while not done.is_set():
        try:
            for entry in os.scandir(folder):
                try:
                    os.unlink(entry.path)
                except OSError:
                    pass
        except OSError:
            pass
        done.wait(0.5)


def peak(args, out=None):
    """Seconds, the process's own peak in KB, and the peak of its largest descendant. With
    `out`, its per-pore files are deleted while it runs."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    done = threading.Event()
    pruner = threading.Thread(target=prune, args=(os.path.join(out, "OutFiles", "Pores"), done)) if out else None
    if pruner:
        pruner.start()
    start = time.monotonic()
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    done.set()
    if pruner:
        pruner.join()
    lines = run.stderr.strip().splitlines()
    if run.returncode not in (0, 1):
        sys.exit("failed (%d): %s\n%s" % (run.returncode, " ".join(args), run.stderr[-2000:]))
    own = int(lines[-1])
    largest = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return seconds, own, largest if largest > before else None


def busy_threads(pid):
    """Threads of process `pid` and of its descendants that run or wait for a core."""
    busy = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
            # The state follows the command name, which is in parentheses and may hold blanks.
            if stat[stat.rindex(")") + 2] == "R":
                busy += 1
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                for child in f.read().split():
                    busy += busy_threads(int(child))
        except (OSError, ValueError):
            pass
    return busy


def busy_run(args, count, cores):
    """Runs kelvo-batch (its progress on stderr) and samples its busy threads until the
    line of its last image: (longest stretch under half the cores, ramp-up, tail after
    the last image, seconds, mean busy threads)."""
    start = time.monotonic()
    run = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    last = []  # the time of the line of the last image

    def read():
        for line in run.stderr:
            if ("[%d/%d]" % (count, count)) in line:
                last.append(time.monotonic())

    reader = threading.Thread(target=read)
    reader.start()
    samples = []
    while not last and run.poll() is None:
        samples.append((time.monotonic(), busy_threads(run.pid)))
        time.sleep(0.002)
    run.wait()
    reader.join()
    end = time.monotonic()
    if run.returncode not in (0, 1) or not last:
        sys.exit("failed (%d): %s" % (run.returncode, " ".join(args)))
    samples.append((last[0], cores))
    half = cores / 2.0
    longest, below, ramp = 0.0, start, None
    for t, n in samples:
        if n >= half:
            if below is not None:
                longest = max(longest, t - below)
            if ramp is None:
                ramp = t - start
            below = None
        elif below is None:
            below = t
    busy = sum(n for _, n in samples[:-1]) / max(1, len(samples) - 1)
    return longest, ramp if ramp is not None else last[0] - start, end - last[0], end - start, busy


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--batch", default="@KELVO_PROGRAM_DIR@/kelvo-batch")
    p.add_argument("--seed", default=None)
    p.add_argument("--sizes", default="1000,20000")
    p.add_argument("--jobs", default="1,0")
    p.add_argument("--shards", type=int, default=4)
    p.add_argument("--ini", default=None)
    p.add_argument("--merge-only", action="store_true")
    p.add_argument("--busy", type=int, default=300)
    o = p.parse_args()
    jobs_list = [] if o.merge_only else [int(j) for j in o.jobs.split(",")]
    sizes = [int(s) for s in o.sizes.split(",")]
    root = tempfile.mkdtemp(prefix="kelvo-memory-")
    if not o.seed:
        subprocess.run(["@CMAKE_BINARY_DIR@/bench/bench_speed", "--part", "none", "--images", "20", "--keep",
                        os.path.join(root, "seed")], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        o.seed = os.path.join(root, "seed", "images")
    ini = o.ini or os.path.join(root, "bench.ini")
    if not o.ini:
        with open(ini, "w") as f:
            f.write("[SizeCalib]\n100um=258\n[Basic]\nImageType=2\nProfile=5\n")
    try:
        # The fixed cost of a run: what one image costs beyond the second's share (medians).
        for jobs in jobs_list:
            times = {1: [], 2: []}
            for _ in range(5):
                for n in (1, 2):
                    folder = folder_of(o.seed, n, root)
                    out = os.path.join(root, "out-fixed")
                    shutil.rmtree(out, ignore_errors=True)
                    args = [o.batch, "--ini", ini, "--out", out, "--quiet"] + (["--jobs", str(jobs)] if jobs else [])
                    times[n].append(peak(args + [folder])[0])
            one, two = sorted(times[1])[2], sorted(times[2])[2]
            print("kelvo-batch %-12s fixed cost of a run %.3f s (one image %.3f s, two %.3f s; target <= 0.2)" %
                  ("--jobs %d" % jobs if jobs else "default jobs", 2 * one - two, one, two), flush=True)
        if o.busy > 0 and not o.merge_only:
            cores = len(os.sched_getaffinity(0))
            folder = folder_of(o.seed, o.busy, root)
            results = []
            for _ in range(3):
                out = os.path.join(root, "out-busy")
                shutil.rmtree(out, ignore_errors=True)
                results.append(busy_run([o.batch, "--ini", ini, "--out", out, folder], o.busy, cores))
            shutil.rmtree(os.path.join(root, "out-busy"), ignore_errors=True)
            longest, ramp, tail, seconds, busy = sorted(results)[1]
            print("kelvo-batch default jobs, %d images on %d cores (median of 3 by the longest stretch): %.2f s, "
                  "%.1f threads busy on average; longest stretch under %g busy while images remain %.3f s "
                  "(target <= 0.1); ramp-up %.3f s; from the last image to the end %.3f s" %
                  (o.busy, cores, seconds, busy, cores / 2.0, longest, ramp, tail), flush=True)
        for jobs in jobs_list:
            rows = []
            for size in sizes:
                folder = folder_of(o.seed, size, root)
                out = os.path.join(root, "out")
                shutil.rmtree(out, ignore_errors=True)
                args = [o.batch, "--ini", ini, "--out", out, "--quiet"] + (["--jobs", str(jobs)] if jobs else []) + [folder]
                seconds, own, _ = peak(args, out)
                shutil.rmtree(out, ignore_errors=True)
                rows.append((size, own))
                print("kelvo-batch %-12s %6d images: %7.1f s, peak %8.1f MB" %
                      ("--jobs %d" % jobs if jobs else "default jobs", size, seconds, own / 1024), flush=True)
            (a, ma), (b, mb) = rows[0], rows[-1]
            print("  slope %.2f KB per image from %d to %d images (target <= 5)" % ((mb - ma) / (b - a), a, b), flush=True)
        merged = []
        for size in sizes:
            folder = folder_of(o.seed, size, root)
            shards = []
            for k in range(o.shards):
                out = os.path.join(root, "shard-%d" % k)
                shutil.rmtree(out, ignore_errors=True)
                subprocess.run([o.batch, "--ini", ini, "--out", out, "--quiet", "--shard", "%d/%d" % (k, o.shards),
                                folder], check=False, stderr=subprocess.DEVNULL)
                shards.append(out)
            final = os.path.join(root, "merged")
            shutil.rmtree(final, ignore_errors=True)
            seconds, own, _ = peak([o.batch, "merge", "--quiet", "--out", final] + shards)
            merged.append((size, own))
            print("merge of %d shards, %6d images: %7.1f s, peak %8.1f MB" % (o.shards, size, seconds, own / 1024),
                  flush=True)
        (a, ma), (b, mb) = merged[0], merged[-1]
        print("  slope %.2f KB per image from %d to %d images (target <= 5)" % ((mb - ma) / (b - a), a, b))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
