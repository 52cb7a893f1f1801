"""Runs KelvoLibrary through its C exports and compares every result with the oracle.

usage: test_reference.py LIBRARY_PATH [--whole-picture] [--image-type 1|2|3]
The library is driven the way the main program drives it: load, enhance, save and reload
"tmp.bmp", process, save. Every last-run image, the per-pore list, the out fields of the
record and the saved picture must be identical. With --whole-picture the library analyses
every picture at its own size: the same 1280 x 950 cases must give the same results, and
pictures of other sizes must agree with the oracle at their size. With --image-type only the
cases of that image type run (ctest runs the three side by side).
"""

import ctypes
import math
import os
import sys
import tempfile

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kelvo_reference as ref  # noqa: E402

REAL = os.environ.get(
    "KELVO_REAL_IMAGES",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "micrographs"))


class Params(ctypes.Structure):
    _fields_ = [
        ("lastFileName", ctypes.c_uint32),
        ("displayFlags", ctypes.c_int32),
        ("imageType", ctypes.c_int32),
        ("reserved", ctypes.c_uint8 * 20),
        ("runMode", ctypes.c_int32),
        ("removeFlags", ctypes.c_int32),
        ("binMask", ctypes.c_uint8),
        ("padding1", ctypes.c_uint8 * 3),
        ("binThrPx", ctypes.c_int32 * 7),
        ("tooLargeThrPx", ctypes.c_int32),
        ("padding2", ctypes.c_uint8 * 4),
        ("areaPerPixel", ctypes.c_double),
        ("areaCountPct", ctypes.c_double * 8),
        ("areaSumPct", ctypes.c_double * 8),
        ("areaCount", ctypes.c_int32 * 8),
        ("areaSum", ctypes.c_double * 8),
        ("volumeCountPct", ctypes.c_double * 8),
        ("volumeSumPct", ctypes.c_double * 8),
        ("volumeCount", ctypes.c_int32 * 8),
        ("volumeSum", ctypes.c_double * 8),
    ]


assert ctypes.sizeof(Params) == 536


