#!/usr/bin/python3
"""Python threads through kelvo.analyse: the same pictures one after another on one thread,
then on 1, 2, 4 and 8 threads, and beside them on as many processes (which share no
interpreter lock: the machine's own ceiling), in one run. With the lock held during the
analysis the threads would take as long as one; let go, they keep up with the processes.

usage: bench_python_threads [ROUNDS]   (each round analyses the fifteen samples once)"""

import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

sys.path.insert(0, "@KELVO_PROGRAM_DIR@")
import kelvo  # noqa: E402


def analyse(path):
    kelvo.analyse(path)


def timed(pool_kind, workers, pictures):
    with pool_kind(workers) as pool:
        list(pool.map(analyse, pictures[:workers]))  # workers started and warm
        start = time.perf_counter()
        list(pool.map(analyse, pictures))
        return time.perf_counter() - start


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    samples = os.path.join(kelvo.PROGRAM_FOLDER, "RefPatterns")
    pictures = sorted(os.path.join(samples, f) for f in os.listdir(samples) if f.endswith(".tif")) * rounds
    analyse(pictures[0])  # warm: libraries loaded, files cached

    start = time.perf_counter()
    for p in pictures:
        analyse(p)
    serial = time.perf_counter() - start
    print("%d pictures, %d cores, load average %.1f" % (len(pictures), os.cpu_count(), os.getloadavg()[0]))
    print("%-8s %14s %14s %14s" % ("workers", "threads pic/s", "processes pic/s", "threads/processes"))
    print("%-8s %14.1f" % ("serial", len(pictures) / serial))
    for workers in (1, 2, 4, 8):
        threads = timed(ThreadPoolExecutor, workers, pictures)
        processes = timed(ProcessPoolExecutor, workers, pictures)
        print("%-8d %14.1f %14.1f %14.2f" % (workers, len(pictures) / threads, len(pictures) / processes,
                                            processes / threads))


if __name__ == "__main__":
    main()