def membrane(seed, kind, w=1280, h=950):
    """A synthetic micrograph: bright solid with dark pores; kind 3 adds a darker surround."""
    rng = np.random.default_rng(seed)
    img = np.full((h, w), 175, np.float64) + rng.normal(0, 9, (h, w))
    if kind == 3:
        yy = np.arange(h)[:, None]
        band = (yy > h * 180 // 950 + 0 * yy) & (yy < h * 760 // 950)
        img = np.where(band, img, 55 + rng.normal(0, 6, (h, w)))
    for _ in range(420 * w * h // (1280 * 950)):
        x, y = int(rng.integers(-20, w + 20)), int(rng.integers(-20, h + 20))
        r = int(rng.choice([2, 3, 4, 6, 9, 14, 22, 35]))
        grey = float(rng.uniform(15, 75)) if kind != 2 else float(rng.uniform(20, 120))
        cv2.circle(img, (x, y), r, grey, -1, cv2.LINE_AA)
    img = cv2.GaussianBlur(img, (0, 0), 1.2)
    return np.clip(np.rint(img), 0, 255).astype(np.uint8)


def thresholds(n_per_100um):
    m = (n_per_100um * n_per_100um) * 0.0001
    thr = [math.trunc(v * m + 0.5) for v in (3, 8, 20, 80, 100, 150, 300)]
    return thr, math.trunc(29600 * m + 0.5), 1.0 / m


def run_case(lib, src, pore_size, appearance, image_type, remove_flags):
    thr, large, app = thresholds(258)
    p = Params()
    p.imageType = image_type
    p.removeFlags = remove_flags
    p.binMask = 0xA5 if image_type != 2 else 0xFF
    p.runMode = 0
    for i, t in enumerate(thr):
        p.binThrPx[i] = t
    p.tooLargeThrPx = large
    p.areaPerPixel = app

    assert lib.kelvoStartup() == 0
    try:
        if WHOLE:
            assert lib.kelvoSetWholePicture(1) == 0
        if lib.kelvoLoadImage(src.encode()) != 0:
            return "load refused"
        assert lib.kelvoEnhanceImage(pore_size) == 0
        assert lib.kelvoSaveImage(b"tmp.bmp") == 0
        assert lib.kelvoLoadImage(b"tmp.bmp") == 0
        assert lib.kelvoProcessImage(appearance, ctypes.byref(p)) == 0
        assert lib.kelvoSaveImage(b"after.bmp") == 0
    finally:
        lib.kelvoShutdown()

    r = ref.Reference(whole=WHOLE)
    assert r.load(src) == 0
    r.enhance(pore_size)
    files, res, lines = r.process(appearance, {
        "imageType": image_type, "removeFlags": remove_flags, "binThrPx": thr,
        "tooLargeThrPx": large, "areaPerPixel": app, "binMask": p.binMask})

    problems = []
    for name, want in files.items():
        got = cv2.imread(os.path.join("OutFiles/LastRun", name), cv2.IMREAD_UNCHANGED)
        if got is None or got.shape != want.shape or not np.array_equal(got, want):
            diff = -1 if got is None or got.shape != want.shape else int(np.count_nonzero(got != want))
            problems.append(f"{name}: {diff} pixels differ")
    got = cv2.imread("after.bmp", cv2.IMREAD_GRAYSCALE)
    if not np.array_equal(got, r.work):
        problems.append(f"saved picture: {int(np.count_nonzero(got != r.work))} pixels differ")
    with open("OutFiles/LastRun/LastAllSorted.txt", "rb") as f:
        got_lines = f.read()
    if got_lines != lines:
        problems.append(f"LastAllSorted.txt differs ({len(got_lines)} vs {len(lines)} bytes)")
    for field, want in res.items():
        have = list(getattr(p, field))
        if any(float(a) != float(b) for a, b in zip(have, want)):
            problems.append(f"{field}: {have} != {want}")
    return "; ".join(problems) if problems else None


WHOLE = "--whole-picture" in sys.argv[2:]


def image_type_filter():
    """The image type after --image-type, or None for every case."""
    args = sys.argv[2:]
    if "--image-type" not in args:
        return None
    at = args.index("--image-type")
    if at + 1 >= len(args) or args[at + 1] not in ("1", "2", "3"):
        sys.exit("--image-type needs 1, 2 or 3")
    return int(args[at + 1])


def main():
    lib = ctypes.CDLL(os.path.abspath(sys.argv[1]))
    lib.kelvoLoadImage.argtypes = [ctypes.c_char_p]
    lib.kelvoSaveImage.argtypes = [ctypes.c_char_p]
    lib.kelvoProcessImage.argtypes = [ctypes.c_int, ctypes.c_void_p]
    lib.kelvoSetWholePicture.argtypes = [ctypes.c_int]
    work = tempfile.TemporaryDirectory(prefix="kelvo-ref-")  # removed when the run ends
    os.chdir(work.name)
    os.makedirs("OutFiles/LastRun")

    cases = []
    for seed, kind in ((1, 1), (2, 2), (3, 3)):
        path = f"synthetic{seed}.png"
        cv2.imwrite(path, membrane(seed, kind))
        for image_type in (1, 2, 3):
            for appearance in (1, 2):
                cases.append((path, 1 + (seed + image_type) % 3, appearance, image_type, 3))
        cases.append((path, 2, 1, kind, 0))
        cases.append((path, 2, 1, kind, 1))
    real = ("test_pore1.bmp", "test_pore2.bmp", "sample_1.tif")
    if WHOLE:
        # The 1024 x 768 micrographs too, and synthetic pictures from the smallest size up.
        real += ("Filename.tif", "Sample.tif")
        for seed, (w, h) in ((4, (256, 256)), (5, (700, 256)), (6, (1100, 1500)), (7, (2048, 1536))):
            path = f"synthetic{w}x{h}.png"
            cv2.imwrite(path, membrane(seed, 1 + seed % 3, w, h))
            for image_type in (1, 2, 3):
                cases.append((path, 1 + (seed + image_type) % 3, 1 + image_type % 2, image_type, 3))
    for name in real:
        full = os.path.join(REAL, name)
        if not os.path.exists(full):
            print("FAIL no real micrograph", full)
            return 1
        for image_type in (1, 2, 3):
            cases.append((full, 1, 1, image_type, 3))

    only = image_type_filter()
    if only is not None:
        cases = [case for case in cases if case[3] == only]
    if not cases:
        print("FAIL no case to compare")
        return 1
    failures = 0
    for case in cases:
        outcome = run_case(lib, *case)
        label = "src=%s poreSize=%d appearance=%d imageType=%d removeFlags=%d" % (
            os.path.basename(case[0]), *case[1:])
        if outcome:
            failures += 1
            print("FAIL", label, "->", outcome)
        else:
            print("ok  ", label)
    print(f"{len(cases) - failures}/{len(cases)} cases identical")
    return 1 if failures else 0


if __name__ == "__main__":
    code = main()
    os.chdir("/")  # out of the run's folder, which goes with it
    sys.exit(code)
